/*
 * Plays out group life between devices that live in one process and exchange bytes only through
 * the boundary. Key packages go to the adding device, its commit and Welcome go to the others, and
 * messages follow. A commit stays pending at its maker until it is confirmed or discarded, while
 * the others move on by processing it, so the order of these calls decides which epoch a device is
 * in. The tests follow epochs, members and keys on every side, and check the kind of each refusal
 * and that it changed nothing.
 */
#include "abi_groups_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace qmabi;

const Bytes kVaultKey = counting(32, 0x30);
const std::string kGroup = "conv-1";
#ifndef QM_GROUP_STORAGE
// Unless the build sets this, the three-device test leaves out its export and restore step and B
// goes on with its first handle.
#define QM_GROUP_STORAGE 0
#endif
// Whether the engine of this build can store groups in the device state.
constexpr bool kGroupStorage = QM_GROUP_STORAGE != 0;

// A reply that is no failure gives a placeholder text and leaves the kind untouched, so a
// comparison fails with a readable message.
std::string failureMessage(const Bytes& r, int32_t* kind = nullptr) {
    ReplyReader in(r);
    if (in.u8() != 1)
        return "<not a failure>";
    const int32_t k = in.i32();
    if (kind)
        *kind = k;
    return in.text();
}

// Gives -1 for a reply that is not a failure. No Kind has that value, so an unexpected success
// cannot pass for a refusal.
int32_t failureKind(const Bytes& r) {
    int32_t kind = -1;
    failureMessage(r, &kind);
    return kind;
}

class ThreeDevices : public GroupAbiTest {};

// The group goes through three epochs: 0 when created, 1 once B and C are added, 2 once C is
// removed. In each step the devices must agree on epoch, members and keys, whether they made the
// change or processed it.
TEST_F(ThreeDevices, MembershipMessagesCallKeysRestoreAndRemovalAgreeOnEveryDevice) {
    const uint64_t a = create("a1:d1");
    const uint64_t b = create("b1:d1");
    const uint64_t c = create("b1:d2");
    createGroup(a, kGroup);
    EXPECT_EQ(epoch(a, kGroup), 0);
    // Both devices are added by one commit, so the epoch rises by one and the same Welcome serves
    // B and C.
    const Outgoing added = add(a, kGroup, {keyPackage(b), keyPackage(c)});
    ASSERT_TRUE(added.welcome.has_value());
    EXPECT_EQ(epoch(a, kGroup), 0) << "the commit is pending until confirmed";
    EXPECT_EQ(confirm(a, kGroup), 1);
    EXPECT_EQ(join(b, *added.welcome), kGroup);
    EXPECT_EQ(join(c, *added.welcome), kGroup);
    for (uint64_t d : {a, b, c}) {
        EXPECT_EQ(epoch(d, kGroup), 1);
        EXPECT_EQ(groupIds(d), std::vector<std::string>{kGroup});
    }

    // Members are listed in the order they came in: the creator, then the packages in the order of
    // the add. Each device must give the same list, so it can be compared whole.
    const std::vector<Member> expected = {
        {"a1:d1", signatureKey(a)}, {"b1:d1", signatureKey(b)}, {"b1:d2", signatureKey(c)}};
    for (uint64_t d : {a, b, c})
        EXPECT_EQ(members(d, kGroup), expected);

    const Bytes hello = encrypt(a, kGroup, bytesOf("hello"));
    for (uint64_t d : {b, c}) {
        const Received r = process(d, kGroup, hello);
        EXPECT_EQ(r.kind, application);
        EXPECT_EQ(r.sender, "a1:d1");
        EXPECT_EQ(r.plaintext, bytesOf("hello"));
        EXPECT_FALSE(r.epoch.has_value());
    }
    // A device may get its own message back from delivery. It is recognised as an echo and
    // reported without its text.
    const Received echo = process(a, kGroup, hello);
    EXPECT_EQ(echo.kind, ownEcho);
    EXPECT_FALSE(echo.sender || echo.plaintext || echo.epoch);

    const Bytes replyMessage = encrypt(b, kGroup, bytesOf("hi back"));
    for (uint64_t d : {a, c}) {
        const Received r = process(d, kGroup, replyMessage);
        EXPECT_EQ(r.kind, application);
        EXPECT_EQ(r.sender, "b1:d1");
        EXPECT_EQ(r.plaintext, bytesOf("hi back"));
    }

    // The key depends on the group's epoch and the call id. Devices in the same epoch derive the
    // same 32 bytes without exchanging anything, and another id gives another key.
    const auto keyA = callKey(a, kGroup, "call-1");
    EXPECT_EQ(keyA.first.size(), 32u);
    EXPECT_EQ(keyA.second, 1);
    EXPECT_EQ(callKey(b, kGroup, "call-1"), keyA);
    EXPECT_EQ(callKey(c, kGroup, "call-1"), keyA);
    const auto otherCall = callKey(a, kGroup, "call-2");
    EXPECT_NE(otherCall.first, keyA.first);

    // B goes through its state blob mid-way and keeps reading.
    uint64_t restoredB = b;
    if (kGroupStorage) {
        // The first handle is released after the export, so from here on only the restored copy
        // stands for B and later calls must use restoredB.
        restoredB = restore(exportState(b, kVaultKey), kVaultKey);
        lib.release(b);
    }
    const Bytes later = encrypt(a, kGroup, bytesOf("after restore"));
    const Received opened = process(restoredB, kGroup, later);
    EXPECT_EQ(opened.kind, application);
    EXPECT_EQ(opened.plaintext, bytesOf("after restore"));
    EXPECT_EQ(process(c, kGroup, later).kind, application);

    const Outgoing removal = remove(a, kGroup, {"b1:d2"});
    EXPECT_FALSE(removal.welcome.has_value());
    // Getting its own commit back does not confirm it. The maker moves to epoch 2 only through
    // confirm, while B gets there by processing the same bytes.
    EXPECT_EQ(process(a, kGroup, removal.commit).kind, ownEcho);
    EXPECT_EQ(epoch(a, kGroup), 1) << "an own echo leaves the commit pending";
    EXPECT_EQ(confirm(a, kGroup), 2);
    const Received atB = process(restoredB, kGroup, removal.commit);
    EXPECT_EQ(atB.kind, commitKind);
    EXPECT_EQ(atB.epoch, 2);
    // The commit that removes C is the last thing C can read. It reports removed instead of an
    // epoch, and the group is gone from the device.
    const Received atC = process(c, kGroup, removal.commit);
    EXPECT_EQ(atC.kind, removed);
    EXPECT_FALSE(atC.epoch.has_value());
    EXPECT_TRUE(groupIds(c).empty());
    EXPECT_EQ(call(kEpoch, device(c).text(kGroup)),
              failureReply(unknownGroup, "unknown conversation"));

    // The same call id gives a new key in epoch 2, so C, which stayed behind in epoch 1, does not
    // share it.
    const auto newKey = callKey(a, kGroup, "call-1");
    EXPECT_EQ(newKey.second, 2);
    EXPECT_NE(newKey.first, keyA.first);
    EXPECT_NE(newKey.first, otherCall.first);
    EXPECT_EQ(callKey(restoredB, kGroup, "call-1"), newKey);
    EXPECT_EQ(members(a, kGroup), (std::vector<Member>{expected[0], expected[1]}));

    // The same bytes were an echo while the commit was pending. After confirm the group is in
    // epoch 2, and a commit made in epoch 1 is refused.
    EXPECT_EQ(failureKind(processRaw(a, kGroup, removal.commit)), rejected)
        << "an own commit of a past epoch";
}

class Groups : public GroupAbiTest {};

TEST_F(Groups, NewGroupHasOneMemberAndIdsListInByteOrder) {
    const uint64_t a = create("a1:d1");
    // Created out of order on purpose: the list must come back sorted by bytes, with alpha before
    // alphabet because a prefix sorts first.
    for (const char* g : {"beta", "alpha", "alphabet"})
        createGroup(a, g);
    EXPECT_EQ(groupIds(a), (std::vector<std::string>{"alpha", "alphabet", "beta"}));
    EXPECT_EQ(epoch(a, "beta"), 0);
    EXPECT_EQ(members(a, "beta"), (std::vector<Member>{{"a1:d1", signatureKey(a)}}));
    int32_t kind = -1;
    failureMessage(call(kCreateGroup, device(a).text("beta")), &kind);
    EXPECT_EQ(kind, internal) << "a group id already held";
}

// Goes through both ways out of a pending commit. Discarding leaves the epoch at 0 and frees the
// group for a new commit; confirming moves it to 1.
TEST_F(Groups, CommitsArePendingOneAtATimeUntilConfirmedOrDiscarded) {
    const uint64_t a = create("a1:d1");
    const uint64_t b = create("b1:d1");
    createGroup(a, kGroup);
    EXPECT_EQ(confirm(a, kGroup), 0) << "nothing pending: confirm changes nothing";
    EXPECT_EQ(call(kDiscardCommit, device(a).text(kGroup)), valueReply(Msg()));

    const Bytes kp = keyPackage(b);
    add(a, kGroup, {kp});
    // Uses a fresh key package, so the refusal is due to the pending commit and not to a package
    // used twice.
    EXPECT_EQ(failureKind(call(kAddMembers, device(a).text(kGroup).bytesList({keyPackage(b)}))),
              rejected)
        << "second add while one is pending";
    EXPECT_EQ(call(kDiscardCommit, device(a).text(kGroup)), valueReply(Msg()));
    EXPECT_EQ(epoch(a, kGroup), 0);
    // The package from the discarded add can be used again, because B has not joined with it yet.
    const Outgoing again = add(a, kGroup, {kp});
    EXPECT_EQ(confirm(a, kGroup), 1);
    EXPECT_EQ(join(b, *again.welcome), kGroup);
}

// The checks run in a fixed order: decode the packages, validate them, then look up the group. The
// rows for the unknown group show it: an extra byte gives malformed, a bad signature gives
// rejected, and only a good package gets as far as unknownGroup.
TEST_F(Groups, AddRefusalsComeInTheirOrder) {
    const uint64_t a = create("a1:d1");
    const uint64_t b = create("b1:d1");
    createGroup(a, kGroup);
    Bytes kp = keyPackage(b);
    Bytes extra = kp;
    extra.push_back(0);
    Bytes badSignature = kp;
    // The signature is the last field of a key package, so flipping a bit of the last byte leaves
    // it decodable and spoils only the signature.
    badSignature.back() ^= 1;
    struct Row {
        const char* name;
        std::string group;
        std::vector<Bytes> kps;
        int32_t kind;
    } rows[] = {
        {"empty list", kGroup, {}, rejected},
        {"one extra byte", kGroup, {extra}, malformed},
        {"one extra byte, unknown group", "nope", {extra}, malformed},
        {"bad signature, unknown group", "nope", {badSignature}, rejected},
        {"good package, unknown group", "nope", {kp}, unknownGroup},
        {"good package after a bad one", kGroup, {badSignature, kp}, rejected},
    };
    for (const Row& r : rows)
        EXPECT_EQ(failureKind(call(kAddMembers, device(a).text(r.group).bytesList(r.kps))), r.kind)
            << r.name;
    EXPECT_EQ(epoch(a, kGroup), 0);
    add(a, kGroup, {kp}); // nothing of the refused adds was left pending
}

// An identity may sit on several leaves, and a removal by identity takes all of them. A request
// that names this device is refused as a whole, even when it also names others.
TEST_F(Groups, RemovalsFindEveryLeafOfAnIdentityButNeverThisDevice) {
    const uint64_t a = create("a1:d1");
    const uint64_t b1 = create("b1:d1");
    const uint64_t b2 = create("b1:d1"); // the same identity on two leaves
    const uint64_t c = create("c1:d1");
    createGroup(a, kGroup);
    const Outgoing added = add(a, kGroup, {keyPackage(b1), keyPackage(b2), keyPackage(c)});
    confirm(a, kGroup);
    join(c, *added.welcome);
    struct Row {
        const char* name;
        std::vector<std::string> ids;
        std::string message;
    } rows[] = {
        {"own identity among members", {"b1:d1", "a1:d1"}, "rejected: cannot remove this device"},
        {"nobody", {"z:z"}, "rejected: no such member"},
        {"empty request", {}, "rejected: no such member"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(call(kRemoveMembers, device(a).text(kGroup).textList(r.ids)),
                  failureReply(rejected, r.message))
            << r.name;
    // Naming the identity twice is no error. Both of its leaves go in one commit, so four members
    // become two and the epoch rises by one.
    const Outgoing removal = remove(a, kGroup, {"b1:d1", "b1:d1"});
    EXPECT_EQ(confirm(a, kGroup), 2);
    EXPECT_EQ(members(a, kGroup).size(), 2u);
    EXPECT_EQ(process(c, kGroup, removal.commit).epoch, 2);
    EXPECT_EQ(members(c, kGroup), members(a, kGroup));
}

// Regular and last-resort packages differ in what joining does to them: a regular one can be
// joined with once, a last-resort one repeatedly.
TEST_F(Groups, JoinNeedsAWelcomeForOneOfOurKeyPackagesAndUsesRegularOnesOnce) {
    const uint64_t a = create("a1:d1");
    const uint64_t b = create("b1:d1");
    const uint64_t stranger = create("s1:d1");
    const Bytes regular = keyPackage(b);
    const Bytes resort = lastResort(b);
    EXPECT_NE(resort, lastResort(b)) << "every call makes a new last-resort package";

    createGroup(a, "g1");
    const Outgoing one = add(a, "g1", {regular});
    confirm(a, "g1");
    // A commit is not a Welcome and already fails as malformed. The stranger's attempt does
    // decode, but none of its key packages is addressed, so it is rejected.
    EXPECT_EQ(failureKind(call(kJoin, device(b).bytes(one.commit))), malformed);
    EXPECT_EQ(failureKind(call(kJoin, device(stranger).bytes(*one.welcome))), rejected);
    EXPECT_EQ(join(b, *one.welcome), "g1");
    // The regular package is spent: a second Welcome on it cannot be opened.
    createGroup(a, "g2");
    // The adding device cannot tell that the package is spent, so the add succeeds. The refusal
    // comes only when B tries to join.
    const Outgoing two = add(a, "g2", {regular});
    confirm(a, "g2");
    EXPECT_EQ(failureKind(call(kJoin, device(b).bytes(*two.welcome))), rejected);

    for (const char* g : {"g3", "g4"}) {
        createGroup(a, g);
        const Outgoing w = add(a, g, {resort});
        confirm(a, g);
        EXPECT_EQ(join(b, *w.welcome), g) << "a last-resort package joins again and again";
    }
    // g2 is missing because its join was refused, and the refusal left no half-joined group
    // behind.
    EXPECT_EQ(groupIds(b), (std::vector<std::string>{"g1", "g3", "g4"}));
}

TEST_F(Groups, ForgottenGroupIsGoneFromEveryOperation) {
    const uint64_t a = create("a1:d1");
    createGroup(a, kGroup);
    // The device drops the group by itself, without a commit. Afterwards the group is reported
    // just as one the device never had.
    EXPECT_EQ(call(kForgetGroup, device(a).text(kGroup)), valueReply(Msg()));
    EXPECT_TRUE(groupIds(a).empty());
    const Bytes unknown = failureReply(unknownGroup, "unknown conversation");
    EXPECT_EQ(call(kMembers, device(a).text(kGroup)), unknown);
    EXPECT_EQ(call(kEncrypt, device(a).text(kGroup).bytes({1})), unknown);
    EXPECT_EQ(call(kCallKey, device(a).text(kGroup).text("c")), unknown);
    createGroup(a, kGroup); // the id is free again
}

// Starts each test with A and B in one group at epoch 1 and nothing pending. A's commit is
// confirmed before B joins, so both can send and read at once.
class Messages : public GroupAbiTest {
protected:
    void SetUp() override {
        GroupAbiTest::SetUp();
        a = create("a1:d1");
        b = create("b1:d1");
        createGroup(a, kGroup);
        const Outgoing w = add(a, kGroup, {keyPackage(b)});
        confirm(a, kGroup);
        join(b, *w.welcome);
    }
    uint64_t a = 0, b = 0;
};

TEST_F(Messages, RefusedMessagesChangeNothing) {
    // Gives B a second group, so that one row can name a group B holds while the message belongs
    // to another.
    createGroup(b, "other");
    const Bytes msg = encrypt(a, kGroup, bytesOf("m"));
    const Bytes welcome = *add(a, kGroup, {keyPackage(create("c1:d1"))}).welcome;
    // The add was made only for its Welcome. Discarding it keeps A's group as it was, in epoch 1.
    call(kDiscardCommit, device(a).text(kGroup));
    Bytes flipped = msg;
    // The flip lands in the middle, past the header, so the message still decodes and is refused
    // as rejected and not as malformed.
    flipped[flipped.size() / 2] ^= 1;
    struct Row {
        const char* name;
        std::string group;
        Bytes message;
        int32_t kind;
    } rows[] = {
        {"five zero bytes", kGroup, Bytes(5, 0), malformed},
        {"a Welcome", kGroup, welcome, malformed},
        {"trailing byte", kGroup, concat({msg, {0}}), malformed},
        {"unknown group", "nope", msg, unknownGroup},
        {"another held group", "other", msg, rejected},
        {"damaged ciphertext", kGroup, flipped, rejected},
    };
    for (const Row& r : rows)
        EXPECT_EQ(failureKind(processRaw(b, r.group, r.message)), r.kind) << r.name;
    EXPECT_EQ(epoch(b, "other"), 0);
    // The untouched message still opens after every refusal, so the damaged copy did not use up
    // its key. Opening it does, which is why the second attempt is refused.
    EXPECT_EQ(process(b, kGroup, msg).plaintext, bytesOf("m"));
    EXPECT_EQ(failureKind(processRaw(b, kGroup, msg)), rejected) << "a replay";
}

TEST_F(Messages, MessagesOfALeftEpochCannotBeOpened) {
    const Bytes old = encrypt(a, kGroup, bytesOf("old"));
    // A's commit is discarded but its bytes are kept. They belong to epoch 1, so they are as
    // outdated as the old message once B has moved on.
    const Outgoing commit = remove(a, kGroup, {"b1:d1"});
    call(kDiscardCommit, device(a).text(kGroup));
    // B commits instead: a member adding another device.
    const Outgoing byB = add(b, kGroup, {keyPackage(create("c1:d1"))});
    EXPECT_EQ(confirm(b, kGroup), 2);
    EXPECT_EQ(process(a, kGroup, byB.commit).epoch, 2);
    // B could have read this message in epoch 1. Its own confirmed commit took it to epoch 2, and
    // the earlier epoch is closed to it.
    EXPECT_EQ(failureKind(processRaw(b, kGroup, old)), rejected);
    EXPECT_EQ(failureKind(processRaw(b, kGroup, commit.commit)), rejected);
}

TEST_F(Messages, ProcessingAnotherMembersCommitDropsOurPendingOne) {
    // Leaves A with a pending removal of B while B commits an add in the same epoch. Only one of
    // the two can follow epoch 1, and A takes the one it processes.
    remove(a, kGroup, {"b1:d1"});
    const Outgoing byB = add(b, kGroup, {keyPackage(create("c1:d1"))});
    confirm(b, kGroup);
    EXPECT_EQ(process(a, kGroup, byB.commit).kind, commitKind);
    // Two is the epoch that B's commit led to; confirm finds nothing of A's own to merge.
    EXPECT_EQ(confirm(a, kGroup), 2) << "nothing left pending";
    // A pending commit would make this add fail, so its success shows that the removal is really
    // gone.
    add(a, kGroup, {keyPackage(create("d1:d1"))});
}

} // namespace
