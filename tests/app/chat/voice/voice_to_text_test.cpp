/*
 * Runs VoiceToText against a voice_text.json written into a temporary folder. Each test points
 * supportFolder at its own folder before it awaits load(), then reads on() and wifiOnly(). An
 * empty on() means that no choice was read, while wifiOnly() falls back to true. No engine exists
 * in this setup, so only the settings and the absent model state can be seen.
 */
#include "chat/voice/voice_to_text.h"
#include "kit/await.h"
#include "kit/temp_dir.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

struct SettingsCase {
    const char* name;
    std::optional<QByteArray> file; // none: no file at all
    std::optional<bool> on;
    bool wifiOnly;
};

TEST(VoiceToText, ReadsItsTwoSettingsAndKeepsTheDefaultsOnAnyFailure) {
    // The two keys are judged in turn. A null counts as not set and the other key is still read,
    // but a wrong type ends the reading: with on as "yes", the false beside it is not taken and
    // wifiOnly() stays true.
    const std::vector<SettingsCase> cases{
        {"on alone", R"({"on": true})", true, true},
        {"off alone", R"({"on": false})", false, true},
        {"wifi only off alone", R"({"wifi_only": false})", std::nullopt, false},
        {"on null", R"({"on": null, "wifi_only": false})", std::nullopt, false},
        {"on of another type", R"({"on": "yes", "wifi_only": false})", std::nullopt, true},
        {"wifi only of another type", R"({"on": true, "wifi_only": "no"})", true, true},
        {"no file", std::nullopt, std::nullopt, true},
        {"not json", "{on: true", std::nullopt, true},
        {"an array", R"([{"on": true}])", std::nullopt, true},
        {"over 64 KiB", "{\"on\": true, \"pad\": \"" + QByteArray(70 * 1024, 'x') + "\"}",
         std::nullopt, true},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        kit::TempDir dir;
        if (c.file)
            dir.write(QStringLiteral("voice_text.json"), *c.file);
        VoiceToText v;
        v.supportFolder = [&] { return dir.path(); };
        EXPECT_NO_THROW(kit::await(v.load()));
        EXPECT_EQ(v.on(), c.on);
        EXPECT_EQ(v.wifiOnly(), c.wifiOnly);
        EXPECT_EQ(v.modelState(), VoiceToText::ModelState::absent);
    }
}

TEST(VoiceToText, LoadsOnceAndHasNoEngineHere) {
    kit::TempDir dir;
    dir.write(QStringLiteral("voice_text.json"), R"({"on": true})");
    VoiceToText v;
    v.supportFolder = [&] { return dir.path(); };
    int changes = 0;
    QObject::connect(&v, &VoiceToText::changed, [&] { ++changes; });
    kit::await(v.load());
    // The file now says the opposite, so on() staying true shows that the second load() did not
    // read it.
    dir.write(QStringLiteral("voice_text.json"), R"({"on": false})");
    kit::await(v.load());
    EXPECT_EQ(v.on(), true);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(v.engine(), nullptr);
    EXPECT_FALSE(v.hasEngine());
    EXPECT_EQ(voiceTextEngineHere(), nullptr);
}

TEST(VoiceToText, ALinkInPlaceOfTheFileIsNotFollowed) {
    kit::TempDir dir;
    kit::TempDir elsewhere;
    elsewhere.write(QStringLiteral("real.json"), R"({"on": true})");
    // This must be an assertion: without the link there would be no file, which also gives an
    // empty on().
    ASSERT_TRUE(QFile::link(elsewhere.path(QStringLiteral("real.json")),
                            dir.path(QStringLiteral("voice_text.json"))));
    VoiceToText v;
    v.supportFolder = [&] { return dir.path(); };
    kit::await(v.load());
    EXPECT_EQ(v.on(), std::nullopt);
}

} // namespace
