// The public profile screens and the owner's screens offscreen, in English and Arabic: each
// state found by its keys, what shows, the texts, and outside text shown as typed.
#include "../profiles_world.h"
#include "discover/ui/reel_sheets.h"
#include "kit/fake_live_room.h"
#include "kit/manual_clock.h"
#include "kit/qml_harness.h"
#include "kit/qr_decode.h"
#include "kit/temp_dir.h"
#include "profiles_public/call_hours_screen.h"
#include "profiles_public/follow_lists.h"
#include "profiles_public/live/live_list.h"
#include "profiles_public/live/live_room_screen.h"
#include "profiles_public/live/scheduled_lives.h"
#include "profiles_public/owner_openers.h"
#include "profiles_public/profile_header.h"
#include "profiles_public/profile_switcher.h"
#include "profiles_public/profile_views.h"
#include "profiles_public/public_profile_screen.h"
#include "profiles_public/reel_grid_tab.h"
#include "profiles_public/share_profile.h"
#include "profiles_public/shelves.h"
#include "profiles_public/verified_screen.h"
#include "profiles_public/wallet/gift_sheet.h"
#include "profiles_public/wallet/wallet_screen.h"
#include "profiles_ui_host.h"
#include "shell/shell_types.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

// Fixture that puts a screen's model into its real QML in an offscreen window. Tests register
// server answers, make the model, show it, wait for a state and then look items up by name. The
// inherited `scope` decides both language and direction: while it is set, the texts are Arabic and
// show() mirrors the layout.
struct ProfilesUi : ProfilesWorld {
    // The QML modules' shell types have to be registered before the first page that uses them is
    // loaded.
    ProfilesUi() { registerShellTypes(); }
    // Device locales are emptied and the locale is fixed, so the machine running the tests has no
    // say in the language. Call it before making the model and the window. Tests that loop over
    // both directions end with scope.reset(), so that what follows is in English again.
    void arabic() {
        scope = std::make_unique<LocaleScope>(appDelegates());
        scope->setDeviceLocales({});
        scope->setFixedLocale(Locale::parse(QStringLiteral("ar")));
    }
    std::unique_ptr<kit::QmlHarness> show(QObject* model, const char* file,
                                          const char* property = "model") {
        return showProfilesPart(model, QString::fromLatin1(file), scope != nullptr, property);
    }
    // Registers the page body before the screen is made, so the first fetch already finds it.
    // Callers vary the default page by field, as in {.mine = true}.
    std::unique_ptr<PublicProfileScreen> profile(const PageBody& page) {
        on("GET", "/v1/profiles/bob", 200, page.json());
        return std::make_unique<PublicProfileScreen>(env(), QStringLiteral("bob"));
    }
};

// An upper limit and not a delay: a wait ends as soon as its condition holds. It is generous
// because loading QML and a round trip to the server can be slow on a busy machine.
constexpr std::chrono::seconds kProfilesUiBound{20};

bool visible(kit::QmlHarness& ui, const QString& name) {
    return shownByName(ui, name);
}

// Searches the items below `under`, not `under` itself, depth first. Plain text format is demanded
// because a rich text item would draw <b> as bold while its text property still matched. `text`
// must not be empty: an item without these properties reads as an empty text and format 0, which
// is Qt::PlainText, and would match.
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
        // In Arabic the handle sits between U+2066, left-to-right isolate, and U+2069, which ends
        // it. Without them the @ could move to the other side of bob in right-to-left text.
        EXPECT_EQ(ui->find("public-profile-handle")->property("text").toString(),
                  rtl ? QStringLiteral("\u2066@bob\u2069") : QStringLiteral("@bob"));
        EXPECT_TRUE(showsPlain(qobject_cast<QQuickItem*>(ui->root()), QStringLiteral("Coffee")));
        // The videos tab loads apart from the page, so a loaded page does not yet mean that there
        // are tiles.
        ui->waitUntil([&] { return s->videosTab()->state() == QLatin1String("grid"); },
                      kProfilesUiBound);
        EXPECT_TRUE(visible(*ui, QStringLiteral("reel-tile-r1")));
        // QML reports a broken binding or a missing property as a warning and carries on. Without
        // this check such a page could pass as long as the named items show.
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
        // The sheet opens after the click has been handled, so the choices can be looked for once
        // the model says which sheet is up.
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
        // Following a locked profile is a request, so the button goes from Follow to Requested.
        // The text is checked without waiting for the server's answer.
        ui->click(ui->find("profile-follow"));
        EXPECT_TRUE(showsPlain(qobject_cast<QQuickItem*>(ui->root()), QStringLiteral("Requested")));
    }
    {
        // Registered by hand because the profile() helper would answer with 200.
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
    // Waits until no sheet is left, so the next click meets the page and not the dialog.
    ui->waitUntil([&] { return s->sheets().kind().isEmpty(); });

    ui->click(ui->find("profile-menu"));
    // Waits for the item itself and not just for the sheet's kind, because it is clicked next and
    // has to be on screen.
    ui->waitUntil([&] { return visible(*ui, "profile-menu-block"); });
    ui->click(ui->find("profile-menu-block"));
    ui->waitUntil([&] { return s->sheets().kind() == QLatin1String("confirmDialog"); });
    EXPECT_TRUE(visible(*ui, "confirm-yes"));
    ui->click(ui->find("confirm-cancel"));
    ui->waitUntil([&] { return s->sheets().kind().isEmpty(); });
    // The cancel closed the dialog, and the count shows that no block request was sent before the
    // question was answered.
    EXPECT_EQ(asked("POST", "/v1/profiles/bob/block"), 0);
    EXPECT_TRUE(ui->takeWarnings().isEmpty());
}

TEST_F(ProfilesUi, FollowListsShowRowsALockedTextAndAnEmptyText) {
    on("GET", "/v1/profiles/bob/followers", 200,
       R"({"people":[{"following":true,"handle":"ann","display_name":"<b>Ann</b>"},)"
       R"({"following":false,"mine":true,"handle":"me","display_name":"Me"}]})");
    on("GET", "/v1/profiles/bob/following", 200, R"({"locked":true})");
    // With true the page opens on the followers: ann's row shows before either tab is clicked.
    FollowListsScreen s(env(), QStringLiteral("bob"), true);
    auto ui = show(&s, "FollowListsScreen.qml");
    ui->waitUntil([&] { return s.followersList().state() == QLatin1String("list"); },
                  kProfilesUiBound);
    EXPECT_TRUE(visible(*ui, "person-ann"));
    EXPECT_TRUE(visible(*ui, "person-follow-ann"));
    // The row marked as mine is the reader's own profile, so it gets no follow button although
    // "following" is false.
    EXPECT_FALSE(visible(*ui, "person-follow-me"));
    // The tags must appear as characters. A display name comes from outside and must not be able
    // to style the page.
    EXPECT_TRUE(showsPlain(qobject_cast<QQuickItem*>(ui->root()), QStringLiteral("<b>Ann</b>")));
    ui->click(ui->find("follow-lists-following"));
    ui->waitUntil([&] { return s.followingList().state() == QLatin1String("locked"); },
                  kProfilesUiBound);
    EXPECT_TRUE(showsPlain(qobject_cast<QQuickItem*>(ui->root()),
                           QStringLiteral("Follow to see their reels and reposts.")));
    EXPECT_FALSE(visible(*ui, "person-ann"));
    EXPECT_TRUE(ui->takeWarnings().isEmpty());
}

// ---- the owner's screens

namespace {

// Adds the helpers shared by the owner's screens: one check for what shows and what does not, and
// one shelves answer used for both the public section and the owner's list.
struct OwnerUi : ProfilesUi {
    // Both lists are checked to the end, so one run reports each wrong item. `state` only names
    // the case in the failure text.
    static void expectShown(kit::QmlHarness& ui, const std::vector<const char*>& on,
                            const std::vector<const char*>& off, const char* state) {
        for (const char* key : on)
            EXPECT_TRUE(visible(ui, QString::fromLatin1(key))) << key << " in " << state;
        for (const char* key : off)
            EXPECT_FALSE(visible(ui, QString::fromLatin1(key))) << key << " in " << state;
    }
    // One shelf has a reel and the other has none, and the same body therefore tells the views
    // apart: the section leaves s2 out, while the owner's list shows it.
    static QByteArray shelvesBody() {
        return R"({"shelves":[{"id":"s1","title":"Trips","visibility":"followers","reels":[)"
               R"({"id":"r1","caption":"Beach","author":{"handle":"bob"}}]},)"
               R"({"id":"s2","title":"Empty","visibility":"everyone","reels":[]}]})";
    }
};

} // namespace

TEST_F(OwnerUi, ShelvesShowAsSectionListAndEditorWithNumberedPicks) {
    on("GET", "/v1/profiles/bob/shelves", 200, shelvesBody());
    {
        // The profile page puts them above its tabs.
        auto s = profile({});
        auto ui = show(s.get(), "PublicProfileScreen.qml");
        // The condition runs from the start, before the page may have made its shelves, so the
        // pointer is tested first.
        ui->waitUntil([&] { return s->shelves() && s->shelves()->shown(); }, kProfilesUiBound);
        ui->waitUntil([&] { return visible(*ui, "shelf-tile-s1-0"); }, kProfilesUiBound);
        EXPECT_TRUE(visible(*ui, "profile-tabs"));
        EXPECT_TRUE(ui->takeWarnings().isEmpty());
    }
    DiscoverApi* client = discover.get();
    ShelvesSection section(env(), [client]() -> QCoro::Task<QList<Shelf>> {
        auto asking = client->shelvesOf(QStringLiteral("bob"));
        QList<Shelf> list = co_await std::move(asking);
        co_return list;
    });
    {
        // Nothing here calls load(): the QML part starts it when it is shown. The same goes for
        // the owner's list below. The property is named "shelves" in both, not the default
        // "model".
        auto ui = show(&section, "ShelvesSection.qml", "shelves");
        ui->waitUntil([&] { return section.shown(); }, kProfilesUiBound);
        expectShown(*ui, {"profile-shelves", "shelf-s1", "shelf-tile-s1-0", "shelf-see-all-s1"},
                    {"shelf-s2"}, "section");
        EXPECT_TRUE(ui->takeWarnings().isEmpty());
    }
    on("GET", "/v1/me/shelves", 200, shelvesBody());
    MyShelvesList list(env(), [](std::optional<Shelf>) -> QCoro::Task<void> { co_return; });
    {
        auto ui = show(&list, "MyShelvesList.qml", "shelves");
        ui->waitUntil([&] { return list.state() == QLatin1String("list"); }, kProfilesUiBound);
        expectShown(*ui, {"my-shelves", "my-shelf-s1", "my-shelf-s2", "new-shelf"}, {}, "list");
        EXPECT_TRUE(ui->takeWarnings().isEmpty());
    }
    on("GET", "/v1/me/reels", 200,
       R"({"reels":[{"id":"A","caption":"a"},{"id":"B","caption":"b"},{"id":"C","caption":"c"}]})");
    ShelfEditor editor(env(), std::nullopt);
    auto ui = show(&editor, "ShelfEditor.qml");
    ui->waitUntil([&] { return editor.reelsState() == QLatin1String("grid"); }, kProfilesUiBound);
    expectShown(*ui, {"shelf-title", "shelf-visibility", "save-shelf", "pick-A", "pick-C"},
                {"delete-shelf"}, "editor");
    // Nothing has been typed yet, and a blank title keeps the button off.
    EXPECT_FALSE(ui->find("save-shelf")->isEnabled());
    // Every change rebuilds the tiles, and the grid places them on the next layout pass.
    auto placed = [&] {
        // pick-C is the third tile, so its x is above 0 once the grid has placed it; an unplaced
        // tile still sits at 0, and a click would miss it. The item is looked up again on each
        // try, because a rebuild replaces it and an older pointer would no longer be valid.
        ui->waitUntil([&] { return ui->find("pick-C")->x() > 0; }, kProfilesUiBound);
    };
    placed();
    ui->click(ui->find("shelf-visibility-2"));
    EXPECT_EQ(editor.visibility(), ShelfVisibility::onlyMe);
    placed();
    ui->click(ui->find("pick-C"));
    placed();
    ui->click(ui->find("pick-A"));
    // The order is that of the clicks, C and then A, not that of the grid.
    EXPECT_EQ(editor.picked(), (QStringList{"C", "A"}));
    ui->type(ui->find("shelf-title"), QStringLiteral("Trips"));
    EXPECT_TRUE(ui->find("save-shelf")->isEnabled());
    EXPECT_TRUE(ui->takeWarnings().isEmpty());
}

TEST_F(OwnerUi, TheSwitcherShowsItsRowsAndTheAddRowOnlyWithRoom) {
    // The body holds two profiles. A max of 3 leaves one place and the add row shows; a max of 2
    // is already reached and the row goes.
    for (const char* max : {"3", "2"}) {
        on("GET", "/v1/me/profiles", 200,
           QByteArray(R"({"max":)") + max +
               R"(,"profiles":[{"id":"p1","handle":"alice","display_name":"Alice","acting":true},)"
               R"({"id":"p2","handle":"alice.art","display_name":"<i>Art</i>","verified":true}]})");
        SwitcherSheet sheet(env());
        auto ui = show(&sheet, "SwitcherSheet.qml");
        ui->waitUntil([&] { return sheet.state() == QLatin1String("list"); }, kProfilesUiBound);
        const bool room = QByteArray(max) == "3";
        EXPECT_TRUE(visible(*ui, "profile-p1"));
        EXPECT_TRUE(visible(*ui, "profile-p2"));
        EXPECT_EQ(visible(*ui, "add-profile"), room) << max;
        EXPECT_TRUE(ui->takeWarnings().isEmpty());
    }
}

TEST_F(OwnerUi, TheAddScreenShowsTheHelpAsAnErrorAndTheServersRefusal) {
    for (const bool rtl : {false, true}) {
        if (rtl)
            arabic();
        on("POST", "/v1/me/profiles", 403, R"({"error":"age_restricted"})");
        AddProfileScreen s(env());
        auto ui = show(&s, "AddProfileScreen.qml");
        expectShown(*ui, {"add-profile-handle", "add-profile-name", "add-profile-create"},
                    {"add-profile-error"}, "empty");
        EXPECT_FALSE(ui->find("add-profile-create")->isEnabled());
        ui->type(ui->find("add-profile-handle"), QStringLiteral("alice.b"));
        ui->type(ui->find("add-profile-name"), QStringLiteral("Art"));
        // Stops here if the button is off: the click would do nothing, and the wait below would
        // run to its limit and hide the real cause.
        ASSERT_TRUE(ui->find("add-profile-create")->isEnabled());
        ui->click(ui->find("add-profile-create"));
        // The 403 arrives after the click has returned. The error text is waited for in the model
        // first and then looked for on screen.
        ui->waitUntil([&] { return !s.errorText().isEmpty(); }, kProfilesUiBound);
        EXPECT_TRUE(visible(*ui, "add-profile-error"));
        EXPECT_TRUE(ui->takeWarnings().isEmpty());
        scope.reset();
    }
}

TEST_F(OwnerUi, ProfileViewsShowOnlyTheSwitchWhenOffAndVisitorsWhenOn) {
    struct Case {
        const char* body;
        std::vector<const char*> on;
        std::vector<const char*> off;
    };
    // The three bodies are off, on with a visitor, and on without one. The last leaves "visitors"
    // out altogether, which has to read as an empty list: the total still shows, with the empty
    // text below it.
    const std::vector<Case> cases{
        {R"({"on":false})", {"profile-views-switch"}, {"views-total", "views-empty"}},
        {R"({"on":true,"last_30_days":3,"week":[1,2,3],"visitors":[)"
         R"({"at":"2025-12-31T23:00:00Z","profile":{"handle":"bob","display_name":"Bob"}}]})",
         {"profile-views-switch", "views-total", "visitor-bob"},
         {"views-empty"}},
        {R"({"on":true,"last_30_days":3})", {"views-total", "views-empty"}, {"visitor-bob"}},
    };
    for (const Case& c : cases) {
        on("GET", "/v1/me/profile-views", 200, c.body);
        ProfileViewsScreen s(env());
        auto ui = show(&s, "ProfileViewsScreen.qml");
        ui->waitUntil([&] { return s.state() == QLatin1String("loaded"); }, kProfilesUiBound);
        // The body doubles as the name of the case in a failure.
        expectShown(*ui, c.on, c.off, c.body);
        EXPECT_TRUE(ui->takeWarnings().isEmpty()) << c.body;
    }
    // The studio's header carries the card under its chips.
    ProfileViewsCard::Inputs in;
    in.reelViews = 12;
    ProfileViewsCard card(env(), in);
    ProfileHeaderOptions o;
    o.profile.handle = QStringLiteral("alice");
    // The options carry a plain pointer, so the card is declared before the header and is
    // destroyed after it.
    o.viewsCard = &card;
    ProfileHeader header(env(), o);
    auto ui = show(&header, "ProfileHeader.qml", "header");
    EXPECT_TRUE(visible(*ui, "profile-views-card"));
    EXPECT_TRUE(ui->takeWarnings().isEmpty());
}

TEST_F(OwnerUi, CallHoursShowTheRowsOnlyWhenOnAndSaveOffForAnEmptyWindow) {
    // No saved hours means that the switch starts off and the two time rows are hidden.
    CallHoursScreen off(env(), std::nullopt);
    {
        auto ui = show(&off, "CallHoursScreen.qml");
        expectShown(*ui, {"call-hours-switch", "save-call-hours"}, {"call-from", "call-to"}, "off");
        // The click goes through the QML switch, so this covers the way back to the model as well:
        // on() must follow before the rows can show.
        ui->click(ui->find("call-hours-switch"));
        EXPECT_TRUE(off.on());
        ui->waitUntil([&] { return visible(*ui, "call-from"); }, kProfilesUiBound);
        EXPECT_TRUE(visible(*ui, "call-to"));
        EXPECT_TRUE(ui->takeWarnings().isEmpty());
    }
    // Start and end are both 600, so the window is empty. The hours are on and the rows show, but
    // there is nothing that can be saved.
    CallHoursScreen empty(env(), CallHours{600, 600, 0, false});
    auto ui = show(&empty, "CallHoursScreen.qml");
    EXPECT_TRUE(visible(*ui, "call-from"));
    EXPECT_FALSE(ui->find("save-call-hours")->isEnabled());
    EXPECT_TRUE(ui->takeWarnings().isEmpty());
}

TEST_F(OwnerUi, VerificationShowsEachStatusWithItsStep) {
    struct Case {
        const char* body;
        std::vector<const char*> on;
        std::vector<const char*> off;
    };
    // The apply button shows in the two cases that have both can_apply and checks_on and are
    // neither pending nor verified: no application yet, and a rejected one, which may apply again.
    // can_apply false brings the adults-only note in its place, and checks_on false leaves the
    // status without a button.
    const std::vector<Case> cases{
        {R"({"can_apply":true,"checks_on":true})",
         {"verified-status", "verified-kind", "verified-apply"},
         {"verified-org", "verified-pending", "verified-adults-only"}},
        {R"({"status":"pending","can_apply":true})",
         {"verified-pending", "verified-check-again"},
         {"verified-apply"}},
        {R"({"status":"rejected","reason":"Blurry photo","can_apply":true,"checks_on":true})",
         {"verified-reason", "verified-apply"},
         {}},
        {R"({"status":"verified","badge":true,"can_apply":true})",
         {"verified-badge", "verified-status"},
         {"verified-apply", "verified-kind"}},
        {R"({"can_apply":false})", {"verified-adults-only"}, {"verified-kind", "verified-apply"}},
        {R"({"can_apply":true,"checks_on":false})", {"verified-status"}, {"verified-apply"}},
    };
    for (const bool rtl : {false, true}) {
        if (rtl)
            arabic();
        // A new screen and window for each body, so nothing shown for one status can be left over
        // in the next.
        for (const Case& c : cases) {
            on("GET", "/v1/verification", 200, c.body);
            VerifiedScreen s(env());
            auto ui = show(&s, "VerifiedScreen.qml");
            ui->waitUntil([&] { return s.state() == QLatin1String("loaded"); }, kProfilesUiBound);
            expectShown(*ui, c.on, c.off, c.body);
            EXPECT_TRUE(ui->takeWarnings().isEmpty()) << c.body;
        }
        scope.reset();
    }
    on("GET", "/v1/verification", 200, R"({"can_apply":true,"checks_on":true})");
    VerifiedScreen business(env());
    auto ui = show(&business, "VerifiedScreen.qml");
    ui->waitUntil([&] { return business.state() == QLatin1String("loaded"); }, kProfilesUiBound);
    // The form sits below the fold of this window: it is driven through its model.
    business.setBusiness(true);
    // The organisation field belongs to business applications and is built after
    // setBusiness(true). It was absent in the first case above, where the kind was left alone.
    ui->waitUntil([&] { return visible(*ui, "verified-org"); }, kProfilesUiBound);
    business.setOrgText(QStringLiteral("12 34"));
    kit::await(business.apply());
    ui->waitUntil([&] { return visible(*ui, "verified-org-error"); }, kProfilesUiBound);
    // The number is refused on the device: apply() finishes with the error showing and no
    // application is sent.
    EXPECT_EQ(asked("POST", "/v1/verification"), 0);
    EXPECT_TRUE(ui->takeWarnings().isEmpty());

    // Replaces the good answer, so the new screen fails on its first load and has to offer the
    // refresh.
    on("GET", "/v1/verification", 500, R"({"error":"unexpected"})");
    VerifiedScreen failed(env());
    auto failedUi = show(&failed, "VerifiedScreen.qml");
    failedUi->waitUntil([&] { return failed.state() == QLatin1String("failed"); },
                        kProfilesUiBound);
    EXPECT_TRUE(visible(*failedUi, "verified-refresh"));
    EXPECT_TRUE(failedUi->takeWarnings().isEmpty());
}

TEST_F(OwnerUi, TheShareCardInEachColourCarriesACodeThatReadsBackAsTheLink) {
    // A copy, so the base address is set for this test alone. Names under .invalid are reserved
    // and never resolve, so a link made from it leads nowhere.
    ProfilesEnv e = env();
    e.webBase = QStringLiteral("https://web.varnok.invalid");
    PublicProfile p;
    p.handle = QStringLiteral("alice_e2e");
    p.displayName = QStringLiteral("Alice");
    kit::TempDir dir;
    QString written;
    // The seams stand in for the platform's folder and share sheet. Both lambdas hold references,
    // so `dir` and `written` are declared before the screen and outlive it.
    ShareProfileScreen::Seams seams;
    seams.folder = [&dir] { return std::optional<QString>(dir.path()); };
    seams.shareFile = [&written](QString path, QString) -> QCoro::Task<bool> {
        // The path is kept so that the test can open the file the screen wrote.
        written = path;
        co_return true;
    };
    ShareProfileScreen s(e, p, seams);
    auto ui = show(&s, "ShareProfileScreen.qml");
    expectShown(*ui,
                {"share-card", "share-color-0", "share-color-1", "share-color-2",
                 "share-save-image", "share-copy-link"},
                {"share-in-chat"}, "share");
    // The loop ends on the last colour, index 2, and that is the colour of the card saved below.
    for (int colour = 0; colour < 3; ++colour) {
        ui->click(ui->find(QStringLiteral("share-color-%1").arg(colour)));
        EXPECT_EQ(s.colorIndex(), colour);
    }
    ui->click(ui->find("share-save-image"));
    // Waits for both: the share hook gives the path while the save may still be running, and the
    // file is read once all of it is over.
    ui->waitUntil([&] { return !written.isEmpty() && !s.saving(); }, kProfilesUiBound);
    const QImage saved(written);
    ASSERT_FALSE(saved.isNull());
    // The code is read from the saved file and not from the window, so drawing, scaling and
    // writing the image are all covered.
    EXPECT_EQ(kit::decodeQr(saved), s.link());
    EXPECT_TRUE(ui->takeWarnings().isEmpty());
}

TEST_F(OwnerUi, TheActingAsLineTakesNoRoomUntilTheHandleIsKnown) {
    ActingAsLine unknown(env(), false, false);
    {
        auto ui = show(&unknown, "ActingAsLine.qml", "acting");
        EXPECT_FALSE(visible(*ui, "acting-as"));
        // Being hidden is not enough: a layout that goes by the implicit height would still leave
        // a gap, so the height has to be 0 as well.
        EXPECT_EQ(ui->find("acting-as")->implicitHeight(), 0);
        EXPECT_TRUE(ui->takeWarnings().isEmpty());
    }
    on("GET", "/v1/me", 200, R"({"profile":{"handle":"alice"}})");
    // This line fetches the handle itself, so it starts hidden and appears once the answer is in.
    ActingAsLine fetched(env(), true, true);
    auto ui = show(&fetched, "ActingAsLine.qml", "acting");
    ui->waitUntil([&] { return visible(*ui, "acting-as"); }, kProfilesUiBound);
    EXPECT_GT(ui->find("acting-as")->implicitHeight(), 0);
    EXPECT_TRUE(ui->takeWarnings().isEmpty());
}

TEST_F(OwnerUi, DraggingAShelfByItsHandleToTheEndSendsTheNewOrder) {
    on("GET", "/v1/me/shelves", 200,
       R"({"shelves":[{"id":"a","title":"A"},{"id":"b","title":"B"},{"id":"c","title":"C"}]})");
    MyShelvesList list(env(), [](std::optional<Shelf>) -> QCoro::Task<void> { co_return; });
    auto ui = show(&list, "MyShelvesList.qml", "shelves");
    ui->waitUntil([&] { return visible(*ui, "my-shelf-c"); }, kProfilesUiBound);
    QQuickItem* first = ui->find("my-shelf-a");
    // A point 20 from the row's left edge at half its height, where the drag handle sits. It is
    // turned into scene coordinates because the mouse events are sent to the window and not to the
    // row.
    const QPoint from = first->mapToScene(QPointF(20, first->height() / 2)).toPoint();
    QTest::mousePress(ui->window(), Qt::LeftButton, Qt::NoModifier, from);
    // Moves down in 17 steps of 8, up to 136, with a short pause before each. A single jump might
    // not count as a drag, because a drag starts only after the pointer has passed a threshold,
    // and the rows follow the moves in between.
    for (int dy = 8; dy <= 136; dy += 8)
        QTest::mouseMove(ui->window(), from + QPoint(0, dy), 5);
    // Let go exactly where the last move ended, so the release adds no movement of its own. The
    // end point is past the last row, which turns a, b, c into b, c, a.
    QTest::mouseRelease(ui->window(), Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 136));
    ui->waitUntil([&] { return bodies("PUT", "/v1/me/shelves/order").size() == 1; },
                  kProfilesUiBound);
    EXPECT_EQ(bodies("PUT", "/v1/me/shelves/order")[0], QByteArray(R"({"shelves":["b","c","a"]})"));
    EXPECT_TRUE(ui->takeWarnings().isEmpty());
}

TEST_F(OwnerUi, TheSwitcherShowsOnTheWindowsSheetLayerAndADismissalSwitchesNothing) {
    on("GET", "/v1/me/profiles", 200,
       R"({"profiles":[{"id":"p1","handle":"alice","display_name":"Alice"}]})");
    ReelSheetHost sheets;
    QObject caller;
    // The layer is shown before the switcher is opened, since the sheet appears inside it. A full
    // qrc: address is used as it stands, and the model goes in as "host".
    auto ui = show(&sheets, "qrc:/varnok/discover/ReelSheetLayer.qml", "host");
    // The task is kept and not awaited: it ends when the sheet closes, which the test does further
    // down.
    auto switching = showProfileSwitcher(&caller, env(), sheets);
    ui->waitUntil([&] { return visible(*ui, "profile-p1"); }, kProfilesUiBound);
    EXPECT_TRUE(visible(*ui, "add-profile"));
    qobject_cast<SheetModel*>(sheets.model())->dismiss();
    // False means that no switch took place, so the caller has nothing to reload.
    EXPECT_FALSE(kit::await(std::move(switching)));
    EXPECT_TRUE(ui->takeWarnings().isEmpty());
}

// ---- the gift sheet and the wallet

TEST_F(OwnerUi, TheGiftSheetShowsOnTheSheetLayerWithItsCardsDimmedAsTheWalletAllows) {
    for (const bool rtl : {false, true}) {
        if (rtl)
            arabic();
        // With 5 coins the coffee at 10 is too dear, while the rose at 1 and the panda at 3 are
        // within reach. The dimming checks below rest on these numbers.
        on("GET", "/v1/wallet", 200,
           R"({"coins":5,"can_receive":true,"gifts":[{"id":"coffee","coins":10},)"
           R"({"id":"rose","coins":1},{"id":"panda","coins":3}]})");
        ReelSheetHost sheets;
        QObject caller;
        auto ui = show(&sheets, "qrc:/varnok/discover/ReelSheetLayer.qml", "host");
        GiftTarget target;
        target.reelId = QStringLiteral("r1");
        target.recipient = QStringLiteral("bob");
        auto giving = showGiftSheet(&caller, env(), sheets, target);
        ui->waitUntil([&] { return visible(*ui, "gift-card-panda"); }, kProfilesUiBound);
        expectShown(*ui,
                    {"gift-sheet", "gift-carousel", "gift-card-coffee", "gift-card-rose",
                     "gift-send", "gift-coins"},
                    {}, "picked");
        EXPECT_EQ(ui->find("gift-card-coffee")->opacity(), 0.5) << "too dear and not picked";
        EXPECT_EQ(ui->find("gift-card-rose")->opacity(), 1.0);
        // Nothing has been clicked yet and sending is already possible, so the sheet opens with a
        // gift picked.
        EXPECT_TRUE(ui->find("gift-send")->isEnabled());
        ui->click(ui->find("gift-card-coffee"));
        // Picking a card lifts its dimming even when it costs more than the wallet holds. The
        // opacity is waited for because it need not change within the click.
        ui->waitUntil([&] { return ui->find("gift-card-coffee")->opacity() == 1.0; },
                      kProfilesUiBound);
        // The accessible name is the translated gift name, so a screen reader gets the same
        // language as the page.
        EXPECT_EQ(kit::accessibleName(ui->find("gift-card-coffee")),
                  rtl ? QStringLiteral("قهوة") : QStringLiteral("Coffee"));
        EXPECT_TRUE(ui->find("gift-send")->isEnabled()) << "sending stays open";
        ui->click(ui->find("gift-coins"));
        ui->waitUntil([&] { return navigator.topKind() == QLatin1String("wallet"); },
                      kProfilesUiBound);
        // Takes the wallet page away again before the task is awaited. The result is nullopt
        // because no gift was sent, which the count of POSTs confirms.
        navigator.popToHome();
        EXPECT_EQ(kit::await(std::move(giving)), std::nullopt);
        EXPECT_EQ(asked("POST", "/v1/gifts"), 0);
        EXPECT_TRUE(ui->takeWarnings().isEmpty());
        scope.reset();
    }

    // No gifts on offer: an empty carousel and a send button that cannot send.
    GiftSheet empty(env(), WalletInfo{}, std::nullopt);
    auto ui = show(&empty, "GiftSheet.qml");
    expectShown(*ui, {"gift-carousel", "gift-send"}, {}, "empty");
    EXPECT_FALSE(ui->find("gift-send")->isEnabled());
    EXPECT_TRUE(ui->takeWarnings().isEmpty());
}

TEST_F(OwnerUi, TheWalletShowsTheBalanceAndEitherTheAdultsNoteOrTheEarnings) {
    struct Case {
        const char* name;
        const char* wallet;
        std::vector<const char*> on;
        std::vector<const char*> off;
    };
    // can_receive decides whether there are earnings at all. For an adult, the split and the bonus
    // coins show in the case that has earned_bonus and bonus_coins; with earned 0.5 alone they
    // stay away.
    const std::vector<Case> cases{
        {"a minor",
         R"({"coins":3,"can_receive":false})",
         {"wallet-balance"},
         {"earned-split", "bonus-coins", "wallet-received-0", "wallet-no-gifts"}},
        {"an adult without bonus",
         R"({"coins":3,"can_receive":true,"earned":0.5})",
         {"wallet-balance", "wallet-received-0", "wallet-received-1"},
         {"earned-split", "bonus-coins", "wallet-no-gifts"}},
        {"an adult with bonus",
         R"({"coins":3,"can_receive":true,"earned":3,"earned_bonus":1,"bonus_coins":2})",
         {"wallet-balance", "earned-split", "bonus-coins", "wallet-received-0"},
         {"wallet-no-gifts"}},
    };
    // The same received gifts are offered in each case, so the minor's missing rows come from
    // can_receive and not from an empty answer. One gift is from a person, with markup in the
    // handle, and the other from the service itself.
    on("GET", "/v1/wallet/gifts", 200,
       R"({"gifts":[{"gift":"rose","earned":0.5,"from":"<b>bob</b>"},{"gift":"lion","earned":500,)"
       R"("from_varnok":true}]})");
    for (const bool rtl : {false, true}) {
        if (rtl)
            arabic();
        for (const Case& c : cases) {
            on("GET", "/v1/wallet", 200, c.wallet);
            WalletScreen s(env());
            auto ui = show(&s, "WalletScreen.qml");
            ui->waitUntil([&] { return s.state() == QLatin1String("loaded"); }, kProfilesUiBound);
            // The received gifts load after the wallet and matter only where earnings show. For a
            // minor this list is not shown, and waiting for it could run to the limit.
            if (s.showEarnings())
                ui->waitUntil([&] { return s.receivedState() == QLatin1String("list"); },
                              kProfilesUiBound);
            for (const char* key : c.on)
                EXPECT_TRUE(visible(*ui, QString::fromLatin1(key))) << key << " in " << c.name;
            for (const char* key : c.off)
                EXPECT_FALSE(visible(*ui, QString::fromLatin1(key))) << key << " in " << c.name;
            EXPECT_TRUE(showsPlain(qobject_cast<QQuickItem*>(ui->root()), s.balanceText()));
            // Compares two truths: the adults-only note has to show exactly when the earnings do
            // not, so both showing and both missing are failures.
            EXPECT_EQ(showsPlain(qobject_cast<QQuickItem*>(ui->root()), s.adultsOnlyText()),
                      !s.showEarnings())
                << c.name;
            if (s.showEarnings())
                EXPECT_TRUE(showsPlain(qobject_cast<QQuickItem*>(ui->root()),
                                       s.received()[0].toMap()["from"].toString()))
                    << "a sender's handle as typed";
            EXPECT_TRUE(ui->takeWarnings().isEmpty()) << c.name;
        }
        scope.reset();
    }
}
namespace {

// Adds a fake live room and a clock that moves only when told, so no connection is opened and no
// animation depends on real time. The screens get the clock by pointer and the rooms through a
// factory; as fixture members both outlive the screens made in a test.
struct LivesUi : ProfilesUi {
    kit::FakeLiveRooms rooms;
    kit::ManualClock clock;

    // The title holds markup on purpose, to be found again as plain characters. The address is a
    // loopback one that is handed to the fake room and not dialled.
    LiveStream stream() {
        LiveStream s;
        s.id = QStringLiteral("L1");
        s.host.handle = QStringLiteral("bob");
        s.title = QStringLiteral("<b>Morning</b> coffee");
        s.hearts = 1280;
        s.url = QStringLiteral("ws://127.0.0.1:9/r");
        s.token = QStringLiteral("t");
        return s;
    }
};

} // namespace

TEST_F(LivesUi, AViewersRoomShowsVideoHeartsABurstAndThenTheEndInBothDirections) {
    for (const bool rtl : {false, true}) {
        if (rtl)
            arabic();
        on("POST", "/v1/live/L1/join", 200,
           R"({"id":"L1","url":"ws://127.0.0.1:9/r","token":"viewer"})");
        // Set before start(), because the fake room takes from the script who is already there
        // when it is joined.
        rooms.script->remote = {QStringLiteral("host"), QStringLiteral("viewer-1")};
        LiveRoomScreen room(env(), stream(), false, rooms.factory(), &clock);
        auto ui = show(&room, "LiveRoomScreen.qml");
        // Checked before start(): the room says that it is connecting from the first frame and not
        // only once the join is under way.
        EXPECT_TRUE(visible(*ui, QStringLiteral("live-connecting")));
        kit::await(room.start());
        // Stands for the host's video arriving. The order matters: the room is started first, and
        // rooms.last is the room that this start made.
        rooms.last->subscribe();
        // What viewers send each other is short text: h is one heart, and g: is followed by the id
        // of the gift, here rose, which names the burst looked for below.
        rooms.last->receive("h");
        rooms.last->receive("g:rose");
        ui->waitUntil([&] { return visible(*ui, QStringLiteral("heart-0")); }, kProfilesUiBound);
        EXPECT_TRUE(visible(*ui, QStringLiteral("gift-burst-rose")));
        EXPECT_TRUE(visible(*ui, QStringLiteral("on-air")));
        EXPECT_TRUE(visible(*ui, QStringLiteral("live-card")));
        EXPECT_FALSE(visible(*ui, QStringLiteral("live-connecting")));
        EXPECT_TRUE(showsPlain(qobject_cast<QQuickItem*>(ui->root()),
                               QStringLiteral("<b>Morning</b> coffee")));
        for (const char* key : {"live-heart", "live-gift", "live-report", "live-close"})
            EXPECT_TRUE(visible(*ui, QString::fromLatin1(key))) << key;
        // The connection breaks from the far side. The screen has to turn to its end and switch
        // the heart button off, since there is no room left to send to.
        rooms.last->drop();
        ui->waitUntil([&] { return visible(*ui, QStringLiteral("live-ended")); }, kProfilesUiBound);
        EXPECT_FALSE(ui->find(QStringLiteral("live-heart"))->isEnabled());
        *rooms.script = kit::LiveRoomScript{};
    }
}

TEST_F(LivesUi, TheListShowsTilesAndTheGoLiveFormShowsItsParts) {
    on("GET", "/v1/live", 200,
       R"({"streams":[{"id":"L1","host":{"handle":"bob"},"title":"Morning"},)"
       R"({"id":"L2","host":{"handle":"ann"},"title":""}]})");
    LiveListScreen list(env(), rooms.factory());
    kit::await(list.reload());
    auto ui = show(&list, "LiveListScreen.qml");
    // L2 has an empty title and must still get a tile. It comes after L1, so once it shows the
    // first one can be checked without waiting.
    ui->waitUntil([&] { return visible(*ui, QStringLiteral("live-tile-L2")); }, kProfilesUiBound);
    EXPECT_TRUE(visible(*ui, QStringLiteral("live-tile-L1")));

    on("GET", "/v1/live/status", 200, R"({"available":true,"can_go_live":true})");
    GoLiveScreen page(env(), rooms.factory());
    kit::await(page.load());
    auto form = show(&page, "GoLiveScreen.qml");
    for (const char* key : {"go-live-title", "go-live-start"})
        EXPECT_TRUE(visible(*form, QString::fromLatin1(key))) << key;
    // The status allows going live, so the form shows and the step for applying does not.
    EXPECT_FALSE(visible(*form, QStringLiteral("go-live-apply")));
}

TEST_F(LivesUi, TheAnnounceDialogAndTheScheduledCardsShowTheirKeys) {
    AnnounceLiveDialog dialog(env(), QDateTime(QDate(2030, 5, 3), QTime(9, 0)));
    auto ui = show(&dialog, "AnnounceLiveDialog.qml");
    // The date is given but the title is not, so announcing is off until one is set.
    EXPECT_FALSE(ui->find(QStringLiteral("announce-live"))->isEnabled());
    dialog.setLiveTitle(QStringLiteral("Baking"));
    ui->waitUntil([&] { return ui->find(QStringLiteral("announce-live"))->isEnabled(); },
                  kProfilesUiBound);
    EXPECT_TRUE(visible(*ui, QStringLiteral("announce-title")));

    // S1 belongs to someone else and gives the reminder button; S2 is marked as mine and gives the
    // one for taking it down. With one of each, both buttons show in a single section.
    on("GET", "/v1/profiles/bob/scheduled", 200,
       R"({"scheduled":[{"id":"S1","title":"A","starts_at":"2030-01-01T20:00:00Z"},)"
       R"({"id":"S2","title":"B","starts_at":"2030-01-02T20:00:00Z","mine":true}]})");
    ScheduledLivesSection section(env(), QStringLiteral("bob"));
    kit::await(section.load());
    auto cards = show(&section, "ScheduledLivesSection.qml");
    EXPECT_TRUE(visible(*cards, QStringLiteral("scheduled-S1")));
    EXPECT_TRUE(visible(*cards, QStringLiteral("scheduled-remind")));
    EXPECT_TRUE(visible(*cards, QStringLiteral("scheduled-take-down")));
}

TEST(PictureCache, AReplacedPictureAtTheSameAddressShowsOnlyAfterTheCacheIsReleased) {
    kit::TempDir dir;
    const QString path = dir.path("photo.png");
    // Writes a red picture of the given width to the same path each time. The width is what tells
    // the old file from the new one.
    const auto paint = [&path](int width) {
        QImage image(width, 10, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(path));
    };
    paint(10);
    dir.write("Photo.qml",
              "import QtQuick\nImage { objectName: \"photo\"; width: 40; height: 40 }\n");
    kit::QmlHarness ui(kit::QmlSource::file(dir.path("Photo.qml")), {}, QSize(40, 40));
    QQuickItem* photo = ui.find("photo");
    const auto shownWidth = [&] {
        // The source is cleared first because setting an unchanged address is no change to QML and
        // would start no load.
        photo->setProperty("source", QUrl());
        photo->setProperty("source", QUrl::fromLocalFile(path));
        // Status 1 is Image.Ready. The width is read from sourceSize, which follows the picture,
        // whereas the item itself stays 40 wide.
        kit::eventually([&] { return photo->property("status").toInt() == 1; });
        return photo->property("sourceSize").toSize().width();
    };
    EXPECT_EQ(shownWidth(), 10);
    paint(20);
    EXPECT_EQ(shownWidth(), 10) << "the window keeps the picture it read";
    // The image has to let go of the picture first: the cache keeps what an item still uses, and
    // releasing it would then free nothing for this address.
    photo->setProperty("source", QUrl());
    releasePictureCache();
    EXPECT_EQ(shownWidth(), 20);
}
