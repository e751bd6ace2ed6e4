/*
 * Drives ProfileTabModel against a fake Discover service and checks when it shows progress, the
 * settings or the studio. Tab supplies the model's inputs as lambdas that count calls and keep the
 * callbacks handed to them, so a test can play the home or the studio asking for a new read. The
 * fake is held to look at the tab before an answer lands, and settle lets the answer go. The model
 * gets the fake's address, so each test declares the fake before its Tab and the Tab is destroyed
 * first.
 */
#include "fake_settings_discover.h"
#include "idle.h"
#include "kit/await.h"
#include "settings/profile_tab.h"

#include <QPointer>
#include <gtest/gtest.h>

namespace {

// The lambdas made in make capture this, so a Tab must not be moved or copied once make has run.
struct Tab {
    int unseen = 0;
    int kept = 0;
    int settingsOpened = 0;
    int accountsShown = 0;
    std::function<void()> homeReload;
    // The studios made, with the reload each was given for a profile that went.
    QList<QPointer<QObject>> studios;
    QList<QString> studioHandles;
    std::function<void()> studioGone;
    std::unique_ptr<ProfileTabModel> model;

    void make(FakeSettingsDiscover& api, bool accountsScope = false) {
        ProfileTabModel::Inputs in;
        in.discover = &api;
        in.unseen = [this] { return unseen; };
        in.accountsScope = accountsScope;
        in.keepCallHoursInStep = [this](const SettingsDiscoverMe&) { ++kept; };
        in.openSettings = [this] { ++settingsOpened; };
        in.showAccounts = [this] { ++accountsShown; };
        in.makeHome = [this](std::function<void()> reload, QObject* parent) {
            homeReload = reload;
            return new QObject(parent);
        };
        in.makeStudio = [this](PublicProfile profile, std::function<void()> noProfile,
                               QObject* parent) {
            studioGone = std::move(noProfile);
            studioHandles << profile.handle;
            auto* studio = new QObject(parent);
            // The QPointer turns null when the studio is deleted, which is how a test sees that
            // the model let it go.
            studios << studio;
            return studio;
        };
        model = std::make_unique<ProfileTabModel>(in);
    }
    // With a remembered record the view is not "progress" during a reload, so the wait ends at
    // once and idle alone gives the new answer time to land.
    void settle(FakeSettingsDiscover& api) {
        api.hold = false;
        kit::eventually([&] { return model->view() != "progress"; });
        idle();
    }
};

const SettingsDiscoverMe kCreator = discoverMe(true, true);

} // namespace

TEST(ProfileTab, TheViewFollowsTheRecord) {
    struct Row {
        std::optional<SettingsDiscoverMe> me;
        const char* view;
    } rows[] = {
        {kCreator, "studio"},
        {discoverMe(false, true, true), "settings"},
        {discoverMe(true, false, true), "settings"},
        {std::nullopt, "settings"},
    };
    // Each row gets its own fake, so a record remembered for one row cannot show in the next.
    for (const Row& r : rows) {
        FakeSettingsDiscover api;
        api.meAnswer = r.me;
        api.hold = true;
        Tab tab;
        tab.make(api);
        EXPECT_EQ(tab.model->view(), "progress") << "the first load with nothing remembered";
        tab.settle(api);
        EXPECT_EQ(tab.model->view(), r.view);
        EXPECT_EQ(tab.kept, r.me ? 1 : 0) << "call hours are kept in step after a success";
    }
}

TEST(ProfileTab, AnUnreachableServiceAfterASuccessShowsTheRememberedStudioAlsoInANewTab) {
    FakeSettingsDiscover api;
    api.meAnswer = kCreator;
    {
        Tab first;
        first.make(api);
        first.settle(api);
        EXPECT_EQ(first.model->view(), "studio");
        api.meAnswer.reset();
        first.model->reload();
        EXPECT_EQ(first.model->view(), "studio") << "no progress once something is remembered";
        first.settle(api);
        EXPECT_EQ(first.model->view(), "studio");
    }
    Tab second;
    // Held, so the studio seen right after make can only come from the remembered record.
    api.hold = true;
    second.make(api);
    EXPECT_EQ(second.model->view(), "studio");
    second.settle(api);
    EXPECT_EQ(second.model->view(), "studio");
}

TEST(ProfileTab, TheRememberedRecordGoesWithItsClient) {
    // A new client made where the old one lived must not inherit its record.
    std::optional<FakeSettingsDiscover> api;
    api.emplace();
    api->meAnswer = kCreator;
    {
        Tab tab;
        tab.make(*api);
        tab.settle(*api);
        ASSERT_TRUE(rememberedMe(&*api).has_value());
    }
    // The optional keeps its value inside itself, so the second fake gets the first one's address.
    // A memory keyed by address and not cleared with the client would return the old record here.
    api.reset();
    api.emplace();
    EXPECT_FALSE(rememberedMe(&*api).has_value());
}

TEST(ProfileTab, TheBadgeShowsOnlyAboveZeroAndTheAccountsButtonNeedsAScope) {
    const struct {
        int unseen;
        const char* badge;
    } rows[] = {{0, ""}, {3, "3"}, {150, "99+"}};
    for (const auto& r : rows) {
        FakeSettingsDiscover api;
        Tab tab;
        tab.unseen = r.unseen;
        tab.make(api);
        EXPECT_EQ(tab.model->activityBadge(), r.badge);
    }
    for (const bool scope : {false, true}) {
        FakeSettingsDiscover api;
        Tab tab;
        tab.make(api, scope);
        EXPECT_EQ(tab.model->showAccounts(), scope);
        // Called without the scope too: the model itself must ignore it, not just hide the button.
        tab.model->accounts();
        EXPECT_EQ(tab.accountsShown, scope ? 1 : 0);
    }
}

TEST(ProfileTab, TheHomesAfterStudioActionReloads) {
    FakeSettingsDiscover api;
    api.meAnswer = discoverMe(true, false, true);
    Tab tab;
    tab.make(api);
    tab.settle(api);
    EXPECT_EQ(tab.model->view(), "settings");
    EXPECT_NE(tab.model->home(), nullptr);
    api.meAnswer = kCreator;
    tab.homeReload();
    tab.settle(api);
    EXPECT_EQ(tab.model->view(), "studio");
    // One read for the first load and one for the home's request.
    EXPECT_EQ(api.meCalls, 2);
    EXPECT_EQ(tab.model->title(), "Me");
}

TEST(ProfileTab, TheStudioIsMadeOnceForTheStudioViewAndGoesWithIt) {
    FakeSettingsDiscover api;
    SettingsDiscoverMe creator = kCreator;
    creator.profile = PublicProfile{QStringLiteral("alice")};
    api.meAnswer = creator;
    Tab tab;
    tab.make(api);
    tab.settle(api);
    ASSERT_EQ(tab.model->view(), "studio");
    ASSERT_EQ(tab.studios.size(), 1);
    EXPECT_EQ(tab.model->studio(), tab.studios[0].data());
    EXPECT_EQ(tab.studioHandles, QList<QString>{"alice"});

    tab.model->reload();
    tab.settle(api);
    EXPECT_EQ(tab.studios.size(), 1) << "a new read keeps the studio, which follows switches";

    // The studio finds the acting profile has none any more: the tab reads again and leaves it.
    api.meAnswer = discoverMe(true, false, true);
    tab.studioGone();
    ASSERT_TRUE(kit::eventually([&] { return tab.model->view() == "settings"; }));
    EXPECT_EQ(tab.model->studio(), nullptr);
    // The model's pointer can be cleared before the object is deleted, so the deletion is waited
    // for on its own.
    EXPECT_TRUE(kit::eventually([&] { return tab.studios[0].isNull(); }));
}
