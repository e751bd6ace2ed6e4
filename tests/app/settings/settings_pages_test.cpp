/*
 * Checks the settings page models in plain C++, with no QML loaded: which rows a page offers, what
 * a choice writes to the settings file, and which page the wiring puts on the navigator. Tests
 * that look at the file build a StoredSettings, hand its AppSettings to a page model, act on the
 * page, wait for the change signal and the writer thread, and then read the JSON back. The wiring
 * tests at the end open pages by kind and cast the navigator's top object to see which model was
 * made. Models borrow settings, engine and navigator by pointer, so these are declared before
 * their users.
 */
#include "backup/backup_key_setup_page.h"
#include "backup/backup_service.h"
#include "backup/chat_backup_page.h"
#include "backup/restore_page.h"
#include "discover/ads/ads_settings_page.h"
#include "discover/comments/blocked_words_screen.h"
#include "discover/comments/community_rules_screen.h"
#include "discover/discover_api.h"
#include "fake_settings_engine.h"
#include "idle.h"
#include "kit/await.h"
#include "kit/temp_dir.h"
#include "platform/json.h"
#include "profiles_public/profile_views.h"
#include "profiles_public/verified_screen.h"
#include "settings/app_settings.h"
#include "settings/privacy_page.h"
#include "settings/settings_pages.h"
#include "settings/settings_wiring.h"
#include "shell/app_navigator.h"
#include "storage/local_store.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

// Settings over a real file, so that a test can read back what a page wrote.
struct StoredSettings {
    // Declared before the settings, so it is destroyed after them and the store's directory
    // outlives the object that was loaded from it.
    kit::TempDir dir;
    AppSettings settings;
    int notified = 0;

    StoredSettings() {
        kit::await(settings.load(FileLocalStore::create(dir.path("store")), "settings.json"));
        // Connected after the load, so notified starts at zero and counts just the changes a test
        // makes. The lambda holds this, so the struct has to stay where it was built.
        QObject::connect(&settings, &AppSettings::changed, [this] { ++notified; });
    }
    // Reads the disk and not AppSettings, so waitForWrite has to come first. The path joins the
    // directory and the file name that the constructor gave to the store and to load.
    Json file() const { return parseObjectStrict(dir.read("store/settings.json")); }
    // Takes the total since construction, not the number of new changes: a test that writes twice
    // waits for 1 and then for 2. It returns void because ASSERT_TRUE leaves with a bare return; a
    // failure there ends this helper, not the calling test.
    void waitForWrite(int notifications) {
        ASSERT_TRUE(kit::eventually([&] { return notified >= notifications; }));
        idle();
        // The file is written on the store's writer thread, after the change is announced.
        FileLocalStore::drain();
    }
};

// Collects every selected row and not just the first, so comparing with a one-element list proves
// both that the right row is checked and that no other one is.
QStringList selectedKeys(const QVariantList& rows) {
    QStringList out;
    for (const QVariant& row : rows)
        if (row.toMap().value("selected").toBool())
            out << row.toMap().value("key").toString();
    return out;
}

// Keeps the rows' order, so one comparison covers names, order and count. A row without a key
// would show up as an empty string.
QStringList keys(const QVariantList& rows) {
    QStringList out;
    for (const QVariant& row : rows)
        out << row.toMap().value("key").toString();
    return out;
}

} // namespace

TEST(DataStoragePage, WithoutAnEngineOnlyThePhotoSwitchShowsAndItWritesAtOnce) {
    StoredSettings s;
    DataStoragePageModel page(&s.settings, nullptr, "en", nullptr, {});
    page.show();
    EXPECT_FALSE(page.hasEngine());
    // With no engine there is no cache to clear, so the question must not even come up.
    page.clear();
    EXPECT_FALSE(page.confirming());
    page.setAutoPhotos(false);
    s.waitForWrite(1);
    EXPECT_FALSE(page.autoPhotos());
    EXPECT_EQ(s.file().at("auto_photos"), false);
}

TEST(DataStoragePage, TheSizeShowsDotsUntilMeasuredAndAfterAFailure) {
    // 1536 bytes are 1.5 times 1024, hence "1.5 KB". The empty optional stands for a measurement
    // that failed, which leaves the dots in place.
    struct Row {
        std::optional<int64_t> bytes;
        const char* text;
    } rows[] = {{1536, "1.5 KB"}, {std::nullopt, "…"}};
    for (const auto& r : rows) {
        StoredSettings s;
        FakeSettingsEngine engine;
        engine.cacheBytes = r.bytes;
        DataStoragePageModel page(&s.settings, &engine, "en", nullptr, {});
        page.show();
        EXPECT_EQ(page.sizeText(), "…");
        ASSERT_TRUE(kit::eventually([&] { return engine.measured == 1; }));
        // The counter tells that measuring was asked for, not that the page has the answer. A
        // failed measurement changes no text that could be waited for, so the test idles before it
        // reads the text again.
        idle();
        EXPECT_EQ(page.sizeText(), QString::fromUtf8(r.text));
        page.show();
        EXPECT_EQ(engine.measured, 1) << "measured once while shown";
    }
}

TEST(DataStoragePage, ClearingAsksFirstThenSaysTheCountAndMeasuresAgain) {
    // measured is the expected total of measurements: one from show() and one more after a yes,
    // even when there were 0 files to clear. A no leaves it at 1, and a null said means that no
    // message may appear.
    struct Row {
        int files;
        bool yes;
        const char* said;
        int measured;
    } rows[] = {
        {1, true, "1 attachment cleared", 2},
        {3, true, "3 attachments cleared", 2},
        {0, true, "Nothing to clear", 2},
        {3, false, nullptr, 1},
    };
    for (const auto& r : rows) {
        StoredSettings s;
        FakeSettingsEngine engine;
        engine.cachedFiles = r.files;
        // Three files give 6144 bytes and no files give 0, so the size is a known value in every
        // row and the wait for has_value() can end.
        engine.cacheBytes = r.files * 2048;
        QStringList said;
        DataStoragePageModel page(&s.settings, &engine, "en", nullptr,
                                  [&](const QString& text) { said << text; });
        page.show();
        // The first measurement has to be over before clear(), so that a count of 2 further down
        // can come from the answer alone.
        ASSERT_TRUE(kit::eventually([&] { return page.size().has_value(); }));
        page.clear();
        EXPECT_TRUE(page.confirming());
        EXPECT_TRUE(said.isEmpty()) << "nothing happens before the answer";
        page.answer(r.yes);
        EXPECT_FALSE(page.confirming());
        if (r.said) {
            // Both conditions are needed. With 0 files the size is 0 from the start and just the
            // count shows the second measurement; with files the size shows that the new result
            // has reached the page.
            ASSERT_TRUE(kit::eventually([&] { return engine.measured == 2 && page.size() == 0; }));
            EXPECT_EQ(said, QStringList{QString::fromUtf8(r.said)});
        } else {
            idle();
            EXPECT_TRUE(said.isEmpty());
        }
        EXPECT_EQ(engine.measured, r.measured) << r.files;
    }
}

TEST(AppearancePage, TheCheckFollowsTheStoredAccentAndAnUnknownOneSelectsVarnok) {
    StoredSettings s;
    AppearancePageModel page(&s.settings, nullptr, nullptr);
    EXPECT_EQ(keys(page.rows()), (QStringList{"accent-varnok", "accent-ocean", "accent-forest",
                                              "accent-sunset", "accent-mono"}));
    // The rows run in order on one page, and each accent differs from the one stored before it, so
    // every update is a real change. "lagoon" and the empty string are not among the offered
    // accents and fall back to the first row.
    const struct {
        const char* stored;
        const char* selected;
    } rows[] = {{"lagoon", "accent-varnok"}, {"forest", "accent-forest"}, {"", "accent-varnok"}};
    for (const auto& r : rows) {
        // Changed elsewhere: the page rebuilds from the settings.
        int changes = 0;
        QObject::connect(&page, &SettingsPageModel::changed, [&] { ++changes; });
        kit::await(s.settings.update([&](AppSettings& a) { a.accent = r.stored; }));
        // At least one, since the number of rebuilds for a single change is not part of what the
        // page promises.
        EXPECT_GE(changes, 1);
        EXPECT_EQ(selectedKeys(page.rows()), QStringList{r.selected}) << r.stored;
        // The lambda refers to changes, which goes out of scope with this pass of the loop, so the
        // connection has to go first.
        QObject::disconnect(&page, &SettingsPageModel::changed, nullptr, nullptr);
    }
    const QVariantMap ocean = page.rows()[1].toMap();
    EXPECT_EQ(ocean.value("name").toString(), "Ocean");
    EXPECT_EQ(ocean.value("light").value<QColor>(), QColor::fromRgba(0xFF0B5CAD));
    EXPECT_EQ(ocean.value("dark").value<QColor>(), QColor::fromRgba(0xFF9CCBFF));
    // choose() takes the stored value, "varnok", and not the row's key, "accent-varnok".
    page.choose("varnok");
    // Three updates in the loop and this choice make four notifications.
    s.waitForWrite(4);
    EXPECT_EQ(s.file().at("accent"), "varnok");
}

TEST(ChatSettingsPage, ExactlyOneSegmentAndOneTileAreSelectedForEveryLoadedFile) {
    // The segment's key carries the scale as a whole percentage, the tile's key the wallpaper's
    // number as it is. In doubles 1.15 * 100 falls just under 115, so a conversion that cuts off
    // the fraction would select no segment for that row.
    const struct {
        double scale;
        int wallpaper;
        const char* segment;
        const char* tile;
    } rows[] = {{0.85, 0, "text-size-85", "wallpaper-0"},
                {1.0, 3, "text-size-100", "wallpaper-3"},
                {1.15, 6, "text-size-115", "wallpaper-6"},
                {1.3, 1, "text-size-130", "wallpaper-1"}};
    for (const auto& r : rows) {
        StoredSettings s;
        // Stored before the page is built, so the selection has to come from the values themselves
        // and not from a change signal.
        kit::await(s.settings.update([&](AppSettings& a) {
            a.textScale = r.scale;
            a.wallpaper = r.wallpaper;
        }));
        ChatSettingsPageModel page(&s.settings, {}, {}, nullptr);
        EXPECT_EQ(selectedKeys(page.segments()), QStringList{r.segment});
        EXPECT_EQ(selectedKeys(page.wallpapers()), QStringList{r.tile});
    }
}

TEST(ChatSettingsPage, LabelsAndColoursOfTheSegmentsAndTiles) {
    StoredSettings s;
    ChatSettingsPageModel page(&s.settings, {}, {}, nullptr);
    QStringList labels;
    for (const QVariant& segment : page.segments())
        labels << segment.toMap().value("label").toString();
    EXPECT_EQ(labels, (QStringList{"85%", "100%", "115%", "130%"}));
    const QVariantList tiles = page.wallpapers();
    // Tile 0 is the plain one and 1 to 6 are the backgrounds, so a tile's position is also the
    // number that is stored. The test stops here on a shorter list because the fixed indices below
    // would run past its end.
    ASSERT_EQ(tiles.size(), 7);
    EXPECT_EQ(tiles[0].toMap().value("label").toString(), "No background");
    EXPECT_TRUE(tiles[0].toMap().value("plain").toBool());
    EXPECT_EQ(tiles[3].toMap().value("label").toString(), "Background 3");
    EXPECT_EQ(tiles[3].toMap().value("top").value<QColor>(), QColor::fromRgba(0xFFF8EDE3));
    EXPECT_EQ(tiles[3].toMap().value("bottom").value<QColor>(), QColor::fromRgba(0xFFFDF8F3));
    EXPECT_EQ(tiles[6].toMap().value("top"), tiles[6].toMap().value("bottom"));
}

TEST(ChatSettingsPage, TappingTheCurrentTileWritesAndNotifiesAgain) {
    StoredSettings s;
    ChatSettingsPageModel page(&s.settings, {}, {}, nullptr);
    // Nothing was chosen before, so this is a tap on the tile that is already current. It must
    // still notify and put the key into the file.
    page.chooseWallpaper(0);
    s.waitForWrite(1);
    EXPECT_EQ(s.file().at("wallpaper"), 0);
    // The page takes a percentage and the file holds a factor: 115 becomes 1.15.
    page.chooseTextScale(115);
    s.waitForWrite(2);
    EXPECT_EQ(s.file().at("text_scale"), 1.15);
    // 120 is not one of 85, 100, 115 and 130, and 7 is one past the last tile. Both calls have to
    // be ignored, which leaves the count at the two valid writes.
    page.chooseTextScale(120);
    page.chooseWallpaper(7);
    idle();
    EXPECT_EQ(s.notified, 2) << "values off the page's lists are not written";
}

TEST(ChatSettingsPage, TheBackupTileNeedsAServiceAndItsChipNeedsAKey) {
    // hasKey has three states: no value means no service and hides the tile, false shows the tile
    // with an empty chip, and true adds "On".
    const struct {
        std::optional<bool> hasKey;
        bool shown;
        const char* chip;
    } rows[] = {{std::nullopt, false, ""}, {false, true, ""}, {true, true, "On"}};
    for (const auto& r : rows) {
        StoredSettings s;
        int opened = 0;
        ChatSettingsPageModel page(
            &s.settings, [&] { return r.hasKey; }, [&] { ++opened; }, nullptr);
        EXPECT_EQ(page.showBackup(), r.shown);
        EXPECT_EQ(page.backupChip(), QString::fromUtf8(r.chip));
        // Called for the hidden tile too: without a service the callback must not run.
        page.openBackup();
        EXPECT_EQ(opened, r.shown ? 1 : 0);
    }
}

TEST(PowerSavingPage, TheSwitchWritesAtOnce) {
    StoredSettings s;
    PowerSavingPageModel page(&s.settings, nullptr, {});
    EXPECT_FALSE(page.on());
    page.setOn(true);
    s.waitForWrite(1);
    EXPECT_TRUE(page.on());
    EXPECT_EQ(s.file().at("power_saving"), true);
}

TEST(LanguagePage, RowsInTheirOrderAndPhoneLanguageStoresNull) {
    StoredSettings s;
    LanguagePageModel page(&s.settings, nullptr, {});
    EXPECT_EQ(
        keys(page.rows()),
        (QStringList{"language-system", "language-sv", "language-en", "language-ar", "language-de",
                     "language-es", "language-it", "language-pt", "language-da", "language-nb",
                     "language-fi", "language-ur", "language-fa", "language-ckb", "language-ku"}));
    EXPECT_EQ(selectedKeys(page.rows()), QStringList{"language-system"});
    EXPECT_EQ(page.rows()[0].toMap().value("label").toString(), "Phone language");
    // Row 13 is language-ckb, counting from language-system as 0.
    EXPECT_EQ(page.rows()[13].toMap().value("label").toString(),
              QString::fromUtf8("کوردی (سۆرانی)"));
    page.choose("ar");
    s.waitForWrite(1);
    EXPECT_EQ(s.file().at("language"), "ar");
    EXPECT_EQ(selectedKeys(page.rows()), QStringList{"language-ar"});
    page.choose("system");
    s.waitForWrite(2);
    // "system" is not stored as a code: the key stays in the file and holds null.
    EXPECT_TRUE(s.file().at("language").is_null());
    // A code that is not among the rows is dropped, so the count stays at 2.
    page.choose("xx");
    idle();
    EXPECT_EQ(s.notified, 2);
}

TEST(LicencesPage, EntriesKeepTheirOrderAndOpenOneByOne) {
    LicencesPageModel page({{"Figtree", "OFL text"}, {"Material Icons (Google)", "Apache text"}},
                           nullptr);
    EXPECT_EQ(page.appName(), "Varnok");
    EXPECT_EQ(keys(page.rows()), (QStringList{"licence-0", "licence-1"}));
    // A closed entry gives an empty text; the licence itself comes with the row once it is open.
    EXPECT_EQ(page.rows()[1].toMap().value("text").toString(), "");
    page.toggle(1);
    // Past the two entries, so it must change nothing and leave entry 1 open.
    page.toggle(5);
    EXPECT_EQ(page.rows()[1].toMap().value("text").toString(), "Apache text");
    EXPECT_FALSE(page.rows()[0].toMap().value("expanded").toBool());
    page.toggle(1);
    EXPECT_FALSE(page.rows()[1].toMap().value("expanded").toBool());
}

// The Discover pages the privacy page opens come with their own models over the account's
// client, and as titled stand-ins while no client runs.
TEST(SettingsWiringPages, TheDiscoverPagesOpenWithTheirModelsAndStandInsWithoutAClient) {
    DiscoverApi discover(QStringLiteral("http://127.0.0.1:9/discover"),
                         []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    // isModel casts to the concrete class. The lambdas capture nothing, which lets them convert to
    // a plain function pointer.
    struct Case {
        const char* kind;
        bool (*isModel)(QObject*);
    };
    const Case cases[] = {
        {"communityRules",
         [](QObject* o) { return qobject_cast<CommunityRulesScreen*>(o) != nullptr; }},
        {"blockedWords",
         [](QObject* o) { return qobject_cast<BlockedWordsScreen*>(o) != nullptr; }},
        {"adsSettings", [](QObject* o) { return qobject_cast<AdsSettingsPage*>(o) != nullptr; }},
        {"profileViews",
         [](QObject* o) { return qobject_cast<ProfileViewsScreen*>(o) != nullptr; }},
        {"verified", [](QObject* o) { return qobject_cast<VerifiedScreen*>(o) != nullptr; }},
    };
    for (const bool withClient : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.kind) + (withClient ? " with a client" : " without"));
            AppNavigator navigator;
            SettingsWiring::Context context;
            context.navigator = &navigator;
            context.discover = withClient ? &discover : nullptr;
            SettingsWiring wiring(context);
            // Held but not awaited: the page has to be on the navigator as soon as open() returns.
            auto opening = wiring.open(QString::fromLatin1(c.kind));
            ASSERT_EQ(navigator.topKind(), QString::fromLatin1(c.kind));
            EXPECT_EQ(c.isModel(navigator.top()), withClient);
            EXPECT_EQ(qobject_cast<StandInPageModel*>(navigator.top()) != nullptr, !withClient);
            // Taken before the pop, because top() no longer gives this page afterwards and
            // removed() needs the same object.
            QObject* shown = navigator.top();
            navigator.pop(shown);
            navigator.removed(shown);
        }
    }
}

// The pages the wiring makes word their other families' texts in the chosen language too.
TEST(SettingsWiringPages, TheAppearanceAndPrivacyPagesWordTheirBorrowedTextsInTheChosenLanguage) {
    AppSettings settings;
    // Set directly and before any page is made, so the wording depends neither on a store nor on a
    // change signal.
    settings.language = QStringLiteral("sv");
    AppNavigator navigator;
    SettingsWiring::Context context;
    context.navigator = &navigator;
    context.settings = &settings;
    SettingsWiring wiring(context);

    auto appearance = wiring.open(QStringLiteral("appearance"));
    auto* colours = qobject_cast<AppearancePageModel*>(navigator.top());
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(colours->sectionLabel(), QString::fromUtf8("Färgtema"));

    auto privacy = wiring.open(QStringLiteral("privacy"));
    auto* page = qobject_cast<PrivacyPageModel*>(navigator.top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->labels().value("rules").toString(), "Gemenskapsregler");
}

// The chat settings open the backup page over the running slot's service; from it the restore
// page and the key setup page go on top, and leaving the key setup without a choice changes
// nothing.
TEST(SettingsWiringPages, TheChatBackupPageOpensOverTheServiceAndStacksItsOwnPages) {
    BackupService service;
    AppSettings settings;
    AppNavigator navigator;
    SettingsWiring::Context context;
    context.navigator = &navigator;
    context.settings = &settings;
    // The context takes a function and not a pointer. The service is declared first and so
    // outlives the wiring that asks for it.
    context.backup = [&service] { return &service; };
    SettingsWiring wiring(context);

    auto chats = wiring.open(QStringLiteral("chatSettings"));
    auto* chatSettings = qobject_cast<ChatSettingsPageModel*>(navigator.top());
    ASSERT_NE(chatSettings, nullptr);
    EXPECT_TRUE(chatSettings->showBackup()) << "a service runs";

    auto opening = wiring.open(QStringLiteral("chatBackup"));
    ASSERT_EQ(navigator.topKind(), "chatBackup");
    auto* page = qobject_cast<ChatBackupPage*>(navigator.top());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->on());

    page->restore();
    ASSERT_EQ(navigator.topKind(), "restore");
    auto* restore = qobject_cast<RestorePage*>(navigator.top());
    ASSERT_NE(restore, nullptr);
    // finish() takes the page off the navigator by itself, so removed() follows here without a
    // pop(), unlike for the key setup page below.
    restore->finish();
    navigator.removed(restore);
    EXPECT_EQ(navigator.topKind(), "chatBackup") << "the restore page closes itself again";

    page->turnOn();
    ASSERT_EQ(navigator.topKind(), "backupKeySetup");
    auto* keys = qobject_cast<BackupKeySetupPage*>(navigator.top());
    ASSERT_NE(keys, nullptr);
    navigator.pop(keys);
    navigator.removed(keys);
    // Lets whatever waits for the key setup's result run first. Checked at once, a backup turned
    // on a moment later would go unseen.
    kit::spin();
    EXPECT_EQ(navigator.topKind(), "chatBackup");
    EXPECT_FALSE(service.isOn());
}
