#include "api/identity_records.h"
#include "fake_settings_account.h"
#include "fake_settings_discover.h"
#include "idle.h"
#include "kit/await.h"
#include "platform/time.h"
#include "settings/app_settings.h"
#include "settings/settings_home.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

QStringList keysOf(const QVariantList& entries) {
    QStringList out;
    for (const QVariant& e : entries)
        out << e.toMap().value("key").toString();
    return out;
}

QVariantMap entry(const SettingsHomeModel& home, const QString& key) {
    for (const QVariant& section : home.sections())
        for (const QVariant& e : section.toMap().value("entries").toList())
            if (e.toMap().value("key") == key)
                return e.toMap();
    return {};
}

struct Home {
    AppSettings settings;
    FakeSettingsAccount account;
    FakeSettingsDiscover discover;
    QStringList opened;
    QStringList said;
    int signedOut = 0;
    int studioRuns = 0;
    int studioOpenedCalls = 0;
    int unseen = 0;
    std::unique_ptr<SettingsHomeModel> home;

    explicit Home(bool showStudio = true, bool hasEngine = true) {
        SettingsHomeModel::Inputs in;
        in.settings = &settings;
        in.account = &account;
        in.discover = &discover;
        in.hasEngine = hasEngine;
        in.showStudio = showStudio;
        in.onStudioOpened = [this] { ++studioOpenedCalls; };
        in.unseen = [this] { return unseen; };
        in.open = [this](QString kind) -> QCoro::Task<void> {
            opened << kind;
            co_return;
        };
        in.openStudio = [this](SettingsDiscoverMe) -> QCoro::Task<void> {
            ++studioRuns;
            co_return;
        };
        in.signOut = [this] { ++signedOut; };
        in.say = [this](const QString& t) { said << t; };
        home = std::make_unique<SettingsHomeModel>(in);
    }
};

} // namespace

TEST(SettingsHome, SectionsHoldTheirEntriesInOrderAndTheStudioOnlyWhenAsked) {
    for (const bool studio : {true, false}) {
        Home h(studio);
        QStringList keys;
        for (const QVariant& section : h.home->sections())
            keys << keysOf(section.toMap().value("entries").toList());
        QStringList expected{"settings-entry-account",    "settings-entry-qr",
                             "settings-entry-verified",   "settings-entry-privacy",
                             "settings-entry-protection", "settings-entry-devices",
                             "settings-profile-views",    "settings-entry-activity"};
        if (studio)
            expected << "settings-entry-studio";
        expected << "settings-entry-saved"
                 << "settings-entry-wallet"
                 << "settings-entry-chats"
                 << "settings-entry-notifications"
                 << "settings-entry-data"
                 << "settings-entry-power"
                 << "settings-entry-language"
                 << "settings-entry-theme"
                 << "settings-appearance"
                 << "settings-entry-licences";
        EXPECT_EQ(keys, expected);
        h.home->setQuery("studio");
        EXPECT_EQ(keysOf(h.home->found()).contains("settings-entry-studio"), studio);
    }
}

TEST(SettingsHome, SearchFindsTitlesAndSubtitlesButNeverChipsOrBadges) {
    struct Row {
        const char* query;
        QStringList found;
        bool searching;
        bool noneFound;
    } rows[] = {
        {"   ", {}, false, false},
        {"SVENSKA", {"settings-entry-language"}, true, false},
        {"  svenska ", {"settings-entry-language"}, true, false},
        {"extra protection", {"settings-entry-protection"}, true, false},
        {"on", {}, true, false}, // checked separately below
        {"zzz", {}, true, true},
        {"who looked", {"settings-profile-views"}, true, false},
    };
    Home h;
    kit::await(h.settings.update([](AppSettings& s) {
        s.language = QStringLiteral("sv");
        s.appLock = true;
    }));
    for (const Row& r : rows) {
        h.home->setQuery(r.query);
        EXPECT_TRUE(h.home->showClear()) << r.query;
        EXPECT_EQ(h.home->searching(), r.searching) << r.query;
        EXPECT_EQ(h.home->sections().isEmpty(), r.searching) << r.query;
        EXPECT_EQ(h.home->noneFound(), r.noneFound) << r.query;
        if (QString(r.query) != "on") {
            EXPECT_EQ(keysOf(h.home->found()), r.found) << r.query;
        }
    }
    // The profile views chip reads "On"; its title and subtitle hold no "on".
    h.discover.profileViews = true;
    h.home->show();
    ASSERT_TRUE(kit::eventually([&] { return h.home->profileViewsOn().has_value(); }));
    h.home->setQuery("On");
    EXPECT_FALSE(keysOf(h.home->found()).contains("settings-profile-views"))
        << "chips are not searched";
    h.home->clearQuery();
    EXPECT_FALSE(h.home->showClear());
}

TEST(SettingsHome, SubtitlesAndChipsFollowTheSettings) {
    Home h;
    EXPECT_EQ(entry(*h.home, "settings-entry-language").value("subtitle"), "Phone language");
    EXPECT_EQ(entry(*h.home, "settings-entry-theme").value("subtitle"), "As the phone");
    EXPECT_EQ(entry(*h.home, "settings-entry-power").value("subtitle"),
              "Fewer animations, nothing plays by itself");
    EXPECT_EQ(entry(*h.home, "settings-entry-protection").value("chip"), "");
    kit::await(h.settings.update([](AppSettings& s) {
        s.language = QStringLiteral("fa");
        s.theme = QStringLiteral("dark");
        s.powerSaving = true;
        s.appLock = true;
    }));
    EXPECT_EQ(entry(*h.home, "settings-entry-language").value("subtitle"),
              QString::fromUtf8("فارسی"));
    EXPECT_EQ(entry(*h.home, "settings-entry-theme").value("subtitle"), "Dark");
    EXPECT_EQ(entry(*h.home, "settings-entry-power").value("subtitle"), "On");
    EXPECT_EQ(entry(*h.home, "settings-entry-protection").value("chip"), "On");
    h.unseen = 120;
    EXPECT_EQ(entry(*h.home, "settings-entry-activity").value("badge"), "99+");
}

TEST(SettingsHome, RecoveriesLoadOnShowWithTheirDateOrADashAndStoppingReloads) {
    for (const bool fails : {false, true}) {
        Home h;
        PendingRecovery dated{"r1", parseIso(u"2026-05-07T12:00:00Z")};
        PendingRecovery undated{"r2", std::nullopt};
        h.account.recoveryAnswer = QList<PendingRecovery>{dated, undated};
        h.account.failCancel = fails;
        h.home->show();
        h.home->show();
        ASSERT_TRUE(kit::eventually([&] { return h.home->recoveries().size() == 2; }));
        EXPECT_EQ(h.account.recoveryLoads, 1);
        const QVariantList shown = h.home->recoveries();
        EXPECT_EQ(shown[0].toMap().value("key"), "recovery-stop-r1");
        EXPECT_TRUE(shown[0].toMap().value("text").toString().contains("May 7, 2026"));
        EXPECT_TRUE(
            shown[1].toMap().value("text").toString().contains(QString::fromUtf8("on — unless")));
        h.home->stopRecovery("r1");
        ASSERT_TRUE(kit::eventually([&] { return h.account.recoveryLoads == 2; }));
        idle();
        EXPECT_EQ(h.said, QStringList{fails ? "Something went wrong. Try again."
                                            : "Stopped. Your account stays here."});
        EXPECT_EQ(h.home->recoveries().size(), fails ? 2 : 1) << h.account.recoveryAnswer->size();
    }
}

TEST(SettingsHome, AFailedRecoveryLoadIsSilent) {
    Home h;
    h.account.recoveryAnswer.reset();
    h.home->show();
    idle();
    EXPECT_TRUE(h.home->recoveries().isEmpty());
    EXPECT_TRUE(h.said.isEmpty());
}

TEST(SettingsHome, TheProfileViewsChipComesFromOneLoadDroppedAfterTheScreenCloses) {
    Home h;
    h.discover.profileViews = true;
    EXPECT_EQ(entry(*h.home, "settings-profile-views").value("chip"), "");
    h.home->show();
    ASSERT_TRUE(kit::eventually([&] { return h.home->profileViewsOn().has_value(); }));
    EXPECT_EQ(entry(*h.home, "settings-profile-views").value("chip"), "On");
    EXPECT_EQ(h.discover.profileViewCalls, 1);
    h.discover.profileViews = false;
    h.home->activate("settings-profile-views");
    ASSERT_TRUE(kit::eventually([&] { return h.home->profileViewsOn() == false; }));
    EXPECT_EQ(h.opened, QStringList{"profileViews"});
    EXPECT_EQ(h.discover.profileViewCalls, 2);
    EXPECT_EQ(entry(*h.home, "settings-profile-views").value("chip"), "Off");
}

TEST(SettingsHome, EntriesOpenTheirPagesAndSignOutRunsAtOnce) {
    Home h;
    for (const char* key :
         {"settings-entry-privacy", "settings-entry-chats", "settings-entry-data",
          "settings-entry-power", "settings-entry-language", "settings-appearance",
          "settings-entry-licences", "settings-entry-notifications", "settings-entry-devices"})
        h.home->activate(key);
    idle();
    EXPECT_EQ(h.opened,
              (QStringList{"privacy", "chatSettings", "dataStorage", "powerSaving", "language",
                           "appearance", "licences", "notifications", "devices"}));
    h.home->signOut();
    EXPECT_EQ(h.signedOut, 1);
}

TEST(SettingsHome, TheThemeChoiceWritesEvenWhenUnchangedAndADismissalNothing) {
    Home h;
    int notified = 0;
    QObject::connect(&h.settings, &AppSettings::changed, [&] { ++notified; });
    h.home->activate("settings-entry-theme");
    EXPECT_TRUE(h.home->themePicker());
    EXPECT_EQ(keysOf(h.home->themeRows()),
              (QStringList{"theme-system", "theme-light", "theme-dark"}));
    h.home->dismissTheme();
    EXPECT_FALSE(h.home->themePicker());
    idle();
    EXPECT_EQ(notified, 0);
    h.home->activate("settings-entry-theme");
    h.home->chooseTheme("theme-system");
    ASSERT_TRUE(kit::eventually([&] { return notified == 1; }));
    EXPECT_EQ(h.settings.theme, "system");
}

TEST(SettingsHome, TheStudioEntryChecksTheRecordFirst) {
    struct Row {
        std::optional<SettingsDiscoverMe> me;
        int studio;
        int opened;
        const char* said;
    } rows[] = {
        {discoverMe(true, true, true), 1, 1, nullptr},
        {discoverMe(false, false, true), 0, 0,
         "Under 16 you see a selection suitable for your age, and you can't post."},
        {std::nullopt, 0, 0, "Couldn't load. Pull down to try again."},
    };
    for (const Row& r : rows) {
        Home h;
        h.discover.meAnswer = r.me;
        h.home->activate("settings-entry-studio");
        idle();
        EXPECT_EQ(h.studioRuns, r.studio);
        EXPECT_EQ(h.studioOpenedCalls, r.opened);
        EXPECT_EQ(h.said, r.said ? QStringList{r.said} : QStringList{});
    }
}
