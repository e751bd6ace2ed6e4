#include "kit/await.h"
#include "kit/temp_dir.h"
#include "platform/json.h"
#include "settings/app_settings.h"
#include "storage/local_store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

struct Loaded {
    std::unique_ptr<AppSettings> settings;
    int notified = 0;
};

Loaded loadFrom(kit::TempDir& dir, const std::optional<QByteArray>& file) {
    if (file)
        dir.write("store/settings.json", *file);
    Loaded out{std::make_unique<AppSettings>()};
    QObject::connect(out.settings.get(), &AppSettings::changed, [&out] { ++out.notified; });
    kit::await(out.settings->load(FileLocalStore::create(dir.path("store")), "settings.json"));
    QObject::disconnect(out.settings.get(), &AppSettings::changed, nullptr, nullptr);
    return out;
}

} // namespace

TEST(AppSettings, FirstStartKeepsDefaultsNotifiesOnceAndWritesNothing) {
    kit::TempDir dir;
    Loaded l = loadFrom(dir, std::nullopt);
    EXPECT_EQ(l.notified, 1);
    EXPECT_EQ(l.settings->theme, "system");
    EXPECT_EQ(l.settings->textScale, 1.0);
    EXPECT_EQ(l.settings->valuesOf("0"), AppSettings::AccountValues{});
    EXPECT_FALSE(QFileInfo::exists(dir.path("store/settings.json")));
}

// Each stored value against what the load must take from it.
TEST(AppSettings, LoadRulesTakeOnlyAcceptedValues) {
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
             return s.valuesOf("0").reelsShownUpTo == 0 && !s.hasValues("s1") &&
                    !s.hasValues("s2") && s.valuesOf("s3").reelsProfile == "p";
         }},
        {R"({"accounts": [{"reels_profile": "p"}]})",
         [](AppSettings& s) { return !s.hasValues("s1"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        kit::TempDir dir;
        Loaded l = loadFrom(dir, QByteArray(row.file));
        EXPECT_TRUE(row.check(*l.settings));
        EXPECT_EQ(l.notified, 1);
    }
}

TEST(AppSettings, ATextScaleOfTheWrongTypeStopsTheLoadThere) {
    kit::TempDir dir;
    Loaded l =
        loadFrom(dir, QByteArray(R"({"theme": "dark", "accent": "ocean", "language": "sv",)"
                                 R"( "text_scale": "big", "wallpaper": 4, "app_lock": true})"));
    EXPECT_EQ(l.settings->theme, "dark");
    EXPECT_EQ(l.settings->accent, "ocean");
    EXPECT_EQ(l.settings->language, "sv");
    EXPECT_EQ(l.settings->wallpaper, 0);
    EXPECT_FALSE(l.settings->appLock);
    EXPECT_EQ(l.notified, 1);
}

TEST(AppSettings, AWrittenFileHasEveryKeyInOrderAndForgottenSlotsLeaveIt) {
    kit::TempDir dir;
    Loaded l = loadFrom(dir, QByteArray(R"({"accounts": {"s1": {"reels_profile": "p"}}})"));
    l.settings->valuesOf("0").reelsProfile = "z";
    l.settings->forgetAccount("s1");
    l.settings->forgetAccount("0");
    int notified = 0;
    QObject::connect(l.settings.get(), &AppSettings::changed, [&notified] { ++notified; });
    kit::await(l.settings->update({}, false));
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(dir.read("store/settings.json"),
              R"({"theme":"system","accent":"varnok","language":null,"text_scale":1.0,)"
              R"("wallpaper":0,"animated_emoji":true,"power_saving":false,"message_sounds":true,)"
              R"("ringtone":true,"vibrate":true,"auto_photos":true,"app_lock":false,)"
              R"("full_screen_asked":false,"reels_shown_up_to":0,"reels_profile":null,)"
              R"("accounts":{}})");
}
