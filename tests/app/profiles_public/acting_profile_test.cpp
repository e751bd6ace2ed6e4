// The binding of the acting profile to the settings: restored from the stored choice, restored
// again on settings changes until the user switches, every switch stored for the slot without a
// change notice, and a refused stored profile cleared by the client's first refused request.
#include "platform/json.h"
#include "profiles_public/public_profiles.h"
#include "profiles_world.h"
#include "settings/app_settings.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>

namespace {

struct ActingProfile : ProfilesWorld {
    AppSettings settings;
    std::function<void()> unbind;

    ~ActingProfile() override {
        if (unbind)
            unbind();
    }
    void store(const QString& slot, std::optional<QString> id) {
        settings.setCurrentSlot(slot);
        kit::await(settings.update([id](AppSettings& s) { s.setReelsProfile(id); }));
    }
};

} // namespace

TEST_F(ActingProfile, TheStoredChoiceActsAtBindAndAgainOnEachSettingsChangeUntilAnExplicitSwitch) {
    store(QStringLiteral("0"), QStringLiteral("p2"));
    unbind = bindReelsProfile(*discover, settings);
    EXPECT_EQ(discover->profileId(), std::optional<QString>("p2"));

    store(QStringLiteral("0"), QStringLiteral("p3"));
    EXPECT_EQ(discover->profileId(), std::optional<QString>("p3"));

    discover->setProfile(QStringLiteral("p2"));
    ASSERT_TRUE(until([&] { return settings.reelsProfile() == std::optional<QString>("p2"); }));
    // Once the user has chosen on this client, stored choices no longer move it.
    store(QStringLiteral("0"), QStringLiteral("p9"));
    EXPECT_EQ(discover->profileId(), std::optional<QString>("p2"));
}

TEST_F(ActingProfile, ASwitchIsStoredForTheCurrentSlotWithoutAChangeNotice) {
    struct Case {
        const char* slot;
        const char* where; // the file's object that holds the slot's values
    };
    for (const Case c : {Case{"0", nullptr}, Case{"1", "1"}}) {
        AppSettings local;
        local.setCurrentSlot(QString::fromLatin1(c.slot));
        auto undo = bindReelsProfile(*discover, local);
        QSignalSpy notices(&local, &AppSettings::changed);
        discover->setProfile(QStringLiteral("p2"));
        ASSERT_TRUE(until([&] { return local.reelsProfile() == std::optional<QString>("p2"); }));
        EXPECT_EQ(notices.count(), 0) << c.slot;
        const Json file = local.toJson();
        const Json& values = c.where ? file.at("accounts").at(c.where) : file;
        EXPECT_EQ(values.at("reels_profile"), Json("p2")) << c.slot;
        undo();
    }
}

TEST_F(ActingProfile, TheMainProfileIsStoredAsNoneAndARefusedStoredProfileIsCleared) {
    on("GET", "/v1/me/profiles", 200,
       R"({"max":3,"profiles":[{"id":"main","handle":"alice"},{"id":"p2","handle":"alice.art"}]})");
    store(QStringLiteral("0"), QStringLiteral("p2"));
    unbind = bindReelsProfile(*discover, settings);
    kit::await(discover->myProfiles());
    discover->setProfile(QStringLiteral("main"));
    EXPECT_EQ(discover->profileId(), std::nullopt);
    ASSERT_TRUE(until([&] { return !settings.reelsProfile(); }));

    // A fresh client restores a stored profile the server no longer accepts.
    store(QStringLiteral("0"), QStringLiteral("gone"));
    auto fresh = std::make_unique<DiscoverApi>(
        front.url() + "/discover",
        []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); });
    auto undo = bindReelsProfile(*fresh, settings);
    EXPECT_EQ(fresh->profileId(), std::optional<QString>("gone"));
    // The newest rule is tried first: the refusal goes after the plain answer.
    on("GET", "/v1/me", 200, R"({"age_band":"adult"})");
    back.answer(
        [](const kit::RecordedRequest& r) {
            return r.target == "/discover/v1/me" && r.header("X-Varnok-Profile").has_value();
        },
        kit::ProxyAnswer{403, R"({"error":"not_your_profile"})", {}});
    kit::await(fresh->me());
    EXPECT_EQ(fresh->profileId(), std::nullopt);
    ASSERT_TRUE(until([&] { return !settings.reelsProfile(); }));
    undo();
}

TEST_F(ActingProfile, UnbindingStopsBothDirections) {
    unbind = bindReelsProfile(*discover, settings);
    unbind();
    unbind = nullptr;
    EXPECT_FALSE(bool(discover->onProfileChanged));
    store(QStringLiteral("0"), QStringLiteral("p5"));
    EXPECT_EQ(discover->profileId(), std::nullopt);
}
