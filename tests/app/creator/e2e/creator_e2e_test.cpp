// The creator pages' view-models against the real local server, driven as a creator and her
// moderator would: scheduling a post and moving it, inviting a moderator, holding comments and
// working the queue from both sides until the moderator leaves.
#include "creator/comment_queue_screen.h"
#include "creator/creator_api.h"
#include "creator/creator_page.h"
#include "creator/creator_rows.h"
#include "creator/creator_tools_screen.h"
#include "creator/moderators_screen.h"
#include "creator/schedule_tile.h"
#include "creator/scheduled_screen.h"
#include "creator/scheduling.h"
#include "discover/discover_api.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "l10n/locale_scope.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "shell/app_navigator.h"
#include "shell/snack_messenger.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

QByteArray e2eMp4() {
    const auto box = [](const char* type, const QByteArray& payload) {
        QByteArray b;
        const quint32 size = 8 + payload.size();
        b.append(char(size >> 24)).append(char(size >> 16)).append(char(size >> 8)).append(char(size));
        return b + type + payload;
    };
    return box("ftyp", QByteArray("isom\0\0\2\0isomiso2avc1mp41", 24)) +
           box("moov", QByteArray(64, '\1')) + box("mdat", QByteArray(256, '\2'));
}

QByteArray e2eJpeg() {
    return QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF", 10) + QByteArray(64, '\3') +
           QByteArray("\xFF\xD9", 2);
}

// One signed-in person with the screens' surroundings.
struct CreatorPerson {
    std::unique_ptr<DiscoverApi> discover;
    SystemClock clock;
    SystemTimers timers;
    SnackMessenger snacks{timers};
    AppNavigator navigator;
    creator::CreatorEnv env(const LocaleScope& scope) {
        return {discover.get(), &navigator, &snacks, &clock, contextOf(scope)};
    }
};

struct CreatorRoad : ::testing::Test {
    kit::DevServerProcess server;
    std::unique_ptr<LocaleScope> scope = std::make_unique<LocaleScope>(appDelegates());

    void SetUp() override { ASSERT_TRUE(server.ok()) << server.log().toStdString(); }

    std::unique_ptr<CreatorPerson> person(const char* phone, const char* name, const char* handle) {
        auto p = std::make_unique<CreatorPerson>();
        const Json session = server.phoneSession(server.fixtureAccount(phone));
        const QString token = QString::fromStdString(session.value("access_token", ""));
        p->discover = std::make_unique<DiscoverApi>(
            server.url() + "/discover", [token]() -> QCoro::Task<std::optional<QString>> {
                co_return std::optional<QString>(token);
            });
        kit::await(p->discover->saveProfile({"", name, handle}));
        return p;
    }

    QString publish(DiscoverApi& discover, const char* caption, std::optional<Time> at) {
        PublishVideo reel;
        reel.audience = "everyone";
        reel.caption = caption;
        reel.category = "nature";
        reel.durationMs = 6000;
        reel.cover = e2eJpeg();
        reel.video = e2eMp4();
        if (at) {
            const Json fields = Json::parse(creator::ScheduleTile::json(at).toStdString());
            reel.schedule = ReelSchedule{QString::fromStdString(fields["publish_at"]),
                                         QString::fromStdString(fields["time_zone"])};
        }
        const QString id = kit::await(discover.publish(reel));
        const Json approve = {{"status", "approved"}};
        int status = 0;
        server.dev("POST", "/dev/discover/reels/" + id + "/decision", &approve, &status);
        EXPECT_EQ(status, 204);
        return id;
    }

    template <class Page>
    void settle(Page& page) {
        ASSERT_TRUE(kit::eventually([&] { return page.loaded() || page.failed(); }, 10s));
    }
};

} // namespace

TEST_F(CreatorRoad, APostIsScheduledAndMovedThroughTheScreens) {
    auto alice = person("+15556100001", "Alice", "alice_cr");
    const auto keptZone = creator::scheduleTimeZone;
    const auto keptPicker = creator::pickScheduleTime;
    creator::scheduleTimeZone = [] { return QStringLiteral("Europe/Stockholm"); };
    const Time twoDays = SystemClock().now() + 48h;
    const QString id = publish(*alice->discover, "Later", twoDays);

    creator::ScheduledScreen scheduled(alice->env(*scope));
    scheduled.reload();
    settle(scheduled);
    ASSERT_EQ(scheduled.rows().count(), 1);
    EXPECT_EQ(scheduled.rows().rows()[0]["key"], "scheduled-" + id);
    EXPECT_TRUE(scheduled.rows().rows()[0]["subtitle"].toString().endsWith(
        "Approved, waiting for its time"));

    const Time threeDays = SystemClock().now() + 72h;
    creator::pickScheduleTime = [threeDays](Time) -> QCoro::Task<std::optional<Time>> {
        co_return threeDays;
    };
    const int loads = scheduled.loads();
    scheduled.move(id);
    ASSERT_TRUE(kit::eventually([&] { return scheduled.loads() > loads && scheduled.loaded(); }, 10s));
    EXPECT_EQ(alice->snacks.text(), "Time changed");
    const QList<creator::ScheduledReel> reels =
        kit::await(creator::CreatorApi(*alice->discover).scheduled());
    ASSERT_EQ(reels.size(), 1);
    EXPECT_EQ(isoUtc(reels[0].publishAt.toUtc()).left(16), isoUtc(threeDays).left(16));
    creator::scheduleTimeZone = keptZone;
    creator::pickScheduleTime = keptPicker;
}

TEST_F(CreatorRoad, AModeratorWorksTheQueueUntilTheyLeave) {
    auto alice = person("+15556100011", "Alice", "alice_mod");
    auto bob = person("+15556100012", "Bob", "bob_e2e");
    auto carol = person("+15556100013", "Carol", "carol_e2e");
    const QString reel = publish(*alice->discover, "Hold me", std::nullopt);

    // Alice invites " @bob_e2e "; Bob sees the invitation and accepts.
    creator::ModeratorsScreen moderators(alice->env(*scope));
    moderators.reload();
    settle(moderators);
    moderators.setField(QStringLiteral(" @bob_e2e "));
    moderators.invite();
    ASSERT_TRUE(kit::eventually([&] { return !moderators.busy() && moderators.loaded(); }, 10s));
    EXPECT_EQ(alice->snacks.text(), "Invitation sent");
    ASSERT_EQ(moderators.rows().count(), 1);

    creator::ModeratingScreen moderating(bob->env(*scope));
    moderating.reload();
    settle(moderating);
    ASSERT_EQ(moderating.rows().count(), 1);
    const QVariantMap invitation = moderating.rows().rows()[0];
    EXPECT_EQ(invitation["key"], "moderating-alice_mod");
    EXPECT_EQ(invitation["invited"], true);
    const QString aliceKey = invitation["profileKey"].toString();
    int loads = moderating.loads();
    moderating.primary(aliceKey);
    ASSERT_TRUE(kit::eventually([&] { return moderating.loads() > loads && moderating.loaded(); }, 10s));
    EXPECT_EQ(moderating.rows().rows()[0]["invited"], false);

    // Alice holds new comments; Carol's two comments wait.
    creator::CreatorToolsScreen hub(*alice->discover, "alice_mod", alice->navigator, alice->snacks,
                                    contextOf(*scope));
    hub.reload();
    ASSERT_TRUE(kit::eventually([&] { return hub.holdEnabled(); }, 10s));
    hub.setHold(true);
    ASSERT_TRUE(kit::eventually([&] { return !hub.busy(); }, 10s));
    ASSERT_TRUE(hub.holdComments());
    kit::await(carol->discover->addComment(reel, "first"));
    kit::await(carol->discover->addComment(reel, "second"));

    // Bob opens Alice's queue as her moderator and approves the older one.
    moderating.primary(aliceKey);
    ASSERT_EQ(bob->navigator.topKind(), "commentQueue");
    auto* bobQueue = qobject_cast<creator::CommentQueueScreen*>(bob->navigator.top());
    ASSERT_TRUE(bobQueue);
    creator::QueueList& bobHeld = bobQueue->heldList();
    ASSERT_TRUE(kit::eventually([&] { return bobHeld.started() && !bobHeld.loading(); }, 10s));
    EXPECT_EQ(bobHeld.role(), "moderator");
    ASSERT_EQ(bobHeld.items().size(), 2);
    const QString second = bobHeld.items()[0].id; // newest first
    const QString first = bobHeld.items()[1].id;
    bobHeld.act(first, QStringLiteral("approve"));
    ASSERT_TRUE(kit::eventually([&] { return bobHeld.items().size() == 1; }, 10s));
    EXPECT_EQ(bob->snacks.text(), "Approved");
    const CommentsPage shown = kit::await(carol->discover->comments(reel));
    bool listed = false;
    for (const ReelComment& c : shown.comments)
        listed |= c.id == first;
    EXPECT_TRUE(listed) << "the approved comment shows under the reel";

    // Alice's own queue lists the second; Bob approves it first, and Alice's try is refused.
    creator::CommentQueueScreen aliceQueue(alice->env(*scope), QStringLiteral("alice_mod"));
    aliceQueue.start();
    creator::QueueList& aliceHeld = aliceQueue.heldList();
    ASSERT_TRUE(kit::eventually([&] { return aliceHeld.started() && !aliceHeld.loading(); }, 10s));
    EXPECT_EQ(aliceHeld.role(), "owner");
    ASSERT_EQ(aliceHeld.items().size(), 1);
    bobHeld.act(second, QStringLiteral("approve"));
    ASSERT_TRUE(kit::eventually([&] { return bobHeld.items().isEmpty(); }, 10s));
    alice->snacks.hide();
    aliceHeld.act(second, QStringLiteral("approve"));
    ASSERT_TRUE(kit::eventually([&] { return aliceHeld.items().isEmpty(); }, 10s));
    EXPECT_EQ(alice->snacks.text(), "Someone already handled this comment.");

    // Bob leaves; his queue then says he is no moderator here.
    moderating.leave(aliceKey);
    ASSERT_TRUE(kit::eventually([&] { return moderating.question().asking(); }, 10s));
    moderating.question().answer(true);
    ASSERT_TRUE(kit::eventually([&] { return moderating.showEmpty(); }, 10s));
    bobHeld.more(true);
    ASSERT_TRUE(kit::eventually([&] { return !bobHeld.loading(); }, 10s));
    EXPECT_TRUE(bobHeld.showError());
    EXPECT_EQ(bobHeld.errorText(), "You're not a moderator for this profile.");
}
