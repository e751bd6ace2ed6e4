#pragma once

// Where the interop vectors are: the folder named by VARNOK_TESTDATA_DIR or VARNOK_TESTDATA, or
// ../shared/testdata beside the source tree. They are read in place, never copied.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace mls::vectors {

// The path of <area>/<file> (e.g. "mls", "tree-math.json"); the file need not exist.
inline std::filesystem::path vectorFile(const std::string& area, const std::string& file) {
    namespace fs = std::filesystem;
    fs::path base;
    for (const char* var : {"VARNOK_TESTDATA_DIR", "VARNOK_TESTDATA"}) {
        if (const char* v = std::getenv(var); v && *v) {
            base = v;
            break;
        }
    }
    if (base.empty()) {
        const char* src = std::getenv("VARNOK_SOURCE_DIR");
#ifdef VARNOK_SOURCE_DIR
        if (!src || !*src)
            src = VARNOK_SOURCE_DIR;
#endif
        if (src && *src)
            base = fs::path(src) / ".." / "shared" / "testdata";
    }
    // The variable may name the testdata folder or the area folder itself.
    if (fs::exists(base / area))
        return base / area / file;
    return base / file;
}

} // namespace mls::vectors
