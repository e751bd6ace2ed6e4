// Seal and open of one frame through FrameCryptor, against raw AES-128-GCM of the same bytes
// with a context prepared once (only the IV set per frame). Sizes: a VP8 key frame (40,000
// bytes), a delta frame (4,000) and an Opus frame (120). Compare each Cryptor run with the Raw
// run of the same size.
#include "calls/media/frame_crypto.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstring>
#include <openssl/evp.h>
#include <vector>

namespace {

using frames::FrameCryptor;
using frames::FrameKeyRing;
using frames::FrameKind;

struct FrameShape {
    FrameKind kind;
    bool keyFrame;
};

// The sizes stand for the frame types, so this must stay in step with the Arg lists at the end:
// 120 is audio, 4000 a delta frame, 40000 a key frame.
FrameShape shapeFor(int64_t size) {
    if (size == 120)
        return {FrameKind::audio, false};
    return {FrameKind::video, size >= 40000};
}

std::vector<uint8_t> frameOf(int64_t size, FrameShape shape) {
    std::vector<uint8_t> f(static_cast<size_t>(size));
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<uint8_t>(i * 31 + 7);
    // In VP8 the lowest bit of the first byte is 0 for a key frame and 1 for a delta frame: 0x10
    // is even, 0x31 odd. The fill pattern alone would start with 7 and so always read as a delta
    // frame.
    if (shape.kind == FrameKind::video)
        f[0] = shape.keyFrame ? 0x10 : 0x31;
    return f;
}

std::vector<uint8_t> callKey() {
    std::vector<uint8_t> k(32);
    for (size_t i = 0; i < k.size(); ++i)
        k[i] = static_cast<uint8_t>(i);
    return k;
}

void BM_Cryptor(benchmark::State& state) {
    const FrameShape shape = shapeFor(state.range(0));
    const std::vector<uint8_t> frame = frameOf(state.range(0), shape);
    // Both cryptors share one ring, so the receiver finds the key that the sender sealed with.
    auto ring = std::make_shared<FrameKeyRing>(frames::KeyMode::direct);
    ring->setKey(0, callKey());
    FrameCryptor sender(ring, FrameCryptor::Direction::send, shape.kind, "local-x");
    FrameCryptor receiver(ring, FrameCryptor::Direction::receive, shape.kind, "remote-x");
    sender.setEnabled(true);
    receiver.setEnabled(true);
    frames::FrameBytes sealed, opened;
    for (auto _ : state) {
        // Opening runs only if sealing succeeded. A dropped frame ends the run with an error, so
        // it can't pass for a fast one.
        if (!sender.transformInto(frame, sealed) || !receiver.transformInto(sealed, opened)) {
            state.SkipWithError("frame dropped");
            return;
        }
        benchmark::DoNotOptimize(opened.data());
    }
    // Each iteration handles the frame twice, sealing and opening, so 40,000 bytes count as
    // 80,000. BM_Raw counts the same way.
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void BM_Raw(benchmark::State& state) {
    const FrameShape shape = shapeFor(state.range(0));
    const std::vector<uint8_t> frame = frameOf(state.range(0), shape);
    const size_t header = frames::clearHeaderBytes(shape.kind, frame);
    std::array<uint8_t, 16> key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(i);
    std::array<uint8_t, 12> iv{};
    std::array<uint8_t, 16> tag{};
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
    EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
    // The key schedule is set up once here. The calls in the loop pass null for cipher and key,
    // which keeps both and changes only the IV.
    EVP_EncryptInit_ex2(enc, cipher, key.data(), iv.data(), nullptr);
    EVP_DecryptInit_ex2(dec, cipher, key.data(), iv.data(), nullptr);
    std::vector<uint8_t> sealed(frame.size()), opened(frame.size());
    uint64_t counter = 0;
    for (auto _ : state) {
        ++counter;
        // The 8-byte counter fills bytes 4 to 11 of the 12-byte IV and the first four stay zero.
        // It rises before each frame because GCM must not reuse an IV under one key.
        std::memcpy(iv.data() + 4, &counter, sizeof counter);
        int len = 0;
        EVP_EncryptInit_ex2(enc, nullptr, nullptr, iv.data(), nullptr);
        // A null output buffer makes these bytes additional data: the header is authenticated but
        // not encrypted. The same must be fed on opening or the tag won't match.
        EVP_EncryptUpdate(enc, nullptr, &len, frame.data(), static_cast<int>(header));
        EVP_EncryptUpdate(enc, sealed.data(), &len, frame.data() + header,
                          static_cast<int>(frame.size() - header));
        // GCM writes no bytes here, but the tag can be read only after this call.
        EVP_EncryptFinal_ex(enc, sealed.data() + len, &len);
        EVP_CIPHER_CTX_ctrl(enc, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
        EVP_DecryptInit_ex2(dec, nullptr, nullptr, iv.data(), nullptr);
        EVP_DecryptUpdate(dec, nullptr, &len, frame.data(), static_cast<int>(header));
        EVP_DecryptUpdate(dec, opened.data(), &len, sealed.data(),
                          static_cast<int>(frame.size() - header));
        // The expected tag has to be in place before the final call, which compares it and fails
        // on a mismatch.
        EVP_CIPHER_CTX_ctrl(dec, EVP_CTRL_GCM_SET_TAG, 16, tag.data());
        if (EVP_DecryptFinal_ex(dec, opened.data() + len, &len) != 1) {
            state.SkipWithError("raw open failed");
            // Leaves the loop without returning, so the contexts and the cipher are still freed
            // below.
            break;
        }
        benchmark::DoNotOptimize(opened.data());
    }
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

} // namespace

BENCHMARK(BM_Raw)->Arg(40000)->Arg(4000)->Arg(120);
BENCHMARK(BM_Cryptor)->Arg(40000)->Arg(4000)->Arg(120);
