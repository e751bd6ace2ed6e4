/*
 * Replays HPKE test vectors from key derivation through to exported secrets. A sender is set up
 * with the vector's ephemeral key and a receiver with the vector's encapsulated key, and the
 * intermediate values of both are compared with the same fields. The two contexts then seal, open
 * and export. They carry a message sequence that moves with each seal and open, so the encryptions
 * have to run in the order listed, once on each side.
 */
#include "mls/crypto/hpke.h"
#include "mls/tools/check_support.h"

#include <nlohmann/json.hpp>

namespace mls::vectors {

namespace {

// A missing field becomes empty bytes, because the PSK and sender key fields belong only to some
// modes.
Bytes optionalHex(const Json& testCase, std::string_view name) {
    return testCase.contains(name) ? hexField(testCase, name) : Bytes{};
}

// Called once for each side with the same expected values, so sender and receiver are also shown
// to agree with each other. The side only prefixes the text of a mismatch, as in "sender key".
Verdict compareSetup(std::string_view side, const hpke::Context& ctx, const hpke::SetupTrace& trace,
                     const Json& testCase) {
    const std::string p = std::string(side) + " ";
    // The first three values are steps of the setup and come from the trace; the others are read
    // from the finished context. Each name is both the field looked up and the label reported.
    const std::pair<const char*, BytesView> values[] = {
        {"shared_secret", trace.sharedSecret},
        {"key_schedule_context", trace.keyScheduleContext},
        {"secret", trace.secret},
        {"key", ctx.key()},
        {"base_nonce", ctx.baseNonce()},
        {"exporter_secret", ctx.exporterSecret()},
    };
    for (const auto& [name, got] : values) {
        if (Verdict v = compareBytes(p + name, got, hexField(testCase, name)))
            return v;
    }
    return std::nullopt;
}

Verdict verifyHpke(const Json& testCase) {
    const hpke::Algorithms algs{static_cast<uint16_t>(uintField(testCase, "kem_id")),
                                static_cast<uint16_t>(uintField(testCase, "kdf_id")),
                                static_cast<uint16_t>(uintField(testCase, "aead_id"))};
    // The ids are read again at full width because the casts above drop the high bits: 65568 would
    // narrow to 32 and could pass for a supported id. An unsupported suite leaves by SkipCase, not
    // by a failing verdict.
    if (uintField(testCase, "kem_id") > 0xFFFF || uintField(testCase, "kdf_id") > 0xFFFF ||
        uintField(testCase, "aead_id") > 0xFFFF || !algs.supported())
        throw SkipCase{"HPKE algorithms not supported"};
    const uint64_t mode = uintField(testCase, "mode");
    // Checked before the cast to hpke::Mode below, so no value outside the four modes 0 to 3
    // reaches the setup.
    if (mode > 3)
        return "mode: " + std::to_string(mode) + " is not an HPKE mode";
    const hpke::Hpke suite(algs);

    // The letter builds the field names: "E" reads ikmE and compares skEm and pkEm. A key pair
    // without input keying material in the test case is passed over.
    for (const char* who : {"E", "R", "S"}) {
        const std::string ikm = std::string("ikm") + who;
        if (!testCase.contains(ikm))
            continue;
        const auto kp = suite.deriveKeyPair(hexField(testCase, ikm));
        if (Verdict v = compareBytes(std::string("sk") + who + "m", kp.privateKey,
                                     hexField(testCase, std::string("sk") + who + "m")))
            return v;
        if (Verdict v = compareBytes(std::string("pk") + who + "m", kp.publicKey,
                                     hexField(testCase, std::string("pk") + who + "m")))
            return v;
    }

    const Bytes psk = optionalHex(testCase, "psk");
    const Bytes pskId = optionalHex(testCase, "psk_id");
    const Bytes skS = optionalHex(testCase, "skSm");
    const Bytes pkS = optionalHex(testCase, "pkSm");
    const hpke::ModeInputs in{static_cast<hpke::Mode>(mode), psk, pskId, skS, pkS};
    const Bytes info = hexField(testCase, "info");

    hpke::SetupTrace sendTrace;
    // Taking the ephemeral key from the vector instead of generating one makes enc, the secrets
    // and the ciphertexts reproducible, which the byte comparisons below rely on.
    auto sender = suite.setupSenderWithEphemeral(in, hexField(testCase, "pkRm"), info,
                                                 hexField(testCase, "skEm"), &sendTrace);
    if (Verdict v = compareBytes("enc", sender.enc, hexField(testCase, "enc")))
        return v;
    if (Verdict v = compareSetup("sender", sender.context, sendTrace, testCase))
        return v;
    hpke::SetupTrace recvTrace;
    auto receiver = suite.setupReceiver(in, hexField(testCase, "enc"), hexField(testCase, "skRm"),
                                        info, &recvTrace);
    if (Verdict v = compareSetup("receiver", receiver, recvTrace, testCase))
        return v;

    const Json& encryptions = field(testCase, "encryptions");
    if (!encryptions.is_array())
        throw FieldError("encryptions: not an array");
    for (size_t i = 0; i < encryptions.size(); ++i) {
        const Json& e = encryptions[i];
        const std::string at = "encryptions[" + std::to_string(i) + "].";
        const Bytes aad = hexField(e, "aad");
        const Bytes ct = hexField(e, "ct");
        // The nonce has to be read before seal(), which moves the sender on to the next one.
        if (Verdict v =
                compareBytes(at + "nonce", sender.context.currentNonce(), hexField(e, "nonce")))
            return v;
        if (Verdict v = compareBytes(at + "ct", sender.context.seal(aad, hexField(e, "pt")), ct))
            return v;
        // The receiver opens the vector's ciphertext, which the check above has shown equal to
        // ours. Each entry is opened once, keeping the receiver's sequence level with the
        // sender's.
        try {
            if (Verdict v = compareBytes(at + "pt", receiver.open(aad, ct), hexField(e, "pt")))
                return v;
        } catch (const CryptoError&) {
            return at + "ct: does not open";
        }
    }

    const Json& exports = field(testCase, "exports");
    if (!exports.is_array())
        throw FieldError("exports: not an array");
    for (size_t i = 0; i < exports.size(); ++i) {
        const Json& x = exports[i];
        const std::string at = "exports[" + std::to_string(i) + "].exported_value";
        const Bytes ctx = hexField(x, "exporter_context");
        const uint64_t length = uintField(x, "L");
        // HKDF yields at most 255 blocks of hash output, 8160 bytes for a 32-byte hash. A length
        // of 8160 is tried and 8161 is reported without calling the export.
        if (length > 255 * 32)
            return "exports[" + std::to_string(i) + "].L: too large";
        // Exporting does not touch the message sequence, so it gives the same values after the
        // encryptions as before them.
        if (Verdict v = compareBytes(at, sender.context.exportSecret(ctx, length),
                                     hexField(x, "exported_value")))
            return v;
        if (Verdict v = compareBytes(at + " (receiver)", receiver.exportSecret(ctx, length),
                                     hexField(x, "exported_value")))
            return v;
    }
    return std::nullopt;
}

} // namespace

MLS_VECTOR_KIND({"hpke", {}, {"kem_id", "kdf_id", "aead_id", "encryptions"}, &verifyHpke});

} // namespace mls::vectors
