// HPKE open (base mode) to one fixed recipient, in two modes chosen by the low bit of the first
// byte. Outer (even): the second byte gives the length of enc, then enc, then the ciphertext.
// Inner (odd): 32 bytes of ephemeral seed, an edit (none, a bit of enc, a bit of the ciphertext,
// a cut), then the plaintext. The harness seals as a sender would, so opening must give the
// plaintext back exactly when nothing was edited.
#include "fuzz_entry.h"
#include "mls/crypto/hpke.h"

#include <algorithm>
#include <exception>

namespace {

using mls::Bytes;
using mls::BytesView;
namespace hpke = mls::hpke;

const hpke::Hpke& suite() {
    static const hpke::Hpke h{hpke::Algorithms{}};
    return h;
}

const mls::crypto::KeyPair& recipient() {
    static const auto kp = suite().deriveKeyPair(Bytes(32, 3));
    return kp;
}

const Bytes kInfo{'f', 'u', 'z', 'z'};
const Bytes kAad{'a', 'a', 'd'};

std::optional<std::string> checkOuter(fuzz::Input in) {
    if (in.empty())
        return std::nullopt;
    const size_t encSize = std::min<size_t>(in[0] % 40, in.size() - 1);
    const BytesView enc = in.subspan(1, encSize);
    const BytesView ciphertext = in.subspan(1 + encSize);
    // A real seal among the seeds opens; anything else must fail as a crypto error.
    try {
        suite().openBase(enc, recipient().privateKey, kInfo, kAad, ciphertext);
    } catch (const mls::CryptoError&) {
    }
    return std::nullopt;
}

std::optional<std::string> checkInner(fuzz::Input in) {
    if (in.size() < 35)
        return std::nullopt;
    const auto ephemeral = suite().deriveKeyPair(in.first(32));
    const uint8_t edit = in[32] % 4;
    const size_t at = size_t(in[33]) << 8 | in[34];
    const BytesView plaintext = in.subspan(35);
    auto sender =
        suite().setupSenderWithEphemeral({}, recipient().publicKey, kInfo, ephemeral.privateKey);
    Bytes enc = sender.enc;
    Bytes ciphertext = sender.context.seal(kAad, plaintext);
    if (edit == 1)
        enc[at % enc.size()] ^= static_cast<uint8_t>(1u << (at >> 13));
    else if (edit == 2)
        ciphertext[at % ciphertext.size()] ^= static_cast<uint8_t>(1u << (at >> 13));
    else if (edit == 3)
        ciphertext.resize(ciphertext.size() - 1 - at % ciphertext.size());
    try {
        const mls::Secret opened =
            suite().openBase(enc, recipient().privateKey, kInfo, kAad, ciphertext);
        const BytesView got = opened;
        if (edit != 0)
            return std::string("inner: opened an edited seal");
        if (!std::equal(got.begin(), got.end(), plaintext.begin(), plaintext.end()))
            return std::string("inner: opened to other bytes");
    } catch (const mls::CryptoError& e) {
        if (edit == 0)
            return std::string("inner: refused a real seal: ") + e.what();
    }
    return std::nullopt;
}

std::optional<std::string> check(fuzz::Input input) {
    return fuzz::byMode(input, &checkOuter, &checkInner);
}

std::vector<fuzz::SeedBytes> seeds() {
    std::vector<fuzz::SeedBytes> out;
    for (uint8_t edit = 0; edit < 4; ++edit) {
        fuzz::SeedBytes head(33, 0x61);
        head[0] = 1;
        out.push_back(fuzz::joined(head, Bytes{edit, 0x20, 0x05, 'h', 'e', 'l', 'l', 'o'}));
    }
    // A real seal and the low-order point as enc, read in the outer mode.
    const Bytes ephemeral(32, 0x62);
    auto sender = suite().setupSenderWithEphemeral({}, recipient().publicKey, kInfo,
                                                   suite().deriveKeyPair(ephemeral).privateKey);
    const Bytes ciphertext = sender.context.seal(kAad, Bytes{'h', 'i'});
    for (const Bytes& enc : {sender.enc, Bytes(32, 0)}) {
        const Bytes head{0, static_cast<uint8_t>(enc.size())};
        out.push_back(fuzz::joined(fuzz::joined(head, enc), ciphertext));
    }
    return out;
}

} // namespace

const fuzz::Entry fuzz::hpkeOpen{"hpke_open", &check, &seeds};
