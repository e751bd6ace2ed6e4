/*
 * Runs the chat engine through the life of its MLS groups: stocking key packages, creating
 * conversations, posting lost welcomes again, matching groups to the server's device lists, and
 * answering what screens ask. Each test scripts the fake server and device first, awaits an engine
 * task, then compares the recorded posts and uploads with the fake's member lists. A typical
 * successful addition shows as a commit at the old epoch followed by a welcome at the new one.
 * State planted by hand has to agree across the fake device, the server and the engine, which
 * holdGroup takes care of.
 */
#include "chat/chat_errors.h"
#include "chat/chat_screen_engine.h"
#include "group_world.h"
#include "kit/await.h"
#include "platform/json.h"

#include <gtest/gtest.h>

using namespace grouptest;
using chattest::direct;
using chattest::group;

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own folder, clock,
// server script and engine.
class GroupsTest : public testing::Test, protected DeviceA1 {
protected:
    GroupMlsDevice& mls = *a1.mls;

    // The server lists this device and also offers its package, so tests can tell whether the
    // engine leaves its own package out.
    void SetUp() override { api.enrol(kA, QStringLiteral("a1")); }

    // Keeps the group's order, with later additions at the end, so comparisons check order as
    // well. An unknown group gives an empty list.
    QStringList memberIds(const QString& g) {
        QStringList out;
        for (const MlsMember& m : mls.groups.value(g))
            out.append(m.identity);
        return out;
    }
    QStringList noticeTexts(const QString& g) {
        QStringList out;
        for (const ChatMessage& m : e.messages(g)) {
            if (m.system)
                out.append(m.text);
        }
        return out;
    }
    // A thread that this device holds with the given members in its group.
    void holdGroup(const Conversation& c, const QStringList& identities) {
        // Both maps are needed: the fake lists its groups from epochs but answers member queries
        // from groups. The first confirmed commit on such a group leads to epoch 4.
        mls.epochs.insert(c.id, 3);
        QList<MlsMember> members;
        for (const QString& i : identities)
            members.append({i, keyOf(i)});
        mls.groups.insert(c.id, members);
        // The server must know the conversation as well, since a reconcile pass drops a thread
        // whose conversation the server no longer has.
        api.conversationsById.insert(c.id, c);
        ChatEngineTestAccess::upsert(e, c, ThreadState::ready);
    }
};

// --- key-package stock ------------------------------------------------------------------------

TEST_F(GroupsTest, FirstReadinessStocksFortyAndLastResortThenOneThenTopsUpBelowTwenty) {
    // The reported figure is what the server says it holds after an upload. With 19, the single
    // package is followed by 40 - 19 = 21 more; 20 is not below the mark, so nothing follows. The
    // steps share one engine and store, so their order matters: the marker written in the first
    // step makes the others upload one package first.
    struct Step {
        int64_t reported;
        QList<int> uploadSizes;
    };
    const std::vector<Step> steps = {
        {40, {40}},    // first run: 40 with the last-resort package
        {25, {1}},     // marker there: one more
        {19, {1, 21}}, // below the low-water mark: topped up to 40
        {20, {1}},     // at the mark: nothing more
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        api.uploads.clear();
        const int64_t reported = s.reported;
        // Replaces the fake's usual answer, which is the size of the upload, with the stock this
        // step wants to report.
        api.stored = [reported](int64_t) { return reported; };
        kit::await(e.ready());
        QList<int> sizes;
        for (const auto& u : api.uploads)
            sizes.append(int(u.first.size()));
        EXPECT_EQ(sizes, s.uploadSizes) << "step " << i;
        EXPECT_EQ(api.uploads.front().second, i == 0) << "last resort only on the first run";
        EXPECT_TRUE(kit::await(a1.store->exists(ChatEngine::kKeyPackagesMarker)));
    }
    // One registration for each of the four ready() calls, whether or not the marker exists.
    EXPECT_EQ(api.registrations, 4);
    EXPECT_EQ(kit::await(a1.store->read(ChatEngine::kKeyPackagesMarker)), Bytes("1"));
}

TEST_F(GroupsTest, FailedFirstUploadLeavesNoMarkerSoTheNextReadinessStartsOver) {
    // This failure clears itself, so the second ready() gets through. The failed attempt isn't
    // recorded, which is why one upload is expected below; it must be the full 40 with the
    // last-resort package again, not the single package that a marker would lead to.
    api.uploadFails = [] { throw ApiError(503, QStringLiteral("unavailable")); };
    EXPECT_THROW(kit::await(e.ready()), ApiError);
    EXPECT_FALSE(kit::await(a1.store->exists(ChatEngine::kKeyPackagesMarker)));
    kit::await(e.ready());
    ASSERT_EQ(api.uploads.size(), 1u);
    EXPECT_EQ(api.uploads[0].first.size(), 40);
    EXPECT_TRUE(api.uploads[0].second);
}

TEST_F(GroupsTest, ReadinessMarksThreadsByHeldGroupsAndDropsVanishedIncomingRequests) {
    const Conversation held = direct(kDm, kA, kB);
    const Conversation waiting = group(kTeam, {{kA, QStringLiteral("member")}});
    const QString req = QStringLiteral("33333333-2222-4333-8444-555555555555");
    // Known to the engine but left out of api.listed below, so for the engine this request has
    // vanished from the server.
    ChatEngineTestAccess::upsert(e, direct(req, kC, kA, kA), ThreadState::waitingForWelcome);
    mls.epochs.insert(kDm, 1);
    // An empty member list will do, because the thread is expected to become ready from the group
    // being held, not from who is in it.
    mls.groups.insert(kDm, {});
    api.listed = {held, waiting};
    kit::await(e.ready());
    EXPECT_EQ(e.thread(kDm)->state, ThreadState::ready);
    EXPECT_EQ(e.thread(kTeam)->state, ThreadState::waitingForWelcome);
    EXPECT_FALSE(e.thread(req));
}

// --- creating groups --------------------------------------------------------------------------

TEST_F(GroupsTest, DirectChatAddsPeerDevicesAndOwnOtherDeviceButNeverItsOwnPackage) {
    // With SetUp's a1 this makes two own devices and two of the peer. The package of a1 is offered
    // too, but must not be added or counted as skipped.
    api.enrol(kA, QStringLiteral("a2"));
    api.enrol(kB, QStringLiteral("b1"));
    api.enrol(kB, QStringLiteral("b2"));
    api.nextConversation = direct(kDm, kA, kB);
    const ChatThread t = kit::await(e.openDirect(kB));
    EXPECT_EQ(t.state, ThreadState::ready);
    EXPECT_EQ(api.kinds(), (QStringList{"commit", "welcome"}));
    // The commit carries the epoch it starts from, 0, while the welcome carries the epoch reached
    // once that commit is confirmed, 1.
    EXPECT_EQ(api.sent[0].epoch, 0);
    EXPECT_EQ(api.sent[1].epoch, 1);
    EXPECT_EQ(*api.sent[1].recipients, (QStringList{"a2", "b1", "b2"}));
    EXPECT_EQ(memberIds(kDm), (QStringList{"aaaa:a1", "aaaa:a2", "bbbb:b1", "bbbb:b2"}));
    EXPECT_EQ(e.skippedKeyPackages, 0);
}

// Each case offers a package that the engine has to turn down by itself, by comparing it with the
// server's device list. The checks for no epochs and no addCalls show that this happens before a
// group is made. An account without packages counts nothing as skipped.
TEST_F(GroupsTest, DirectChatWithoutUsablePeerPackageFailsBeforeAnyGroupExists) {
    struct Case {
        const char* name;
        std::function<void(GroupApi&)> offer;
        int skipped;
    };
    const std::vector<Case> cases = {
        {"no package", [](GroupApi&) {}, 0},
        {"identity of another device",
         [](GroupApi& api) {
             // The key matches the one registered for b2, but the credential inside names b9.
             api.devices[kB].append({QStringLiteral("b2"), keyOf("bbbb:b2")});
             api.claims[kB].append(
                 {QStringLiteral("b2"), makePackage(QStringLiteral("bbbb:b9"), keyOf("bbbb:b2"))});
         },
         1},
        {"key not the registered one",
         [](GroupApi& api) {
             // Here the identity is right and the signature key differs from the registered one.
             api.devices[kB].append({QStringLiteral("b3"), keyOf("bbbb:b3")});
             api.claims[kB].append({QStringLiteral("b3"),
                                    makePackage(QStringLiteral("bbbb:b3"), Bytes("other key"))});
         },
         1},
        {"device the server does not list",
         [](GroupApi& api) {
             // The package is consistent in itself, but no entry in devices backs it.
             api.claims[kB].append(
                 {QStringLiteral("b4"), makePackage(QStringLiteral("bbbb:b4"), keyOf("bbbb:b4"))});
         },
         1},
        {"unparsable bytes",
         [](GroupApi& api) {
             // The explicit length is needed because the first byte is zero and would otherwise
             // end the string. Three bytes don't even cover the version and suite.
             api.devices[kB].append({QStringLiteral("b5"), keyOf("bbbb:b5")});
             api.claims[kB].append({QStringLiteral("b5"), Bytes("\x00\x01\xff", 3)});
         },
         1},
    };
    for (const Case& c : cases) {
        // A separate device for each case, so that skipped counts and leftovers don't carry over.
        kit::ManualClock clock2;
        GroupDevice dev{kA, QStringLiteral("a1"), clock2};
        c.offer(*dev.api);
        dev.api->nextConversation = direct(kDm, kA, kB);
        EXPECT_THROW(kit::await(dev.engine->openDirect(kB)), PeerUnavailable) << c.name;
        EXPECT_FALSE(dev.engine->thread(kDm)) << c.name;
        EXPECT_TRUE(dev.mls->epochs.isEmpty()) << c.name;
        EXPECT_EQ(dev.mls->addCalls, 0) << c.name;
        EXPECT_TRUE(dev.api->sent.empty()) << c.name;
        EXPECT_EQ(dev.engine->skippedKeyPackages, c.skipped) << c.name;
    }
}

TEST_F(GroupsTest, OneRejectedPackageIsLeftOutAndTheOthersAreAdded) {
    // Enrolled packages match the device list, so they pass the engine's own checks and are
    // refused by the fake device. That refusal hits the whole batch, yet b2 must still get in.
    api.enrol(kB, QStringLiteral("b1"), "rejected");
    api.enrol(kB, QStringLiteral("b2"));
    api.enrol(kC, QStringLiteral("c1"), "malformed");
    api.nextConversation = group(kTeam, {{kA, QStringLiteral("admin")},
                                         {kB, QStringLiteral("member")},
                                         {kC, QStringLiteral("member")}});
    const ChatThread t = kit::await(e.createGroupChat({kB, kC}, QStringLiteral("Team")));
    EXPECT_EQ(t.state, ThreadState::ready);
    // Account cccc ends up with no device in the group, and the chat is ready all the same,
    // because one usable package was left.
    EXPECT_EQ(memberIds(kTeam), (QStringList{"aaaa:a1", "bbbb:b2"}));
    EXPECT_EQ(e.skippedKeyPackages, 2);
    EXPECT_EQ(api.kinds(), (QStringList{"commit", "welcome", "application"}));
    EXPECT_EQ(*api.sent[1].recipients, QStringList{"b2"});
}

// Unlike a package the engine turns down itself, this one is refused by addMembers, which needs an
// existing group. So a group has been made by then and has to be forgotten, or it would stand in
// the way of the next try.
TEST_F(GroupsTest, AllPeerPackagesRejectedForgetsTheHalfMadeGroupThenALaterTryWorks) {
    api.enrol(kB, QStringLiteral("b1"), "rejected");
    api.nextConversation = direct(kDm, kA, kB);
    EXPECT_THROW(kit::await(e.openDirect(kB)), PeerUnavailable);
    EXPECT_FALSE(kit::await(mls.groupIds()).contains(kDm));
    EXPECT_FALSE(e.thread(kDm));
    EXPECT_TRUE(api.sent.empty());

    // Swaps in a package with the default mark. The device entry from enrol stays, so identity and
    // key still match.
    api.claims[kB] = {{QStringLiteral("b1"),
                       makePackage(QStringLiteral("bbbb:b1"), keyOf(QStringLiteral("bbbb:b1")))}};
    const ChatThread t = kit::await(e.openDirect(kB));
    EXPECT_EQ(t.state, ThreadState::ready);
    EXPECT_EQ(api.sent[0].kind, QStringLiteral("commit"));
    // Epoch 0 shows that the retry began with a new group and not with remains of the first.
    EXPECT_EQ(api.sent[0].epoch, 0);
}

// Losing to another device is no error for the caller: the thread waits for the winner's welcome.
// A server error is passed on and leaves no thread. In both cases the local group goes and no
// welcome is posted, since the commit it belongs to was not accepted.
TEST_F(GroupsTest, RefusedFirstCommitForgetsTheGroup) {
    struct Case {
        const char* name;
        std::function<void()> refusal;
        bool throws;
    };
    const std::vector<Case> cases = {
        {"another device won", [] { throw StaleEpoch(1); }, false},
        {"server error", [] { throw ApiError(500, QStringLiteral("internal")); }, true},
    };
    for (const Case& c : cases) {
        kit::ManualClock clock2;
        GroupDevice dev{kA, QStringLiteral("a1"), clock2};
        dev.api->enrol(kB, QStringLiteral("b1"));
        dev.api->outcomes[QStringLiteral("commit")].push_back(c.refusal);
        dev.api->nextConversation = direct(kDm, kA, kB);
        if (c.throws) {
            EXPECT_THROW(kit::await(dev.engine->openDirect(kB)), ApiError) << c.name;
            EXPECT_FALSE(dev.engine->thread(kDm)) << c.name;
        } else {
            const ChatThread t = kit::await(dev.engine->openDirect(kB));
            EXPECT_EQ(t.state, ThreadState::waitingForWelcome) << c.name;
        }
        EXPECT_FALSE(dev.mls->groups.contains(kDm)) << c.name;
        EXPECT_EQ(dev.api->kinds(), QStringList{"commit"}) << c.name;
    }
}

TEST_F(GroupsTest, ConversationAtALaterEpochWaitsForItsWelcome) {
    Conversation c = direct(kDm, kA, kB);
    // An epoch above 0 means the group has already been started elsewhere, so this device must not
    // post a first commit of its own.
    c.currentEpoch = 2;
    api.nextConversation = c;
    const ChatThread t = kit::await(e.openDirect(kB));
    EXPECT_EQ(t.state, ThreadState::waitingForWelcome);
    EXPECT_TRUE(api.sent.empty());
}

// --- kept welcomes ----------------------------------------------------------------------------

class LostWelcomeTest : public GroupsTest {
protected:
    // Leaves the state after a commit went through and its welcome got lost: b1 is a member at
    // epoch 1 but has no way in yet. The conversation is also put where ready() and the reconcile
    // pass look for it. The network failure is queued once, so the next welcome is accepted unless
    // a test queues another refusal.
    void loseFirstWelcome() {
        api.enrol(kB, QStringLiteral("b1"));
        api.nextConversation = direct(kDm, kA, kB);
        api.listed = {*api.nextConversation};
        api.conversationsById.insert(kDm, *api.nextConversation);
        api.outcomes[QStringLiteral("welcome")].push_back([] { throw ApiError::network(); });
        EXPECT_THROW(kit::await(e.openDirect(kB)), ApiError);
    }
    Json pendingFile() {
        const auto bytes = kit::await(a1.store->read(ChatEngine::kPendingWelcomesFile));
        return bytes ? parseObjectStrict(*bytes) : Json();
    }
};

TEST_F(LostWelcomeTest, WelcomeIsKeptInTheFileAndPostedAgainWithTheSameId) {
    loseFirstWelcome();
    const Json file = pendingFile();
    ASSERT_TRUE(file.contains(kDm.toStdString()));
    const Json& entry = file[kDm.toStdString()][0];
    std::vector<std::string> keys;
    for (auto it = entry.begin(); it != entry.end(); ++it)
        keys.push_back(it.key());
    // The comparison includes the order of the keys, which is not alphabetical, so the file has to
    // keep them as written.
    EXPECT_EQ(keys, (std::vector<std::string>{"client_message_id", "epoch", "welcome",
                                              "recipient_device_ids", "identities"}));
    // Index 0 is the commit and index 1 the failed welcome, which the fake records although it was
    // refused.
    const QString id = api.sent[1].clientMessageId;

    // A new engine over the same folder finds the kept welcome.
    kit::ManualClock clock2;
    ChatEngineParts parts;
    parts.accountId = kA;
    parts.api = a1.api;
    parts.deviceId = QStringLiteral("a1");
    parts.store = a1.store;
    parts.vault = a1.vault;
    // This engine just reads the file back. The repost below is done by the first engine, which
    // still holds the same welcome.
    ChatEngine again(std::move(parts), clock2, clock2);
    kit::await(again.loadPendingWelcomes());
    EXPECT_EQ(again.pendingWelcomeCount(), 1);

    kit::await(e.ready());
    api.sent.clear();
    kit::await(e.reconcileDevices());
    ASSERT_FALSE(api.sent.empty());
    EXPECT_EQ(api.sent[0].kind, QStringLiteral("welcome"));
    // Id and epoch must be those of the lost attempt, so the repost is the same message and not a
    // second one. Once it is accepted the last entry is gone, and the file with it.
    EXPECT_EQ(api.sent[0].clientMessageId, id);
    EXPECT_EQ(api.sent[0].epoch, 1);
    EXPECT_EQ(*api.sent[0].recipients, QStringList{"b1"});
    EXPECT_EQ(e.pendingWelcomeCount(), 0);
    EXPECT_FALSE(kit::await(a1.store->exists(ChatEngine::kPendingWelcomesFile)));
}

// Covers two kinds of refusal: a 503 may pass, so the welcome is kept for the next run, while a
// stale epoch means it can't be used any more and the device has to be added afresh.
TEST_F(LostWelcomeTest, TransientRefusalKeepsItAndAStaleOneIsRepairedByRemoveAndAdd) {
    loseFirstWelcome();
    kit::await(e.ready());
    api.sent.clear();
    api.outcomes[QStringLiteral("welcome")].push_back(
        [] { throw ApiError(503, QStringLiteral("unavailable")); });
    kit::await(e.reconcileDevices());
    EXPECT_EQ(e.pendingWelcomeCount(), 1);

    api.sent.clear();
    api.outcomes[QStringLiteral("welcome")].push_back([] { throw StaleEpoch(4); });
    kit::await(e.reconcileDevices());
    EXPECT_EQ(e.pendingWelcomeCount(), 0);
    // The lost devices go out in one removal commit, then come back with a new welcome.
    EXPECT_EQ(api.kinds(), (QStringList{"welcome", "commit", "commit", "welcome"}));
    EXPECT_EQ(*api.sent[3].recipients, QStringList{"b1"});
    // The first post is the kept welcome and the last a new one for a later epoch, so they must
    // not share an id.
    EXPECT_NE(api.sent[3].clientMessageId, api.sent[0].clientMessageId);
    EXPECT_EQ(memberIds(kDm), (QStringList{"aaaa:a1", "bbbb:b1"}));
}

// --- reconciliation ---------------------------------------------------------------------------

TEST_F(GroupsTest, ReconcileRemovesGoneDevicesFirstThenAddsNewOnesWithNotices) {
    // The group holds a1, a9, b1 and old; the server lists a9, a2 and b1. So old goes, a2 comes,
    // and a1 stays although unlisted. Removal and addition are separate commits, and the welcome
    // follows the second.
    Conversation c = direct(kDm, kA, kB);
    holdGroup(c, {"aaaa:a1", "aaaa:a9", "bbbb:b1", "bbbb:old"});
    // The own device is not listed by the server but is never removed.
    api.devices[kA] = {{QStringLiteral("a9"), keyOf("aaaa:a9")},
                       {QStringLiteral("a2"), keyOf("aaaa:a2")}};
    api.claims[kA] = {{QStringLiteral("a2"), makePackage("aaaa:a2", keyOf("aaaa:a2"))}};
    api.devices[kB] = {{QStringLiteral("b1"), keyOf("bbbb:b1")}};
    kit::await(e.reconcileDevices());
    EXPECT_EQ(api.kinds(), (QStringList{"commit", "commit", "welcome"}));
    EXPECT_EQ(memberIds(kDm), (QStringList{"aaaa:a1", "aaaa:a9", "bbbb:b1", "aaaa:a2"}));
    ChatEngineTestAccess::bookName(e, kB, QStringLiteral("Bob"));
    const QStringList notices = noticeTexts(kDm);
    ASSERT_EQ(notices.size(), 2);
    // The text is checked just up to the name. The account itself is checked through noticeArgs,
    // which holds the id and not a display name.
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("A device was removed for ")));
    EXPECT_EQ(notices[1], QStringLiteral("A new device was added for your account."));
    EXPECT_EQ(e.messages(kDm)[0].noticeArgs.value(QStringLiteral("account")), kB);
}

TEST_F(GroupsTest, OneConversationsBadPackageNeverStopsThePass) {
    const Conversation one = direct(kDm, kA, kB);
    const Conversation two = group(kTeam, {{kA, QStringLiteral("admin")}, {kB, "member"}});
    const QString third = QStringLiteral("44444444-2222-4333-8444-555555555555");
    const Conversation other = direct(third, kA, kC);
    holdGroup(one, {"aaaa:a1", "bbbb:b1"});
    holdGroup(two, {"aaaa:a1", "bbbb:b1"});
    holdGroup(other, {"aaaa:a1"});
    api.devices[kA] = {{QStringLiteral("a1"), keyOf("aaaa:a1")}};
    api.devices[kB] = {{QStringLiteral("b1"), keyOf("bbbb:b1")}};
    // enrol appends, so it has to come after the assignments above, which replace the whole list.
    // The rejected b3 is offered ahead of b4, so the fake meets the bad package first.
    api.enrol(kB, QStringLiteral("b3"), "rejected");
    api.enrol(kB, QStringLiteral("b4"));
    api.enrol(kC, QStringLiteral("c1"));
    kit::await(e.reconcileDevices());
    EXPECT_EQ(memberIds(kDm), (QStringList{"aaaa:a1", "bbbb:b1", "bbbb:b4"}));
    EXPECT_EQ(memberIds(kTeam), (QStringList{"aaaa:a1", "bbbb:b1", "bbbb:b4"}));
    EXPECT_EQ(memberIds(third), (QStringList{"aaaa:a1", "cccc:c1"}));
    // b3 is counted once in each of the two conversations that include its account, because the
    // fake server offers it again for each.
    EXPECT_EQ(e.skippedKeyPackages, 2);
}

TEST_F(GroupsTest, PassSkipsAFailingConversationAndDropsOneTheServerNoLongerHas) {
    const Conversation one = direct(kDm, kA, kB);
    const Conversation gone = group(kTeam, {{kA, QStringLiteral("admin")}});
    holdGroup(one, {"aaaa:a1"});
    holdGroup(gone, {"aaaa:a1"});
    // holdGroup has just stored the conversation on the server, so it is taken out again here
    // while engine and device still hold it.
    api.conversationsById.remove(kTeam);
    api.devices[kA] = {{QStringLiteral("a1"), keyOf("aaaa:a1")}};
    api.enrol(kB, QStringLiteral("b1"));
    mls.failNextConfirm = true; // an MLS failure on the first conversation
    kit::await(e.reconcileDevices());
    // A failed commit is no reason to drop a thread. The conversation missing from the server
    // loses both its thread and its MLS group.
    EXPECT_TRUE(e.thread(kDm));
    EXPECT_FALSE(e.thread(kTeam));
    EXPECT_FALSE(mls.groups.contains(kTeam));
}

TEST_F(GroupsTest, StaleCommitDuringAddToGroupStillSucceedsAfterTheServerChange) {
    // The conversation lists kB from the start, because the scripted updateMembers records the
    // request without changing the stored members.
    const Conversation c = group(kTeam, {{kA, QStringLiteral("admin")}, {kB, "member"}});
    holdGroup(c, {"aaaa:a1"});
    api.devices[kA] = {{QStringLiteral("a1"), keyOf("aaaa:a1")}};
    api.enrol(kB, QStringLiteral("b1"));
    api.outcomes[QStringLiteral("commit")].push_back([] { throw StaleEpoch(9); });
    kit::await(e.addToGroup(kTeam, {kB}));
    ASSERT_EQ(api.memberUpdates.size(), 1u);
    EXPECT_EQ(api.memberUpdates[0].first, QStringList{kB});
    // The server's member change stands although the commit lost, so the call succeeds while the
    // local group stays as it was, with b1 still to be added.
    EXPECT_EQ(memberIds(kTeam), QStringList{"aaaa:a1"});
    EXPECT_TRUE(mls.pendingAdd.isEmpty()) << "the refused commit is discarded";
}

// --- screens' questions -------------------------------------------------------------------------

TEST_F(GroupsTest, RenameByNonAdminIsRefusedAndByAdminTrims) {
    holdGroup(group(kTeam, {{kA, QStringLiteral("member")}, {kB, "admin"}}), {"aaaa:a1"});
    // Caught by hand because the test looks at the status and error code, not just the type.
    try {
        kit::await(e.renameGroup(kTeam, QStringLiteral("x")));
        FAIL() << "renamed";
    } catch (const ApiError& err) {
        EXPECT_EQ(err.status(), 403);
        EXPECT_EQ(err.error(), QStringLiteral("not_admin"));
    }
    EXPECT_FALSE(e.thread(kTeam)->title);
    // Member 0 is kA, the account of this device. Changing the role in the engine's own thread is
    // enough to allow the rename.
    ChatEngineTestAccess::thread(e, kTeam).conversation.members[0].role = "admin";
    kit::await(e.renameGroup(kTeam, QStringLiteral("  Team  ")));
    EXPECT_EQ(e.thread(kTeam)->title, QStringLiteral("Team"));
    // One post in total, so the refused rename sent nothing.
    EXPECT_EQ(api.kinds(), QStringList{"application"});
}

TEST_F(GroupsTest, HiddenMembersShowOnlyAdminsAndSelfToNonAdmins) {
    Conversation c = group(kTeam, {{kB, QStringLiteral("admin")},
                                   {kC, QStringLiteral("member")},
                                   {kA, QStringLiteral("member")}});
    c.settings.hideMembers = true;
    holdGroup(c, {"aaaa:a1"});
    QStringList ids;
    for (const Member& m : e.visibleMembers(kTeam))
        ids.append(m.accountId);
    // kC is left out, and the rest keep the order of the conversation: the admin, then this
    // account.
    EXPECT_EQ(ids, (QStringList{kB, kA}));
    EXPECT_TRUE(e.membersHiddenIn(kTeam));
    // Member 2 is kA itself. As an admin it sees all three, and the list no longer counts as
    // hidden, although the setting is still on.
    ChatEngineTestAccess::thread(e, kTeam).conversation.members[2].role = "admin";
    EXPECT_EQ(e.visibleMembers(kTeam).size(), 3);
    EXPECT_FALSE(e.membersHiddenIn(kTeam));
    EXPECT_TRUE(e.visibleMembers(QStringLiteral("none")).isEmpty());
}

TEST_F(GroupsTest, KeyMismatchesNameUnlistedAndChangedKeysAndMemberKeysKeepToThePeer) {
    holdGroup(group(kTeam, {{kA, QStringLiteral("admin")}, {kB, "member"}, {kC, "member"}}),
              {"aaaa:a1", "bbbb:b1", "bbbb:b2", "cccc:c1", "weird"});
    api.devices[kA] = {{QStringLiteral("a1"), keyOf("aaaa:a1")}};
    api.devices[kB] = {{QStringLiteral("b1"), Bytes("changed")}};
    api.devices[kC] = {{QStringLiteral("c1"), keyOf("cccc:c1")}};
    // b1 is listed with a different key, b2 isn't listed at all, and "weird" has no colon to split
    // it into account and device. The matching a1 and c1 stay out.
    EXPECT_EQ(kit::await(e.keyMismatches(kTeam)), (QStringList{"bbbb:b1", "bbbb:b2", "weird"}));

    const MemberKeys keys = kit::await(e.memberKeys(kTeam, kC));
    EXPECT_EQ(keys.peer, kC);
    EXPECT_EQ(keys.mine, QList<Bytes>{keyOf("aaaa:a1")});
    EXPECT_EQ(keys.theirs, QList<Bytes>{keyOf("cccc:c1")});
    EXPECT_THROW(kit::await(e.memberKeys(QStringLiteral("none"))), UnknownConversation);
}

// The same failure reaches screens as a different type: the engine throws PeerUnavailable when no
// package is usable, and the screen engine turns it into PeerUnreachable. A successful open hands
// the thread through.
TEST_F(GroupsTest, ScreensSeeAnUnreachablePeerByTheirOwnFailureAndAWorkingOpenAsTheThread) {
    LiveChatScreenEngine screens(e);
    api.nextConversation = direct(kDm, kA, kB);
    EXPECT_THROW(kit::await(screens.openDirect(kB)), PeerUnreachable) << "no package of B";
    EXPECT_FALSE(e.thread(kDm));

    api.enrol(kB, QStringLiteral("b1"));
    api.nextConversation = direct(kDm, kA, kB);
    const ChatThread t = kit::await(screens.openDirect(kB));
    EXPECT_EQ(t.conversation.id, kDm);
    EXPECT_EQ(t.state, ThreadState::ready);
}

} // namespace
