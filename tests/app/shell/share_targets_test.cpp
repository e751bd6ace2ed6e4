#include "fake_chat_screen_engine.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "shell/home_shell_state.h"
#include "shell/share_targets.h"

#include <gtest/gtest.h>

namespace {

const QString kMe = QStringLiteral("me");

} // namespace

TEST(ShareTargets, OnlyReadyChatsOutsideRequestsAndNotWithABlockedPeerButGroupsEvenSo) {
    kit::ManualClock clock;
    FakeChatScreenEngine engine(kMe, clock);
    engine.addThread(fakeDirect("ann", kMe, "ann-id"));
    engine.addThread(fakeDirect("waiting", kMe, "cy-id"), ThreadState::waitingForWelcome);
    engine.addThread(fakeDirect("asked-me", kMe, "dan-id", kMe));
    engine.addThread(fakeDirect("i-asked", kMe, "eve-id", QStringLiteral("eve-id")));
    engine.addThread(fakeDirect("blocked", kMe, "fay-id"));
    engine.addThread(fakeGroup("club", {{kMe, "admin"}, {"fay-id", "member"}})).title = "Club";
    engine.addThread(fakeGroup("untitled", {{kMe, "admin"}}));
    engine.blocked << "fay-id";
    engine.names["ann-id"] = "Ann";

    ShareTargets targets(engine);
    QStringList ids;
    for (const ShareTarget& t : targets.list())
        ids << t.id;
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"ann", "club", "untitled"}));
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
    newer->bindChat(&engine);
    older.reset();
    EXPECT_EQ(shareTargetsHook().value(), newer->shareTargets());
    EXPECT_TRUE(shareToChatHook().installed());
    newer->bindChat(nullptr);
    EXPECT_FALSE(shareTargetsHook().installed());
    EXPECT_FALSE(shareToChatHook().installed());
}
