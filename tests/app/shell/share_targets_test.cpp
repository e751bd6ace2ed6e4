/*
 * Runs the share targets, the shell's process-wide hooks and profile messaging over a fake chat
 * engine on a manual clock, with no server. The engine's threads, block list and names are set
 * first; the code under test then reads them, and what it did is checked in the engine's call log,
 * the hooks, or the lists that the fake opener and call callback fill. The hooks outlive a single
 * shell, so the shell test has to leave them empty at its end.
 */
#include "api/messaging_records.h"
#include "contacts/open_chat_with.h"
#include "fake_chat_screen_engine.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "profile/profile_messaging.h"
#include "shell/home_shell_state.h"
#include "shell/share_targets.h"

#include <gtest/gtest.h>

namespace {

const QString kMe = QStringLiteral("me");

class RecordingOpener final : public QObject, public ChatOpener {
public:
    // Keeps the mode beside the id, so an expectation such as "ann-id above" also fails if the
    // chat replaces the screen instead of opening on top of it.
    void showConversation(const QString& id, bool replace) override {
        shown << id + (replace ? " in place" : " above");
    }
    QStringList shown;
};

} // namespace

TEST(ShareTargets, OnlyReadyChatsOutsideRequestsAndNotWithABlockedPeerButGroupsEvenSo) {
    kit::ManualClock clock;
    FakeChatScreenEngine engine(kMe, clock);
    engine.addThread(fakeDirect("ann", kMe, "ann-id"));
    engine.addThread(fakeDirect("waiting", kMe, "cy-id"), ThreadState::waitingForWelcome);
    // The last argument is the account a request is addressed to. Requests are left out in both
    // directions: this one waits for my answer, the next one for Eve's.
    engine.addThread(fakeDirect("asked-me", kMe, "dan-id", kMe));
    engine.addThread(fakeDirect("i-asked", kMe, "eve-id", QStringLiteral("eve-id")));
    engine.addThread(fakeDirect("blocked", kMe, "fay-id"));
    // Fay is blocked below, which drops her direct chat but not a group she belongs to.
    engine.addThread(fakeGroup("club", {{kMe, "admin"}, {"fay-id", "member"}})).title = "Club";
    engine.addThread(fakeGroup("untitled", {{kMe, "admin"}}));
    engine.blocked << "fay-id";
    engine.names["ann-id"] = "Ann";

    ShareTargets targets(engine);
    QStringList ids;
    for (const ShareTarget& t : targets.list())
        ids << t.id;
    // The order of the list is not part of this test, so the ids are sorted before comparing.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"ann", "club", "untitled"}));
    // A direct chat takes its name from the engine and carries the peer's id. A group carries its
    // title and no peer, and a group without a title keeps an empty name.
    const QList<ShareTarget> expected = {
        {"ann", "Ann", false, "ann-id"}, {"club", "Club", true, {}}, {"untitled", "", true, {}}};
    for (const ShareTarget& t : targets.list())
        EXPECT_TRUE(expected.contains(t)) << t.id.toStdString() << " " << t.name.toStdString();

    EXPECT_TRUE(kit::await(targets.send("ann", "look")));
    EXPECT_TRUE(engine.calls.contains("send ann look"));
}

TEST(ShareTargets, AShellEmptiesTheHooksOnlyWhileTheyStillHoldItsValues) {
    kit::ManualClock clock;
    FakeChatScreenEngine engine(kMe, clock);
    auto older = std::make_unique<HomeShellState>("0", "");
    auto newer = std::make_unique<HomeShellState>("s1", "");
    EXPECT_FALSE(shareTargetsHook().installed()) << "no shell has a chat yet";
    older->bindChat(&engine);
    EXPECT_EQ(shareTargetsHook().value(), older->shareTargets());
    EXPECT_EQ(profileMessagingHook().value(), older->profileMessaging());
    newer->bindChat(&engine);
    // The older shell goes while the hooks hold the newer one's values. Clearing them
    // unconditionally here would leave the running shell without sharing or profile messaging.
    older.reset();
    EXPECT_EQ(shareTargetsHook().value(), newer->shareTargets());
    EXPECT_EQ(profileMessagingHook().value(), newer->profileMessaging());
    EXPECT_TRUE(shareToChatHook().installed());
    newer->bindChat(nullptr);
    EXPECT_FALSE(shareTargetsHook().installed());
    EXPECT_FALSE(shareToChatHook().installed());
    EXPECT_FALSE(profileMessagingHook().installed());
}

TEST(ProfileMessaging, ACallRingsOnlyInAReadyChatOutsideRequestsAndBlockingElseItOpensTheChat) {
    enum class Setup { ready, waiting, requested, blocked, openFailsOnce, callFails, contextGone };
    struct Row {
        const char* name;
        Setup setup;
        QStringList rung;
        QStringList shown;
    } rows[] = {
        {"ready", Setup::ready, {"ann-id"}, {}},
        {"waiting for welcome", Setup::waiting, {}, {"ann-id above"}},
        {"a request", Setup::requested, {}, {"ann-id above"}},
        {"blocked", Setup::blocked, {}, {"ann-id above"}},
        {"open failed", Setup::openFailsOnce, {}, {"ann-id above"}},
        {"call failed", Setup::callFails, {"ann-id"}, {"ann-id above"}},
        {"context gone", Setup::contextGone, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        kit::ManualClock clock;
        FakeChatScreenEngine engine(kMe, clock);
        const std::optional<QString> requestTo =
            row.setup == Setup::requested ? std::optional(kMe) : std::nullopt;
        engine.addThread(fakeDirect("ann-id", kMe, "ann-id", requestTo),
                         row.setup == Setup::waiting ? ThreadState::waitingForWelcome
                                                     : ThreadState::ready);
        if (row.setup == Setup::blocked)
            engine.blocked << "ann-id";
        if (row.setup == Setup::openFailsOnce) {
            // The counter is shared with the stored hook and starts at 1: the first open sees 1
            // and throws, the second sees 0 and returns the thread. The row thus expects no ring,
            // yet the chat shown by the second attempt.
            auto failures = std::make_shared<int>(1);
            engine.openDirectHook = [&engine, failures](QString) -> QCoro::Task<ChatThread> {
                if ((*failures)-- > 0)
                    throw std::runtime_error("offline");
                co_return engine.threads().first();
            };
        }
        RecordingOpener opener;
        QStringList rung;
        const bool callFails = row.setup == Setup::callFails;
        ProfileMessaging messaging = profileMessagingOver(
            engine, &opener, "en", nullptr, [&rung, callFails](QString id) -> QCoro::Task<void> {
                // Noted before the throw, so the "call failed" row expects both the ring and the
                // chat opened after it.
                rung << id;
                if (callFails)
                    throw std::runtime_error("no call");
                co_return;
            });
        auto context = std::make_unique<QObject>();
        // The call then gets a null context, and must neither ring nor open the chat as a
        // fallback.
        if (row.setup == Setup::contextGone)
            context.reset();
        kit::await(messaging.call(context.get(), "ann-id"));
        EXPECT_EQ(rung, row.rung);
        EXPECT_EQ(opener.shown, row.shown);
    }
}

TEST(ProfileMessaging, AskingAndOpeningGoThroughTheEngineAndTheTabOnTopOfItsScreen) {
    kit::ManualClock clock;
    FakeChatScreenEngine engine(kMe, clock);
    // Held on the heap so the test can destroy it while the messaging made from its pointer lives
    // on.
    auto opener = std::make_unique<RecordingOpener>();
    QStringList asked;
    ProfileMessaging messaging = profileMessagingOver(
        engine, opener.get(), "en",
        [&asked](QString id) -> QCoro::Task<CanMessage> {
            asked << id;
            co_return CanMessage{true, true};
        },
        nullptr);
    EXPECT_EQ(kit::await(messaging.canMessage("bo-id")), (CanMessage{true, true}));
    EXPECT_EQ(asked, QStringList{"bo-id"});

    QObject context;
    kit::await(messaging.openChat(&context, "bo-id"));
    EXPECT_EQ(opener->shown, QStringList{"dm-bo-id above"});
    opener.reset();
    kit::await(messaging.openChat(&context, "cy-id")); // the tab is gone: nothing opens
    EXPECT_FALSE(engine.calls.contains("openDirect cy-id"));

    // With no callback to ask, the answer is a default CanMessage rather than an error.
    ProfileMessaging unanswered = profileMessagingOver(engine, nullptr, "en", nullptr, nullptr);
    EXPECT_EQ(kit::await(unanswered.canMessage("bo-id")), CanMessage{});
}
