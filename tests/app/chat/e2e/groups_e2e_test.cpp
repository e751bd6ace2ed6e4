/*
 * Runs several chat engines against one local server process and checks that they end up agreeing
 * on the same encrypted group. Each phone is built bottom up, from server session to store, MLS
 * device, vault, HTTP client and engine, and shares nothing with the other phones but the server,
 * the clock and the timers. Nothing arrives by itself here: a phone calls ready() before others
 * can add it, and syncNow() before a test looks at what others did to it. The cases go from a
 * plain four-device chat to late devices, a lost welcome, rejected key packages and two creations
 * at once.
 */
#include "../../bridge/native_test_support.h"
#include "api/api_error.h"
#include "api/http_messaging_api.h"
#include "bridge/mls_device.h"
#include "chat/chat_engine.h"
#include "chat/history_store.h"
#include "crypto/mls_vault.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/recording_proxy.h"
#include "kit/temp_dir.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "storage/local_store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;

// Members are destroyed in reverse order, so the engine goes first, while the HTTP client, vault,
// store and folder it works on still exist. Keep the engine last when adding a field.
struct Phone {
    QString account;
    QString device;
    kit::TempDir dir;
    std::shared_ptr<LocalStore> store;
    std::shared_ptr<MlsVault> vault;
    std::shared_ptr<HttpMessagingApi> api;
    std::unique_ptr<ChatEngine> engine;
};

struct GroupsE2e : ::testing::Test {
    kit::DevServerProcess server;
    SystemClock clock;
    SystemTimers timers;
    // Declared after the server, clock and timers so that the engines are gone before what they
    // refer to. The vector holds pointers, so a Phone& handed out earlier stays valid when a later
    // phone makes the vector grow.
    std::vector<std::unique_ptr<Phone>> phones;

    void SetUp() override {
        VARNOK_SKIP_WITHOUT_MLS_LIBRARY();
        nativetest::startHere();
        // A fatal failure in SetUp also keeps the test body from running, so no test waits on a
        // server that did not start.
        ASSERT_TRUE(server.ok()) << server.log().toStdString();
    }

    // Leaves p.engine alone and only borrows the phone's client, store and vault, so a test can
    // call it again to open a second engine over the same state.
    std::unique_ptr<ChatEngine> engineFor(Phone& p) {
        ChatEngineParts parts;
        parts.accountId = p.account;
        parts.api = p.api;
        parts.deviceId = p.device;
        parts.store = p.store;
        parts.vault = p.vault;
        // The fixed sub-store name is what lets a later engine of the same phone find the threads
        // an earlier one wrote.
        parts.history = HistoryStore::forVault(p.store->sub(QStringLiteral("history")), p.vault);
        return std::make_unique<ChatEngine>(std::move(parts), clock, timers);
    }

    // A non-empty base redirects only this phone's messaging traffic, for example through a proxy.
    // The session itself is still asked from the server directly.
    Phone& phone(const QString& account, const QString& name, QString base = {}) {
        auto p = std::make_unique<Phone>();
        const auto session = server.phoneSession(account, name);
        const QString token = QString::fromStdString(session["access_token"].get<std::string>());
        p->account = account;
        p->device = QString::fromStdString(session["device_id"].get<std::string>());
        p->store = FileLocalStore::create(p->dir.path());
        auto device = kit::await(MlsDevice::create(account + QLatin1Char(':') + p->device));
        p->vault = std::make_shared<MlsVault>(device, p->store, Bytes(32, 'v'));
        p->api = std::make_shared<HttpMessagingApi>(
            base.isEmpty() ? server.url() : base,
            [token]() -> QCoro::Task<std::optional<QString>> {
                // The token is copied into the closure because requests run long after phone() has
                // returned. It stays the same for the phone's whole life.
                co_return std::optional<QString>(token);
            },
            timers);
        p->engine = engineFor(*p);
        // The engine must be built before this move, since p is empty afterwards. That is also why
        // the reference is taken from the vector.
        phones.push_back(std::move(p));
        return *phones.back();
    }
};

TEST_F(GroupsE2e, DirectChatBetweenTwoAccountsWithTwoDevicesEachReachesAllFour) {
    const QString a = server.fixtureAccount("+15550100071");
    const QString b = server.fixtureAccount("+15550100072");
    Phone& a1 = phone(a, "A1");
    Phone& a2 = phone(a, "A2");
    Phone& b1 = phone(b, "B1");
    Phone& b2 = phone(b, "B2");
    // All four must be ready before the chat is opened, because openDirect() can only add devices
    // that already have usable key packages on the server.
    for (Phone* p : {&a1, &a2, &b1, &b2})
        kit::await(p->engine->ready(), 60s);

    const ChatThread t = kit::await(a1.engine->openDirect(b), 60s);
    EXPECT_EQ(t.state, ThreadState::ready);
    const QString id = t.conversation.id;
    for (Phone* p : {&a2, &b1, &b2}) {
        kit::await(p->engine->syncNow(), 60s);
        ASSERT_TRUE(p->engine->thread(id)) << p->device.toStdString();
        EXPECT_EQ(p->engine->thread(id)->state, ThreadState::ready);
    }
    for (Phone* p : {&a1, &a2, &b1, &b2}) {
        // The split depends on who asks: each phone counts itself and its sibling as mine and the
        // other account's two devices as theirs, so all four see 2 and 2.
        const MemberKeys keys = kit::await(p->engine->memberKeys(id));
        EXPECT_EQ(keys.mine.size(), 2) << p->device.toStdString();
        EXPECT_EQ(keys.theirs.size(), 2) << p->device.toStdString();
    }
    // Four senders with three receivers each give twelve deliveries. The text carries the sender's
    // device id, so a message from an earlier round cannot be taken for this one.
    for (Phone* from : {&a1, &a2, &b1, &b2}) {
        const QString text = QStringLiteral("from ") + from->device;
        const ChatMessage sent = kit::await(from->engine->sendText(id, text), 60s);
        EXPECT_EQ(sent.status, MessageStatus::sent);
        for (Phone* to : {&a1, &a2, &b1, &b2}) {
            if (to == from)
                continue;
            kit::await(to->engine->syncNow(), 60s);
            bool found = false;
            for (const ChatMessage& m : to->engine->messages(id))
                found = found || m.text == text;
            EXPECT_TRUE(found) << text.toStdString() << " on " << to->device.toStdString();
        }
    }

    // A new engine over the same folder brings the thread back from its sealed file.
    const QList<ChatMessage> before = a1.engine->messages(id);
    // The first engine is closed before the second opens, so two of them never work on the folder
    // at the same time.
    kit::await(a1.engine->close());
    auto again = engineFor(a1);
    // Only loadHistory() runs, with no sync, so the thread and messages compared below come from
    // the phone's own files.
    kit::await(again->loadHistory());
    ASSERT_TRUE(again->thread(id));
    EXPECT_EQ(again->thread(id)->state, ThreadState::ready);
    EXPECT_EQ(again->messages(id), before);
}

TEST_F(GroupsE2e, NewDeviceJoinsWithNoticesWhileABadPackageIsSkippedAndThePassGoesOn) {
    const QString a = server.fixtureAccount("+15550100081");
    const QString b = server.fixtureAccount("+15550100082");
    const QString c = server.fixtureAccount("+15550100083");
    Phone& a1 = phone(a, "A1");
    Phone& b1 = phone(b, "B1");
    Phone& c1 = phone(c, "C1");
    for (Phone* p : {&a1, &b1, &c1})
        kit::await(p->engine->ready(), 60s);
    // Both chats are made while each account has one device, so the devices registered below can
    // only get in through the later reconcile.
    const QString withB = kit::await(a1.engine->openDirect(b), 60s).conversation.id;
    const QString withC = kit::await(a1.engine->openDirect(c), 60s).conversation.id;
    kit::await(b1.engine->syncNow(), 60s);

    // B3 registers its real key but offers only a package whose signature was tampered with.
    Phone& b3 = phone(b, "B3");
    // This is a second MLS device under B3's identity, separate from the one in b3.vault.
    // b3.engine is never made ready, as that would offer good packages too.
    auto device = kit::await(MlsDevice::create(b + ":" + b3.device));
    kit::await(b3.api->registerDevice(kit::await(device->signaturePublicKey())));
    QList<Bytes> packages = kit::await(device->keyPackages(1));
    // Flipping the lowest bit of the last byte, say 0x40 to 0x41, keeps the length and changes
    // nothing else.
    packages[0][packages[0].size() - 1] = char(packages[0].back() ^ 0x01);
    kit::await(b3.api->uploadKeyPackages(packages, std::nullopt));
    Phone& b4 = phone(b, "B4");
    Phone& c2 = phone(c, "C2");
    for (Phone* p : {&b4, &c2})
        kit::await(p->engine->ready(), 60s);

    // One pass has to cover both chats: get past B3 to add B4 in the first, and still reach C2 in
    // the second.
    kit::await(a1.engine->reconcileDevices(), 60s);
    EXPECT_EQ(a1.engine->skippedKeyPackages, 1);
    for (Phone* p : {&b1, &b4, &c2})
        kit::await(p->engine->syncNow(), 60s);
    EXPECT_EQ(b4.engine->thread(withB)->state, ThreadState::ready);
    EXPECT_EQ(c2.engine->thread(withC)->state, ThreadState::ready);
    // B has three registered devices by now, and B3 must be the one left out.
    EXPECT_EQ(kit::await(a1.engine->memberKeys(withB)).theirs.size(), 2) << "B1 and B4";

    QStringList seen;
    for (const ChatMessage& m : b1.engine->messages(withB)) {
        if (m.system)
            seen.append(m.text);
    }
    EXPECT_TRUE(seen.contains(QStringLiteral("A new device was added for your account.")))
        << seen.join(" | ").toStdString();
    const ChatMessage sent = kit::await(b4.engine->sendText(withB, QStringLiteral("hi")), 60s);
    EXPECT_EQ(sent.status, MessageStatus::sent);
}

TEST_F(GroupsE2e, LostWelcomeIsKeptAndPostedAgainUnderTheSameIdByTheNextRefresh) {
    const QString a = server.fixtureAccount("+15550100091");
    const QString b = server.fixtureAccount("+15550100092");
    // Only A1 goes through the proxy, so every request recorded there is A1's.
    kit::RecordingProxy proxy(server.port());
    Phone& a1 = phone(a, "A1", proxy.url());
    Phone& b1 = phone(b, "B1");
    for (Phone* p : {&a1, &b1})
        kit::await(p->engine->ready(), 60s);
    const auto isWelcome = [](const kit::RecordedRequest& r) {
        return r.body.contains("\"kind\":\"welcome\"");
    };
    proxy.drop(isWelcome);
    // The creation is reported as failed, yet the unsent welcome must already be on disk, or the
    // next refresh would have nothing to post.
    EXPECT_THROW(kit::await(a1.engine->openDirect(b), 60s), ApiError);
    EXPECT_TRUE(kit::await(a1.store->exists(ChatEngine::kPendingWelcomesFile)));
    proxy.clearRules();

    kit::await(a1.engine->ready(), 60s);
    kit::await(a1.engine->reconcileDevices(), 60s);
    QStringList ids;
    for (const kit::RecordedRequest& r : proxy.requests()) {
        if (isWelcome(r))
            ids.append(QString::fromStdString(
                parseObjectStrict(r.body)["client_message_id"].get<std::string>()));
    }
    // The network layer may send a dropped post once more by itself; every attempt, the
    // resend included, carries the one id.
    ASSERT_GE(ids.size(), 2);
    // Every id must equal the first. With three attempts under one id the count is 3 of 3, while a
    // resend under a new id would give 2 of 3.
    EXPECT_EQ(ids.count(ids[0]), ids.size()) << ids.join(' ').toStdString();
    EXPECT_FALSE(kit::await(a1.store->exists(ChatEngine::kPendingWelcomesFile)));
    kit::await(b1.engine->syncNow(), 60s);
    // openDirect() threw and returned no id, so it is read from the thread list, which must hold
    // one thread and not a second from the resend.
    const QList<ChatThread> mine = a1.engine->threads();
    ASSERT_EQ(mine.size(), 1);
    const auto theirs = b1.engine->thread(mine[0].conversation.id);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->state, ThreadState::ready);
}

TEST_F(GroupsE2e, CreationWithOnlyRejectedPeerPackagesLeavesNoGroupAndALaterTryWorks) {
    const QString a = server.fixtureAccount("+15550100095");
    const QString b = server.fixtureAccount("+15550100096");
    Phone& a1 = phone(a, "A1");
    Phone& b1 = phone(b, "B1");
    kit::await(a1.engine->ready(), 60s);
    auto readKey = [](MlsDevice& d) { return d.signaturePublicKey(); };
    // The key is read from B1's own vault, so the same device identity carries on when the engine
    // becomes ready later.
    kit::await(b1.api->registerDevice(kit::await(b1.vault->read(std::move(readKey)))));
    auto make = [](MlsDevice& d) { return d.keyPackages(1); };
    QList<Bytes> packages = kit::await(b1.vault->change(std::move(make)));
    for (Bytes& p : packages)
        p[p.size() - 1] = char(p.back() ^ 0x01);
    kit::await(b1.api->uploadKeyPackages(packages, std::nullopt));

    EXPECT_THROW(kit::await(a1.engine->openDirect(b), 60s), PeerUnavailable);
    // Passed below as a copy, not moved, because the same query runs again after the successful
    // try.
    auto groups = [](MlsDevice& d) { return d.groupIds(); };
    EXPECT_TRUE(kit::await(a1.vault->read(groups)).isEmpty());
    EXPECT_TRUE(a1.engine->threads().isEmpty());

    // B1 now offers good packages of its own, which is all that changes between the failed try and
    // the next one.
    kit::await(b1.engine->ready(), 60s);
    const ChatThread t = kit::await(a1.engine->openDirect(b), 60s);
    EXPECT_EQ(t.state, ThreadState::ready);
    EXPECT_EQ(kit::await(a1.vault->read(groups)), QStringList{t.conversation.id});
    kit::await(b1.engine->syncNow(), 60s);
    EXPECT_EQ(b1.engine->thread(t.conversation.id)->state, ThreadState::ready);
}

TEST_F(GroupsE2e, TwoDevicesCreatingTheSameGroupAtOnceEndWithOneGroup) {
    const QString a = server.fixtureAccount("+15550100097");
    const QString b = server.fixtureAccount("+15550100098");
    Phone& a1 = phone(a, "A1");
    Phone& b1 = phone(b, "B1");
    for (Phone* p : {&a1, &b1})
        kit::await(p->engine->ready(), 60s);
    // Both tasks are started before either is awaited, so the two creations overlap. Awaiting the
    // first at once would let it finish alone.
    auto fromA = a1.engine->openDirect(b);
    auto fromB = b1.engine->openDirect(a);
    const ChatThread ta = kit::await(std::move(fromA), 60s);
    const ChatThread tb = kit::await(std::move(fromB), 60s);
    ASSERT_EQ(ta.conversation.id, tb.conversation.id);
    const QString id = ta.conversation.id;
    EXPECT_NE(ta.state, tb.state) << "exactly one commit is accepted";
    for (Phone* p : {&a1, &b1})
        kit::await(p->engine->syncNow(), 60s);
    for (Phone* p : {&a1, &b1}) {
        EXPECT_EQ(p->engine->thread(id)->state, ThreadState::ready) << p->device.toStdString();
        const MemberKeys keys = kit::await(p->engine->memberKeys(id));
        // One shared group holds two members, one per phone. The sum would be off if a phone had
        // stayed in a group of its own.
        EXPECT_EQ(keys.mine.size() + keys.theirs.size(), 2) << p->device.toStdString();
    }
}

} // namespace
