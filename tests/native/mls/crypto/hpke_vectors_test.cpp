/*
 * Replays published HPKE test cases against the implementation and compares every intermediate
 * value as hex text. For each supported case it derives the keys, sets up one sender and two
 * receivers, then runs the listed messages and exports through them. The contexts keep a sequence
 * number, so the messages must be processed in file order with one call per context each. Inputs
 * are taken from the file rather than from the previous step, so an error on one side cannot be
 * cancelled out by the other.
 */
#include "mls/crypto/hpke.h"
#include "support/mls_vectors.h"

#include <gtest/gtest.h>

using namespace mls;
using testsupport::field;
using testsupport::hex;

namespace {

// Collects the optional inputs of a case; values that its mode does not use arrive here as empty
// Bytes.
hpke::ModeInputs modeInputs(const nlohmann::json& c, const Bytes& psk, const Bytes& pskId,
                            const Bytes& skS, const Bytes& pkS) {
    hpke::ModeInputs in;
    // The file's number is cast directly, so the values of hpke::Mode must stay equal to the mode
    // numbers in the file.
    in.mode = static_cast<hpke::Mode>(c.at("mode").get<int>());
    in.psk = psk;
    in.pskId = pskId;
    in.senderPrivateKey = skS;
    in.senderPublicKey = pkS;
    return in;
}

// Turns an absent field into empty Bytes, since cases without a psk or a sender key may leave
// those fields out.
Bytes optionalField(const nlohmann::json& c, const char* name) {
    return c.contains(name) ? field(c, name) : Bytes{};
}

// Compares the steps of the key schedule in the order they are derived, so the first mismatch
// points at the step that went wrong.
void expectContext(const hpke::Context& ctx, const hpke::SetupTrace& trace,
                   const nlohmann::json& c) {
    EXPECT_EQ(hex(trace.sharedSecret), c.at("shared_secret"));
    EXPECT_EQ(hex(trace.keyScheduleContext), c.at("key_schedule_context"));
    EXPECT_EQ(hex(trace.secret), c.at("secret"));
    EXPECT_EQ(hex(ctx.key()), c.at("key"));
    EXPECT_EQ(hex(ctx.baseNonce()), c.at("base_nonce"));
    EXPECT_EQ(hex(ctx.exporterSecret()), c.at("exporter_secret"));
}

} // namespace

// Every case of the published file, both sides: key derivation, setup values, all sealed messages
// in sequence (so a wrong nonce for any sequence number shows) and the exports.
TEST(HpkeVectors, EveryModeMatchesPublishedValuesOnBothSides) {
    VARNOK_LOAD_VECTORS_OR_SKIP(cases, "hpke/test-vectors.json");
    ASSERT_FALSE(cases.empty());
    int checked = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " mode " + c.at("mode").dump());
        hpke::Algorithms algs{c.at("kem_id").get<uint16_t>(), c.at("kdf_id").get<uint16_t>(),
                              c.at("aead_id").get<uint16_t>()};
        // Cases for other algorithms are passed over and not counted; the total at the end makes
        // sure that not everything was skipped.
        if (!algs.supported())
            continue;
        hpke::Hpke suite(algs);

        const auto kpE = suite.deriveKeyPair(field(c, "ikmE"));
        const auto kpR = suite.deriveKeyPair(field(c, "ikmR"));
        EXPECT_EQ(hex(kpE.privateKey.view()), c.at("skEm"));
        EXPECT_EQ(hex(kpE.publicKey), c.at("pkEm"));
        EXPECT_EQ(hex(kpR.privateKey.view()), c.at("skRm"));
        EXPECT_EQ(hex(kpR.publicKey), c.at("pkRm"));
        const Bytes skS = optionalField(c, "skSm");
        const Bytes pkS = optionalField(c, "pkSm");
        // Present only where the sender authenticates with its own key, so the derivation can be
        // checked there and nowhere else.
        if (c.contains("ikmS")) {
            const auto kpS = suite.deriveKeyPair(field(c, "ikmS"));
            EXPECT_EQ(hex(kpS.privateKey.view()), c.at("skSm"));
            EXPECT_EQ(hex(kpS.publicKey), c.at("pkSm"));
        }
        const Bytes psk = optionalField(c, "psk");
        const Bytes pskId = optionalField(c, "psk_id");
        const auto in = modeInputs(c, psk, pskId, skS, pkS);
        const Bytes info = field(c, "info");

        hpke::SetupTrace sendTrace;
        // An ordinary setup draws a random ephemeral key, which could never reproduce the
        // published enc. Passing skEm fixes it.
        auto sender = suite.setupSenderWithEphemeral(in, field(c, "pkRm"), info, field(c, "skEm"),
                                                     &sendTrace);
        EXPECT_EQ(hex(sender.enc), c.at("enc"));
        expectContext(sender.context, sendTrace, c);

        hpke::SetupTrace recvTrace;
        auto receiver =
            suite.setupReceiver(in, field(c, "enc"), field(c, "skRm"), info, &recvTrace);
        expectContext(receiver, recvTrace, c);
        // The receiver that is handed pkR instead of deriving it reaches the same context.
        const Bytes skR = field(c, "skRm"), pkR = field(c, "pkRm");
        hpke::SetupTrace heldTrace;
        auto held = suite.setupReceiver(in, field(c, "enc"), hpke::RecipientKeys{skR, pkR}, info,
                                        &heldTrace);
        expectContext(held, heldTrace, c);

        // All three contexts advance by one per message. Leaving one out of a round would put its
        // nonce out of step for the rest of the case.
        const auto& encryptions = c.at("encryptions");
        for (size_t k = 0; k < encryptions.size(); ++k) {
            const auto& e = encryptions[k];
            SCOPED_TRACE("encryption " + std::to_string(k));
            const Bytes aad = field(e, "aad");
            // Must be read before the seal below, which moves the sequence number on.
            EXPECT_EQ(hex(sender.context.currentNonce()), e.at("nonce"));
            EXPECT_EQ(hex(sender.context.seal(aad, field(e, "pt"))), e.at("ct"));
            // Opens the published ciphertext, not the one just sealed, so the receivers are tested
            // independently of the sender.
            EXPECT_EQ(hex(receiver.open(aad, field(e, "ct")).view()), e.at("pt"));
            EXPECT_EQ(hex(held.open(aad, field(e, "ct")).view()), e.at("pt"));
        }
        EXPECT_EQ(sender.context.sequence(), encryptions.size());

        // The counters have already moved, so matching values also show that an export does not
        // depend on the sequence number.
        for (const auto& x : c.at("exports")) {
            const Bytes ctx = field(x, "exporter_context");
            const size_t len = x.at("L").get<size_t>();
            EXPECT_EQ(hex(sender.context.exportSecret(ctx, len).view()), x.at("exported_value"));
            EXPECT_EQ(hex(receiver.exportSecret(ctx, len).view()), x.at("exported_value"));
        }
        ++checked;
    }
    // Without this count, a supported() that wrongly answered false would skip the cases and the
    // test would pass without checking them.
    EXPECT_EQ(checked, 4) << "expected one case of each mode for the supported suite";
}
