// The parts of a profile page: the header's optional pieces and texts, the badge geometry, the
// reel tabs, the follow lists and the hearts dialog.
#include "api/api_error.h"
#include "discover/reel_controls/reel_grid_model.h"
#include "discover/ui/reel_sheets.h"
#include "profiles_public/follow_lists.h"
#include "profiles_public/profile_header.h"
#include "profiles_public/profile_link.h"
#include "profiles_public/reel_grid_tab.h"
#include "profiles_public/verified_badges.h"
#include "profiles_public/wallet/coins_text.h"
#include "profiles_public/week_bars.h"
#include "profiles_world.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>
#include <cmath>

using namespace std::chrono_literals;

namespace {

// Reads the "key" entry of each map in list order, so a comparison checks both which chips or
// boxes show and the order they come in.
QStringList keysOf(const QVariantList& list) {
    QStringList keys;
    for (const QVariant& v : list)
        keys << v.toMap().value(QStringLiteral("key")).toString();
    return keys;
}

// The baseline that the header tests build on: the inputs a header needs, and none of the optional
// ones. The counts are picked for their texts: 1 follower takes the singular word, and 1250 hearts
// fall halfway between 1.2K and 1.3K.
ProfileHeaderOptions requiredOnly() {
    ProfileHeaderOptions o;
    o.profile.handle = QStringLiteral("bob");
    o.profile.displayName = QStringLiteral("Bob");
    o.followersCount = 1;
    o.followingCount = 2;
    o.heartsCount = 1250;
    return o;
}

} // namespace

// Each case starts from the required inputs, adds one group of optional ones and then checks the
// whole set of flags. An input that turns on a part it does not drive therefore fails its case, as
// does one that fails to show its own part.
TEST(ProfileHeaderParts, EachOptionalInputShowsOnlyWhatItDrives) {
    struct Case {
        const char* name;
        std::function<void(ProfileHeaderOptions&)> given;
        QStringList wallet;
        // The cases fill these flags by position, so a flag added or moved here must be added or
        // moved in each case as well.
        bool hint, buttonsRow, library, photo, switchArea, callHours, badge;
    };
    // The action never has to run in this test. The header decides on the library, photo and
    // switch parts by whether an action is set at all.
    const auto noop = [] {};
    const std::vector<Case> cases{
        {"required only",
         [](ProfileHeaderOptions&) {},
         {},
         false,
         false,
         false,
         false,
         false,
         false,
         false},
        {"gifts without coins",
         [](ProfileHeaderOptions& o) {
             // The gifts bring up the wallet row, and the visits join it as the first box. Coins
             // are left unset, so there is no coins box, yet the hint about coins and gifts still
             // shows.
             o.giftsReceived = 2;
             o.visitsToday = 5;
         },
         {"chip-visits", "chip-gifts"},
         true,
         false,
         false,
         false,
         false,
         false,
         false},
        {"visits alone make no wallet row",
         [](ProfileHeaderOptions& o) { o.visitsToday = 5; },
         {},
         false,
         false,
         false,
         false,
         false,
         false,
         false},
        {"coins and gifts",
         [](ProfileHeaderOptions& o) {
             // A zero that was given still makes a box: gifts of 0 show "chip-gifts", while the
             // visits, which were never set, show nothing. What counts is whether a value is set,
             // not how large it is.
             o.coins = 7;
             o.giftsReceived = 0;
         },
         {"chip-coins", "chip-gifts"},
         true,
         false,
         false,
         false,
         false,
         false,
         false},
        {"a library action alone shows the row",
         [&](ProfileHeaderOptions& o) { o.onLibrary = noop; },
         {},
         false,
         true,
         true,
         false,
         false,
         false,
         false},
        {"a button",
         [&](ProfileHeaderOptions& o) {
             // The button has the key "b" and the label "B" and is enabled. It brings up the
             // buttons row without the library action, the reverse of the case above, where the
             // library action alone brings up that row.
             o.buttons << HeaderButton{"b", "B", {}, HeaderButton::Look::primary, true, noop};
         },
         {},
         false,
         true,
         false,
         false,
         false,
         false,
         false},
        {"photo, switch and call hours",
         [&](ProfileHeaderOptions& o) {
             // Three independent parts in one case: each of these inputs turns on its own flag,
             // and together they still make no buttons row and no wallet row.
             o.onPhoto = noop;
             o.onSwitchProfile = noop;
             o.callHours = CallHours{540, 1020, 60, false};
         },
         {},
         false,
         false,
         false,
         true,
         true,
         true,
         false},
        {"the profile's own badge",
         [](ProfileHeaderOptions& o) { o.profile.verified = true; },
         {},
         false,
         false,
         false,
         false,
         false,
         false,
         true},
        {"verified false hides the profile's badge",
         [](ProfileHeaderOptions& o) {
             // The option's own verified value wins over the profile's. Left unset, the profile
             // decides, as in the case before; set to false it hides the badge of a verified
             // profile, and set to true it shows one on a profile that is not verified.
             o.profile.verified = true;
             o.verified = false;
         },
         {},
         false,
         false,
         false,
         false,
         false,
         false,
         false},
        {"verified true shows it",
         [](ProfileHeaderOptions& o) { o.verified = true; },
         {},
         false,
         false,
         false,
         false,
         false,
         false,
         true},
    };
    for (const Case& c : cases) {
        // The options are made anew for each case, so nothing one case sets can leak into the
        // next.
        ProfileHeaderOptions o = requiredOnly();
        c.given(o);
        // A default environment is enough here: building the header and reading its flags takes no
        // client and no navigator.
        ProfileHeader h(ProfilesEnv{}, std::move(o));
        // The three count chips come from required inputs, so they show in the same order in each
        // case, whatever else is given.
        EXPECT_EQ(keysOf(h.chips()),
                  (QStringList{"chip-followers", "chip-following", "chip-hearts"}))
            << c.name;
        EXPECT_EQ(keysOf(h.walletBoxes()), c.wallet) << c.name;
        // The row's flag must agree with its boxes. Visits alone give an empty box list, so the
        // row has to stay hidden rather than show up empty.
        EXPECT_EQ(h.showWallet(), !c.wallet.isEmpty()) << c.name;
        EXPECT_EQ(h.showHint(), c.hint) << c.name;
        EXPECT_EQ(h.showButtonsRow(), c.buttonsRow) << c.name;
        EXPECT_EQ(h.showLibrary(), c.library) << c.name;
        EXPECT_EQ(h.showPhotoAction(), c.photo) << c.name;
        EXPECT_EQ(h.showSwitch(), c.switchArea) << c.name;
        EXPECT_EQ(h.showCallHours(), c.callHours) << c.name;
        EXPECT_EQ(h.verified(), c.badge) << c.name;
        EXPECT_FALSE(h.showViewsCard()) << c.name;
    }
}

// One header is fed changed options through setOptions, so the test also checks that icons, labels
// and texts follow the new options instead of keeping what the constructor worked out.
TEST(ProfileHeaderParts, ChipsWalletBoxesPhotoAndPillSpeakTheirCountsAndWords) {
    ProfileHeaderOptions o = requiredOnly();
    o.coins = 1;
    o.giftsReceived = 12000;
    o.visitsToday = 3;
    ProfileHeader h(ProfilesEnv{}, o);
    const QVariantList chips = h.chips();
    // A count of exactly 1 takes the singular, "1 follower" here and "1 coin" below, while
    // "following" has one form for any count.
    EXPECT_EQ(chips[0].toMap().value("count").toString(), "1");
    EXPECT_EQ(chips[0].toMap().value("word").toString(), "follower");
    EXPECT_EQ(chips[1].toMap().value("word").toString(), "following");
    // 1250 is 1.25 thousand and the half rounds up to 1.3K. A whole number of thousands drops the
    // decimal, so 12000 gifts below read 12K and not 12.0K.
    EXPECT_EQ(chips[2].toMap().value("count").toString(), "1.3K");
    EXPECT_EQ(chips[2].toMap().value("word").toString(), "hearts");
    const QVariantList boxes = h.walletBoxes();
    EXPECT_EQ(boxes[0].toMap().value("label").toString(), "3 visits today");
    EXPECT_EQ(boxes[1].toMap().value("label").toString(), "1 coin");
    EXPECT_EQ(boxes[2].toMap().value("label").toString(), "12K gifts");
    EXPECT_EQ(h.hintText(), "Only you see coins and gifts.");

    // The photo action is set while the profile still has no picture, which gives the "add" icon
    // and label. Once an address is set, the same action is offered as a change.
    o.onPhoto = [] {};
    h.setOptions(o);
    EXPECT_EQ(h.photoBadgeIcon(), "add-photo");
    EXPECT_EQ(h.photoLabel(), "Add profile picture");
    o.profile.photoUrl = QStringLiteral("https://media.example/p.jpg");
    h.setOptions(o);
    EXPECT_EQ(h.photoBadgeIcon(), "camera");
    EXPECT_EQ(h.photoLabel(), "Change profile picture");
    EXPECT_EQ(h.photoUrl(), "https://media.example/p.jpg");
    // Only addresses the app may load reach the image.
    o.profile.photoUrl = QStringLiteral("file:///etc/passwd");
    h.setOptions(o);
    EXPECT_EQ(h.photoUrl(), QString());

    // Start and end are minutes after midnight: 540 / 60 = 9 shows as "9", and 510 is 8 hours and
    // 30 minutes, shown as "8:30". When the last field says the calls can be taken now, the hours
    // are left out of the text, so the 17:30 end of the third case never appears.
    const std::vector<std::pair<CallHours, const char*>> pills{
        {CallHours{540, 1020, 0, false}, "Answers calls 9\u201317"},
        {CallHours{510, 1020, 0, false}, "Answers calls 8:30\u201317"},
        {CallHours{540, 1050, 0, true}, "Can take calls now"},
    };
    for (const auto& [hours, want] : pills) {
        o.callHours = hours;
        h.setOptions(o);
        EXPECT_EQ(h.callHoursText(), QString::fromUtf8(want));
        EXPECT_EQ(h.callHoursNow(), hours.now);
    }
}

// Taps are sent by key, whether or not the part shows. The header has to look up the part first
// and run its action only if the part is there and enabled.
TEST(ProfileHeaderParts, ATapRunsOnlyTheActionOfAPartThatShows) {
    QStringList ran;
    ProfileHeaderOptions o = requiredOnly();
    o.onFollowers = [&] { ran << "followers"; };
    o.onFollowing = [&] { ran << "following"; };
    o.onHearts = [&] { ran << "hearts"; };
    // The wallet has an action but no coins or gifts to show. The tap on "chip-coins" below must
    // therefore do nothing, which proves that a set action alone is not enough.
    o.onWallet = [&] { ran << "wallet"; };
    o.buttons << HeaderButton{
        "b-on", "On", {}, HeaderButton::Look::outline, true, [&] { ran << "on"; }};
    // This button has an action as well, but it is disabled, so "off" must not turn up in the list
    // of what ran.
    o.buttons << HeaderButton{
        "b-off", "Off", {}, HeaderButton::Look::outline, false, [&] { ran << "off"; }};
    ProfileHeader h(ProfilesEnv{}, o);
    for (const char* key : {"chip-followers", "chip-following", "chip-hearts", "chip-coins",
                            "open-library", "profile-photo", "b-on", "b-off", "nothing"})
        h.tap(QString::fromLatin1(key));
    // No coins or gifts: no wallet box to tap; no library or photo action either.
    EXPECT_EQ(ran, (QStringList{"followers", "following", "hearts", "on"}));
    // A disabled button stays in the list at its place and is only marked as not enabled.
    EXPECT_FALSE(h.buttons()[1].toMap().value("enabled").toBool());
}

// The badge is two equal tiles set off along a diagonal, with each measure a fixed share of the
// size. For 30 the tile is 0.86 * 30 = 25.8, its radius 0.32 * 25.8 = 8.256 and the check 0.78 *
// 25.8 = 20.124. The back tile starts at x = 4.2 and the front one at y = 4.2, and the gap to the
// name is 10.5.
TEST(VerifiedBadgeGeometry, TilesRadiusCheckAndGapScaleWithTheSize) {
    for (const double s : {16.0, 18.0, 30.0}) {
        const BadgeGeometry g = verifiedBadgeGeometry(s);
        const double t = 0.86 * s;
        EXPECT_DOUBLE_EQ(g.tile, t) << s;
        EXPECT_DOUBLE_EQ(g.radius, 0.32 * t) << s;
        EXPECT_DOUBLE_EQ(g.check, 0.78 * t) << s;
        // The back tile touches the top and end sides, the front one the bottom and start.
        EXPECT_DOUBLE_EQ(g.backX + g.tile, s) << s;
        EXPECT_DOUBLE_EQ(g.backY, 0) << s;
        EXPECT_DOUBLE_EQ(g.frontX, 0) << s;
        EXPECT_DOUBLE_EQ(g.frontY + g.tile, s) << s;
        EXPECT_DOUBLE_EQ(nameBadgeGap(s), 0.35 * s) << s;
    }
    // A negative size gives the same geometry as zero, so a bad size cannot turn the tiles inside
    // out.
    EXPECT_EQ(verifiedBadgeGeometry(-4), verifiedBadgeGeometry(0));
}

namespace {

// One entry of a follow list as the server sends it. "following" tells whether the viewer follows
// this person, and "mine" marks the viewer's own profile. The texts are put in without escaping,
// so a handle or name with a quote or a backslash would break the JSON.
QByteArray person(const char* handle, const char* name, bool following, bool mine = false) {
    return QByteArray(R"({"following":)") + (following ? "true" : "false") +
           ",\"mine\":" + (mine ? "true" : "false") + R"(,"handle":")" + handle +
           R"(","display_name":")" + name + "\"}";
}

// An empty fixture of its own gives these tests their own suite name, apart from the test that
// uses ProfilesWorld directly.
struct FollowLists_ : ProfilesWorld {};

// Finds a row by its handle, so the tests do not depend on the order of rows. An unknown handle
// gives an empty map, whose values read as empty strings and false.
QVariantMap rowOf(const FollowListTab& list, const QString& handle) {
    for (const QVariant& r : list.rows())
        if (r.toMap().value("handle").toString() == handle)
            return r.toMap();
    return {};
}

} // namespace

TEST_F(FollowLists_, TheFlagPicksTheFirstTabAndOnlyAShownTabLoads) {
    on("GET", "/v1/profiles/bob/followers", 200, R"({"people":[]})");
    on("GET", "/v1/profiles/bob/following", 200, R"({"people":[]})");
    for (const bool followersFirst : {true, false}) {
        // Each round builds a new screen, so the load counts of both tabs start from zero again.
        FollowListsScreen s(env(), QStringLiteral("bob"), followersFirst);
        EXPECT_EQ(s.currentTab(), followersFirst ? 0 : 1);
        FollowListTab& shown = followersFirst ? s.followersList() : s.followingList();
        FollowListTab& other = followersFirst ? s.followingList() : s.followersList();
        ASSERT_TRUE(until([&] { return shown.state() == QLatin1String("empty"); }));
        // Checked only after the shown tab has settled, when a load of the hidden tab would have
        // been started too.
        EXPECT_EQ(other.loads(), 0);
        EXPECT_EQ(shown.stateText(),
                  followersFirst ? "No followers yet." : "Not following anyone yet.");
        s.setCurrentTab(followersFirst ? 1 : 0);
        ASSERT_TRUE(until([&] { return other.state() == QLatin1String("empty"); }));
        // Back on the first tab: it keeps its list and loads nothing again.
        s.setCurrentTab(followersFirst ? 0 : 1);
        EXPECT_EQ(shown.loads(), 1);
    }
    EXPECT_EQ(FollowListsScreen(env(), "bob", true).tabTitles(),
              (QStringList{"Followers", "Following"}));
}

TEST_F(FollowLists_, RowsShowNamesHandlesAndAButtonOnlyForOthersProfiles) {
    // Three people for three kinds of row: one the viewer already follows, the viewer's own
    // profile, and one without a display name.
    on("GET", "/v1/profiles/bob/followers", 200,
       "{\"people\":[" + person("ann", "Ann", true) + "," + person("me", "Me", false, true) + "," +
           person("nameless", "", false) + "]}");
    FollowListsScreen s(env(), QStringLiteral("bob"), true);
    FollowListTab& list = s.followersList();
    ASSERT_TRUE(until([&] { return list.state() == QLatin1String("list"); }));
    const QVariantMap ann = rowOf(list, "ann");
    EXPECT_EQ(ann.value("key").toString(), "person-ann");
    EXPECT_EQ(ann.value("title").toString(), "Ann");
    EXPECT_EQ(ann.value("subtitle").toString(), "@ann");
    EXPECT_EQ(ann.value("buttonText").toString(), "Following");
    EXPECT_FALSE(rowOf(list, "me").value("showButton").toBool());
    const QVariantMap nameless = rowOf(list, "nameless");
    // With an empty display name the handle takes its place in the title, and the subtitle still
    // shows it too.
    EXPECT_EQ(nameless.value("title").toString(), "@nameless");
    EXPECT_EQ(nameless.value("subtitle").toString(), "@nameless");
    EXPECT_EQ(nameless.value("buttonText").toString(), "Follow");

    list.open(QStringLiteral("ann"));
    EXPECT_EQ(navigator.topKind(), QStringLiteral("publicProfile"));
}

// The row changes at the tap, before the server has answered. The answer "requested" means the
// follow is only asked for, so the row goes back to "Follow" and a snack tells what happened
// instead.
TEST_F(FollowLists_, FollowingAPrivateProfileShowsFollowingThenFollowWithTheSnack) {
    on("GET", "/v1/profiles/bob/following", 200,
       "{\"people\":[" + person("cat", "Cat", false) + "]}");
    on("POST", "/v1/profiles/cat/follow", 200, R"({"requested":true})");
    // The answer is held back so that the row can be read while the request is still under way.
    hold("POST", "/v1/profiles/cat/follow", 150ms);
    FollowListsScreen s(env(), QStringLiteral("bob"), false);
    FollowListTab& list = s.followingList();
    ASSERT_TRUE(until([&] { return list.state() == QLatin1String("list"); }));
    list.tapFollow(QStringLiteral("cat"));
    // Read straight after the tap with no wait between, so this is the row's own early change and
    // not the server's answer.
    EXPECT_EQ(rowOf(list, "cat").value("buttonText").toString(), "Following");
    ASSERT_TRUE(until([&] { return !said.isEmpty(); }));
    EXPECT_EQ(rowOf(list, "cat").value("buttonText").toString(), "Follow");
    EXPECT_EQ(said, QStringList{"Follow request sent"});
}

TEST_F(FollowLists_, AFailedFollowRevertsTheRowAndALockedOrFailedListShowsItsText) {
    on("GET", "/v1/profiles/bob/followers", 200,
       "{\"people\":[" + person("ann", "Ann", true) + "]}");
    // Ann is already followed, so the tap below is an unfollow and goes out as a DELETE, which
    // this answer lets fail.
    on("DELETE", "/v1/profiles/ann/follow", 500, R"({"error":"unexpected"})");
    on("GET", "/v1/profiles/bob/following", 200, R"({"locked":true,"people":[]})");
    FollowListsScreen s(env(), QStringLiteral("bob"), true);
    FollowListTab& followers = s.followersList();
    ASSERT_TRUE(until([&] { return followers.state() == QLatin1String("list"); }));
    followers.tapFollow(QStringLiteral("ann"));
    EXPECT_EQ(rowOf(followers, "ann").value("buttonText").toString(), "Follow");
    // First the request has to be seen leaving, then the row has to return to "Following". The row
    // had already shown "Follow" above, so the second wait can only end through the revert.
    ASSERT_TRUE(until([&] { return asked("DELETE", "/v1/profiles/ann/follow") == 1; }));
    ASSERT_TRUE(until([&] { return followers.followingOf("ann"); }));
    // The failed change is undone quietly: the row is put back and no snack is said.
    EXPECT_TRUE(said.isEmpty());

    // A locked list shows its text and no rows, though the other tab has rows.
    s.setCurrentTab(1);
    ASSERT_TRUE(until([&] { return s.followingList().state() == QLatin1String("locked"); }));
    EXPECT_EQ(s.followingList().stateText(), "Follow to see their reels and reposts.");
    EXPECT_TRUE(s.followingList().rows().isEmpty());

    on("GET", "/v1/profiles/dan/followers", 500, R"({"error":"unexpected"})");
    FollowListsScreen failing(env(), QStringLiteral("dan"), true);
    ASSERT_TRUE(until([&] { return failing.followersList().state() == QLatin1String("failed"); }));
    EXPECT_EQ(failing.followersList().stateText(), "Couldn't load. Pull down to try again.");
}

// The same total is shown for one's own hearts and for another's; only the sentence below it
// changes.
TEST_F(FollowLists_, TheHeartsDialogTellsTheTotalAndWhoseHeartsTheyAre) {
    ReelSheetHost sheets;
    for (const bool mine : {true, false}) {
        bool closed = false;
        // The coroutine uses the lambda's captures after its first suspension, so the lambda must
        // stay alive until the dialog has closed. That is why it is a named variable and not
        // called in place.
        auto showing = [&]() -> QCoro::Task<void> {
            auto s = showHearts(env(), sheets, 1234, mine);
            co_await std::move(s);
            closed = true;
        };
        auto task = showing();
        // The task runs up to its first suspension as soon as it is called, so the dialog is
        // already up here without a wait.
        ASSERT_EQ(sheets.kind(), QStringLiteral("infoDialog"));
        auto* dialog = qobject_cast<InfoDialogModel*>(sheets.model());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->title(), "1.2K hearts");
        EXPECT_EQ(dialog->text(), mine ? "Hearts on all your reels together. Who liked a reel "
                                         "shows in Activity."
                                       : "Hearts on all their reels that you can see, together.");
        EXPECT_EQ(dialog->ok(), "OK");
        // Dismissing the dialog is what lets showHearts finish. The flag set after the await
        // proves that the caller goes on.
        dialog->dismiss();
        EXPECT_TRUE(until([&] { return closed; }));
    }
}

TEST_F(ProfilesWorld, AReelTabReloadsAfterTheViewerClosesAndAFailedReloadShowsTheFailure) {
    int calls = 0;
    bool failNext = false;
    ProfilesEnv e = env();
    int openedAt = -1;
    // This viewer closes at once: it notes the index and returns. The tab waits for it to end
    // before it loads again, so awaiting open() below covers both the viewer and the reload.
    e.openReels = [&](std::vector<SharedReelPtr>, int index) -> QCoro::Task<void> {
        openedAt = index;
        co_return;
    };
    ReelGridTab tab(
        e,
        [&]() -> QCoro::Task<QList<Reel>> {
            ++calls;
            if (failNext)
                throw ApiError(500, QStringLiteral("unexpected"));
            Reel r;
            // The id carries the number of the load, so "r2" further down can only come from the
            // second load and not from a kept list.
            r.id = QStringLiteral("r") + QString::number(calls);
            r.pinned = true;
            co_return QList<Reel>{r};
        },
        QStringLiteral("No reels yet."), QStringLiteral("Pinned"));
    EXPECT_EQ(tab.state(), QStringLiteral("loading"));
    tab.start();
    // A second start must not load again, which the count of 1 below confirms.
    tab.start();
    ASSERT_TRUE(until([&] { return tab.state() == QLatin1String("grid"); }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(tab.grid()->data(tab.grid()->index(0), ReelGridModel::PinnedChipRole).toString(),
              "Pinned");
    kit::await(tab.open(0));
    EXPECT_EQ(openedAt, 0);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(tab.reels().at(0)->reel().id, QStringLiteral("r2"));
    failNext = true;
    // The viewer still opens from the list at hand, but the reload after it throws. The tab then
    // shows the failure instead of keeping the old grid.
    kit::await(tab.open(0));
    EXPECT_EQ(tab.state(), QStringLiteral("failed"));
    EXPECT_EQ(tab.stateText(), "Couldn't load. Pull down to try again.");
    // A tile past the list opens nothing.
    kit::await(tab.open(5));
    // Still the three loads from before: one from the start and one after each of the two opened
    // tiles. An index outside the list neither opens the viewer nor reloads.
    EXPECT_EQ(calls, 3);
}

TEST(ProfileLinks, EveryHandleOfThePatternReadsBackFromItsLink) {
    const QString web = QStringLiteral("https://web.varnok.invalid");
    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789_.");
    // A fixed generator: the same thousand handles on every run.
    uint64_t state = 39;
    // The multiplication wraps around in unsigned 64-bit arithmetic, which is well defined. The
    // upper bits are used because the low bits of such a generator repeat after short periods, and
    // the 31 bits that remain always fit a positive int.
    auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return uint32_t(state >> 33);
    };
    for (int i = 0; i < 1000; ++i) {
        // Lengths run from 3 to 30, since the remainder is 0 to 27. The minimum also keeps out "."
        // and "..", which a URL reads as steps in its path.
        const int length = 3 + int(next() % 28);
        QString handle;
        for (int k = 0; k < length; ++k)
            handle += alphabet[int(next() % uint32_t(alphabet.size()))];
        const QUrl link = profileLink(handle, web);
        // No character of the alphabet needs escaping in a path, so the link's text is the base,
        // "/r/" and the handle just as it is.
        EXPECT_EQ(link.toString(), QStringLiteral("https://web.varnok.invalid/r/") + handle);
        EXPECT_EQ(profileLinkHandle(link, web), std::optional<QString>(handle))
            << handle.toStdString();
    }
}

TEST(CoinsText, WholeAmountsHaveNoDecimalsAndOthersRoundHalfAwayFromZeroOnTheirDecimalForm) {
    // 1.15 is stored as slightly less than 1.15, so rounding the binary value would give 1.1;
    // rounding the decimal form gives 1.2. An amount that is not whole keeps its decimal even when
    // it rounds to a whole one, as in 0.96 to "1.0". A large whole amount is written out without
    // an exponent.
    const std::vector<std::pair<double, const char*>> cases{
        {12, "12"},
        {0, "0"},
        {12.5, "12.5"},
        {12.25, "12.3"},
        {1.15, "1.2"},
        {0.05, "0.1"},
        {7.5, "7.5"},
        {0.3, "0.3"},
        {0.96, "1.0"},
        {9.95, "10.0"},
        {12.24, "12.2"},
        {-12.25, "-12.3"},
        {1e15, "1000000000000000"},
    };
    for (const auto& [amount, want] : cases)
        EXPECT_EQ(coinsText(amount).toStdString(), want) << amount;
}

// A bar grows from 3 points up to the full height by its share of the largest count. In the ramp,
// 5 of 10 at height 40 gives 3 + 0.5 * 37 = 21.5. All zeros must give flat bars rather than a
// division by zero.
TEST(WeekBars, EmptyDaysShowThreePointsAndTheBusiestFillsTheHeight) {
    struct Case {
        const char* name;
        std::vector<int64_t> values;
        double h;
        std::vector<double> heights;
    };
    const std::vector<Case> cases{
        {"none", {}, 26, {}},
        {"all zero", {0, 0}, 26, {3, 3}},
        {"a ramp", {0, 5, 10}, 40, {3, 21.5, 40}},
        {"a negative count is drawn as none", {-3, 4}, 26, {3, 26}},
    };
    for (const Case& c : cases) {
        const QList<WeekBar> bars = weekBars(c.values, c.h);
        ASSERT_EQ(size_t(bars.size()), c.heights.size()) << c.name;
        for (size_t i = 0; i < c.heights.size(); ++i) {
            EXPECT_DOUBLE_EQ(bars[qsizetype(i)].height, c.heights[i]) << c.name << i;
            // Bars stand 9 points apart, with 1.5 points of space before the first. Only the last
            // one, the newest place in the list, is accented.
            EXPECT_DOUBLE_EQ(bars[qsizetype(i)].x, 1.5 + 9.0 * double(i)) << c.name << i;
            EXPECT_EQ(bars[qsizetype(i)].accent, i + 1 == c.heights.size()) << c.name << i;
        }
    }
    std::vector<int64_t> fortnight;
    for (int i = 0; i < 14; ++i)
        fortnight.push_back(i);
    const QList<WeekBar> bars = weekBars(fortnight, 26);
    EXPECT_EQ(bars.size(), 14);
    EXPECT_DOUBLE_EQ(bars.last().height, 26);
    // The last bar starts at 1.5 + 13 * 9 = 118.5. With 1.5 points after it the row has to end at
    // 126, which leaves a bar width of 6.
    EXPECT_DOUBLE_EQ(bars.last().x + bars.last().width + 1.5, 14 * 9.0);
}
