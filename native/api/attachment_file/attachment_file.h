#pragma once

#include "api/mls/crypto.h"
#include "api/mls/secure_bytes.h"

#include <cstdint>
#include <string>

namespace qm::attachment_file {

// Where the encrypting side reads its input. Tests give one whose data changes under it.
class InputReader {
public:
    virtual ~InputReader() = default;
    // Fills up to n bytes; fewer only at the end of the data. Fails "read" by throwing.
    virtual std::size_t read(uint8_t* out, std::size_t n) = 0;
};

// Reads a file descriptor with EINTR retried, through until n bytes or the end.
class FdReader : public InputReader {
public:
    explicit FdReader(int fd)
        : fd_(fd) {}
    std::size_t read(uint8_t* out, std::size_t n) override;

private:
    int fd_;
};

struct SealedFile {
    SecretBytes key;
    Sha256 sha256{};
    uint64_t size = 0;
};

// Streams a file into an attachment blob at output (created 0600, replaced, fsynced). Inputs
// above 4 GiB fail "attachment too large"; other failures name their step and leave no output.
SealedFile encryptFile(const std::string& inputPath, const std::string& outputPath);
// The same over any reader that claims `size` bytes.
SealedFile encryptFrom(InputReader& input, uint64_t size, const std::string& outputPath);

// Checks the digest over the whole input, then opens it chunk by chunk into output. Returns
// the plaintext length. A failed decryption pass leaves no output.
uint64_t decryptFile(ByteView key, ByteView digest, const std::string& inputPath,
                     const std::string& outputPath);

} // namespace qm::attachment_file
