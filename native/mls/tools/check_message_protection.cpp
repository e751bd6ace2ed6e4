/*
 * Checks the protection of proposals, commits and application data in both directions. The
 * vector's messages are opened and their content compared with the raw form, then the same content
 * is signed and protected here, encoded, decoded and opened again. Our own messages are judged by
 * the content that comes back, not by comparing their bytes with the vector's. Opening or sealing
 * a private message uses up keys in a secret tree, so every such step starts from a fresh tree.
 */
#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/random.h"
#include "mls/framing/message_protection.h"
#include "mls/schedule/secret_tree.h"
#include "mls/tools/check_support.h"

#include <nlohmann/json.hpp>

namespace mls::vectors {

namespace {

// Vector runs accept any generation ahead and keep no skipped keys: each tree opens one message.
constexpr RatchetWindow kVectorWindow{0, UINT32_MAX};
// Has to lie inside the tree built by freshTree(), whose two leaves are 0 and 1.
constexpr LeafIndex kSenderLeaf{1};

// The member order matters: verifyMessageProtection initialises this struct by position.
struct Fixture {
    CipherSuite suite;
    GroupContext context;
    Bytes signaturePriv;
    Bytes signaturePub;
    Bytes encryptionSecret;
    Bytes senderDataSecret;
    Bytes membershipKey;

    SignatureKeyLookup lookup() const {
        // Whatever sender is asked for, the answer is the vector's one public key. The key is
        // captured by copy, so the function does not depend on the Fixture staying alive.
        return [pub = signaturePub](const Sender&) { return std::optional<Bytes>(pub); };
    }
    SecretTree freshTree() const {
        // Trees built from the same encryption secret derive the same keys, yet consuming a key in
        // one leaves the others untouched.
        return SecretTree(suite, Secret(encryptionSecret), LeafCount(2), kVectorWindow);
    }
};

// The raw form the vector gives: the application data itself, or the encoded proposal or commit.
Bytes encodeBody(const ContentBody& body) {
    if (const auto* app = std::get_if<ApplicationData>(&body.content))
        return app->data;
    codec::Writer w;
    body.encode(w);
    return w.take();
}

// Gives back a copy, because the decoded MLSMessage ends with this call. A message of another wire
// format is a FieldError, which verifyMessageProtection passes on instead of turning it into a
// verdict.
template <class T> T decodeMessage(const Json& testCase, const std::string& name) {
    const MLSMessage m = codec::decodeAll<MLSMessage>(hexField(testCase, name));
    const T* inner = std::get_if<T>(&m.content);
    if (!inner)
        throw FieldError(name + ": MLSMessage of the wrong wire format");
    return *inner;
}

// Re-encodes through MLSMessage, as a receiver would see it.
template <class T> T overTheWire(const T& message) {
    // If decoding gave back another message type, std::get would throw std::bad_variant_access,
    // which ends up as a failing verdict for that content.
    MLSMessage m;
    m.content = message;
    const MLSMessage back = codec::decodeAll<MLSMessage>(codec::encodeToBytes(m));
    return std::get<T>(back.content);
}

Verdict checkContent(const Fixture& f, const Json& testCase, const std::string& name,
                     ContentType type) {
    const Bytes raw = hexField(testCase, name);
    ContentBody body;
    // Application data is taken as it stands, while a proposal or commit is parsed by its type and
    // the reader is then finished.
    if (type == ContentType::Application) {
        body.content = ApplicationData{raw};
    } else {
        codec::Reader reader(raw);
        body = ContentBody::decode(reader, type);
        reader.finish();
    }
    // The Fixture has no confirmation key, so a commit's tag cannot be computed here. It is taken
    // from the vector's opened public message and used again when our own commit is signed. For
    // application content it stays empty.
    std::optional<Bytes> confirmationTag;

    if (type != ContentType::Application) {
        const PublicMessage pub = decodeMessage<PublicMessage>(testCase, name + "_pub");
        const AuthenticatedContent opened =
            unprotectPublicMessage(f.suite, pub, f.context, f.membershipKey, f.lookup());
        if (Verdict v = compareBytes(name + "_pub content", encodeBody(opened.content.body), raw))
            return v;
        confirmationTag = opened.auth.confirmationTag;
    }

    FramedContent content;
    content.groupId = f.context.groupId;
    content.epoch = f.context.epoch;
    content.sender.content = MemberSender{kSenderLeaf};
    content.body = body;

    // Signed once for each wire format, because the format is part of what the signature covers;
    // this signature would not verify in a PrivateMessage.
    const AuthenticatedContent signedPub = signContent(f.suite, WireFormat::PublicMessage, content,
                                                       f.context, f.signaturePriv, confirmationTag);
    if (type == ContentType::Application) {
        // Here the exception is the passing result: application data may not travel as a
        // PublicMessage, so returning normally is the failure.
        try {
            (void)protectPublicMessage(f.suite, signedPub, f.context, f.membershipKey);
            return name + ": application content was protected as a PublicMessage";
        } catch (const ProtocolError&) {
        }
    } else {
        const PublicMessage pub =
            overTheWire(protectPublicMessage(f.suite, signedPub, f.context, f.membershipKey));
        const AuthenticatedContent opened =
            unprotectPublicMessage(f.suite, pub, f.context, f.membershipKey, f.lookup());
        if (Verdict v =
                compareBytes(name + " as PublicMessage", encodeBody(opened.content.body), raw))
            return v;
    }

    {
        SecretTree tree = f.freshTree();
        const PrivateMessage priv = decodeMessage<PrivateMessage>(testCase, name + "_priv");
        const AuthenticatedContent opened =
            unprotectPrivateMessage(f.suite, priv, f.context, tree, f.senderDataSecret, f.lookup());
        if (Verdict v = compareBytes(name + "_priv content", encodeBody(opened.content.body), raw))
            return v;
    }

    // Sealing consumes the sending leaf's key for generation 0. With one shared tree, opening
    // would then ask for a generation already used and be refused, so each side has its own.
    SecretTree sender = f.freshTree();
    SecretTree receiver = f.freshTree();
    const AuthenticatedContent signedPriv = signContent(
        f.suite, WireFormat::PrivateMessage, content, f.context, f.signaturePriv, confirmationTag);
    const PrivateMessage priv = overTheWire(
        protectPrivateMessage(f.suite, signedPriv, sender, f.senderDataSecret, 0, systemRandom()));
    const AuthenticatedContent opened =
        unprotectPrivateMessage(f.suite, priv, f.context, receiver, f.senderDataSecret, f.lookup());
    return compareBytes(name + " as PrivateMessage", encodeBody(opened.content.body), raw);
}

Verdict verifyMessageProtection(const Json& testCase) {
    requireSupportedSuite(testCase);
    // The empty braces are the group context, filled in below because its cipherSuite comes from
    // the suite constructed here.
    Fixture f{CipherSuite(static_cast<uint16_t>(uintField(testCase, "cipher_suite"))),
              {},
              hexField(testCase, "signature_priv"),
              hexField(testCase, "signature_pub"),
              hexField(testCase, "encryption_secret"),
              hexField(testCase, "sender_data_secret"),
              hexField(testCase, "membership_key")};
    f.context.cipherSuite = f.suite.id();
    f.context.groupId = hexField(testCase, "group_id");
    f.context.epoch = uintField(testCase, "epoch");
    f.context.treeHash = hexField(testCase, "tree_hash");
    f.context.confirmedTranscriptHash = hexField(testCase, "confirmed_transcript_hash");

    const std::pair<const char*, ContentType> contents[] = {
        {"proposal", ContentType::Proposal},
        {"commit", ContentType::Commit},
        {"application", ContentType::Application},
    };
    for (const auto& [name, type] : contents) {
        // FieldError, a problem with the test case itself, is caught first and passed on. Other
        // standard exceptions, such as a refused signature or a failed decryption, become a
        // verdict that names the content being checked.
        try {
            if (Verdict v = checkContent(f, testCase, name, type))
                return v;
        } catch (const FieldError&) {
            throw;
        } catch (const std::exception& e) {
            return std::string(name) + ": " + e.what();
        }
    }
    return std::nullopt;
}

} // namespace

MLS_VECTOR_KIND({"message-protection",
                 {},
                 {"proposal_priv", "commit_pub", "application_priv", "membership_key"},
                 &verifyMessageProtection});

} // namespace mls::vectors
