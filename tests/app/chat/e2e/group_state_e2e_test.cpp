// Groups, devices and stored state of real engines over the local server: every device is a
// desktop enrolled through the link flow, with the real native MLS library.
#include "api/api_error.h"
#include "api/http_messaging_api.h"
#include "api/identity_api.h"
#include "bridge/mls_device.h"
#include "chat/chat_engine.h"
#include "chat/engine_keys.h"
#include "crypto/mls_vault.h"
#include "crypto/verifier.h"
#include "kit/await.h"
#include "kit/chat_world.h"
#include "platform/json.h"
#include "storage/local_store.h"

#include <QFile>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using kit::ChatDevice;
using kit::EngineKind;

// Works on its own copy, so two lists can be compared where the order of their entries carries no
// meaning.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// Keeps the order of the arguments. Lists of several devices are therefore compared through
// sorted(), and lists of one directly.
QStringList deviceIds(std::initializer_list<const ChatDevice*> devices) {
    QStringList out;
    for (const ChatDevice* d : devices)
        out << d->deviceId();
    return out;
}

// An element that is not a string makes get() throw, so a body of the wrong shape fails the test
// rather than yielding a shorter list.
QStringList textList(const Json& array) {
    QStringList out;
    for (const Json& v : array)
        out << QString::fromStdString(v.get<std::string>());
    return out;
}

// Shared by the plain tests and, through inheritance, by the parameterised ones. The helpers block
// on kit::await until the engine is done, so the steps of a test reach the server in the order
// they are written, and the proxy's record can be checked between two steps.
class GroupStateE2E : public ::testing::Test {
protected:
    std::unique_ptr<kit::ChatWorld> world;

    void SetUp() override {
        world = std::make_unique<kit::ChatWorld>();
        if (!world->ready())
            GTEST_SKIP() << world->skipReason().toStdString();
    }

    // A device that has run its first readiness, as the refresh does after a start.
    ChatDevice& ready(const QString& account, const QString& name,
                      EngineKind kind = EngineKind::bare) {
        // The first readiness uploads the device's key packages, without which others could not
        // add it to a group. Tests about that upload, or about packages made by hand, call
        // world->device() directly instead.
        ChatDevice& d = world->device(account, name, kind);
        kit::await(d.chat().ready(), 60s);
        return d;
    }
    void sync(std::initializer_list<ChatDevice*> which) {
        // The devices sync one after another in list order, not side by side.
        for (ChatDevice* d : which)
            kit::await(d->chat().syncNow(), 60s);
    }
    ChatMessage send(ChatDevice& d, const QString& conv, const QString& text) {
        ChatMessage m = kit::await(d.chat().sendText(conv, text), 60s);
        // A text that could not be posted comes back as a message with status failed rather than
        // as an exception, so this check is what notices it.
        EXPECT_EQ(m.status, MessageStatus::sent) << text.toStdString();
        return m;
    }
    // Leaves out the system messages, which notices() returns, so counts of texts are not upset by
    // devices coming and going.
    static QStringList texts(ChatDevice& d, const QString& conv) {
        QStringList out;
        for (const ChatMessage& m : d.chat().messages(conv))
            if (!m.system)
                out << m.text;
        return out;
    }
    static QStringList notices(ChatDevice& d, const QString& conv) {
        QStringList out;
        for (const ChatMessage& m : d.chat().messages(conv))
            if (m.system)
                out << m.text;
        return out;
    }
    // Gives nullopt when the device does not know the conversation. A check that the state is not
    // ready therefore also passes for a device that never heard of it.
    static std::optional<ThreadState> stateOn(ChatDevice& d, const QString& conv) {
        const auto t = d.chat().thread(conv);
        return t ? std::optional<ThreadState>(t->state) : std::nullopt;
    }
    // What the other devices of a conversation show when a device of `owner` came or went.
    static QString deviceNotice(ChatDevice& on, const QString& owner, bool added) {
        // The wording depends on who reads it. For a new device of A, A1 shows "A new device was
        // added for your account." while B1 shows A's display name in that place.
        const QString name =
            owner == on.accountId ? QStringLiteral("your account") : on.chat().displayNameOf(owner);
        return (added ? QStringLiteral("A new device was added for ")
                      : QStringLiteral("A device was removed for ")) +
               name + QLatin1Char('.');
    }
    // Reads the proxy's record since the last clearRequests() and gives one entry per upload, the
    // number of packages in it. The flags are appended to `lastResort` in the same order, so the
    // caller empties that list between two calls.
    QStringList keyPackageUploads(const ChatDevice& d, QList<bool>* lastResort = nullptr) {
        QStringList counts;
        const QByteArray bearer = "Bearer " + d.session.accessToken.toUtf8();
        for (const kit::RecordedRequest& r : world->proxy.requests()) {
            // All devices share the proxy, so the bearer token tells whose request it is. The
            // exact target keeps claims, posted to /v1/key-packages/claim, out of the count.
            if (r.method != "POST" || r.target != "/v1/key-packages" ||
                r.header("authorization") != bearer)
                continue;
            const Json body = parseObjectStrict(r.body);
            counts << QString::number(body["key_packages"].size());
            if (lastResort)
                *lastResort << body.contains("last_resort");
        }
        return counts;
    }
};

TEST_F(GroupStateE2E, GroupOfFiveAccountsReachesEveryDeviceAndFollowsAMemberAddedAndRemoved) {
    const QString a = world->account(), b = world->account(), c = world->account(),
                  d = world->account(), e = world->account(), f = world->account();
    ChatDevice& a1 = ready(a, "A1");
    ChatDevice& a2 = ready(a, "A2");
    ChatDevice& b1 = ready(b, "B1");
    ChatDevice& b2 = ready(b, "B2");
    ChatDevice& c1 = ready(c, "C1");
    ChatDevice& c2 = ready(c, "C2");
    ChatDevice& d1 = ready(d, "D1");
    ChatDevice& e1 = ready(e, "E1");
    for (ChatDevice* x : {&b1, &c1, &d1, &e1})
        world->befriend(a1, *x);
    const std::vector<ChatDevice*> all{&a1, &a2, &b1, &b2, &c1, &c2, &d1, &e1};

    // Drops the record of the start-up traffic, so that the posts counted below belong to the
    // creation of the group.
    world->proxy.clearRequests();
    const ChatThread made =
        kit::await(a1.chat().createGroupChat({b, c, d, e}, QStringLiteral("Five friends")), 60s);
    const QString conv = made.conversation.id;
    EXPECT_EQ(made.state, ThreadState::ready);
    const QList<Json> commits = world->postsBy(a1, "commit");
    ASSERT_EQ(commits.size(), 1);
    // An MLS group starts at epoch 0, so the commit that adds the members is made in that epoch
    // and takes the group to epoch 1.
    EXPECT_EQ(commits[0]["epoch"].get<int64_t>(), 0);
    const QList<Json> welcomes = world->postsBy(a1, "welcome");
    ASSERT_EQ(welcomes.size(), 1);
    // One welcome serves all seven new devices. A's own second device is among them, and only A1
    // is missing, since it made the group and is already in it.
    EXPECT_EQ(sorted(textList(welcomes[0]["recipient_device_ids"])),
              sorted(deviceIds({&a2, &b1, &b2, &c1, &c2, &d1, &e1})));

    for (ChatDevice* x : all) {
        kit::await(x->chat().syncNow(), 60s);
        EXPECT_EQ(stateOn(*x, conv), ThreadState::ready) << x->name.toStdString();
        EXPECT_EQ(x->chat().thread(conv)->title, QStringLiteral("Five friends"))
            << x->name.toStdString();
    }
    // One device speaks for each account, B through its second one, so five texts are due on each
    // device, the sender's own included.
    for (ChatDevice* from : {&a1, &b2, &c1, &d1, &e1})
        send(*from, conv, QStringLiteral("from ") + from->name);
    for (ChatDevice* x : all)
        kit::await(x->chat().syncNow(), 60s);
    // Comparing with an empty list instead of asking isEmpty() makes gtest print the entries when
    // there are any.
    EXPECT_EQ(kit::sentMessagesEverywhere(all), QStringList());
    for (ChatDevice* x : all)
        EXPECT_EQ(texts(*x, conv).size(), 5) << x->name.toStdString();

    // Hidden members: a member who is no admin sees the admins and itself only.
    SettingsChange hide;
    hide.hideMembers = true;
    kit::await(a1.chat().updateChatSettings(conv, hide), 60s);
    sync({&b1});
    QStringList seenByB;
    for (const Member& m : b1.chat().visibleMembers(conv))
        seenByB << m.accountId;
    EXPECT_EQ(sorted(seenByB), sorted({a, b}));
    // A1 made the group and still sees the whole list. The count is of accounts, five, not of the
    // eight devices.
    EXPECT_EQ(a1.chat().visibleMembers(conv).size(), 5);

    // A sixth account joins: its device is welcomed, learns the title and gets the texts.
    ChatDevice& f1 = ready(f, "F1");
    world->befriend(a1, f1);
    kit::await(a1.chat().addToGroup(conv, {f}), 60s);
    sync({&f1});
    ASSERT_EQ(stateOn(f1, conv), ThreadState::ready);
    EXPECT_EQ(f1.chat().thread(conv)->title, QStringLiteral("Five friends"));
    // B1 has to take in the commit that added F1 before it writes. A text encrypted in the epoch
    // before could not be read by a device that joined after it.
    sync({&b1, &c2});
    EXPECT_TRUE(notices(b1, conv).contains(deviceNotice(b1, f, true)))
        << notices(b1, conv).join(" | ").toStdString();
    send(b1, conv, QStringLiteral("hello F"));
    sync({&f1});
    EXPECT_TRUE(texts(f1, conv).contains(QStringLiteral("hello F")));

    // … and is removed again: the others are told, and later texts no longer reach it.
    kit::await(a1.chat().removeFromGroup(conv, f), 60s);
    // C2 learns of the removal first, so that its next text is encrypted in the epoch that F1 is
    // no longer part of.
    sync({&b1, &c2});
    EXPECT_TRUE(notices(c2, conv).contains(deviceNotice(c2, f, false)))
        << notices(c2, conv).join(" | ").toStdString();
    send(c2, conv, QStringLiteral("after F left"));
    // E1 is the control: since the text arrives there, its absence on F1 comes from the removal
    // and not from a failed delivery.
    sync({&f1, &e1});
    EXPECT_FALSE(texts(f1, conv).contains(QStringLiteral("after F left")));
    EXPECT_TRUE(texts(e1, conv).contains(QStringLiteral("after F left")));

    // E leaves by itself: no commit of its own; the next refresh of a member takes E1 out.
    world->proxy.clearRequests();
    kit::await(e1.chat().leaveGroup(conv), 60s);
    EXPECT_FALSE(e1.chat().thread(conv));
    EXPECT_TRUE(world->postsBy(e1).isEmpty());
    // D1 first has to hear that E left. Its refresh then makes the one commit that takes the
    // device out, which E1 did not make for itself.
    sync({&d1});
    kit::await(d1.chat().reconcileDevices(), 60s);
    EXPECT_EQ(world->postsBy(d1, "commit").size(), 1);
    sync({&a1, &b2});
    EXPECT_TRUE(notices(b2, conv).contains(deviceNotice(b2, e, false)))
        << notices(b2, conv).join(" | ").toStdString();
    send(a1, conv, QStringLiteral("after E left"));
    // Syncing E1 after the later text shows that the conversation does not come back on a device
    // that has left.
    sync({&e1, &b2});
    EXPECT_FALSE(e1.chat().thread(conv));
    EXPECT_TRUE(texts(b2, conv).contains(QStringLiteral("after E left")));
}

TEST_F(GroupStateE2E, DeviceAddedAndDeviceRevokedAreFollowedWithOneCommitEachAndTheirNotices) {
    const QString a = world->account(), b = world->account();
    ChatDevice& a1 = ready(a, "A1");
    ChatDevice& a2 = ready(a, "A2");
    ChatDevice& b1 = ready(b, "B1");
    ChatDevice& b2 = ready(b, "B2");
    world->befriend(a1, b1);
    const QString dm = kit::await(a1.chat().openDirect(b), 60s).conversation.id;
    sync({&a2, &b1, &b2});

    // A3 enrols after the conversation was opened, so it stays outside until a member refreshes.
    // The requests are cleared after its readiness, which leaves B1's posts alone to be counted.
    ChatDevice& a3 = ready(a, "A3");
    world->proxy.clearRequests();
    // The refresh is run by the other account: a member's engine follows the devices of its peer
    // as well as its own.
    kit::await(b1.chat().reconcileDevices(), 60s);
    EXPECT_EQ(world->postsBy(b1, "commit").size(), 1);
    const QList<Json> welcomes = world->postsBy(b1, "welcome");
    ASSERT_EQ(welcomes.size(), 1);
    EXPECT_EQ(textList(welcomes[0]["recipient_device_ids"]), deviceIds({&a3}));
    sync({&a1, &a2, &b2, &a3});
    EXPECT_EQ(stateOn(a3, dm), ThreadState::ready);
    // B1 made the commit and is not synced here, so it must have written the notice itself. The
    // others get theirs from the commit they receive.
    for (ChatDevice* x : {&a1, &a2, &b1, &b2})
        EXPECT_TRUE(notices(*x, dm).contains(deviceNotice(*x, a, true)))
            << x->name.toStdString() << ": " << notices(*x, dm).join(" | ").toStdString();
    send(b2, dm, QStringLiteral("hello A3"));
    sync({&a3});
    EXPECT_TRUE(texts(a3, dm).contains(QStringLiteral("hello A3")));

    // The phone revokes A2; B1's next refresh takes it out with one removal commit.
    kit::await(world->identity().revokeDevice(world->phoneToken(a), a2.deviceId()), 30s);
    world->proxy.clearRequests();
    kit::await(b1.chat().reconcileDevices(), 60s);
    EXPECT_EQ(world->postsBy(b1, "commit").size(), 1);
    // A removal lets nobody in, so the commit goes out without a welcome.
    EXPECT_TRUE(world->postsBy(b1, "welcome").isEmpty());
    sync({&a1, &a3, &b2});
    // The revoked device itself is signed out by the server and learns nothing more.
    try {
        kit::await(a2.chat().syncNow(), 60s);
        ADD_FAILURE() << "a revoked device still syncs";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 401);
    }
    for (ChatDevice* x : {&a1, &a3, &b1, &b2})
        EXPECT_TRUE(notices(*x, dm).contains(deviceNotice(*x, a, false)))
            << x->name.toStdString() << ": " << notices(*x, dm).join(" | ").toStdString();
    // Seen from B1, the other side is account A, which had three devices and is left with two
    // after the revocation.
    const MemberKeys keys = kit::await(b1.chat().memberKeys(dm));
    EXPECT_EQ(keys.theirs.size(), 2) << "A1 and A3";
    send(a1, dm, QStringLiteral("without A2"));
    sync({&b1, &a3});
    EXPECT_TRUE(texts(b1, dm).contains(QStringLiteral("without A2")));
    EXPECT_TRUE(texts(a3, dm).contains(QStringLiteral("without A2")));
}

// A welcome that never reached the server is kept; the next refresh posts it again under its
// id, or, when the group moved on meanwhile and the server refuses it as stale, takes the device
// out and adds it again.
struct LostWelcomeCase {
    // Becomes part of the test's name, where gtest accepts only letters, digits and underscores.
    const char* name;
    bool restart; // the app restarts before the next refresh
    bool stale;   // another device commits before the next refresh
};

// Printed by name: gtest would otherwise dump the bytes, padding included.
void PrintTo(const LostWelcomeCase& c, std::ostream* os) {
    *os << c.name;
}

class LostWelcomeE2E : public GroupStateE2E,
                       public ::testing::WithParamInterface<LostWelcomeCase> {};

TEST_P(LostWelcomeE2E, DeviceWhoseWelcomeWasLostEndsReadyAfterTheNextRefresh) {
    const LostWelcomeCase& c = GetParam();
    const QString a = world->account(), b = world->account();
    ChatDevice& a1 = ready(a, "A1", EngineKind::full);
    ChatDevice& b1 = ready(b, "B1");
    world->befriend(a1, b1);
    const QString dm = kit::await(a1.chat().openDirect(b), 60s).conversation.id;
    sync({&b1});

    // A1 adds B2, but the welcome for it never reaches the server.
    ChatDevice& b2 = ready(b, "B2");
    // The rule matches on A1's token and the message kind, so A1's commit still passes. The group
    // therefore counts B2 as a member while B2 has nothing to join with.
    const QByteArray bearer = "Bearer " + a1.session.accessToken.toUtf8();
    world->proxy.drop([bearer](const kit::RecordedRequest& r) {
        return r.header("authorization") == bearer && r.body.contains("\"kind\":\"welcome\"");
    });
    world->proxy.clearRequests();
    kit::await(a1.chat().reconcileDevices(), 60s);
    // The rule has to go before the next refresh, or the repeated welcome would be dropped as
    // well.
    world->proxy.clearRules();
    // The welcome is kept in the store and not just in memory, which is what lets the restart case
    // find it again.
    EXPECT_TRUE(kit::await(a1.store->exists(ChatEngine::kPendingWelcomesFile)));
    // The proxy records a request even when it drops it, so the id can be read here. The check is
    // for at least one entry because Qt may send a dropped post again.
    const QList<Json> lost = world->postsBy(a1, "welcome");
    ASSERT_FALSE(lost.isEmpty());
    const Json lostId = lost[0]["client_message_id"];
    sync({&b2});
    EXPECT_NE(stateOn(b2, dm), ThreadState::ready);

    // Nothing held in memory survives this, so the id compared below must have come from the
    // stored file.
    if (c.restart)
        world->reopen(a1);
    std::vector<ChatDevice*> everyone{&a1, &b1, &b2};
    if (c.stale) {
        // B1 adds B3 first, so the kept welcome's epoch is past.
        everyone.push_back(&ready(b, "B3"));
        // B1 takes in A1's commit first and then adds B3 on top of it. A1 then follows to the new
        // epoch while its kept welcome still belongs to the old one.
        sync({&b1});
        kit::await(b1.chat().reconcileDevices(), 60s);
        sync({&a1});
    }
    world->proxy.clearRequests();
    kit::await(a1.chat().reconcileDevices(), 60s);
    EXPECT_FALSE(kit::await(a1.store->exists(ChatEngine::kPendingWelcomesFile)));
    const QList<Json> welcomes = world->postsBy(a1, "welcome");
    // In the stale case the first post is the kept welcome, which is refused, and the second is
    // the fresh one. Otherwise the kept welcome is accepted and no other is needed.
    ASSERT_EQ(welcomes.size(), c.stale ? 2 : 1);
    EXPECT_EQ(welcomes[0]["client_message_id"], lostId);
    EXPECT_EQ(textList(welcomes.back()["recipient_device_ids"]), deviceIds({&b2}));
    if (c.stale) {
        // In the same pass: B2 taken out, added again and welcomed afresh.
        EXPECT_NE(welcomes[1]["client_message_id"], lostId);
        // One commit removes B2 and one adds it back. In the other case B2 is already a member in
        // A1's eyes, so posting the welcome again takes no commit.
        EXPECT_EQ(world->postsBy(a1, "commit").size(), 2);
    } else {
        EXPECT_TRUE(world->postsBy(a1, "commit").isEmpty());
    }

    for (ChatDevice* x : everyone)
        kit::await(x->chat().syncNow(), 60s);
    for (ChatDevice* x : everyone) {
        EXPECT_EQ(stateOn(*x, dm), ThreadState::ready) << x->name.toStdString();
        const MemberKeys keys = kit::await(x->chat().memberKeys(dm));
        // The two lists together cover the whole conversation, the asking device included. After a
        // restart A1 counts 1 + 2 = 3, and in the stale case, with B3, 1 + 3 = 4.
        EXPECT_EQ(keys.mine.size() + keys.theirs.size(), everyone.size()) << x->name.toStdString();
    }
    // B2 is the one to speak, because a text the others can read proves that it holds working
    // group keys and not just a state called ready.
    send(b2, dm, QStringLiteral("B2 is in"));
    for (ChatDevice* x : everyone) {
        kit::await(x->chat().syncNow(), 60s);
        if (x != &b2) {
            EXPECT_TRUE(texts(*x, dm).contains(QStringLiteral("B2 is in")))
                << x->name.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lost, LostWelcomeE2E,
                         ::testing::Values(LostWelcomeCase{"KeptAcrossARestart", true, false},
                                           LostWelcomeCase{"RefusedAsStale", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GroupStateE2E, PackagesOfTheWrongOwnerAreSkippedWhileAGenuineOneOfTheSameClaimIsAdded) {
    const QString a = world->account(), b = world->account();
    ChatDevice& a1 = ready(a, "A1");
    ChatDevice& b1 = ready(b, "B1");
    world->befriend(a1, b1);
    const QString dm = kit::await(a1.chat().openDirect(b), 60s).conversation.id;
    sync({&b1});
    // These three are enrolled but not made ready, so they have uploaded no packages of their own
    // and the answer made up below decides what A1 gets.
    ChatDevice& b2 = world->device(b, "B2");
    ChatDevice& b3 = world->device(b, "B3");
    ChatDevice& b4 = world->device(b, "B4");

    // The server hands out whatever it was given; this claim answer is made up: for B2 a package
    // of a device calling itself B:B9, for B3 one under B3's name but not B3's registered key,
    // and B4's own.
    auto foreign = kit::await(MlsDevice::create(b + QStringLiteral(":B9")));
    // The same identity as B3, but a newly created device has its own signature key, so the name
    // alone does not give it away.
    auto impostor = kit::await(MlsDevice::create(b3.identity()));
    auto genuine = [](MlsDevice& m) { return m.keyPackages(1); };
    const Bytes forB2 = kit::await(foreign->keyPackages(1))[0];
    const Bytes forB3 = kit::await(impostor->keyPackages(1))[0];
    // Made through the vault, because the private half of the package has to stay with B4. Without
    // it B4 could not open the welcome.
    const Bytes forB4 = kit::await(b4.vault->change(std::move(genuine)))[0];
    const auto entry = [](const ChatDevice& d, const Bytes& package, const Bytes& key) {
        return Json{{"device_id", d.deviceId().toStdString()},
                    {"key_package", package.toBase64().toStdString()},
                    {"signature_key", key.toBase64().toStdString()}};
    };
    auto keyOf = [](MlsDevice& m) { return m.signaturePublicKey(); };
    // Each entry states the key that really belongs to its package, so package and entry agree
    // with each other. The impostor can be told only by comparing with the key registered for B3.
    const Json list = Json::array({entry(b2, forB2, kit::await(foreign->signaturePublicKey())),
                                   entry(b3, forB3, kit::await(impostor->signaturePublicKey())),
                                   entry(b4, forB4, kit::await(b4.vault->read(keyOf)))});
    // Replaces the answer to a single claim. Later claims reach the server's own handling again.
    const Json rule = {{"route", "POST /v1/key-packages/claim"},
                       {"times", 1},
                       {"status", 200},
                       {"body", {{"key_packages", list}}}};
    ASSERT_TRUE(world->server.fault(rule));

    world->proxy.clearRequests();
    kit::await(a1.chat().reconcileDevices(), 60s);
    // The two packages skipped are those offered for B2 and B3. They do not spoil the claim: the
    // commit and the welcome still go out for B4.
    EXPECT_EQ(a1.chat().skippedKeyPackages, 2);
    EXPECT_EQ(world->postsBy(a1, "commit").size(), 1);
    const QList<Json> welcomes = world->postsBy(a1, "welcome");
    ASSERT_EQ(welcomes.size(), 1);
    EXPECT_EQ(textList(welcomes[0]["recipient_device_ids"]), deviceIds({&b4}));
    EXPECT_EQ(kit::await(a1.chat().memberKeys(dm)).theirs.size(), 2) << "B1 and B4";
    EXPECT_EQ(kit::await(a1.chat().keyMismatches(dm), 30s), QStringList());

    sync({&b4, &b2, &b3});
    EXPECT_EQ(stateOn(b4, dm), ThreadState::ready);
    EXPECT_NE(stateOn(b2, dm), ThreadState::ready);
    EXPECT_NE(stateOn(b3, dm), ThreadState::ready);
    send(b4, dm, QStringLiteral("from B4"));
    sync({&a1});
    EXPECT_TRUE(texts(a1, dm).contains(QStringLiteral("from B4")));
}

TEST_F(GroupStateE2E, BrokenHistoryFileIsMovedAsideAndTheEngineGoesOnWithoutIt) {
    const QString a = world->account(), b = world->account(), c = world->account();
    ChatDevice& a1 = ready(a, "A1", EngineKind::full);
    ChatDevice& b1 = ready(b, "B1");
    ChatDevice& c1 = ready(c, "C1");
    world->befriend(a1, b1);
    world->befriend(a1, c1);
    const QString withB = kit::await(a1.chat().openDirect(b), 60s).conversation.id;
    const QString withC = kit::await(a1.chat().openDirect(c), 60s).conversation.id;
    sync({&b1, &c1});
    // One text goes into the conversation whose file gets broken and one into another, to show
    // that the damage stays within one file.
    send(a1, withB, QStringLiteral("before"));
    send(a1, withC, QStringLiteral("kept"));

    const QString folder = a1.dir.path(QStringLiteral("history"));
    const QString file = folder + QLatin1Char('/') + withB + QStringLiteral(".bin");
    // Given to reopen() as a callback, so that the garbage is in place when the new engine reads
    // the file and is not overwritten by a save of the old one.
    const auto breakFile = [&](const QByteArray& garbage) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(garbage);
    };
    // A file that is missing or cannot be opened reads as empty, so a comparison with the garbage
    // fails when nothing was set aside.
    const auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    const QByteArray first("not a sealed history file");
    world->reopen(a1, [&] { breakFile(first); });
    // The content is moved unchanged under the name with .bad, and the original name is free again
    // for a fresh file.
    EXPECT_EQ(read(file + QStringLiteral(".bad")), first);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(a1.chat().thread(withB));
    ASSERT_TRUE(a1.chat().thread(withC));
    EXPECT_EQ(texts(a1, withC), QStringList{"kept"});

    // The engine keeps working: the next refresh lists the conversation again, with the message
    // that came meanwhile, and a fresh file is written beside the one set aside.
    send(b1, withB, QStringLiteral("after"));
    sync({&a1});
    kit::await(a1.chat().ready(), 60s);
    ASSERT_TRUE(a1.chat().thread(withB));
    EXPECT_TRUE(texts(a1, withB).contains(QStringLiteral("after")));
    EXPECT_TRUE(QFile::exists(file));
    // Writing the new history must leave the file set aside earlier untouched.
    EXPECT_EQ(read(file + QStringLiteral(".bad")), first);

    const QByteArray second("broken again");
    world->reopen(a1, [&] { breakFile(second); });
    // A second broken file gets the next free name, .bad.1, so the first is not overwritten and
    // both stay readable.
    EXPECT_EQ(read(file + QStringLiteral(".bad")), first);
    EXPECT_EQ(read(file + QStringLiteral(".bad.1")), second);
    EXPECT_FALSE(a1.chat().thread(withB));
    send(a1, withC, QStringLiteral("still working"));
    sync({&c1});
    EXPECT_TRUE(texts(c1, withC).contains(QStringLiteral("still working")));
}

TEST_F(GroupStateE2E, EveryEngineClosedAndOpenedAgainKeepsHistoryAndGroupsAndRetriesTheFailedText) {
    const QString a = world->account(QStringLiteral("alice")),
                  b = world->account(QStringLiteral("bob"));
    // All four engines are closed and opened again below, A2 and B2 included, so what second
    // devices keep is tested too.
    ChatDevice& a1 = ready(a, "A1", EngineKind::full);
    ChatDevice& a2 = ready(a, "A2", EngineKind::full);
    ChatDevice& b1 = ready(b, "B1", EngineKind::full);
    ChatDevice& b2 = ready(b, "B2", EngineKind::full);
    const std::vector<ChatDevice*> all{&a1, &a2, &b1, &b2};
    world->befriend(a1, b1);
    const QString dm = kit::await(a1.chat().openDirect(b), 60s).conversation.id;
    const QString group =
        kit::await(a1.chat().createGroupChat({b}, QStringLiteral("Plans")), 60s).conversation.id;
    sync({&a2, &b1, &b2});
    // Usernames travel in the profile each side sends into its ready chats.
    kit::await(a1.chat().setMyUsername(QStringLiteral("alice")), 60s);
    kit::await(b1.chat().setMyUsername(QStringLiteral("bob")), 60s);

    const ChatMessage hello = send(a1, dm, QStringLiteral("hello"));
    const ChatMessage typo = send(b1, dm, QStringLiteral("helo back"));
    sync({&a1, &b1});
    // Each device holds its own copy of a message, so A1 looks up B1's text by its key, which is
    // the same on both sides. The id of the sender's object is not used for this.
    kit::await(a1.chat().react(*a1.chat().findMessage(dm, typo.key()), QStringLiteral("👍")), 60s);
    // The edit comes after the reaction, and B1 has not synced in between. The assertions below
    // require both the new text and the reaction on A1.
    kit::await(
        b1.chat().editMessage(*b1.chat().findMessage(dm, typo.key()), QStringLiteral("hello back")),
        60s);
    kit::await(b1.chat().setPinned(*b1.chat().findMessage(dm, hello.key()), true), 60s);
    kit::await(a1.chat().setArchived(dm, true), 60s);
    kit::await(a1.chat().setDisappearing(dm, std::chrono::seconds(86400)), 60s);
    QList<GroupTopic> topics{
        {QStringLiteral("general"), QStringLiteral("General"), {}},
        {ChatEngine::newTopicId(), QStringLiteral("Trips"), QStringLiteral("✈")}};
    kit::await(a1.chat().setTopics(group, topics), 60s);
    send(b2, group, QStringLiteral("in the group"));
    // Brings the edit and the pin to A1. They are asserted before the restart, so that a failure
    // after it points to the stored state and not to delivery.
    sync({&a1});
    ASSERT_EQ(a1.chat().findMessage(dm, typo.key())->text, QStringLiteral("hello back"));
    ASSERT_EQ(a1.chat().findMessage(dm, typo.key())->reactions.value(a), QStringLiteral("👍"));
    ASSERT_TRUE(a1.chat().findMessage(dm, hello.key())->pinned);

    // One text that never reaches the server (Qt resends a dropped post once).
    const Json drop = {
        {"route", "POST /v1/conversations/{id}/messages"}, {"times", 2}, {"drop", true}};
    ASSERT_TRUE(world->server.fault(drop));
    // The call returns normally with a failed message. Its key and id are kept to find the text
    // again after the restart and to retry it.
    const ChatMessage lost = kit::await(a1.chat().sendText(dm, QStringLiteral("lost")), 60s);
    ASSERT_EQ(lost.status, MessageStatus::failed);
    // Everybody is brought up to date before the snapshots are taken, so that a difference found
    // afterwards cannot be a message that was still on its way.
    for (ChatDevice* x : all)
        kit::await(x->chat().syncNow(), 60s);
    // Asked of the second devices, which did not set the names and must have learnt them through
    // the chats.
    ASSERT_TRUE(b2.chat().displayNameOf(a).contains(QStringLiteral("alice")))
        << b2.chat().displayNameOf(a).toStdString();
    ASSERT_TRUE(a2.chat().displayNameOf(b).contains(QStringLiteral("bob")))
        << a2.chat().displayNameOf(b).toStdString();

    // Holds copies of what an engine shows, so it stays valid when that engine is closed.
    struct Seen {
        QList<ChatThread> threads;
        QHash<QString, QList<ChatMessage>> messages;
        QHash<QString, QString> names;
    };
    const auto snapshot = [](ChatDevice& d) {
        Seen s;
        s.threads = d.chat().threads();
        for (const ChatThread& t : s.threads) {
            s.messages.insert(t.conversation.id, d.chat().messages(t.conversation.id));
            for (const Member& m : t.conversation.members)
                s.names.insert(m.accountId, d.chat().displayNameOf(m.accountId));
        }
        return s;
    };
    std::vector<Seen> before;
    for (ChatDevice* x : all)
        before.push_back(snapshot(*x));

    // The snapshots of all devices are complete before the first engine closes, and the comparison
    // starts only when the last one is open again.
    for (ChatDevice* x : all)
        world->reopen(*x);

    for (size_t i = 0; i < all.size(); ++i) {
        ChatDevice& x = *all[i];
        const Seen after = snapshot(x);
        ASSERT_EQ(after.threads.size(), before[i].threads.size()) << x.name.toStdString();
        // Threads are looked up by id, so their order in the list does not matter. The equal
        // number checked above rules out additional ones.
        for (const ChatThread& was : before[i].threads) {
            const QString id = was.conversation.id;
            const auto now = x.chat().thread(id);
            ASSERT_TRUE(now) << x.name.toStdString();
            EXPECT_EQ(now->state, was.state);
            EXPECT_EQ(now->title, was.title);
            EXPECT_EQ(now->archived, was.archived);
            EXPECT_EQ(now->timer, was.timer);
            EXPECT_EQ(now->topics, was.topics);
            // Compares whole messages in their order, so a lost reaction, edit, pin or status
            // shows up as well as a missing text.
            EXPECT_EQ(after.messages.value(id), before[i].messages.value(id))
                << x.name.toStdString() << " " << id.toStdString();
        }
        EXPECT_EQ(after.names, before[i].names) << x.name.toStdString();
    }
    // Equal snapshots would also result if a setting had been lost before the restart, so the
    // important values are checked once more against what was set.
    EXPECT_TRUE(a1.chat().thread(dm)->archived);
    EXPECT_EQ(a1.chat().thread(dm)->timer, std::chrono::seconds(86400));
    EXPECT_EQ(a1.chat().thread(group)->topics, topics);
    EXPECT_EQ(a1.chat().findMessage(dm, lost.key())->status, MessageStatus::failed);
    // The message being shown as failed is not enough: a retry needs the stored entry, which is
    // looked up by the message's id and not by its key.
    EXPECT_TRUE(a1.chat().hasOutbox(lost.id));

    // The server moves on by a commit (B2's refresh adds a new device of B), then the failed
    // text goes out in the new epoch and every device, old and new, gets it.
    ChatDevice& b3 = ready(b, "B3");
    kit::await(b2.chat().reconcileDevices(), 60s);
    // B2 is left out because it made the commit and is already in the new epoch.
    for (ChatDevice* x : {&a1, &a2, &b1, &b3})
        kit::await(x->chat().syncNow(), 60s);
    // B3 was no member when the text was first written. It can read it only because the retry
    // encrypts the text anew in the present epoch instead of posting the old bytes.
    kit::await(a1.chat().retry(*a1.chat().findMessage(dm, lost.key())), 60s);
    EXPECT_EQ(a1.chat().findMessage(dm, lost.key())->status, MessageStatus::sent);
    for (ChatDevice* from : all)
        send(*from, group, QStringLiteral("after the restart from ") + from->name);
    for (ChatDevice* x : {&a1, &a2, &b1, &b2, &b3})
        kit::await(x->chat().syncNow(), 60s);
    // A1 is missing here as the sender. B3 is the telling case, since it joined after the first
    // attempt.
    for (ChatDevice* x : {&a2, &b1, &b2, &b3})
        EXPECT_TRUE(texts(*x, dm).contains(QStringLiteral("lost"))) << x->name.toStdString();
    EXPECT_EQ(kit::sentMessagesEverywhere(all), QStringList());
}

TEST_F(GroupStateE2E, SafetyNumbersAgreeOnBothSidesAndChangeWhenThePeerAddsADevice) {
    const QString a = world->account(), b = world->account();
    ChatDevice& a1 = ready(a, "A1");
    ChatDevice& b1 = ready(b, "B1");
    world->befriend(a1, b1);
    const QString dm = kit::await(a1.chat().openDirect(b), 60s).conversation.id;
    sync({&b1});
    // Declared before the verifiers that are built on them, so they are destroyed after them.
    EngineKeys sourceA(a1.chat()), sourceB(b1.chat());
    Verifier onA(sourceA, a1.store, *a1.vault);
    Verifier onB(sourceB, b1.store, *b1.vault);

    const SafetyState first = kit::await(onA.state(dm));
    EXPECT_EQ(first.number.size(), 60);
    EXPECT_FALSE(first.verified);
    EXPECT_FALSE(first.changed);
    // Asking for the state is enough to record the number as first seen. Later calls compare with
    // this record, which is how a change is noticed.
    EXPECT_TRUE(kit::await(a1.store->exists(Verifier::kFile)));
    EXPECT_EQ(kit::await(onB.state(dm)).number, first.number);

    // Marks the number on A's side only. Nothing is sent to B1 for it.
    kit::await(onA.markVerified(dm));
    const SafetyState verified = kit::await(onA.state(dm));
    EXPECT_TRUE(verified.verified);
    EXPECT_FALSE(verified.changed);

    // In a group, a member's number is the one of the two accounts' devices, kept per account:
    // B's is the verified one of the direct chat, C's a first sighting.
    const QString c = world->account();
    ChatDevice& c1 = ready(c, "C1");
    world->befriend(a1, c1);
    const QString group =
        kit::await(a1.chat().createGroupChat({b, c}, QStringLiteral("Three")), 60s).conversation.id;
    sync({&b1, &c1});
    // The number is unchanged in the group because it is formed from the devices of A and B alone.
    // C's presence has no part in it.
    const SafetyState bInGroup = kit::await(onA.state(group, b));
    EXPECT_EQ(bInGroup.number, first.number);
    EXPECT_TRUE(bInGroup.verified);
    EXPECT_FALSE(bInGroup.changed);
    const SafetyState cInGroup = kit::await(onA.state(group, c));
    EXPECT_EQ(cInGroup.number.size(), 60);
    EXPECT_NE(cInGroup.number, first.number);
    EXPECT_FALSE(cInGroup.verified);
    EXPECT_FALSE(cInGroup.changed);

    // B adds a device; once A1's group has it, A's number is another and the mark is gone.
    ready(b, "B2");
    kit::await(a1.chat().reconcileDevices(), 60s);
    const SafetyState changed = kit::await(onA.state(dm));
    EXPECT_TRUE(changed.changed);
    EXPECT_FALSE(changed.verified);
    // Reading the state does not clear the flag, so it can be asked for repeatedly without the
    // warning getting lost.
    EXPECT_TRUE(kit::await(onA.state(dm)).changed) << "stays changed until acknowledged";
    // Takes the new number as the known one. That ends the warning but does not bring back the
    // verified mark, which needs a new markVerified().
    kit::await(onA.acknowledge(dm));
    const SafetyState acknowledged = kit::await(onA.state(dm));
    EXPECT_FALSE(acknowledged.changed);
    EXPECT_FALSE(acknowledged.verified);
    EXPECT_NE(acknowledged.number, first.number);
    // B1 has to take in the commit that added B2. Until then the two sides would work out their
    // numbers from different sets of devices.
    sync({&b1});
    EXPECT_EQ(kit::await(onB.state(dm)).number, acknowledged.number);
}

// After the first readiness, the server's reported stock decides the top-up.
struct StockCase {
    // The number put into the "stored" field of the server's answer.
    int reported;
    QStringList uploads; // package counts of the readiness' uploads
};

// Printed by name: gtest would otherwise dump the bytes, padding included.
void PrintTo(const StockCase& c, std::ostream* os) {
    *os << "reported " << c.reported;
}

class KeyPackageStockE2E : public GroupStateE2E, public ::testing::WithParamInterface<StockCase> {};

TEST_P(KeyPackageStockE2E, ReportedStockDecidesTheTopUp) {
    const QString a = world->account();
    ChatDevice& a1 = world->device(a, "A1");
    world->proxy.clearRequests();
    QList<bool> lastResort;
    kit::await(a1.chat().ready(), 60s);
    // The first readiness makes a single upload of 40 packages, with the last resort package sent
    // along in the same request.
    EXPECT_EQ(keyPackageUploads(a1, &lastResort), QStringList{"40"});
    EXPECT_EQ(lastResort, QList<bool>{true});
    EXPECT_TRUE(kit::await(a1.store->exists(ChatEngine::kKeyPackagesMarker)));

    // With the marker present, a readiness begins by uploading one package, and the answer to it
    // states the stock. This rule puts the case's number into that answer and leaves a following
    // top-up to the server.
    const Json rule = {{"route", "POST /v1/key-packages"},
                       {"times", 1},
                       {"status", 200},
                       {"body", {{"stored", GetParam().reported}}}};
    ASSERT_TRUE(world->server.fault(rule));
    world->proxy.clearRequests();
    lastResort.clear();
    kit::await(a1.chat().ready(), 60s);
    EXPECT_EQ(keyPackageUploads(a1, &lastResort), GetParam().uploads);
    // The last resort package went up with the first stock and is not sent again, whatever the
    // stock is.
    EXPECT_FALSE(lastResort.contains(true));
}

// The cases lie on both sides of the limit. A stock of 19 is filled up to 40 with 21 more, 20 is
// still enough, and 0 calls for the full 40.
INSTANTIATE_TEST_SUITE_P(Stock, KeyPackageStockE2E,
                         ::testing::Values(StockCase{19, {"1", "21"}}, StockCase{20, {"1"}},
                                           StockCase{0, {"1", "40"}}));

TEST_F(GroupStateE2E, FailedFirstUploadLeavesNoMarkerAndTheNextReadinessStocksAgain) {
    const QString a = world->account();
    ChatDevice& a1 = world->device(a, "A1");
    // Fails the first upload once, so that the second readiness meets a working server.
    const Json rule = {{"route", "POST /v1/key-packages"},
                       {"times", 1},
                       {"status", 500},
                       {"body", {{"error", "internal"}}}};
    ASSERT_TRUE(world->server.fault(rule));
    EXPECT_THROW(kit::await(a1.chat().ready(), 60s), ApiError);
    // The marker is written after a successful upload. Were it here already, the next readiness
    // would take the stock as laid in and send one package instead of 40.
    EXPECT_FALSE(kit::await(a1.store->exists(ChatEngine::kKeyPackagesMarker)));

    world->proxy.clearRequests();
    QList<bool> lastResort;
    kit::await(a1.chat().ready(), 60s);
    // The same upload as on a new device, last resort package included, so the failed attempt has
    // left nothing half done.
    EXPECT_EQ(keyPackageUploads(a1, &lastResort), QStringList{"40"});
    EXPECT_EQ(lastResort, QList<bool>{true});
    EXPECT_TRUE(kit::await(a1.store->exists(ChatEngine::kKeyPackagesMarker)));
}

} // namespace
