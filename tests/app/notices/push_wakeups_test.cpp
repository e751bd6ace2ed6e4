/*
 * Runs PushWakeups against two scripted doubles that write into one shared list, so the order of
 * server calls and install calls can be compared as a whole. start asks for permission, takes the
 * provider's token, registers it with the messaging server and keeps it as the device wake token;
 * a tokenRefresh signal then repeats the registration. stop takes two flags, the last account and
 * a sign-out, which decide what is deleted. The wake token is process-wide and can outlive the
 * PushWakeups that set it. The final test leaves PushWakeups aside and covers how a
 * SocketPushProvider is shared.
 */
#include "api/http_messaging_api.h"
#include "kit/await.h"
#include "kit/debug_lines.h"
#include "kit/fake_secure_values.h"
#include "kit/manual_clock.h"
#include "notices/push_wakeups.h"
#include "notices/socket_push_provider.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

// The messaging client's push-token calls, written down.
class WakeupsMessagingApi final : public HttpMessagingApi {
public:
    WakeupsMessagingApi(Timers& timers, QStringList& log)
        : HttpMessagingApi(
              QStringLiteral("http://127.0.0.1:9"),
              []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }, timers)
        , log_(log) {}
    bool refuse = false;
    QCoro::Task<void> setPushToken(QString platform, QString token) override {
        if (refuse)
            throw std::runtime_error("refused");
        log_ << QStringLiteral("set ") + platform + u' ' + token;
        co_return;
    }
    QCoro::Task<void> deletePushToken() override {
        log_ << QStringLiteral("delete server token");
        co_return;
    }

private:
    QStringList& log_;
};

class ScriptedPushProvider final : public PushTokenProvider {
public:
    explicit ScriptedPushProvider(QStringList& log)
        : log_(log) {}
    // token() does not look at this, so a caller that went on despite a denial would get a token
    // and show up in the log.
    bool granted = true;
    std::optional<QString> given = QStringLiteral("tok-1");
    std::optional<QString> failWith; // a push service error code
    QCoro::Task<bool> requestPermission() override { co_return granted; }
    QCoro::Task<std::optional<QString>> token() override {
        if (failWith)
            throw PushServiceError(*failWith);
        const std::optional<QString> copy = given; // co_return of a member moves from it
        co_return copy;
    }
    QCoro::Task<void> deleteToken() override {
        log_ << QStringLiteral("delete install token");
        co_return;
    }
    // given stays as it was: the new token travels in the signal alone, and a later token() still
    // returns the old one.
    void refreshTo(const QString& token) { emit tokenRefresh(token); }

private:
    QStringList& log_;
};

struct PushWakeupsTest : ::testing::Test {
    kit::ManualClock clock;
    // Declared before api and provider, which keep a reference to it and so must be destroyed
    // first.
    QStringList log;
    std::shared_ptr<WakeupsMessagingApi> api = std::make_shared<WakeupsMessagingApi>(clock, log);
    std::shared_ptr<ScriptedPushProvider> provider = std::make_shared<ScriptedPushProvider>(log);
    // A token left behind would reach the next test, and the one with a denied permission expects
    // to find none.
    void TearDown() override { setDeviceWakeToken(std::nullopt); }
};

TEST_F(PushWakeupsTest, TheTokenAndEachRefreshAreRegisteredAsFcm) {
    PushWakeups wakeups(api, provider);
    kit::await(wakeups.start());
    EXPECT_EQ(deviceWakeToken(), QStringLiteral("tok-1"));
    provider->refreshTo(QStringLiteral("tok-2"));
    // The signal cannot be awaited, so the event loop has to run for the registration to finish.
    kit::spin();
    EXPECT_EQ(log, (QStringList{"set fcm tok-1", "set fcm tok-2"}));
    EXPECT_EQ(deviceWakeToken(), QStringLiteral("tok-2"));

    // Stopped without a sign-out: nothing is deleted and refreshes go unheard.
    kit::await(wakeups.stop(true, false));
    provider->refreshTo(QStringLiteral("tok-3"));
    kit::spin();
    EXPECT_EQ(log.size(), 2);
    EXPECT_EQ(deviceWakeToken(), QStringLiteral("tok-2"));
}

TEST_F(PushWakeupsTest, ADeniedPermissionRegistersNothingAndHearsNoRefresh) {
    provider->granted = false;
    PushWakeups wakeups(api, provider);
    kit::await(wakeups.start());
    provider->refreshTo(QStringLiteral("tok-2"));
    kit::spin();
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(deviceWakeToken(), std::nullopt);
}

TEST_F(PushWakeupsTest, FailuresAreLoggedByTypeAndCodeOnly) {
    struct Row {
        std::optional<QString> code;
        bool serverRefuses;
        QString line;
    } rows[] = {
        {QStringLiteral("quota"), false, "push: not registered (PushServiceError quota)"},
        {std::nullopt, true, "push: not registered (std::runtime_error)"},
    };
    for (const Row& row : rows) {
        // Both settings are written for each row, so no failure carries over. The first row fails
        // in the provider before the server is asked; the second gets a token and fails at the
        // server. start itself must not throw in either case.
        provider->failWith = row.code;
        api->refuse = row.serverRefuses;
        kit::DebugLines lines;
        PushWakeups wakeups(api, provider);
        kit::await(wakeups.start());
        EXPECT_EQ(lines.lines, QStringList{row.line});
        EXPECT_FALSE(lines.lines.join(u' ').contains(u"tok-1"));
    }
}

TEST_F(PushWakeupsTest, SignOutsDeleteTheServerTokenAndTheLastAlsoTheInstalls) {
    {
        PushWakeups wakeups(api, provider);
        kit::await(wakeups.start());
        kit::await(wakeups.stop(false, true)); // one of several accounts
    }
    EXPECT_EQ(log, (QStringList{"set fcm tok-1", "delete server token"}));
    // Other accounts still need the install's token, so it stays known here; the last sign-out
    // below clears it.
    EXPECT_EQ(deviceWakeToken(), QStringLiteral("tok-1"));
    log.clear();
    PushWakeups last(api, provider);
    kit::await(last.start());
    kit::await(last.stop(true, true));
    EXPECT_EQ(log, (QStringList{"set fcm tok-1", "delete server token", "delete install token"}));
    EXPECT_EQ(deviceWakeToken(), std::nullopt);
}

// The process's push-service provider borrows its caller's secrets and timers: it is shared
// only while held, and never handed to a caller whose secrets or timers are others.
TEST(SocketPushProviderShare, LivesWhileHeldAndNeverOutlivesWhatItBorrows) {
    const QString address = QStringLiteral("ws://127.0.0.1:9");
    kit::FakeSecureValues secrets;
    kit::ManualClock timers;
    std::shared_ptr<PushTokenProvider> first =
        SocketPushProvider::forAddress(address, secrets, timers, {});
    ASSERT_TRUE(first);
    EXPECT_EQ(SocketPushProvider::forAddress(address, secrets, timers, {}), first);
    EXPECT_EQ(SocketPushProvider::forAddress(QString(), secrets, timers, {}), nullptr);

    // first is still held during these calls, so a lookup by address alone would hand it out
    // again.
    kit::FakeSecureValues otherSecrets;
    kit::ManualClock otherTimers;
    EXPECT_NE(SocketPushProvider::forAddress(address, otherSecrets, timers, {}), first);
    EXPECT_NE(SocketPushProvider::forAddress(address, secrets, otherTimers, {}), first);

    // A weak pointer watches without holding. Its expiry shows that no strong reference stays
    // behind in the process to use the secrets and timers after they are gone.
    std::weak_ptr<PushTokenProvider> watch = first;
    first.reset();
    EXPECT_TRUE(watch.expired());
}

} // namespace
