/*
 * Gives tests a folder of their own and whole-file reads and writes in binary. The folder lives as
 * long as its TempDir object, so paths from file() must not be used after that object is gone.
 */
#pragma once

#include "api/mls/secure_bytes.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace qmtest {

// A private folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        // Two random numbers in the name keep test runs at the same time apart.
        path_ = std::filesystem::temp_directory_path() /
                ("qm-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directory(path_);
        // The new permissions replace the old ones, leaving group and others no access.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code reports a failed removal without throwing, which a
        // destructor must not do.
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::string& path, qm::ByteView data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

// A file that cannot be opened reads as empty bytes.
inline qm::Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return qm::Bytes(std::istreambuf_iterator<char>(in), {});
}

} // namespace qmtest
