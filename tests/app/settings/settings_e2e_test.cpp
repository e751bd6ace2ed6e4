// The privacy page and its lists over a real engine against the local server: what the page
// sends reaches the server, and what the engine keeps comes back to the page.
#include "accounts/account_actions.h"
#include "api/messaging_records.h"
#include "chat/chat_engine.h"
#include "kit/await.h"
#include "kit/chat_world.h"
#include "platform/json.h"
#include "settings/privacy_page.h"
#include "settings/settings_account.h"
#include "settings/settings_engine.h"
#include "storage/local_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

using kit::ChatDevice;

class SettingsE2e : public ::testing::Test {
protected:
    std::unique_ptr<kit::ChatWorld> world;
    ChatDevice* alice = nullptr;
    ChatDevice* bob = nullptr;
    ChatDevice* carol = nullptr;
    std::unique_ptr<SettingsEngine> engine;
    QStringList said;

    void SetUp() override {
        world = std::make_unique<kit::ChatWorld>();
        if (!world->ready())
            GTEST_SKIP() << world->skipReason().toStdString();
        alice = &world->device(world->account(QStringLiteral("alice_set")), QStringLiteral("A"),
                               kit::EngineKind::full);
        bob = &world->device(world->account(QStringLiteral("bob_set")), QStringLiteral("B"));
        carol = &world->device(world->account(QStringLiteral("carol_set")), QStringLiteral("C"));
        kit::await(alice->chat().loadLists());
        engine = settingsEngineOf(alice->chat());
    }

    std::unique_ptr<PrivacyPageModel> privacy() {
        return std::make_unique<PrivacyPageModel>(
            engine.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
            [this](const QString& text) { said << text; }, PrivacyPageModel::Opens{});
    }

    void until(const std::function<bool()>& done, const char* what) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            ASSERT_LT(t.elapsed(), 20000) << "timed out waiting: " << what;
            world->sync({alice, bob, carol});
            QCoreApplication::processEvents();
        }
    }
};

} // namespace

TEST_F(SettingsE2e, CallsSetToContactsThroughThePickerAreStoredAndShown) {
    ASSERT_TRUE(alice->chat().reach().has_value());
    auto page = privacy();
    page->openReach(QStringLiteral("calls"));
    page->choose(QStringLiteral("reach-choice-contacts"));
    ASSERT_NO_FATAL_FAILURE(
        until([&] { return page->reachRows()[1].toMap().value("value") == "My contacts"; },
              "calls reach"));
    // A fresh read from the server gives the same.
    kit::await(alice->chat().loadLists());
    EXPECT_EQ(alice->chat().reach()->calls, "contacts");
    EXPECT_EQ(alice->chat().reach()->messages, "everyone");
    EXPECT_TRUE(said.isEmpty());
}

TEST_F(SettingsE2e, TheDefaultTimerIsWrittenToThePreferencesFile) {
    auto page = privacy();
    page->openTimer();
    page->choose(QStringLiteral("timer-choice-604800"));
    ASSERT_NO_FATAL_FAILURE(
        until([&] { return alice->chat().defaultDisappear.has_value(); }, "timer set"));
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
    EXPECT_TRUE(stored()["default_disappear"].is_null());
}

TEST_F(SettingsE2e, RemovingAContactAndUnblockingReachTheServerAndTheRowsGo) {
    world->befriend(*alice, *bob);
    world->befriend(*alice, *carol);
    // The engine reads its contacts with the reach.
    kit::await(alice->chat().loadLists());
    PeopleListModel contacts(PeopleListModel::Kind::contacts, engine.get(), nullptr, {});
    PeopleListModel blocked(PeopleListModel::Kind::blocked, engine.get(), nullptr, {});
    ASSERT_NO_FATAL_FAILURE(until([&] { return contacts.rows().size() == 2; }, "two contacts"));
    contacts.act(carol->accountId);
    ASSERT_NO_FATAL_FAILURE(until([&] { return contacts.rows().size() == 1; }, "carol removed"));
    EXPECT_EQ(contacts.rows()[0].toMap().value("id"), bob->accountId);

    kit::await(alice->chat().block(carol->accountId));
    ASSERT_NO_FATAL_FAILURE(until([&] { return blocked.rows().size() == 1; }, "carol blocked"));
    blocked.act(carol->accountId);
    ASSERT_NO_FATAL_FAILURE(until([&] { return blocked.rows().isEmpty(); }, "carol unblocked"));
    kit::await(alice->chat().loadLists());
    EXPECT_FALSE(alice->chat().isBlocked(carol->accountId));
}

// Findability lives on the identity server: a page opened after switching it off reads it back.
TEST_F(SettingsE2e, FindableOffIsReadBackByTheNextPage) {
    const std::unique_ptr<AccountActions> actions = world->accountActions(*alice);
    const std::unique_ptr<SettingsAccount> account = settingsAccountOf(*actions);
    {
        FindableTileModel tile(account.get(), nullptr);
        tile.show();
        ASSERT_NO_FATAL_FAILURE(until([&] { return tile.loaded(); }, "findable loaded"));
        EXPECT_TRUE(tile.on());
        tile.toggle(false);
        EXPECT_FALSE(tile.on());
        ASSERT_NO_FATAL_FAILURE(
            until([&] { return !kit::await(account->findable()); }, "findable stored"));
    }
    FindableTileModel reopened(account.get(), nullptr);
    reopened.show();
    ASSERT_NO_FATAL_FAILURE(until([&] { return reopened.loaded(); }, "findable reloaded"));
    EXPECT_FALSE(reopened.on());
    EXPECT_TRUE(reopened.enabled());
}

// A refusing server: the reach keeps its level with the snack, the contact row stays with the
// snack, and the findability switch flips back.
TEST_F(SettingsE2e, RefusalsKeepWhatWasShown) {
    using Json = nlohmann::ordered_json;
    auto page = privacy();
    ASSERT_TRUE(
        world->server.fault(Json{{"route", "PUT /v1/privacy"}, {"times", 1}, {"status", 500}}));
    page->openReach(QStringLiteral("groups"));
    page->choose(QStringLiteral("reach-choice-contacts"));
    ASSERT_NO_FATAL_FAILURE(until([&] { return !said.isEmpty(); }, "reach refused"));
    EXPECT_EQ(said, QStringList{"Something went wrong. Try again."});
    EXPECT_EQ(page->reachRows()[2].toMap().value("value"), "Everyone");

    world->befriend(*alice, *carol);
    kit::await(alice->chat().loadLists());
    QStringList contactSaid;
    PeopleListModel contacts(PeopleListModel::Kind::contacts, engine.get(), nullptr,
                             [&](const QString& text) { contactSaid << text; });
    ASSERT_EQ(contacts.rows().size(), 1);
    ASSERT_TRUE(world->server.fault(
        Json{{"route", "DELETE /v1/contacts/{account}"}, {"times", 1}, {"status", 500}}));
    contacts.act(carol->accountId);
    ASSERT_NO_FATAL_FAILURE(until([&] { return !contactSaid.isEmpty(); }, "removal refused"));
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
    const auto refused = [&] {
        for (const Json& r : world->server.journal())
            if (r.value("route", "") == "DELETE /v1/blocks/{account}" &&
                r.value("status", 0) == 500)
                return true;
        return false;
    };
    ASSERT_NO_FATAL_FAILURE(until(refused, "unblock refused"));
    ASSERT_NO_FATAL_FAILURE(until([&] { return blocked.rows().size() == 1; }, "row stays"));
    EXPECT_TRUE(blockedSaid.isEmpty());
    EXPECT_TRUE(alice->chat().isBlocked(bob->accountId));

    const std::unique_ptr<AccountActions> actions = world->accountActions(*alice);
    const std::unique_ptr<SettingsAccount> account = settingsAccountOf(*actions);
    FindableTileModel tile(account.get(), nullptr);
    tile.show();
    ASSERT_NO_FATAL_FAILURE(until([&] { return tile.loaded(); }, "findable loaded"));
    ASSERT_TRUE(
        world->server.fault(Json{{"route", "PUT /v1/me/findable"}, {"times", 1}, {"status", 500}}));
    tile.toggle(false);
    ASSERT_NO_FATAL_FAILURE(until([&] { return tile.on(); }, "findable flipped back"));
}
