// The public profile screens offscreen, in English and Arabic: each state found by its keys,
// what shows, the texts, and outside text shown as typed.
#include "../profiles_world.h"
#include "discover/ui/reel_sheets.h"
#include "kit/qml_harness.h"
#include "profiles_public/follow_lists.h"
#include "profiles_public/public_profile_screen.h"
#include "profiles_public/reel_grid_tab.h"
#include "shell/shell_types.h"

#include <QQuickItem>

namespace {

struct ProfilesUi : ProfilesWorld {
    ProfilesUi() { registerShellTypes(); }
    void arabic() {
        scope = std::make_unique<LocaleScope>(appDelegates());
        scope->setDeviceLocales({});
        scope->setFixedLocale(Locale::parse(QStringLiteral("ar")));
    }
    std::unique_ptr<kit::QmlHarness> show(QObject* model, const char* file) {
        return std::make_unique<kit::QmlHarness>(
            kit::QmlSource::file(QStringLiteral("qrc:/varnok/profiles_ui/ProfilesUiHost.qml")),
            QVariantMap{{"page", QStringLiteral("qrc:/varnok/profiles_public/") + file},
                        {"model", QVariant::fromValue(model)},
                        {"rtl", scope != nullptr}},
            QSize(480, 900));
    }
    std::unique_ptr<PublicProfileScreen> profile(const PageBody& page) {
        on("GET", "/v1/profiles/bob", 200, page.json());
        return std::make_unique<PublicProfileScreen>(env(), QStringLiteral("bob"));
    }
};

constexpr std::chrono::seconds kProfilesUiBound{20};

bool visible(kit::QmlHarness& ui, const QString& name) {
    const QList<QQuickItem*> all = ui.findAll(name);
    for (QQuickItem* item : all)
        if (item->objectName() == name && item->isVisible())
            return true;
    return false;
}

bool showsPlain(QQuickItem* under, const QString& text) {
    for (QQuickItem* item : under->childItems()) {
        if (item->property("text").toString() == text &&
            item->property("textFormat").toInt() == int(Qt::PlainText) && item->isVisible())
            return true;
        if (showsPlain(item, text))
            return true;
    }
    return false;
}

} // namespace

TEST_F(ProfilesUi, AnOthersProfileShowsItsCardChipsButtonsAndTabsInBothDirections) {
    for (const bool rtl : {false, true}) {
        if (rtl)
            arabic();
        auto s = profile({});
        auto ui = show(s.get(), "PublicProfileScreen.qml");
        ui->waitUntil([&] { return s->state() == QLatin1String("loaded"); }, kProfilesUiBound);
        for (const char* key : {"profile-card", "profile-menu", "chip-followers", "chip-following",
                                "chip-hearts", "profile-follow", "profile-tabs",
                                "profile-tab-videos", "profile-tab-reposts", "verified-badge"})
            EXPECT_TRUE(visible(*ui, QString::fromLatin1(key))) << key << rtl;
        for (const char* key : {"profile-lock", "profile-failed", "profile-photo", "profile-switch",
                                "open-library", "call-hours-pill"})
            EXPECT_FALSE(visible(*ui, QString::fromLatin1(key))) << key << rtl;
        EXPECT_EQ(ui->find("public-profile-handle")->property("text").toString(),
                  rtl ? QStringLiteral("\u2066@bob\u2069") : QStringLiteral("@bob"));
        EXPECT_TRUE(showsPlain(qobject_cast<QQuickItem*>(ui->root()), QStringLiteral("Coffee")));
        ui->waitUntil([&] { return s->videosTab()->state() == QLatin1String("grid"); },
                      kProfilesUiBound);
        EXPECT_TRUE(visible(*ui, QStringLiteral("reel-tile-r1")));
        EXPECT_TRUE(ui->takeWarnings().isEmpty());
        scope.reset();
    }
}

TEST_F(ProfilesUi, OwnLockedAndFailedProfilesShowTheirParts) {
    {
        auto s = profile({.mine = true});
        auto ui = show(s.get(), "PublicProfileScreen.qml");
        ui->waitUntil([&] { return s->state() == QLatin1String("loaded"); }, kProfilesUiBound);
        EXPECT_FALSE(visible(*ui, "profile-follow"));
        EXPECT_TRUE(visible(*ui, "profile-tabs"));
        // The menu offers only sharing.
        ui->click(ui->find("profile-menu"));
        ui->waitUntil([&] { return s->sheets().kind() == QLatin1String("choiceSheet"); });
        EXPECT_TRUE(visible(*ui, "profile-menu-share"));
        EXPECT_FALSE(visible(*ui, "profile-menu-block"));
    }
    {
        auto s = profile({.locked = true});
        auto ui = show(s.get(), "PublicProfileScreen.qml");
        ui->waitUntil([&] { return s->state() == QLatin1String("loaded"); }, kProfilesUiBound);
        EXPECT_TRUE(visible(*ui, "profile-lock"));
        EXPECT_FALSE(visible(*ui, "profile-tabs"));
        EXPECT_TRUE(showsPlain(qobject_cast<QQuickItem*>(ui->root()), QStringLiteral("Follow")));
        ui->click(ui->find("profile-follow"));
        EXPECT_TRUE(showsPlain(qobject_cast<QQuickItem*>(ui->root()), QStringLiteral("Requested")));
    }
    {
        on("GET", "/v1/profiles/bob", 500, R"({"error":"unexpected"})");
        PublicProfileScreen s(env(), QStringLiteral("bob"));
        auto ui = show(&s, "PublicProfileScreen.qml");
        ui->waitUntil([&] { return s.state() == QLatin1String("failed"); }, kProfilesUiBound);
        EXPECT_TRUE(visible(*ui, "profile-failed"));
        EXPECT_FALSE(visible(*ui, "profile-menu"));
        EXPECT_FALSE(visible(*ui, "profile-card"));
    }
}

TEST_F(ProfilesUi, TheBlockDialogAndTheHeartsDialogShowOverTheProfile) {
    auto s = profile({});
    auto ui = show(s.get(), "PublicProfileScreen.qml");
    ui->waitUntil([&] { return s->state() == QLatin1String("loaded"); }, kProfilesUiBound);
    ui->click(ui->find("chip-hearts"));
    ui->waitUntil([&] { return s->sheets().kind() == QLatin1String("infoDialog"); });
    EXPECT_EQ(ui->find("info-title")->property("text").toString(), QStringLiteral("1.2K hearts"));
    ui->click(ui->find("info-dialog-ok"));
    ui->waitUntil([&] { return s->sheets().kind().isEmpty(); });

    ui->click(ui->find("profile-menu"));
    ui->waitUntil([&] { return visible(*ui, "profile-menu-block"); });
    ui->click(ui->find("profile-menu-block"));
    ui->waitUntil([&] { return s->sheets().kind() == QLatin1String("confirmDialog"); });
    EXPECT_TRUE(visible(*ui, "confirm-yes"));
    ui->click(ui->find("confirm-cancel"));
    ui->waitUntil([&] { return s->sheets().kind().isEmpty(); });
    EXPECT_EQ(asked("POST", "/v1/profiles/bob/block"), 0);
    EXPECT_TRUE(ui->takeWarnings().isEmpty());
}

TEST_F(ProfilesUi, FollowListsShowRowsALockedTextAndAnEmptyText) {
    on("GET", "/v1/profiles/bob/followers", 200,
       R"({"people":[{"following":true,"handle":"ann","display_name":"<b>Ann</b>"},)"
       R"({"following":false,"mine":true,"handle":"me","display_name":"Me"}]})");
    on("GET", "/v1/profiles/bob/following", 200, R"({"locked":true})");
    FollowListsScreen s(env(), QStringLiteral("bob"), true);
    auto ui = show(&s, "FollowListsScreen.qml");
    ui->waitUntil([&] { return s.followersList().state() == QLatin1String("list"); },
                  kProfilesUiBound);
    EXPECT_TRUE(visible(*ui, "person-ann"));
    EXPECT_TRUE(visible(*ui, "person-follow-ann"));
    EXPECT_FALSE(visible(*ui, "person-follow-me"));
    EXPECT_TRUE(showsPlain(qobject_cast<QQuickItem*>(ui->root()), QStringLiteral("<b>Ann</b>")));
    ui->click(ui->find("follow-lists-following"));
    ui->waitUntil([&] { return s.followingList().state() == QLatin1String("locked"); },
                  kProfilesUiBound);
    EXPECT_TRUE(showsPlain(qobject_cast<QQuickItem*>(ui->root()),
                           QStringLiteral("Follow to see their reels and reposts.")));
    EXPECT_FALSE(visible(*ui, "person-ann"));
    EXPECT_TRUE(ui->takeWarnings().isEmpty());
}
