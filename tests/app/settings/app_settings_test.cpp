/*
 * Tests how the app's settings are read from their JSON file, changed in memory and written back,
 * with small checks of the settings scope and the reduced-motion value at the end. Most tests
 * write a file into a temporary folder, load it and compare single fields, since a load takes over
 * what it accepts and leaves the rest at the defaults. The writing tests go through update(),
 * which changes memory, tells listeners unless asked not to, and saves. Two of them put a counting
 * store in between to see the number of writes or to make one fail.
 */
#include "kit/await.h"
#include "kit/temp_dir.h"
#include "l10n/l10n_locale.h"
#include "platform/json.h"
#include "platform/reduce_motion.h"
#include "settings/app_settings.h"
#include "settings/settings_scope.h"
#include "storage/local_store.h"

#include <QDBusVariant>
#include <QVariant>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

struct Loaded {
    std::unique_ptr<AppSettings> settings;
    int notified = 0;
};

// Loads settings from a fresh folder store and counts the notices. Without a file nothing is put
// on disk, which is the state of a first start.
Loaded loadFrom(kit::TempDir& dir, const std::optional<QByteArray>& file) {
    if (file)
        dir.write("store/settings.json", *file);
    Loaded out{std::make_unique<AppSettings>()};
    // Connected before the load, so that the notice sent by the load itself is counted.
    QObject::connect(out.settings.get(), &AppSettings::changed, [&out] { ++out.notified; });
    kit::await(out.settings->load(FileLocalStore::create(dir.path("store")), "settings.json"));
    // The listener holds a reference to this function's local result. It has to go before the
    // return, or a later change would write to a variable that may no longer exist.
    QObject::disconnect(out.settings.get(), &AppSettings::changed, nullptr, nullptr);
    return out;
}

// The folder store underneath, counting writes and failing them when told to.
class CountingStore final : public LocalStore {
public:
    // Shares the store it wraps, so data written through it can be read from the same folder.
    explicit CountingStore(std::shared_ptr<LocalStore> inner)
        : inner_(std::move(inner)) {}
    int writes = 0;
    bool fail = false;
    QCoro::Task<std::optional<Bytes>> read(QString key) override {
        return inner_->read(std::move(key));
    }
    QCoro::Task<void> write(QString key, Bytes data) override {
        // Counted before the failure, so a write that fails is a write as well.
        ++writes;
        if (fail)
            throw std::runtime_error("disk full");
        auto writing = inner_->write(std::move(key), std::move(data));
        co_await std::move(writing);
    }
    QCoro::Task<void> remove(QString key) override { return inner_->remove(std::move(key)); }
    QCoro::Task<bool> exists(QString key) override { return inner_->exists(std::move(key)); }
    QCoro::Task<QStringList> list(QString folder) override {
        return inner_->list(std::move(folder));
    }
    QCoro::Task<void> clear(QString folder) override { return inner_->clear(std::move(folder)); }

private:
    std::shared_ptr<LocalStore> inner_;
};

} // namespace

TEST(AppSettings, FirstStartKeepsDefaultsNotifiesOnceAndWritesNothing) {
    kit::TempDir dir;
    Loaded l = loadFrom(dir, std::nullopt);
    EXPECT_EQ(l.notified, 1);
    EXPECT_EQ(l.settings->theme, "system");
    EXPECT_EQ(l.settings->textScale, 1.0);
    // Slot "0" has values even when no file was read, all at their defaults.
    EXPECT_EQ(l.settings->valuesOf("0"), AppSettings::AccountValues{});
    EXPECT_FALSE(QFileInfo::exists(dir.path("store/settings.json")));
}

// Each stored value against what the load must take from it.
TEST(AppSettings, LoadRulesTakeOnlyAcceptedValues) {
    // Each check names the value a row must lead to. Refused values leave the default: a scale of
    // 1.2 gives 1.0, a wallpaper of 7, -1 or 3.0 gives 0, and the number 1 does not switch the
    // lock on. A whole number is fine as a scale, and 12.9 as a reels id is cut to 12.
    struct Row {
        const char* file;
        std::function<bool(AppSettings&)> check;
    } rows[] = {
        {R"({"text_scale": 1})", [](AppSettings& s) { return s.textScale == 1.0; }},
        {R"({"text_scale": 1.2})", [](AppSettings& s) { return s.textScale == 1.0; }},
        {R"({"text_scale": 1.3})", [](AppSettings& s) { return s.textScale == 1.3; }},
        {R"({"wallpaper": 7})", [](AppSettings& s) { return s.wallpaper == 0; }},
        {R"({"wallpaper": -1})", [](AppSettings& s) { return s.wallpaper == 0; }},
        {R"({"wallpaper": 3.0})", [](AppSettings& s) { return s.wallpaper == 0; }},
        {R"({"wallpaper": 3})", [](AppSettings& s) { return s.wallpaper == 3; }},
        {R"({"animated_emoji": null})", [](AppSettings& s) { return s.animatedEmoji; }},
        {R"({"app_lock": "true"})", [](AppSettings& s) { return !s.appLock; }},
        {R"({"app_lock": 1})", [](AppSettings& s) { return !s.appLock; }},
        {R"({"app_lock": true})", [](AppSettings& s) { return s.appLock; }},
        {R"({"language": "pt-BR"})", [](AppSettings& s) { return !s.language; }},
        {R"({"language": "ckb"})", [](AppSettings& s) { return s.language == "ckb"; }},
        {R"({"accent": 3})", [](AppSettings& s) { return s.accent == "varnok"; }},
        {R"({"accent": "lagoon"})", [](AppSettings& s) { return s.accent == "lagoon"; }},
        {R"({"theme": "sepia"})", [](AppSettings& s) { return s.theme == "system"; }},
        {R"({"reels_shown_up_to": 12.9})",
         [](AppSettings& s) { return s.valuesOf("0").reelsShownUpTo == 12; }},
        {R"({"reels_profile": ""})", [](AppSettings& s) { return !s.valuesOf("0").reelsProfile; }},
        {R"({"accounts": {"0": {"reels_shown_up_to": 5}, "s1": 3, "s2": [], "s3": {"reels_profile": "p"}}})",
         [](AppSettings& s) {
             // Slot "0" keeps its values in the top-level keys, so the 5 under "accounts" is
             // ignored and it stays at 0. Entries that are no objects, such as 3 and [], create no
             // slot, and they do not keep the valid "s3" from being read.
             return s.valuesOf("0").reelsShownUpTo == 0 && !s.hasValues("s1") &&
                    !s.hasValues("s2") && s.valuesOf("s3").reelsProfile == "p";
         }},
        {R"({"accounts": [{"reels_profile": "p"}]})",
         [](AppSettings& s) { return !s.hasValues("s1"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        // A new folder for each row, so no row can read the file of the one before.
        kit::TempDir dir;
        Loaded l = loadFrom(dir, QByteArray(row.file));
        EXPECT_TRUE(row.check(*l.settings));
        // The notice comes once however the value was treated, refused or taken.
        EXPECT_EQ(l.notified, 1);
    }
}

TEST(AppSettings, ATextScaleOfTheWrongTypeStopsTheLoadThere) {
    kit::TempDir dir;
    // A text where a number belongs is worse than a number that is not on offer: 1.2 falls back
    // quietly, while "big" ends the reading. What stands before it in the file is kept, and the
    // wallpaper 4 and the app lock behind it are lost.
    Loaded l =
        loadFrom(dir, QByteArray(R"({"theme": "dark", "accent": "ocean", "language": "sv",)"
                                 R"( "text_scale": "big", "wallpaper": 4, "app_lock": true})"));
    EXPECT_EQ(l.settings->theme, "dark");
    EXPECT_EQ(l.settings->accent, "ocean");
    EXPECT_EQ(l.settings->language, "sv");
    EXPECT_EQ(l.settings->wallpaper, 0);
    EXPECT_FALSE(l.settings->appLock);
    // Listeners are told even though the load stopped early, because some values did change.
    EXPECT_EQ(l.notified, 1);
}

TEST(AppSettings, AWrittenFileHasEveryKeyInOrderAndForgottenSlotsLeaveIt) {
    kit::TempDir dir;
    Loaded l = loadFrom(dir, QByteArray(R"({"accounts": {"s1": {"reels_profile": "p"}}})"));
    // valuesOf() hands out a reference, so this changes the stored values directly.
    l.settings->valuesOf("0").reelsProfile = "z";
    l.settings->forgetAccount("s1");
    // Slot "0" cannot disappear, since its values are top-level keys. Forgetting it sets them
    // back, which is why reels_profile is written as null below and not as "z".
    l.settings->forgetAccount("0");
    int notified = 0;
    QObject::connect(l.settings.get(), &AppSettings::changed, [&notified] { ++notified; });
    // An empty change with false as the second argument saves the present state without telling
    // listeners.
    kit::await(l.settings->update({}, false));
    EXPECT_EQ(notified, 0);
    // The comparison is exact, so a new, renamed or moved key has to be changed here too.
    // "accounts" is written even when it is empty.
    EXPECT_EQ(dir.read("store/settings.json"),
              R"({"theme":"system","accent":"varnok","language":null,"text_scale":1.0,)"
              R"("wallpaper":0,"animated_emoji":true,"power_saving":false,"message_sounds":true,)"
              R"("ringtone":true,"vibrate":true,"auto_photos":true,"app_lock":false,)"
              R"("full_screen_asked":false,"reels_shown_up_to":0,"reels_profile":null,)"
              R"("accounts":{}})");
}

TEST(AppSettings, ReelsIdsOutsideTheSigned64BitRangeLoadZero) {
    // The largest signed 64-bit value is about 9.22e18, so 9.3e18 is just outside and loads 0
    // instead of being clipped. The two limits themselves must come back exactly, which rules out
    // a detour through double, where the upper one would round up by one. A fraction is cut
    // towards zero: -3.7 gives -3.
    struct Row {
        const char* file;
        int64_t shown;
    } rows[] = {
        {R"({"reels_shown_up_to": 1e300})", 0},
        {R"({"reels_shown_up_to": -1e300})", 0},
        {R"({"reels_shown_up_to": 9.3e18})", 0},
        {R"({"reels_shown_up_to": 18446744073709551615})", 0},
        {R"({"reels_shown_up_to": 9223372036854775807})", INT64_MAX},
        {R"({"reels_shown_up_to": -9223372036854775808})", INT64_MIN},
        {R"({"reels_shown_up_to": -3.7})", -3},
        {R"({"accounts": {"s1": {"reels_shown_up_to": 1e19}}})", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        kit::TempDir dir;
        Loaded l = loadFrom(dir, QByteArray(row.file));
        // Picks the slot the row is about. hasValues() can be asked first because, unlike reading
        // a value, it does not create the slot.
        EXPECT_EQ(l.settings->reelsShownUpToOf(l.settings->hasValues("s1") ? "s1" : "0"),
                  row.shown);
    }
}

TEST(AppSettings, PerSlotAccessorsCreateDefaultsAndFollowTheCurrentSlot) {
    AppSettings settings;
    EXPECT_FALSE(settings.hasValues("s2"));
    EXPECT_EQ(settings.reelsShownUpToOf("s2"), 0);
    EXPECT_TRUE(settings.hasValues("s2")) << "reading a slot creates its values";
    settings.setReelsShownUpTo("s2", 41);
    // From here on the accessors without a slot argument work on "s2", so the profile "p7" lands
    // there.
    settings.setCurrentSlot("s2");
    settings.setReelsProfile(QStringLiteral("p7"));
    EXPECT_EQ(settings.reelsProfile(), "p7");
    EXPECT_EQ(settings.reelsProfileOf("s2"), "p7");
    EXPECT_EQ(settings.reelsShownUpToOf("s2"), 41);
    // The write went to the current slot alone and left "0" without a profile.
    EXPECT_FALSE(settings.reelsProfileOf("0"));
}

TEST(AppSettings, LocaleIsTheChosenLanguageAloneAndAnimationsFollowThreeSwitches) {
    AppSettings settings;
    // No chosen language gives no locale, rather than a locale for some default language.
    EXPECT_FALSE(settings.locale());
    settings.language = QStringLiteral("ckb");
    ASSERT_TRUE(settings.locale());
    EXPECT_EQ(*settings.locale(), Locale(QStringLiteral("ckb")));
    // Animations run in the first row only: emoji animation on, power saving off and reduced
    // motion off. Any one of the three is enough to stop them. The last switch is not a setting
    // but is passed in by the caller.
    struct Row {
        bool animatedEmoji, powerSaving, reduceMotion, on;
    } rows[] = {
        {true, false, false, true}, {true, false, true, false}, {false, false, false, false},
        {true, true, false, false}, {false, true, true, false},
    };
    for (const Row& row : rows) {
        settings.animatedEmoji = row.animatedEmoji;
        settings.powerSaving = row.powerSaving;
        EXPECT_EQ(settings.animationsOn(row.reduceMotion), row.on)
            << row.animatedEmoji << row.powerSaving << row.reduceMotion;
    }
}

TEST(AppSettings, FiftyUpdatesInOneTurnShareAtMostTwoWritesAndTheFileHoldsTheLast) {
    kit::TempDir dir;
    auto store = std::make_shared<CountingStore>(FileLocalStore::create(dir.path("store")));
    AppSettings settings;
    kit::await(settings.load(store, "settings.json"));
    // All fifty are started before the first is awaited, so they fall into one turn of the event
    // loop and can share writes.
    std::vector<QCoro::Task<void>> updates;
    for (int i = 1; i <= 50; ++i)
        updates.push_back(settings.update([i](AppSettings& s) { s.setReelsShownUpTo("0", i); }));
    for (auto& update : updates)
        kit::await(std::move(update));
    // One write may already be under way with an early value when the others arrive. Those can
    // share a second one that carries the last value, 50.
    EXPECT_LE(store->writes, 2);
    EXPECT_GE(store->writes, 1);
    // The comma after 50 makes the match end there, so a longer number beginning with 50 would not
    // pass.
    EXPECT_TRUE(dir.read("store/settings.json").contains(R"("reels_shown_up_to":50,)"));
    // A later update starts a write of its own.
    kit::await(settings.update([](AppSettings& s) { s.theme = "dark"; }));
    EXPECT_TRUE(dir.read("store/settings.json").contains(R"("theme":"dark")"));
}

TEST(AppSettings, AFailingWriteReachesItsCallerWhileMemoryAndListenersKeepTheChange) {
    kit::TempDir dir;
    auto store = std::make_shared<CountingStore>(FileLocalStore::create(dir.path("store")));
    AppSettings settings;
    kit::await(settings.load(store, "settings.json"));
    int heard = 0;
    QObject::connect(&settings, &AppSettings::changed, [&heard] { ++heard; });
    // Switched on after the load, so the failure hits the update alone.
    store->fail = true;
    EXPECT_THROW(kit::await(settings.update([](AppSettings& s) { s.appLock = true; })),
                 std::runtime_error);
    // The change is not taken back when saving fails: the lock is on in memory and the listener
    // has heard of it once.
    EXPECT_TRUE(settings.appLock);
    EXPECT_EQ(heard, 1);
    store->fail = false;
    // Changes nothing itself. It writes the whole present state, and so brings the change that
    // failed before to disk.
    kit::await(settings.update({}, false));
    EXPECT_TRUE(dir.read("store/settings.json").contains(R"("app_lock":true)"))
        << "the next write carries the change";
}

TEST(SettingsScope, WithoutAFrameTheSharedDefaultsAreGivenAndNeverWritten) {
    // No object means no scope to search, so the shared fallback is returned. It was not loaded
    // from a store and has no file to write to.
    AppSettings& shared = SettingsScope::lookup(nullptr);
    EXPECT_EQ(&shared, &SettingsScope::fallback());
    EXPECT_FALSE(shared.hasTarget());
    QObject dependent;
    int rebuilt = 0;
    // Returns the same settings as lookup() and also ties the callback to the dependent object, to
    // run on each notice.
    AppSettings& again = SettingsScope::of(nullptr, &dependent, [&rebuilt] { ++rebuilt; });
    EXPECT_EQ(&again, &shared);
    // The change is empty on purpose, as far as the object is concerned: it is shared, and a real
    // change would still be there for other users of the fallback.
    kit::await(shared.update([](AppSettings&) {}));
    EXPECT_EQ(rebuilt, 1) << "the dependent rebuilds on a notice";
    EXPECT_FALSE(shared.hasTarget());
}

TEST(ReduceMotion, ThePortalValueAsksOnlyWhenAnimationsAreOff) {
    // The answer is the reverse of the value: animations off (false) means reduced motion is
    // wanted (true). D-Bus variants are unwrapped first, even two deep. Anything but a real
    // boolean gives no answer, including the text "false" and the number 0, which a loose
    // conversion would have read as false.
    struct Row {
        QVariant value;
        std::optional<bool> asked;
    } rows[] = {
        {QVariant(false), true},
        {QVariant(true), false},
        {QVariant::fromValue(QDBusVariant(QVariant(false))), true},
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(true))))),
         false},
        {QVariant(QStringLiteral("false")), std::nullopt},
        {QVariant(0), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(reduceMotionFromPortal(row.value), row.asked) << row.value.typeName();
}
