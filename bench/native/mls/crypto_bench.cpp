// Costs of the engine's crypto against the bare primitive measured in the same run:
//  - EncryptWithLabel / DecryptWithLabel against one X25519 key generation plus one derive
//    (the floor of any HPKE base-mode seal); expected seal / baseline <= 1.3;
//  - AEAD seal throughput against raw EVP AES-128-GCM on the same buffer; expected >= 0.9 of
//    raw from 64 KiB up;
//  - one full epoch step against one 32-byte HKDF-Expand (the ratio is recorded, not bounded);
//  - a signature with a held SigningKey against raw EVP_DigestSign with a key parsed once;
//    expected <= 1.1. SignFromSeed is the earlier path that parsed the seed for every signature;
//  - a 200-byte hash (a tree node's size) against EVP_Digest with EVP_sha256(), which looks the
//    digest up again on every call (the earlier code path);
//  - DecryptWithLabelKnownPublicKey against DecryptWithLabel, which derives the recipient's
//    public key from its private key first (one scalar multiplication more).

#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/random.h"
#include "mls/messages/common.h"
#include "mls/schedule/key_schedule.h"
#include "mls/schedule/labels.h"
#include "mls/schedule/secret_tree.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

using namespace mls;

namespace {

const CipherSuite& suite() {
    static const CipherSuite s(kSuiteX25519Aes128GcmSha256Ed25519);
    return s;
}

// The floor of a base-mode seal: one raw EVP X25519 key generation and one derive.
void BM_X25519KeygenPlusDerive(benchmark::State& state) {
    auto peerPair = crypto::x25519Generate(systemRandom());
    EVP_PKEY* peer =
        EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPair.publicKey.data(), 32);
    uint8_t shared[32];
    for (auto _ : state) {
        EVP_PKEY_CTX* gen = EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr);
        EVP_PKEY* eph = nullptr;
        EVP_PKEY_keygen_init(gen);
        EVP_PKEY_keygen(gen, &eph);
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(eph, nullptr);
        size_t len = sizeof(shared);
        EVP_PKEY_derive_init(ctx);
        EVP_PKEY_derive_set_peer(ctx, peer);
        EVP_PKEY_derive(ctx, shared, &len);
        benchmark::DoNotOptimize(shared);
        EVP_PKEY_CTX_free(ctx);
        EVP_PKEY_free(eph);
        EVP_PKEY_CTX_free(gen);
    }
    EVP_PKEY_free(peer);
}
BENCHMARK(BM_X25519KeygenPlusDerive);

void BM_EncryptWithLabel(benchmark::State& state) {
    auto kp = suite().generateHpkeKeyPair(systemRandom());
    const Bytes context(32, 1);
    const Bytes plaintext(static_cast<size_t>(state.range(0)), 2);
    for (auto _ : state) {
        auto ct =
            encryptWithLabel(suite(), kp.publicKey, "Welcome", context, plaintext, systemRandom());
        benchmark::DoNotOptimize(ct.ciphertext.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_EncryptWithLabel)->Arg(64)->Arg(1024);

// With the recipient's public key handed in, or derived from its private key first.
void decryptWithLabelOf(benchmark::State& state, bool knownPublicKey) {
    auto kp = suite().generateHpkeKeyPair(systemRandom());
    const Bytes context(32, 1);
    const Bytes plaintext(static_cast<size_t>(state.range(0)), 2);
    auto ct =
        encryptWithLabel(suite(), kp.publicKey, "Welcome", context, plaintext, systemRandom());
    for (auto _ : state) {
        Secret pt = knownPublicKey
                        ? decryptWithLabel(suite(), kp.privateKey, kp.publicKey, "Welcome", context,
                                           ct.kemOutput, ct.ciphertext)
                        : decryptWithLabel(suite(), kp.privateKey, "Welcome", context, ct.kemOutput,
                                           ct.ciphertext);
        benchmark::DoNotOptimize(pt.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_DecryptWithLabel(benchmark::State& state) {
    decryptWithLabelOf(state, false);
}
BENCHMARK(BM_DecryptWithLabel)->Arg(64)->Arg(1024);

void BM_DecryptWithLabelKnownPublicKey(benchmark::State& state) {
    decryptWithLabelOf(state, true);
}
BENCHMARK(BM_DecryptWithLabelKnownPublicKey)->Arg(64)->Arg(1024);

// About the size of a signed FramedContentTBS of a short message.
const Bytes& signedMessage() {
    static const Bytes m(200, 9);
    return m;
}

// The floor: one EVP_DigestSign with a key parsed before the loop.
void BM_RawEvpDigestSign(benchmark::State& state) {
    const auto pair = crypto::ed25519Generate(systemRandom());
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, pair.privateKey.data(),
                                                 pair.privateKey.size());
    uint8_t sig[64];
    for (auto _ : state) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        size_t len = sizeof(sig);
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(ctx, sig, &len, signedMessage().data(), signedMessage().size());
        EVP_MD_CTX_free(ctx);
        benchmark::DoNotOptimize(sig);
    }
    EVP_PKEY_free(key);
}
BENCHMARK(BM_RawEvpDigestSign);

void BM_SuiteSign(benchmark::State& state) {
    const auto pair = crypto::ed25519Generate(systemRandom());
    const crypto::SigningKey key(pair.privateKey);
    for (auto _ : state)
        benchmark::DoNotOptimize(suite().sign(key, signedMessage()));
}
BENCHMARK(BM_SuiteSign);

void BM_SuiteSignFromSeed(benchmark::State& state) {
    const auto pair = crypto::ed25519Generate(systemRandom());
    for (auto _ : state)
        benchmark::DoNotOptimize(suite().sign(pair.privateKey.view(), signedMessage()));
}
BENCHMARK(BM_SuiteSignFromSeed);

void BM_RawEvpAes128GcmSeal(benchmark::State& state) {
    const Bytes key(16, 3), nonce(12, 4), aad(16, 5);
    const Bytes plaintext(static_cast<size_t>(state.range(0)), 6);
    Bytes out(plaintext.size() + 16);
    for (auto _ : state) {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int len = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, key.data(), nonce.data());
        EVP_EncryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size()));
        EVP_EncryptUpdate(ctx, out.data(), &len, plaintext.data(),
                          static_cast<int>(plaintext.size()));
        EVP_EncryptFinal_ex(ctx, out.data() + len, &len);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + plaintext.size());
        EVP_CIPHER_CTX_free(ctx);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RawEvpAes128GcmSeal)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);

// A fresh ciphertext vector per message, as the framing code uses it.
void BM_SuiteAeadSeal(benchmark::State& state) {
    const Bytes key(16, 3), nonce(12, 4), aad(16, 5);
    const Bytes plaintext(static_cast<size_t>(state.range(0)), 6);
    for (auto _ : state) {
        Bytes ct = suite().seal(key, nonce, aad, plaintext);
        benchmark::DoNotOptimize(ct.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SuiteAeadSeal)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);

// The same buffer as the raw baseline: only our checks and dispatch differ.
void BM_SuiteAeadSealInto(benchmark::State& state) {
    const Bytes key(16, 3), nonce(12, 4), aad(16, 5);
    const Bytes plaintext(static_cast<size_t>(state.range(0)), 6);
    Bytes out(plaintext.size() + suite().tagSize());
    for (auto _ : state) {
        suite().sealInto(key, nonce, aad, plaintext, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SuiteAeadSealInto)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);

void BM_RawEvpSha256LookedUpEachCall(benchmark::State& state) {
    const Bytes data(200, 7);
    uint8_t out[32];
    for (auto _ : state) {
        unsigned int len = 0;
        EVP_Digest(data.data(), data.size(), out, &len, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_RawEvpSha256LookedUpEachCall);

void BM_SuiteHash(benchmark::State& state) {
    const Bytes data(200, 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(suite().hash(data));
}
BENCHMARK(BM_SuiteHash);

void BM_HkdfExpand32(benchmark::State& state) {
    const Bytes prk(32, 7), info(16, 8);
    for (auto _ : state) {
        Secret out = suite().expand(prk, info, 32);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_HkdfExpand32);

// Commit and PSK secrets to every epoch secret, the external key pair and the first
// application key of leaf 999 in a tree of 1,024 leaves.
void BM_EpochStep(benchmark::State& state) {
    const Bytes initSecret(32, 1), commitSecret(32, 2), pskSecret(32, 0);
    GroupContext gc;
    gc.cipherSuite = suite().id();
    gc.groupId = Bytes(16, 3);
    gc.epoch = 42;
    gc.treeHash = Bytes(32, 4);
    gc.confirmedTranscriptHash = Bytes(32, 5);
    const Bytes context = codec::encodeToBytes(gc);
    for (auto _ : state) {
        auto epoch =
            EpochKeySchedule::fromInitSecret(suite(), initSecret, commitSecret, pskSecret, context);
        auto external = epoch.externalKeyPair();
        SecretTree tree(suite(), epoch.takeEncryptionSecret(), LeafCount(1024),
                        RatchetWindow{5, 1000});
        RatchetKey key = tree.takeNext(LeafIndex(999), RatchetType::Application);
        benchmark::DoNotOptimize(external.publicKey.data());
        benchmark::DoNotOptimize(key.key.data());
    }
}
BENCHMARK(BM_EpochStep);

} // namespace
