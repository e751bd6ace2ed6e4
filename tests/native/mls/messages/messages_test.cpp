/*
 * Checks the message codecs without vector files: hand-written hex or structures built in code are
 * decoded, encoded and compared. Most byte-level cases go through roundTrip, so one comparison
 * covers decoder and encoder together, while malformed input has to end in DecodeError. The
 * encoder has a rule of its own, tested separately: a value whose optional parts contradict its
 * other fields ends in InternalError instead of bytes. The last tests compare built values with
 * their decoded or copied counterparts through operator==. The tests share only constants and
 * helpers, so their order does not matter.
 */
#include "mls/messages/extensions.h"
#include "mls/messages/framing.h"
#include "mls/tools/check_support.h"

#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace mls;
using vectors::fromHex;

namespace {

// Decodes the input as a T and encodes the result again. Equal output shows that no byte was lost
// or normalised on the way; a decoder error passes through as an exception for the caller to
// check.
template <class T> Bytes roundTrip(BytesView in) {
    return codec::encodeToBytes(codec::decodeAll<T>(in));
}

using RoundTrip = std::function<Bytes(BytesView)>;

// A leaf node with empty keys, a basic credential and the update source (the byte after the
// capabilities), used where a structure needs a leaf.
constexpr const char* kUpdateLeaf = "00"
                                    "00"
                                    "000100"
                                    "0000000000"
                                    "02"
                                    "00"
                                    "00";

// Each closed enumeration at its valid bounds and just outside them.
TEST(MessageCodec, ValuesOutsideClosedEnumerationsAreRefused) {
    // The codec member is a std::function because each structure has its own roundTrip
    // instantiation; they share one signature, so a single table can hold them all. The what text
    // identifies the row when it fails.
    struct Case {
        const char* what;
        RoundTrip codec;
        std::string hex;
        bool valid;
    };
    // A std::string rather than the raw literal, so that "00" + leaf below concatenates; two
    // character pointers cannot be added.
    const std::string leaf = kUpdateLeaf;
    // Vectors in the hex start with their byte length: the parent node row is type 02, the
    // one-byte key 01, an empty vector, then 04 bytes holding leaf index 3. Rows such as node type
    // 0 and node leaf differ only in the enumeration byte, which ties the refusal to that value.
    // The leaf with source 03 also carries 0155, a field that goes with this source.
    const Case cases[] = {
        {"wire format 0", roundTrip<MLSMessage>, "00010000", false},
        {"wire format 6", roundTrip<MLSMessage>, "00010006", false},
        {"wire format welcome", roundTrip<MLSMessage>,
         "00010003"
         "0001"
         "00"
         "00",
         true},
        {"content type 0", roundTrip<SenderDataAAD>,
         "00"
         "0000000000000000"
         "00",
         false},
        {"content type 4", roundTrip<SenderDataAAD>,
         "00"
         "0000000000000000"
         "04",
         false},
        {"content type commit", roundTrip<SenderDataAAD>,
         "00"
         "0000000000000000"
         "03",
         true},
        {"sender type 0", roundTrip<Sender>, "00", false},
        {"sender type 5", roundTrip<Sender>, "05", false},
        {"sender member", roundTrip<Sender>, "0100000007", true},
        {"sender new member commit", roundTrip<Sender>, "04", true},
        {"proposal-or-ref 0", roundTrip<ProposalOrRef>,
         "00"
         "00",
         false},
        {"proposal-or-ref 3", roundTrip<ProposalOrRef>,
         "03"
         "00",
         false},
        {"proposal-or-ref reference", roundTrip<ProposalOrRef>,
         "02"
         "0101",
         true},
        {"psk type 0", roundTrip<PreSharedKeyID>,
         "00"
         "00"
         "00",
         false},
        {"psk type 3", roundTrip<PreSharedKeyID>,
         "03"
         "00"
         "00",
         false},
        {"psk external", roundTrip<PreSharedKeyID>,
         "01"
         "0161"
         "0162",
         true},
        {"resumption usage 0", roundTrip<PreSharedKeyID>,
         "02"
         "00"
         "00"
         "0000000000000001"
         "00",
         false},
        {"resumption usage 4", roundTrip<PreSharedKeyID>,
         "02"
         "04"
         "00"
         "0000000000000001"
         "00",
         false},
        {"resumption branch", roundTrip<PreSharedKeyID>,
         "02"
         "03"
         "00"
         "0000000000000001"
         "00",
         true},
        {"node type 0", roundTrip<Node>, "00" + leaf, false},
        {"node type 3", roundTrip<Node>, "03" + leaf, false},
        {"node leaf", roundTrip<Node>, "01" + leaf, true},
        {"node parent", roundTrip<Node>,
         "02"
         "0101"
         "00"
         "0400000003",
         true},
        {"leaf source 0", roundTrip<LeafNode>,
         "00"
         "00"
         "000100"
         "0000000000"
         "00"
         "00"
         "00",
         false},
        {"leaf source 4", roundTrip<LeafNode>,
         "00"
         "00"
         "000100"
         "0000000000"
         "04"
         "00"
         "00",
         false},
        {"leaf source commit", roundTrip<LeafNode>,
         "00"
         "00"
         "000100"
         "0000000000"
         "03"
         "0155"
         "00"
         "00",
         true},
        {"credential type 3", roundTrip<Credential>,
         "0003"
         "00",
         false},
        {"credential x509", roundTrip<Credential>,
         "0002"
         "04"
         "0101"
         "0102",
         true},
        {"proposal type 0", roundTrip<Proposal>, "0000", false},
        {"proposal type 8", roundTrip<Proposal>,
         "0008"
         "00",
         false},
        {"proposal remove", roundTrip<Proposal>,
         "0003"
         "00000002",
         true},
    };
    for (const auto& c : cases) {
        const Bytes in = fromHex(c.hex);
        if (c.valid) {
            // Decoding without an error is not enough: an encoder that wrote a different
            // enumeration value would show only in the bytes.
            EXPECT_EQ(c.codec(in), in) << c.what;
        } else {
            EXPECT_THROW(c.codec(in), DecodeError) << c.what;
        }
    }
}

// Unknown extensions must survive in place: reordering or dropping them breaks signatures.
TEST(MessageCodec, UnknownExtensionsAreKeptInOrder) {
    // The prefix 0x13 is 19, the byte length of the list: 5 for type fafa with data 01ff, 5 for
    // 0001 around the one-byte vector 61, 3 for the empty 0a0a and 6 for 0003 with three empty
    // vectors. Changing an entry means recomputing this prefix as well as the entry's own.
    const Bytes in = fromHex("13"
                             "fafa0201ff"
                             "0001020161"
                             "0a0a00"
                             "000303000000");
    const auto list =
        codec::decodeAll<GroupContextExtensions>(in).extensions; // GroupContextExtensions body
    // Fatal on a wrong count, because the checks below index into the list.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].type, 0xfafa);
    EXPECT_EQ(list[0].data, fromHex("01ff"));
    EXPECT_EQ(list[2].type, 0x0a0a);
    EXPECT_TRUE(list[2].data.empty());
    EXPECT_EQ(roundTrip<GroupContextExtensions>(in), in);
    // findExtension parses the data as well as locating it by type: the stored 0161 comes back as
    // 61, without its length prefix.
    EXPECT_EQ(findExtension<ApplicationId>(list)->applicationId, fromHex("61"));
    EXPECT_EQ(findExtension<RequiredCapabilities>(list)->extensionTypes, (std::vector<uint16_t>{}));
    // A type that is not in the list gives an empty optional, not an exception.
    EXPECT_FALSE(findExtension<ExternalPub>(list).has_value());
}

// Here the body of a single extension is read as a concrete type. The refused rows cover leftover
// bytes, an odd byte count for two-byte entries, a presence byte of 2, and a vector running past
// its list: the external senders body is 7 bytes long, so a prefix of 06 cuts its last vector
// short by one.
TEST(MessageCodec, ExtensionContentsAreParsedWithTheCodecsStrictness) {
    struct Case {
        const char* what;
        Extension ext;
        std::function<void(const Extension&)> parse;
        bool valid;
    };
    // The argument only carries a type: decltype(tag) picks T, and the returned lambda drops the
    // parsed value because just success or failure counts. Storing it in a std::function lets rows
    // for different extension types share one table.
    auto as = [](auto tag) {
        using T = decltype(tag);
        return [](const Extension& e) { (void)parseExtension<T>(e); };
    };
    const Case cases[] = {
        {"external pub",
         {extension_type::kExternalPub, fromHex("0201ff")},
         as(ExternalPub{}),
         true},
        {"external pub with a trailing byte",
         {extension_type::kExternalPub, fromHex("0201ff00")},
         as(ExternalPub{}),
         false},
        {"last resort empty", {extension_type::kLastResort, {}}, as(LastResort{}), true},
        {"last resort with data",
         {extension_type::kLastResort, fromHex("00")},
         as(LastResort{}),
         false},
        {"external senders",
         {extension_type::kExternalSenders, fromHex("0701aa0001026262")},
         as(ExternalSenders{}),
         true},
        {"external senders item overrunning",
         {extension_type::kExternalSenders, fromHex("0601aa0001026262")},
         as(ExternalSenders{}),
         false},
        {"required capabilities",
         {extension_type::kRequiredCapabilities, fromHex("020001"
                                                         "00"
                                                         "00")},
         as(RequiredCapabilities{}),
         true},
        {"required capabilities odd list",
         {extension_type::kRequiredCapabilities, fromHex("0100"
                                                         "00"
                                                         "00")},
         as(RequiredCapabilities{}),
         false},
        {"ratchet tree with a blank",
         {extension_type::kRatchetTree, fromHex("0100")},
         as(RatchetTree{}),
         true},
        {"ratchet tree presence byte 2",
         {extension_type::kRatchetTree, fromHex("0102")},
         as(RatchetTree{}),
         false},
    };
    for (const auto& c : cases) {
        if (c.valid)
            EXPECT_NO_THROW(c.parse(c.ext)) << c.what;
        else
            EXPECT_THROW(c.parse(c.ext), DecodeError) << c.what;
    }
    // Building and parsing have to agree on the type code and on the encoding of the body, so the
    // pair must give back an equal value.
    const ExternalPub pub{fromHex("aabb")};
    EXPECT_EQ(parseExtension<ExternalPub>(makeExtension(pub)), pub);
}

// Padding has no length of its own: what is left after the signature counts as padding. In
// 0161000000 the data is 01 61, the signature is 00, and the two remaining zero bytes give a
// paddingLength of 2.
TEST(MessageCodec, PrivateMessageContentPaddingMustBeZero) {
    // application data "61", empty signature, then padding.
    struct Case {
        const char* hex;
        bool valid;
        size_t padding;
    };
    const Case cases[] = {
        {"016100", true, 0},
        {"0161000000", true, 2},
        {"0161000001", false, 0},
        {"01610080", false, 0},
    };
    for (const auto& c : cases) {
        const Bytes in = fromHex(c.hex);
        // The content type is not part of these bytes, so decode gets it as an argument and reads
        // from a Reader directly instead of going through decodeAll.
        codec::Reader r(in);
        if (!c.valid) {
            EXPECT_THROW(PrivateMessageContent::decode(r, ContentType::Application), DecodeError)
                << c.hex;
            continue;
        }
        const auto content = PrivateMessageContent::decode(r, ContentType::Application);
        EXPECT_EQ(content.paddingLength, c.padding) << c.hex;
        // The count alone is enough to write the padding back, since its bytes can only be zero.
        EXPECT_EQ(codec::encodeToBytes(content), in) << c.hex;
    }
}

// Fields whose presence follows another field: encoding an inconsistent value would produce
// bytes that no receiver decodes back to it.
TEST(MessageCodec, InconsistentSelectsAreNotEncoded) {
    // One object is completed and broken again step by step, so each throw has a single cause:
    // when the body becomes a commit, the membership tag is already set and only the confirmation
    // tag is missing.
    PublicMessage pm;
    pm.content.sender.content = MemberSender{LeafIndex(1)};
    pm.content.body.content = ApplicationData{fromHex("61")};
    EXPECT_THROW(codec::encodeToBytes(pm), InternalError); // member without membership tag
    // An empty tag is enough: the encoder looks at whether the optional is set, not at the tag's
    // length.
    pm.membershipTag = Bytes{};
    EXPECT_NO_THROW(codec::encodeToBytes(pm));
    pm.content.body.content = Commit{};
    EXPECT_THROW(codec::encodeToBytes(pm), InternalError); // commit without confirmation tag
    pm.auth.confirmationTag = Bytes{};
    EXPECT_NO_THROW(codec::encodeToBytes(pm));

    FramedContentTBS tbs;
    tbs.content.sender.content = NewMemberCommitSender{};
    tbs.content.body.content = Commit{};
    EXPECT_THROW(codec::encodeToBytes(tbs), InternalError); // no group context
    tbs.context = GroupContext{};
    const Bytes encoded = codec::encodeToBytes(tbs);
    EXPECT_EQ(codec::decodeAll<FramedContentTBS>(encoded), tbs);

    // A leaf signed in a group names the group and its place; one from a key package does not.
    LeafNodeTBS leafTbs;
    // The bytes to be signed hold the leaf's content without its signature, so the content of a
    // decoded leaf can be taken over as it is.
    leafTbs.content = codec::decodeAll<LeafNode>(fromHex(kUpdateLeaf)).content;
    EXPECT_THROW(codec::encodeToBytes(leafTbs), InternalError); // update source, no context
    leafTbs.context = LeafNodeTBSContext{toBytes("g"), LeafIndex(5)};
    EXPECT_EQ(codec::decodeAll<LeafNodeTBS>(codec::encodeToBytes(leafTbs)), leafTbs);
    // The context from the update case is still set at this point, so this error comes from a
    // surplus field, where the earlier one came from an absent field.
    leafTbs.content.source = Lifetime{1, 2};
    EXPECT_THROW(codec::encodeToBytes(leafTbs), InternalError); // key package source, context
    leafTbs.context.reset();
    EXPECT_EQ(codec::decodeAll<LeafNodeTBS>(codec::encodeToBytes(leafTbs)), leafTbs);
}

// A commit with an update path and blanks in a tree: the optional and nested vectors come back as
// they were, not normalised.
TEST(MessageCodec, BuiltStructuresDecodeBackEqual) {
    // The commit uses both forms of ProposalOrRef, a proposal held inline and a 32-byte reference,
    // so both have to survive side by side and in order.
    Commit commit;
    Proposal add;
    add.content = Remove{LeafIndex(3)};
    commit.proposals.push_back(ProposalOrRef{add});
    commit.proposals.push_back(ProposalOrRef{ProposalRef{Bytes(32, 0x11)}});
    UpdatePath path;
    path.leafNode = codec::decodeAll<LeafNode>(fromHex(kUpdateLeaf));
    // MLS length prefixes hold values up to 63 in one byte, so the 70-byte ciphertext takes the
    // two-byte form 4046, while a 32-byte field is prefixed with 20.
    path.nodes.push_back(
        UpdatePathNode{Bytes(32, 0x22), {HPKECiphertext{Bytes(32, 1), Bytes(70, 2)}}});
    commit.path = path;
    const Bytes encoded = codec::encodeToBytes(commit);
    EXPECT_EQ(codec::decodeAll<Commit>(encoded), commit);

    RatchetTree tree;
    // The trailing blanks belong to the value: a codec that trimmed them would return a one-node
    // tree and fail the comparison.
    tree.nodes = {Node{path.leafNode}, std::nullopt, std::nullopt};
    EXPECT_EQ(codec::decodeAll<RatchetTree>(codec::encodeToBytes(tree)), tree);
}

// Heap-held nodes and proposals must copy deeply: a shallow copy would let a change to one tree
// or commit show up in another.
TEST(MessageCodec, CopiesOfHeapHeldMembersAreIndependent) {
    RatchetTree tree;
    tree.nodes = {Node{codec::decodeAll<LeafNode>(fromHex(kUpdateLeaf))}, std::nullopt};
    RatchetTree copy = tree;
    // The copy is changed in two ways, inside an existing node and by filling a blank. The first
    // would reach the original tree if both held the same heap node.
    std::get<LeafNode>(copy.nodes[0]->content).signature = Bytes{1};
    copy.nodes[1] = Node{ParentNode{}};
    EXPECT_TRUE(std::get<LeafNode>(tree.nodes[0]->content).signature.empty());
    EXPECT_FALSE(tree.nodes[1].has_value());
    EXPECT_FALSE(copy == tree);

    Proposal remove;
    remove.content = Remove{LeafIndex(1)};
    Commit commit;
    commit.proposals.push_back(ProposalOrRef{remove});
    Commit other = commit;
    // Equality has to look through the boxes: the two commits hold separate proposals, so
    // comparing pointers would fail here.
    EXPECT_EQ(other, commit);
    // This writes through the box inside the copied commit. If copying had duplicated only the
    // pointer, the original would now read LeafIndex(2) as well.
    std::get<Remove>(std::get<Boxed<Proposal>>(other.proposals[0].content)->content).removed =
        LeafIndex(2);
    EXPECT_EQ(
        std::get<Remove>(std::get<Boxed<Proposal>>(commit.proposals[0].content)->content).removed,
        LeafIndex(1));
    EXPECT_FALSE(other == commit);
}

} // namespace
