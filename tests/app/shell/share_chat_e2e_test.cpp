// Sharing into a chat over the real local server: Alice sends her reel to her chat with Bob, from
// the share sheet's chat row and through the shell's picker, and her public profile from its
// share page; Bob's chat shows each message. A closed picker sends and says nothing.
#include "chat/chat_engine.h"
#include "chat/chat_screen_engine.h"
#include "discover/discover_api.h"
#include "discover/reel_actions/reel_actions.h"
#include "discover/ui/reel_sheets.h"
#include "discover/view_reports.h"
#include "discover/viewer/reel_page.h"
#include "kit/await.h"
#include "kit/chat_world.h"
#include "kit/reel_media_bytes.h"
#include "l10n/discover/discover_l10n.h"
#include "media/video_player.h"
#include "platform/json.h"
#include "profiles_public/share_profile.h"
#include "shell/home_shell_state.h"
#include "shell/share_chat_picker.h"
#include "shell/share_targets.h"

#include <QCoro/QCoroTask>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const DiscoverL10n& english() {
    static const std::unique_ptr<DiscoverL10n> texts =
        lookupDiscoverL10n(Locale(QStringLiteral("en")));
    return *texts;
}

QStringList textsIn(const ChatScreenEngine& engine, const QString& chat) {
    QStringList out;
    for (const ChatMessage& m : engine.messages(chat))
        if (!m.system)
            out << m.text;
    return out;
}

} // namespace

TEST(ShareToChatE2E, AReelAndAProfileSharedByAliceShowInBobsChat) {
    kit::ChatWorld world;
    if (!world.ready())
        GTEST_SKIP() << world.skipReason().toStdString();
    const QString alice = world.account();
    const QString bob = world.account();
    kit::ChatDevice& a = world.device(alice, QStringLiteral("A1"));
    kit::ChatDevice& b = world.device(bob, QStringLiteral("B1"));
    world.befriend(a, b);
    const Conversation dm = world.direct(a, bob);
    world.sync({&b});
    LiveChatScreenEngine aliceChat(a.chat());
    LiveChatScreenEngine bobChat(b.chat());

    const QString token = world.phoneToken(alice);
    DiscoverApi discover(world.proxy.url() + QStringLiteral("/discover"),
                         [token]() -> QCoro::Task<std::optional<QString>> {
                             co_return std::optional<QString>(token);
                         });
    kit::await(discover.saveProfile({"", QStringLiteral("Alice"), QStringLiteral("alice_e2e")}));
    PublishVideo clip;
    clip.audience = "everyone";
    clip.caption = QStringLiteral("Harbour");
    clip.category = "nature";
    clip.durationMs = 6000;
    clip.cover = kit::reelJpeg();
    clip.video = kit::reelMp4();
    const QString id = kit::await(discover.publish(clip), 60s);
    const Json approved = {{"status", "approved"}};
    world.server.dev("POST", "/dev/discover/reels/" + id + "/decision", &approved);

    // Alice's shell runs her chat, so both share hooks are in place.
    HomeShellState shell(QStringLiteral("0"), QString());
    shell.bindChat(&aliceChat);
    ASSERT_TRUE(shareToChatHook().installed());
    ASSERT_TRUE(shareTargetsHook().installed());
    auto* sheets = qobject_cast<ReelSheetHost*>(shell.sheetsObject());
    ASSERT_NE(sheets, nullptr);

    kit::ManualClock clock;
    ViewReports reports(clock);
    ReelPageContext context(discover, english(), clock, clock, reports, QStringLiteral("link"));
    QStringList said;
    context.say = [&](const QString& text) { said << text; };
    context.sheets = sheets;
    ReelPage page(context, std::make_shared<SharedReel>(kit::await(discover.reel(id))));

    // The chat row of the sheet lists the chat with Bob, and its tile sends there.
    ReelShareSheet sheet(english(), page.reel());
    ASSERT_EQ(sheet.chats().size(), 1);
    EXPECT_EQ(sheet.chats()[0].toMap().value("key"), QStringLiteral("share-to-") + dm.id);
    kit::await(actOnReel(&page, QStringLiteral("to:") + dm.id), 30s);
    EXPECT_EQ(said, QStringList{"Sent"});
    const QStringList sent = textsIn(aliceChat, dm.id);
    ASSERT_EQ(sent.size(), 1);
    // The text names the author and carries the reel's own link.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^@alice_e2e on Varnok: https://[^/ ]+/r/"
                                                  "alice_e2e\\?reel=") +
                                   QRegularExpression::escape(id) + QStringLiteral("$"))
                    .match(sent[0])
                    .hasMatch())
        << sent[0].toStdString();
    EXPECT_EQ(kit::await(discover.reel(id)).shares, 1);
    ASSERT_TRUE(kit::eventually(
        [&] {
            world.sync({&b});
            return textsIn(bobChat, dm.id).contains(sent[0]);
        },
        60s));

    // The picker lists the same chats; closed, it sends and says nothing.
    said.clear();
    auto closing = actOnReel(&page, QStringLiteral("chat"));
    ASSERT_TRUE(
        kit::eventually([&] { return sheets->kind() == QLatin1String("shareChatPicker"); }, 30s));
    auto* picker = qobject_cast<ShareChatPicker*>(sheets->model());
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(picker->shown().size(), 1);
    EXPECT_EQ(picker->shown()[0], shareTargetsHook().value()->list()[0]);
    picker->dismiss();
    kit::await(std::move(closing), 30s);
    EXPECT_TRUE(said.isEmpty());
    EXPECT_EQ(textsIn(aliceChat, dm.id).size(), 1);
    // The link was asked before the picker opened: the server counted that share all the same.
    EXPECT_EQ(kit::await(discover.reel(id)).shares, 2);

    // Chosen, it sends.
    auto choosing = actOnReel(&page, QStringLiteral("chat"));
    ASSERT_TRUE(
        kit::eventually([&] { return sheets->kind() == QLatin1String("shareChatPicker"); }, 30s));
    qobject_cast<ShareChatPicker*>(sheets->model())->choose(dm.id);
    kit::await(std::move(choosing), 30s);
    EXPECT_EQ(said, QStringList{"Sent"});
    EXPECT_EQ(textsIn(aliceChat, dm.id), (QStringList{sent[0], sent[0]}));
    EXPECT_EQ(kit::await(discover.reel(id)).shares, 3);

    // Her public profile, sent from its share page through the same picker.
    ProfilesEnv env;
    env.discover = &discover;
    const PublicProfile me{QStringLiteral("alice_e2e"), QStringLiteral("Alice"), {}, {}, false};
    ShareProfileScreen share(env, me);
    ASSERT_TRUE(share.showSendInChat());
    auto sending = share.sendInChat();
    ASSERT_TRUE(
        kit::eventually([&] { return sheets->kind() == QLatin1String("shareChatPicker"); }, 30s));
    qobject_cast<ShareChatPicker*>(sheets->model())->choose(dm.id);
    kit::await(std::move(sending), 30s);
    const QString profileText = share.shareText();
    EXPECT_TRUE(profileText.startsWith(QStringLiteral("@alice_e2e on Varnok: ")));
    EXPECT_TRUE(textsIn(aliceChat, dm.id).contains(profileText));
    ASSERT_TRUE(kit::eventually(
        [&] {
            world.sync({&b});
            return textsIn(bobChat, dm.id).contains(profileText);
        },
        60s));
    shell.bindChat(nullptr);
}
