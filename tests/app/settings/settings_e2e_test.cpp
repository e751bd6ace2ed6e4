// The privacy page and its lists over a real engine against the local server: what the page
// sends reaches the server, and what the engine keeps comes back to the page.
#include "accounts/account_actions.h"
#include "api/messaging_records.h"
#include "chat/chat_engine.h"
#include "discover/discover_api.h"
#include "kit/await.h"
#include "kit/chat_world.h"
#include "kit/random_bytes.h"
#include "l10n/number_format.h"
#include "l10n/shell/shell_l10n.h"
#include "platform/json.h"
#include "settings/app_settings.h"
#include "settings/english_texts.h"
#include "settings/notifications_page.h"
#include "settings/privacy_page.h"
#include "settings/settings_account.h"
#include "settings/settings_discover.h"
#include "settings/settings_discover_client.h"
#include "settings/settings_engine.h"
#include "settings/settings_pages.h"
#include "storage/local_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

using kit::ChatDevice;

// The world owns the server and the devices, and the three pointers lead into it. The engine is
// built over Alice's chat, so it is declared after the world and destroyed before it.
class SettingsE2e : public ::testing::Test {
protected:
    std::unique_ptr<kit::ChatWorld> world;
    ChatDevice* alice = nullptr;
    ChatDevice* bob = nullptr;
    ChatDevice* carol = nullptr;
    std::unique_ptr<SettingsEngine> engine;
    QStringList said;

    void SetUp() override {
        // Without a usable local server the test is skipped here. A skip in SetUp also keeps the
        // test body from running, so the null device pointers are not used.
        world = std::make_unique<kit::ChatWorld>();
        if (!world->ready())
            GTEST_SKIP() << world->skipReason().toStdString();
        alice = &world->device(world->account(QStringLiteral("alice_set")), QStringLiteral("A"),
                               kit::EngineKind::full);
        bob = &world->device(world->account(QStringLiteral("bob_set")), QStringLiteral("B"));
        carol = &world->device(world->account(QStringLiteral("carol_set")), QStringLiteral("C"));
        // Loaded before any page is made, so a page can show the stored reach from the start.
        kit::await(alice->chat().loadLists());
        engine = settingsEngineOf(alice->chat());
    }

    // Only the engine and the message callback are given; the null arguments are parts these tests
    // do not use. What the page says is collected in said.
    std::unique_ptr<PrivacyPageModel> privacy() {
        return std::make_unique<PrivacyPageModel>(
            engine.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
            [this](const QString& text) { said << text; }, PrivacyPageModel::Opens{});
    }

    // Asks done again and again, syncing the devices and running the event loop between, for at
    // most 20 seconds. A timeout leaves only this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well. done may run many times, so it must bear
    // being repeated.
    void until(const std::function<bool()>& done, const char* what) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            ASSERT_LT(t.elapsed(), 20000) << "timed out waiting: " << what;
            // Only these three devices are synced; a test that adds another has to sync it itself.
            world->sync({alice, bob, carol});
            QCoreApplication::processEvents();
        }
    }
};

} // namespace

TEST_F(SettingsE2e, CallsSetToContactsThroughThePickerAreStoredAndShown) {
    ASSERT_TRUE(alice->chat().reach().has_value());
    auto page = privacy();
    // A choice counts for the row whose picker is open, so openReach comes before choose.
    page->openReach(QStringLiteral("calls"));
    page->choose(QStringLiteral("reach-choice-contacts"));
    ASSERT_NO_FATAL_FAILURE(
        until([&] { return page->reachRows()[1].toMap().value("value") == "My contacts"; },
              "calls reach"));
    // A fresh read from the server gives the same.
    kit::await(alice->chat().loadLists());
    // Only the calls level has changed. Messages are still open to everyone, so the write did not
    // carry the choice over to the other rows.
    EXPECT_EQ(alice->chat().reach()->calls, "contacts");
    EXPECT_EQ(alice->chat().reach()->messages, "everyone");
    EXPECT_TRUE(said.isEmpty());
}

TEST_F(SettingsE2e, TheDefaultTimerIsWrittenToThePreferencesFile) {
    auto page = privacy();
    page->openTimer();
    // The id ends in the time in seconds: 604800 is 7 times 86400, which the page shows as "7
    // days".
    page->choose(QStringLiteral("timer-choice-604800"));
    ASSERT_NO_FATAL_FAILURE(
        until([&] { return alice->chat().defaultDisappear.has_value(); }, "timer set"));
    // Reads the file anew at each call, so it shows what is stored and not what the engine holds
    // in memory.
    auto stored = [&] {
        return parseObjectStrict(*kit::await(alice->store->read(ChatEngine::kPrefsFile)));
    };
    EXPECT_EQ(stored()["default_disappear"], 604800);
    EXPECT_EQ(page->timerSubtitle(), "7 days");
    // The next chat started carries the timer.
    world->befriend(*alice, *bob);
    const ChatThread opened = kit::await(alice->chat().openDirect(bob->accountId));
    EXPECT_EQ(opened.timer, std::chrono::seconds(604800));
    page->openTimer();
    page->choose(QStringLiteral("timer-choice-off"));
    ASSERT_NO_FATAL_FAILURE(
        until([&] { return !alice->chat().defaultDisappear.has_value(); }, "timer off"));
    // No timer reads back as null, not as 0 seconds.
    EXPECT_TRUE(stored()["default_disappear"].is_null());
}

TEST_F(SettingsE2e, RemovingAContactAndUnblockingReachTheServerAndTheRowsGo) {
    world->befriend(*alice, *bob);
    world->befriend(*alice, *carol);
    // The engine reads its contacts with the reach.
    kit::await(alice->chat().loadLists());
    // Both lists sit on the same engine, and each follows its changes without being made again.
    PeopleListModel contacts(PeopleListModel::Kind::contacts, engine.get(), nullptr, {});
    PeopleListModel blocked(PeopleListModel::Kind::blocked, engine.get(), nullptr, {});
    ASSERT_NO_FATAL_FAILURE(until([&] { return contacts.rows().size() == 2; }, "two contacts"));
    // act does what its list is for: here it removes the contact, and on the blocked list below it
    // unblocks.
    contacts.act(carol->accountId);
    ASSERT_NO_FATAL_FAILURE(until([&] { return contacts.rows().size() == 1; }, "carol removed"));
    EXPECT_EQ(contacts.rows()[0].toMap().value("id"), bob->accountId);

    // Blocked through the chat and not through a list, so the row has to appear from the engine's
    // own change.
    kit::await(alice->chat().block(carol->accountId));
    ASSERT_NO_FATAL_FAILURE(until([&] { return blocked.rows().size() == 1; }, "carol blocked"));
    blocked.act(carol->accountId);
    ASSERT_NO_FATAL_FAILURE(until([&] { return blocked.rows().isEmpty(); }, "carol unblocked"));
    // Loads the lists again, so the check reads what the server kept and not just the local
    // change.
    kit::await(alice->chat().loadLists());
    EXPECT_FALSE(alice->chat().isBlocked(carol->accountId));
}

// Findability lives on the identity server: a page opened after switching it off reads it back.
TEST_F(SettingsE2e, FindableOffIsReadBackByTheNextPage) {
    // The account is built over these actions, so they are declared first and destroyed after it.
    const std::unique_ptr<AccountActions> actions = world->accountActions(*alice);
    const std::unique_ptr<SettingsAccount> account = settingsAccountOf(*actions);
    {
        FindableTileModel tile(account.get(), nullptr);
        tile.show();
        ASSERT_NO_FATAL_FAILURE(until([&] { return tile.loaded(); }, "findable loaded"));
        EXPECT_TRUE(tile.on());
        tile.toggle(false);
        // The switch moves before the server has answered, which is why the stored value is waited
        // for separately.
        EXPECT_FALSE(tile.on());
        // Asks the account itself and not the tile, and does so while the tile is still alive, so
        // its request is not cut short.
        ASSERT_NO_FATAL_FAILURE(
            until([&] { return !kit::await(account->findable()); }, "findable stored"));
    }
    // A new model knows nothing of the first tile, so the off it shows must have been read back.
    FindableTileModel reopened(account.get(), nullptr);
    reopened.show();
    ASSERT_NO_FATAL_FAILURE(until([&] { return reopened.loaded(); }, "findable reloaded"));
    // An unread tile would show on by default and disabled, so off and enabled together prove the
    // load.
    EXPECT_FALSE(reopened.on());
    EXPECT_TRUE(reopened.enabled());
}

// A refusing server: the reach keeps its level with the snack, the contact row stays with the
// snack, and the findability switch flips back.
TEST_F(SettingsE2e, RefusalsKeepWhatWasShown) {
    using Json = nlohmann::ordered_json;
    auto page = privacy();
    // The fault answers the next matching request with a 500 and is then used up, so later writes
    // go through again.
    ASSERT_TRUE(
        world->server.fault(Json{{"route", "PUT /v1/privacy"}, {"times", 1}, {"status", 500}}));
    page->openReach(QStringLiteral("groups"));
    page->choose(QStringLiteral("reach-choice-contacts"));
    // The message is what is waited for: the level reads "Everyone" both before and after the
    // refusal, so it could not tell when the answer came.
    ASSERT_NO_FATAL_FAILURE(until([&] { return !said.isEmpty(); }, "reach refused"));
    EXPECT_EQ(said, QStringList{"Something went wrong. Try again."});
    EXPECT_EQ(page->reachRows()[2].toMap().value("value"), "Everyone");

    world->befriend(*alice, *carol);
    kit::await(alice->chat().loadLists());
    // A list of its own, since said already holds the message from the reach.
    QStringList contactSaid;
    PeopleListModel contacts(PeopleListModel::Kind::contacts, engine.get(), nullptr,
                             [&](const QString& text) { contactSaid << text; });
    ASSERT_EQ(contacts.rows().size(), 1);
    ASSERT_TRUE(world->server.fault(
        Json{{"route", "DELETE /v1/contacts/{account}"}, {"times", 1}, {"status", 500}}));
    contacts.act(carol->accountId);
    ASSERT_NO_FATAL_FAILURE(until([&] { return !contactSaid.isEmpty(); }, "removal refused"));
    // The row is still there after the message, so a refused removal does not lose the contact.
    EXPECT_EQ(contacts.rows().size(), 1);

    // A refused unblock keeps the row, and says nothing.
    kit::await(alice->chat().block(bob->accountId));
    QStringList blockedSaid;
    PeopleListModel blocked(PeopleListModel::Kind::blocked, engine.get(), nullptr,
                            [&](const QString& text) { blockedSaid << text; });
    ASSERT_NO_FATAL_FAILURE(until([&] { return blocked.rows().size() == 1; }, "bob blocked"));
    ASSERT_TRUE(world->server.fault(
        Json{{"route", "DELETE /v1/blocks/{account}"}, {"times", 1}, {"status", 500}}));
    blocked.act(bob->accountId);
    // A refused unblock leaves nothing to see on the page, so the server's journal is searched for
    // the 500 it gave to this route.
    const auto refused = [&] {
        for (const Json& r : world->server.journal())
            if (r.value("route", "") == "DELETE /v1/blocks/{account}" &&
                r.value("status", 0) == 500)
                return true;
        return false;
    };
    ASSERT_NO_FATAL_FAILURE(until(refused, "unblock refused"));
    // Waited for and not read once, so a row that comes back only when the refusal has been
    // handled counts too.
    ASSERT_NO_FATAL_FAILURE(until([&] { return blocked.rows().size() == 1; }, "row stays"));
    EXPECT_TRUE(blockedSaid.isEmpty());
    EXPECT_TRUE(alice->chat().isBlocked(bob->accountId));

    const std::unique_ptr<AccountActions> actions = world->accountActions(*alice);
    const std::unique_ptr<SettingsAccount> account = settingsAccountOf(*actions);
    FindableTileModel tile(account.get(), nullptr);
    tile.show();
    ASSERT_NO_FATAL_FAILURE(until([&] { return tile.loaded(); }, "findable loaded"));
    // Set after the tile has loaded, and for the write only, so the refusal can hit nothing but
    // the switch.
    ASSERT_TRUE(
        world->server.fault(Json{{"route", "PUT /v1/me/findable"}, {"times", 1}, {"status", 500}}));
    tile.toggle(false);
    // The switch shows off as soon as it is toggled, so reading on again means the refusal has
    // arrived.
    ASSERT_NO_FATAL_FAILURE(until([&] { return tile.on(); }, "findable flipped back"));
}

// An account whose holder is 16 is reached only by contacts: the rows say so and stay inert.
TEST_F(SettingsE2e, AMinorsReachRowsReadContactsAndCannotBeChanged) {
    // The birth month is January of the year 16 back, so a run in 2030 gives 2014-01 and the
    // holder is a minor on any day of that year.
    const int year = QDate::currentDate().year() - 16;
    const QString teen = world->server.fixtureAccount(
        QStringLiteral("+15550309001"), QStringLiteral("US"), QStringLiteral("%1-01").arg(year));
    ASSERT_FALSE(teen.isEmpty());
    // The fixture's engine belongs to Alice, so this account gets a device, an engine and a page
    // of its own.
    ChatDevice& device = world->device(teen, QStringLiteral("T"), kit::EngineKind::full);
    kit::await(device.chat().loadLists());
    ASSERT_TRUE(device.chat().reach().has_value());
    EXPECT_TRUE(device.chat().reach()->minor);
    const std::unique_ptr<SettingsEngine> teenEngine = settingsEngineOf(device.chat());
    PrivacyPageModel page(
        teenEngine.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
        [this](const QString& text) { said << text; }, PrivacyPageModel::Opens{});
    const ShellL10n& t = englishShellTexts();
    const QVariantList rows = page.reachRows();
    ASSERT_EQ(rows.size(), 3);
    for (const QVariant& row : rows) {
        const QVariantMap r = row.toMap();
        SCOPED_TRACE(r.value("key").toString().toStdString());
        EXPECT_FALSE(r.value("active").toBool());
        // A value that is still an ellipsis would leave open whether the row is inert for the
        // holder's age or because nothing has loaded.
        EXPECT_NE(r.value("value").toString(), QStringLiteral("…"));
    }
    EXPECT_EQ(page.reachNote(), t.reachMinor());
    // Tapping an inert row opens no picker and sends nothing.
    const auto puts = [&] {
        int n = 0;
        for (const nlohmann::ordered_json& r : world->server.journal())
            n += r.value("route", "") == "PUT /v1/privacy";
        return n;
    };
    page.openReach(QStringLiteral("messages"));
    // No picker is open, so this choice must be dropped even though its id is a real one.
    page.choose(QStringLiteral("reach-choice-everyone"));
    // Gives a request that was queued by mistake a turn before the writes are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(puts(), 0);
    EXPECT_TRUE(said.isEmpty());
}

// A photo Dave sends and Alice opens is counted in her saved attachments, and clearing it says
// so and measures again.
TEST_F(SettingsE2e, AReceivedPhotoCountsInTheSavedAttachmentsUntilCleared) {
    // A sender whose engine can seal and upload attachments.
    ChatDevice& dave = world->device(world->account(QStringLiteral("dave_set")),
                                     QStringLiteral("D"), kit::EngineKind::full);
    // Both have to know each other before a direct chat can be used between them.
    world->befriend(*alice, dave);
    const Conversation dm = world->direct(dave, alice->accountId);
    world->sync({alice, &dave});
    // Random bytes, so the comparison after opening shows that the very same content came through.
    const Bytes photo = kit::randomBytes(40 * 1024);
    const ChatMessage sent = kit::await(dave.chat().sendAttachment(dm.id, photo, std::nullopt,
                                                                   QStringLiteral("image/jpeg"),
                                                                   QStringLiteral("beach.jpg")),
                                        std::chrono::seconds(60));
    std::optional<Attachment> received;
    // until syncs only the fixture's devices, so Dave is synced inside the condition.
    ASSERT_NO_FATAL_FAILURE(until(
        [&] {
            world->sync({&dave});
            const std::optional<ChatMessage> there =
                alice->chat().findMessage(sent.conversationId, sent.key());
            // The message is found by the sender's conversation and key, and its attachment is
            // copied out because the found message is a local value.
            if (there && there->attachment)
                received = there->attachment;
            return received.has_value();
        },
        "photo received"));
    // Opening fetches the photo and leaves it among Alice's saved attachments; the measurement
    // below depends on this step.
    EXPECT_EQ(kit::await(alice->chat().openAttachment(*received), std::chrono::seconds(60)), photo);

    AppSettings settings;
    DataStoragePageModel page(&settings, engine.get(), QStringLiteral("en"), nullptr,
                              [this](const QString& text) { said << text; });
    page.show();
    ASSERT_NO_FATAL_FAILURE(until([&] { return page.size().has_value(); }, "measured"));
    // At least the photo's 40960 bytes: what is stored may take more room than the photo alone.
    EXPECT_GE(*page.size(), photo.size());
    EXPECT_EQ(page.sizeText(), l10n::formatBytes(*page.size(), QStringLiteral("en")));

    // Clearing only asks at first. Nothing is deleted until the question is answered with true.
    page.clear();
    ASSERT_TRUE(page.confirming());
    page.answer(true);
    ASSERT_NO_FATAL_FAILURE(until([&] { return !said.isEmpty(); }, "cleared"));
    EXPECT_EQ(said, QStringList{"1 attachment cleared"});
    // The size is an optional that is read on the next line, so the test first makes sure it holds
    // a value.
    ASSERT_NO_FATAL_FAILURE(until([&] { return page.size().has_value(); }, "measured again"));
    EXPECT_EQ(*page.size(), 0);
}

// The Discover notice switches live on the Discover service: a new page reads back what the
// last one stored, and a refused change restores the switches with the snack.
TEST_F(SettingsE2e, ReelsNoticeSwitchesAreStoredOnTheDiscoverServiceAndARefusalRestoresThem) {
    // The Discover client signs in with this token, which the lambda below copies so that it lasts
    // as long as the client.
    const QString token = world->phoneToken(alice->accountId);
    DiscoverApi api(world->server.url() + QStringLiteral("/discover"),
                    [token]() -> QCoro::Task<std::optional<QString>> {
                        co_return std::optional<QString>(token);
                    });
    kit::await(api.saveProfile({"", "Alice", "alice_set_reels"}));
    const std::unique_ptr<SettingsDiscover> discover = settingsDiscoverOver(api);
    AppSettings settings;
    // Each call makes a new page over the same service and settings, so what a later page shows of
    // an earlier change was read back.
    const auto page = [&] {
        auto p = std::make_unique<NotificationsPageModel>(
            &settings, engine.get(), discover.get(), NotificationsPageModel::Sources{},
            QStringLiteral("en"), nullptr, [this](const QString& text) { said << text; });
        p->show();
        return p;
    };
    // Finds a row by its kind. The rows say what is on while the service stores what is off, so
    // likes turned off here appear in the stored list.
    const auto onOf = [](const NotificationsPageModel& p, const QString& kind) {
        for (const QVariant& row : p.reelsRows())
            if (row.toMap().value("kind") == kind)
                return row.toMap().value("on").toBool();
        return true;
    };
    {
        const auto first = page();
        // The switches can be changed only once they have loaded, so this wait comes before
        // setReels.
        ASSERT_NO_FATAL_FAILURE(until([&] { return first->reelsState() == u"loaded"; }, "load"));
        EXPECT_TRUE(onOf(*first, QStringLiteral("likes")));
        first->setReels(QStringLiteral("likes"), false);
        EXPECT_FALSE(onOf(*first, QStringLiteral("likes")));
        // Asks the service directly and not the page, which showed the change before it was
        // stored. The page stays alive until the write has arrived.
        ASSERT_NO_FATAL_FAILURE(
            until([&] { return kit::await(api.notificationSettings()).contains(u"likes"); },
                  "likes stored off"));
    }
    const auto second = page();
    ASSERT_NO_FATAL_FAILURE(until([&] { return second->reelsState() == u"loaded"; }, "reload"));
    EXPECT_FALSE(onOf(*second, QStringLiteral("likes")));
    EXPECT_EQ(second->off(), QStringList{"likes"});

    ASSERT_TRUE(world->server.fault(nlohmann::ordered_json{
        {"route", "PUT /discover/v1/notification-settings"}, {"times", 1}, {"status", 500}}));
    second->setReels(QStringLiteral("comments"), false);
    // The change shows at once, before the refusal; without this line the restored switch below
    // could be one that never moved.
    EXPECT_FALSE(onOf(*second, QStringLiteral("comments")));
    ASSERT_NO_FATAL_FAILURE(until([&] { return !said.isEmpty(); }, "change refused"));
    EXPECT_EQ(said, QStringList{englishShellTexts().somethingWrong()});
    EXPECT_TRUE(onOf(*second, QStringLiteral("comments")));
    // The switches go back to what was stored, not to all on: comments return and likes stay off.
    EXPECT_FALSE(onOf(*second, QStringLiteral("likes")));
    // The service still holds only the earlier change, so the refused one left nothing behind.
    EXPECT_EQ(kit::await(api.notificationSettings()), QStringList{"likes"});

    // A refused load shows the failed state instead of the switches.
    ASSERT_TRUE(world->server.fault(nlohmann::ordered_json{
        {"route", "GET /discover/v1/notification-settings"}, {"times", 2}, {"status", 500}}));
    // Two refusals are waiting for the read, so a load that is tried once more fails as well.
    const auto third = page();
    ASSERT_NO_FATAL_FAILURE(until([&] { return third->reelsState() == u"failed"; }, "failed"));
    // Failed switches are left out and not shown at a default, so nobody can change a setting that
    // was not read.
    EXPECT_TRUE(third->reelsRows().isEmpty());
}
