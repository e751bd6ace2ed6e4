/*
 * Derives a call key from a fixed secret with its own small HKDF and MLS exporter, compares it
 * with a golden value, and pins the label strings.
 */
#include "api/mls/fixed_labels.h"
#include "test_bytes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace {

using namespace qmtest;
using qm::Bytes;

// RFC 9420 exporter over SHA-256, written here only to pin the call label; the device takes
// its call keys from the MLS engine's exporter.
Bytes hkdfExpand(const Bytes& prk, const Bytes& info, std::size_t length) {
    Bytes out, t;
    // Each round hashes the previous block, info and a counter that starts at 1. The one-byte
    // counter allows 255 blocks; the callers here ask for 32 bytes, which is one.
    for (uint8_t i = 1; out.size() < length; ++i) {
        Bytes msg = t;
        msg.insert(msg.end(), info.begin(), info.end());
        msg.push_back(i);
        t.assign(32, 0);
        unsigned int len = 0;
        HMAC(EVP_sha256(), prk.data(), static_cast<int>(prk.size()), msg.data(), msg.size(),
             t.data(), &len);
        out.insert(out.end(), t.begin(), t.end());
    }
    out.resize(length);
    return out;
}

Bytes expandWithLabel(const Bytes& secret, std::string_view label, const Bytes& context,
                      std::size_t length) {
    const std::string full = "MLS 1.0 " + std::string(label);
    // For "exported" with a 32-byte hash the bytes are 0, 32, 16, the 16-byte full label, 32 and
    // the hash. One-byte lengths match the MLS encoding only below 64.
    Bytes info = {uint8_t(length >> 8), uint8_t(length), uint8_t(full.size())};
    info.insert(info.end(), full.begin(), full.end());
    info.push_back(static_cast<uint8_t>(context.size()));
    info.insert(info.end(), context.begin(), context.end());
    return hkdfExpand(secret, info, length);
}

Bytes exporter(const Bytes& secret, std::string_view label, const Bytes& context) {
    const Bytes derived = expandWithLabel(secret, label, {}, 32);
    Bytes hash(32);
    // Hashing gives a fixed 32 bytes, so a context of any length fits the one-byte length.
    EVP_Digest(context.data(), context.size(), hash.data(), nullptr, EVP_sha256(), nullptr);
    return expandWithLabel(derived, "exported", hash, 32);
}

TEST(FixedLabels, CallLabelGivesTheGoldenCallKey) {
    EXPECT_EQ(toHex(exporter(counting(32), qm::labels::kCall, bytesOf("call-1"))),
              "cfa5a7b6880d9908a14d82680342c6df716cf32caa99dd01cc05096acb7d8185");
}

TEST(FixedLabels, ValuesNeverChange) {
    EXPECT_EQ(qm::labels::kState, "quillmoor-mls-state-v1");
    EXPECT_EQ(qm::labels::kCall, "quillmoor-call-v1");
    EXPECT_EQ(qm::labels::kAttachmentChunk, "chnk");
    EXPECT_EQ(qm::labels::kAttachmentFinalChunk, "last");
}

} // namespace
