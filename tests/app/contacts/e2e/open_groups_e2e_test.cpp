// Open groups over real engines (real MLS) against the local server: found by name and joined,
// asked for and let in or declined, through the screens' view-models.
#include "accounts/account_actions.h"
#include "api/http_messaging_api.h"
#include "chat/chat_engine.h"
#include "chat/chat_screen_engine.h"
#include "contacts/group_link_models.h"
#include "contacts/invite_links.h"
#include "contacts/my_qr_model.h"
#include "contacts/new_group_model.h"
#include "contacts/open_chat_with.h"
#include "contacts/open_groups.h"
#include "contacts/openness_models.h"
#include "contacts/public_groups_model.h"
#include "kit/await.h"
#include "kit/chat_world.h"
#include "kit/qr_decode.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"
#include "linking/qr_code_item.h"
#include "platform/json.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QImage>
#include <QUrl>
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

    // What the server starts with. Sessions outlive a day, as one case moves the server's clock
    // by one.
    virtual QStringList serverArgs() const {
        return {QStringLiteral("--access-ttl"), QStringLiteral("172800")};
    }

    void SetUp() override {
        world = std::make_unique<kit::ChatWorld>(false, serverArgs());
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
    // A group of Alice and Bob, made through the new-group screen, with Bob's thread ready.
    QString groupOfAliceAndBob(const QString& name) {
        GroupOpened opened;
        NewGroupModel made(*aliceScreen, ctx, opened);
        made.addPerson(bob->accountId, QStringLiteral("bob_open"));
        made.setName(name);
        made.create();
        until([&] { return !opened.shown.isEmpty(); }, "the group made");
        const QString g = opened.shown.first();
        until([&] { return readyIn(bob, g); }, "Bob in the group");
        return g;
    }
    // Opens the link's sheet as the device and joins when the preview came; the snack.
    QString joinByLink(ChatDevice* d, const QString& token) {
        LiveChatScreenEngine screen(d->chat());
        JoinGroupSheetModel sheet(d->api, &screen, ctx, {}, token, std::nullopt);
        kit::await(sheet.load());
        if (!sheet.loading())
            kit::await(sheet.joinNow());
        return sheet.snack();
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

// A young account, a dropped join and the server's clock, each against a link of one group.
TEST_F(OpenGroupsE2e,
       AYoungAccountNeedsAContactInsideADroppedJoinIsOfflineAndLinksEndOnTheServersClock) {
    const ChatL10n& chat = L10nContext::chatL10n(ctx);
    group = groupOfAliceAndBob(QStringLiteral("Night owls"));
    InviteLinksModel links(alice->api, group, ctx);
    kit::await(links.createNow(24));
    ASSERT_EQ(links.links().size(), 1);
    const InviteLink day = links.links().first();

    // 13 to 15: a private group's link only with a contact among its members.
    const QString born = QStringLiteral("%1-01").arg(QDate::currentDate().year() - 14);
    ChatDevice* teen =
        &world->device(world->account(QStringLiteral("teen_open"), born), QStringLiteral("T"));
    EXPECT_EQ(joinByLink(teen, day.token), chat.groupAgeRestricted());
    world->befriend(*teen, *bob);
    EXPECT_EQ(joinByLink(teen, day.token), chat.joinedGroup());

    // An open group stays closed to them, contact or not.
    const QString open = groupOfAliceAndBob(QStringLiteral("Open owls"));
    OpenGroupSettingsModel settings(alice->api, *aliceScreen, open, ctx);
    settings.setPublic(true);
    settings.setName(QStringLiteral("Owls in the open"));
    kit::await(settings.saveNow());
    ASSERT_TRUE(settings.snack().isEmpty()) << settings.snack().toStdString();
    PublicGroupsModel search(alice->api, ctx);
    kit::await(search.searchNow(QStringLiteral("owls")));
    ASSERT_EQ(search.results().size(), 1);
    LiveChatScreenEngine teenScreen(teen->chat());
    JoinGroupSheetModel openSheet(teen->api, &teenScreen, ctx, {}, std::nullopt,
                                  search.results().first());
    kit::await(openSheet.joinNow());
    EXPECT_EQ(openSheet.snack(), chat.groupAgeRestricted());

    // A join that never gets its answer reads as offline.
    world->proxy.drop(kit::RecordingProxy::methodAndTarget(
        "POST", ("/v1/invites/" + day.token + "/join").toUtf8()));
    EXPECT_EQ(joinByLink(carol, day.token), chat.errorOffline());
    world->proxy.clearRules();

    // Ends are the server's: two hours on its clock move a new link's end by two hours, and a
    // day after the first link was made it has left the list while the second stays.
    ASSERT_TRUE(day.expiresAt.has_value());
    ASSERT_TRUE(world->server.advanceClock(2 * 3600));
    kit::await(links.createNow(24));
    std::optional<InviteLink> later;
    for (const InviteLink& l : links.links())
        if (l.token != day.token)
            later = l;
    ASSERT_TRUE(later && later->expiresAt);
    const auto moved =
        std::chrono::duration_cast<std::chrono::seconds>(*later->expiresAt - *day.expiresAt);
    EXPECT_GE(moved.count(), 2 * 3600);
    EXPECT_LT(moved.count(), 2 * 3600 + 600);
    ASSERT_TRUE(world->server.advanceClock(22 * 3600 + 60));
    kit::await(links.load());
    ASSERT_EQ(links.links().size(), 1);
    EXPECT_EQ(links.links().first().token, later->token);
}

// The code drawn as plain black modules with a quiet zone of four, eight pixels a module.
QImage drawn(const QrMatrix& m) {
    const int scale = 8, quiet = 4;
    QImage out((m.width + 2 * quiet) * scale, (m.width + 2 * quiet) * scale, QImage::Format_RGB32);
    out.fill(Qt::white);
    for (int y = 0; y < m.width; ++y)
        for (int x = 0; x < m.width; ++x)
            if (m.at(x, y))
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx)
                        out.setPixel((x + quiet) * scale + dx, (y + quiet) * scale + dy,
                                     qRgb(0, 0, 0));
    return out;
}

// An account without a username chooses one from its QR screen; the link in the code leads
// another account to it.
TEST_F(OpenGroupsE2e, AChosenUsernameMakesTheCodesLinkThatFindsTheAccount) {
    const QString webBase = QStringLiteral("https://web.varnok.invalid");
    ChatDevice* nameless = &world->device(world->account(), QStringLiteral("N"));
    const auto mine = world->accountActions(*nameless);
    AccountActions* acts = mine.get();
    ChatEngine* engine = &nameless->chat();
    int dialogs = 0;
    // The username dialog as its holder would answer once the user saved "alice2".
    MyQrModel qr(
        ctx, webBase, [acts]() { return acts->me(); },
        [acts, &dialogs]() -> QCoro::Task<std::optional<QString>> {
            ++dialogs;
            auto saving = acts->setUsername(QStringLiteral("alice2"));
            const QString saved = co_await std::move(saving);
            co_return std::optional<QString>(saved);
        },
        [engine](QString name) { return engine->setMyUsername(name); });
    kit::await(qr.load());
    ASSERT_EQ(qr.state(), MyQrModel::State::needsUsername);

    kit::await(qr.chooseNow());
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(kit::await(acts->me())["username"].get<std::string>(), "alice2");
    ASSERT_EQ(qr.state(), MyQrModel::State::code) << "the code shows without reopening";
    EXPECT_EQ(qr.link(), webBase + QStringLiteral("/u/alice2"));
    const QString read = kit::decodeQr(drawn(encodeQr(qr.link())));
    EXPECT_EQ(read, qr.link());

    // Bob reads the link and looks the name up: it is the nameless account.
    EXPECT_EQ(inviteUsername(QUrl(read), webBase), QStringLiteral("alice2"));
    const auto bobs = world->accountActions(*bob);
    EXPECT_EQ(kit::await(bobs->lookupUsername(QStringLiteral("alice2"))), nameless->accountId);
}

// A server that lets two people into a group.
class FullGroupE2e : public OpenGroupsE2e {
protected:
    QStringList serverArgs() const override {
        return OpenGroupsE2e::serverArgs() +
               QStringList{QStringLiteral("--max-group-members"), QStringLiteral("2")};
    }
};

TEST_F(FullGroupE2e, AGroupAtTheServersLimitRefusesTheNextJoin) {
    const ChatL10n& chat = L10nContext::chatL10n(ctx);
    group = groupOfAliceAndBob(QStringLiteral("Two"));
    InviteLinksModel links(alice->api, group, ctx);
    kit::await(links.createNow(0));
    ASSERT_EQ(links.links().size(), 1);
    EXPECT_EQ(joinByLink(carol, links.links().first().token), chat.groupFull());
    kit::await(links.load());
    EXPECT_EQ(links.links().first().uses, 0);
}

} // namespace
