/*
 * Derives a number that two parties can compare from their identifiers and public keys. Each side
 * is hashed on its own into 30 decimal digits, through a long chain of SHA-512 rounds that takes
 * in the keys again each time. The two halves are then joined in an order that doesn't depend on
 * which side is computing.
 */
#include "api/mls/safety_number.h"

#include "bridge_generated/fault.h"

#include <algorithm>
#include <functional>
#include <openssl/evp.h>

namespace qm {

namespace {

constexpr int kRounds = 5'200;

void putU32be(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

} // namespace

std::string safetyDigits(std::string_view identifier, const std::vector<Bytes>& keys) {
    // Sorted through references: the keys themselves are not copied.
    std::vector<std::reference_wrapper<const Bytes>> sorted(keys.begin(), keys.end());
    // Sorting and then dropping equal neighbours makes the digits independent of the order and
    // repetition of the keys passed in.
    std::sort(sorted.begin(), sorted.end(), [](const Bytes& a, const Bytes& b) { return a < b; });
    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                             [](const Bytes& a, const Bytes& b) { return a == b; }),
                 sorted.end());
    Bytes block;
    for (const Bytes& k : sorted) {
        // The length before each key keeps different splits of the same bytes from giving the same
        // block.
        putU32be(block, static_cast<uint32_t>(k.size()));
        block.insert(block.end(), k.begin(), k.end());
    }

    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx)
        raiseFault("SHA-512 unavailable");
    uint8_t h[64];
    unsigned int len = 0;
    const uint8_t zeros[2] = {0, 0};
    bool ok = EVP_DigestInit_ex(ctx, EVP_sha512(), nullptr) == 1 &&
              EVP_DigestUpdate(ctx, zeros, 2) == 1 &&
              EVP_DigestUpdate(ctx, block.data(), block.size()) == 1 &&
              EVP_DigestUpdate(ctx, identifier.data(), identifier.size()) == 1 &&
              EVP_DigestFinal_ex(ctx, h, &len) == 1;
    // The digest above counts as the first round, so 5,199 more follow. After a failure, ok stops
    // the loop and the context is still freed below before the fault is raised.
    for (int i = 1; ok && i < kRounds; ++i)
        ok = EVP_DigestInit_ex(ctx, EVP_sha512(), nullptr) == 1 &&
             EVP_DigestUpdate(ctx, h, sizeof h) == 1 &&
             EVP_DigestUpdate(ctx, block.data(), block.size()) == 1 &&
             EVP_DigestFinal_ex(ctx, h, &len) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok)
        raiseFault("SHA-512 failed");

    std::string digits;
    digits.reserve(30);
    for (int g = 0; g < 6; ++g) {
        uint64_t v = 0;
        for (int b = 0; b < 5; ++b)
            v = v << 8 | h[g * 5 + b];
        // Five bytes form a big-endian 40-bit number, of which the last five decimal digits are
        // kept. Bytes 00 00 01 86 A1 are 100001, which leaves 1 and is written as "00001". Six
        // groups use the first 30 bytes of the hash.
        v %= 100'000;
        char five[6];
        for (int d = 4; d >= 0; --d) {
            five[d] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        digits.append(five, 5);
    }
    return digits;
}

std::string safetyNumber(std::string_view identifierA, const std::vector<Bytes>& keysA,
                         std::string_view identifierB, const std::vector<Bytes>& keysB) {
    std::string a = safetyDigits(identifierA, keysA);
    std::string b = safetyDigits(identifierB, keysB);
    // Both parties get the same 60 digits, whichever of them is passed as A.
    return a <= b ? a + b : b + a;
}

} // namespace qm
