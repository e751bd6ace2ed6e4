// Open groups over real engines (real MLS) against the local server: found by name and joined,
// asked for and let in or declined, through the screens' view-models.
#include "api/http_messaging_api.h"
#include "chat/chat_engine.h"
#include "chat/chat_screen_engine.h"
#include "contacts/group_link_models.h"
#include "contacts/new_group_model.h"
#include "contacts/open_chat_with.h"
#include "contacts/open_groups.h"
#include "contacts/openness_models.h"
#include "contacts/public_groups_model.h"
#include "kit/await.h"
#include "kit/chat_world.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

using kit::ChatDevice;

struct GroupOpened : ChatOpener {
    QStringList shown;
    void showConversation(const QString& id, bool) override { shown.append(id); }
};

class OpenGroupsE2e : public ::testing::Test {
protected:
    std::unique_ptr<kit::ChatWorld> world;
    std::unique_ptr<LocaleScope> scope;
    BuildContext ctx;
    ChatDevice *alice = nullptr, *bob = nullptr, *carol = nullptr, *dave = nullptr, *erin = nullptr;
    std::unique_ptr<LiveChatScreenEngine> aliceScreen, carolScreen, daveScreen, erinScreen;

    void SetUp() override {
        world = std::make_unique<kit::ChatWorld>();
        if (!world->ready())
            GTEST_SKIP() << world->skipReason().toStdString();
        scope = std::make_unique<LocaleScope>(appDelegates());
        scope->setDeviceLocales({});
        scope->setFixedLocale(Locale(QStringLiteral("en")));
        ctx = contextOf(*scope);
        const auto make = [this](const char* name, const char* device) {
            return &world->device(world->account(QString::fromLatin1(name)),
                                  QString::fromLatin1(device));
        };
        alice = make("alice_open", "A");
        bob = make("bob_open", "B");
        carol = make("carol_open", "C");
        dave = make("dave_open", "D");
        erin = make("erin_open", "E");
        world->befriend(*alice, *bob);
        aliceScreen = std::make_unique<LiveChatScreenEngine>(alice->chat());
        carolScreen = std::make_unique<LiveChatScreenEngine>(carol->chat());
        daveScreen = std::make_unique<LiveChatScreenEngine>(dave->chat());
        erinScreen = std::make_unique<LiveChatScreenEngine>(erin->chat());
    }

    // Syncs and reconciles every device until the condition holds, as the app's refresh does.
    void until(const std::function<bool()>& done, const char* what) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            ASSERT_LT(t.elapsed(), 30000) << "timed out waiting: " << what;
            world->sync({alice, bob, carol, dave, erin});
            for (ChatDevice* d : {alice, bob, carol, dave, erin})
                kit::await(d->chat().reconcileDevices());
            QCoreApplication::processEvents();
        }
    }
    static bool readyIn(ChatDevice* d, const QString& g) {
        const auto t = d->chat().thread(g);
        return t && t->state == ThreadState::ready;
    }
    // Searches "bo" as the device and joins the one group found through its sheet; the snack.
    QString findAndJoin(ChatDevice* d, LiveChatScreenEngine& screen, const QString& g) {
        PublicGroupsModel search(d->api, ctx);
        kit::await(search.searchNow(QStringLiteral("bo")));
        if (search.results().size() != 1 || search.results().first().id != g)
            return QStringLiteral("<not found>");
        EXPECT_EQ(search.data(search.index(0), PublicGroupsModel::KeyRole).toString(),
                  QStringLiteral("found-") + g);
        JoinGroupSheetModel sheet(d->api, &screen, ctx, {}, std::nullopt, search.results().first());
        kit::await(sheet.joinNow());
        return sheet.snack();
    }
    void saveOpenness(bool approval) {
        OpenGroupSettingsModel settings(alice->api, *aliceScreen, group, ctx);
        settings.setPublic(true);
        settings.setName(QStringLiteral("Book club"));
        settings.setApproval(approval);
        kit::await(settings.saveNow());
        EXPECT_TRUE(settings.snack().isEmpty()) << settings.snack().toStdString();
    }
    QString group;
};

TEST_F(OpenGroupsE2e, FoundByNameAndJoinedThenAskedForLetInAndDeclined) {
    const ChatL10n& chat = L10nContext::chatL10n(ctx);
    GroupOpened opened;
    NewGroupModel made(*aliceScreen, ctx, opened);
    made.addPerson(bob->accountId, QStringLiteral("bob_open"));
    made.setName(QStringLiteral("Readers"));
    made.create();
    until([&] { return !opened.shown.isEmpty(); }, "the group made");
    group = opened.shown.first();

    // Open without approval: Carol finds it and is in after Alice's next reconcile.
    saveOpenness(false);
    EXPECT_EQ(findAndJoin(carol, *carolScreen, group), chat.joinedGroup());
    until([&] { return readyIn(carol, group); }, "Carol's welcome");
    kit::await(aliceScreen->sendText(group, QStringLiteral("welcome, Carol"), std::nullopt));
    until(
        [&] {
            for (const ChatMessage& m : carol->chat().messages(group))
                if (m.text == u"welcome, Carol")
                    return true;
            return false;
        },
        "Alice's text at Carol");

    // With approval on, Dave and Erin ask; Alice lets Dave in and declines Erin.
    saveOpenness(true);
    EXPECT_EQ(findAndJoin(dave, *daveScreen, group), chat.joinRequested());
    EXPECT_EQ(findAndJoin(erin, *erinScreen, group), chat.joinRequested());
    JoinRequestsModel requests(alice->api, *aliceScreen, group, ctx);
    kit::await(requests.load());
    EXPECT_EQ(QSet<QString>(requests.accounts().begin(), requests.accounts().end()),
              (QSet<QString>{dave->accountId, erin->accountId}));
    kit::await(requests.answerNow(dave->accountId, true));
    EXPECT_EQ(requests.accounts(), QStringList{erin->accountId}) << "the list reloads";
    until([&] { return readyIn(dave, group); }, "Dave's welcome");
    kit::await(requests.answerNow(erin->accountId, false));
    EXPECT_TRUE(requests.accounts().isEmpty());
    EXPECT_TRUE(requests.snack().isEmpty()) << requests.snack().toStdString();
    // A few more rounds: Erin's thread never comes.
    for (int i = 0; i < 3; ++i)
        world->sync({alice, erin});
    EXPECT_FALSE(erin->chat().thread(group).has_value());
}

TEST_F(OpenGroupsE2e, AnInviteLinkJoinsCountsItsUseAndIsGoneOnceRevoked) {
    const ChatL10n& chat = L10nContext::chatL10n(ctx);
    GroupOpened opened;
    NewGroupModel made(*aliceScreen, ctx, opened);
    made.addPerson(bob->accountId, QStringLiteral("bob_open"));
    made.setName(QStringLiteral("Night owls"));
    made.create();
    until([&] { return !opened.shown.isEmpty(); }, "the group made");
    group = opened.shown.first();
    until([&] { return readyIn(bob, group); }, "Bob in the group");

    InviteLinksModel links(alice->api, group, ctx);
    kit::await(links.load());
    EXPECT_TRUE(links.showEmpty());
    kit::await(links.createNow(24));
    ASSERT_EQ(links.links().size(), 1);
    const QString token = links.links().first().token;
    EXPECT_TRUE(links.links().first().expiresAt.has_value()) << "a day's link ends";

    // Carol joins through the link's sheet; the link then counts one use.
    JoinGroupSheetModel carolSheet(carol->api, carolScreen.get(), ctx, {}, token, std::nullopt);
    kit::await(carolSheet.load());
    ASSERT_FALSE(carolSheet.loading()) << carolSheet.snack().toStdString();
    EXPECT_EQ(carolSheet.title(), chat.privateGroupInvite()) << "a private group keeps its name";
    kit::await(carolSheet.joinNow());
    EXPECT_EQ(carolSheet.snack(), chat.joinedGroup());
    until([&] { return readyIn(carol, group); }, "Carol's welcome");
    kit::await(links.load());
    EXPECT_EQ(links.links().first().uses, 1);
    EXPECT_TRUE(links.detailOf(links.links().first()).startsWith(chat.linkUses(1)));

    // A member opening it is told so.
    LiveChatScreenEngine bobScreen(bob->chat());
    JoinGroupSheetModel bobSheet(bob->api, &bobScreen, ctx, {}, token, std::nullopt);
    kit::await(bobSheet.load());
    if (!bobSheet.loading())
        kit::await(bobSheet.joinNow());
    EXPECT_EQ(bobSheet.snack(), chat.groupAlreadyMember());

    // Revoked, the link's preview is gone for Dave.
    kit::await(links.revokeNow(token));
    EXPECT_TRUE(links.links().isEmpty());
    JoinGroupSheetModel daveSheet(dave->api, daveScreen.get(), ctx, {}, token, std::nullopt);
    kit::await(daveSheet.load());
    EXPECT_EQ(daveSheet.snack(), chat.groupLinkGone());

    // Opening the group to the public needs a name.
    OpenGroupSettingsModel settings(alice->api, *aliceScreen, group, ctx);
    settings.setPublic(true);
    settings.setName(QStringLiteral("   "));
    kit::await(settings.saveNow());
    EXPECT_EQ(settings.snack(), chat.groupPublicNeedsName());
}

} // namespace
