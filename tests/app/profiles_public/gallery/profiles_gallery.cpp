// Shows the public-profile screens over canned server answers in a real 1280 x 720 window, for
// screenshots: profiles_gallery <state> [light|dark] [language] [card colour]. Runs until the
// window closes.

#include "discover/discover_api.h"
#include "discover/ui/reel_sheets.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/fake_live_room.h"
#include "kit/first_frame.h"
#include "kit/gallery_app.h"
#include "kit/recording_proxy.h"
#include "l10n/l10n_qml.h"
#include "l10n/l10n_qml_register.h"
#include "l10n/locale_scope.h"
#include "platform/detach.h"
#include "platform/json.h"
#include "profiles_public/call_hours_screen.h"
#include "profiles_public/follow_lists.h"
#include "profiles_public/live/live_list.h"
#include "profiles_public/live/live_room_screen.h"
#include "profiles_public/live/scheduled_lives.h"
#include "profiles_public/profile_header.h"
#include "profiles_public/profile_switcher.h"
#include "profiles_public/profile_views.h"
#include "profiles_public/public_profile_screen.h"
#include "profiles_public/share_profile.h"
#include "profiles_public/shelves.h"
#include "profiles_public/verified_screen.h"
#include "profiles_public/wallet/gift_sheet.h"
#include "profiles_public/wallet/wallet_screen.h"
#include "shell/app_mount.h"
#include "shell/app_navigator.h"
#include "shell/shell_types.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdio>
#include <memory>

// Named, not anonymous: the galleries share compile batches.
namespace profiles_gallery {

using kit::ProxyAnswer;
using kit::RecordingProxy;

// Builds one public-profile screen, picked by a state name, and shows it in a window over canned
// answers. The entry at the end reads the state, has seed fill a local proxy with JSON, points a
// DiscoverApi at that proxy, and walks an if chain that picks the model, the QML page and the name
// the model goes under. Some states also set a follow-up step that runs once the page has drawn.
// The state string is the shared key: seed and the chain both test it, so a new state may need a
// case in each. The state live-real uses a demo server instead of the proxy.
const QStringList& galleryStates() {
    static const QStringList states = {"profile",
                                       "profile-own",
                                       "profile-locked",
                                       "profile-failed",
                                       "profile-block",
                                       "hearts",
                                       "header-studio",
                                       "follow-lists",
                                       "follow-lists-locked",
                                       "follow-lists-empty",
                                       "shelves",
                                       "my-shelves",
                                       "shelf-editor",
                                       "switcher",
                                       "add-profile",
                                       "views-off",
                                       "views-on",
                                       "views-card",
                                       "call-hours",
                                       "verified-none",
                                       "verified-pending",
                                       "verified-rejected",
                                       "verified-done",
                                       "share",
                                       "gift-sheet",
                                       "gift-sheet-poor",
                                       "gift-sheet-empty",
                                       "wallet",
                                       "wallet-plain",
                                       "wallet-minor",
                                       "live-list",
                                       "live-room",
                                       "live-host",
                                       "live-ended",
                                       "go-live",
                                       "go-live-followers",
                                       "scheduled",
                                       "announce",
                                       "live-real"};
    return states;
}

// The two flags are written as bare JSON booleans. The four reels are sent even when locked is
// true, so only the flag tells a locked page from an open one.
QByteArray pageOf(bool mine, bool locked) {
    QByteArray b =
        R"({"handle":"bob","display_name":"Bob Lindqvist","verified":true,)"
        R"("bio":"Coffee, cameras and long walks by the harbour. New reels on Sundays.",)"
        R"("followers":1250,"following_count":318,"likes":48200,)"
        R"("call_hours":{"from":540,"to":1050,"utc_offset":60,"now":false},)";
    b += QByteArray("\"mine\":") + (mine ? "true" : "false") +
         ",\"locked\":" + (locked ? "true" : "false");
    b += R"(,"account_id":"acc-bob","reels":[)";
    // The comma goes before each reel but the first, which keeps the array valid. For i = 2 this
    // writes id r2, caption "Harbour walk 3" and 360 likes; only r0 is pinned.
    for (int i = 0; i < 4; ++i)
        b += QByteArray(i ? "," : "") + R"({"id":"r)" + QByteArray::number(i) +
             R"(","author":{"handle":"bob"},"caption":"Harbour walk )" + QByteArray::number(i + 1) +
             R"(","likes":)" + QByteArray::number(120 * (i + 1)) +
             (i == 0 ? R"(,"pinned":true)" : "") + "}";
    b += "]}";
    return b;
}

// One body serves both Bob's shelves and the user's own. It has a shelf for each of three
// visibilities, a reel with a category but an empty caption, and a last shelf with no reels, so
// the odd cases show beside the plain ones.
QByteArray shelvesOf() {
    return R"({"shelves":[{"id":"s1","title":"Harbour mornings","visibility":"everyone",)"
           R"("reels":[{"id":"r0","caption":"Harbour walk 1","author":{"handle":"bob"}},)"
           R"({"id":"r1","caption":"","category":"nature","author":{"handle":"bob"}}]},)"
           R"({"id":"s2","title":"For friends","visibility":"followers","reels":[)"
           R"({"id":"r2","caption":"Boat trip","author":{"handle":"bob"}}]},)"
           R"({"id":"s3","title":"Drafts of ideas","visibility":"only_me","reels":[]}]})";
}

// The wallet of the gift and wallet states.
std::string galleryWallet(const QString& state) {
    // Only the fullest wallet below includes this list; the minor and plain wallets have no gifts
    // key at all. With that wallet's 230 coins the cake at 100 is within reach, while the rocket
    // at 500 and the lion at 1000 are not.
    const QByteArray gifts =
        state == QLatin1String("gift-sheet-empty")
            ? QByteArray("[]")
            : QByteArray(R"([{"id":"rose","coins":1},{"id":"heart","coins":5},)"
                         R"({"id":"coffee","coins":10},{"id":"star","coins":50},)"
                         R"({"id":"cake","coins":100},{"id":"rocket","coins":500},)"
                         R"({"id":"lion","coins":1000}])");
    // In the full wallet the parts add up: 262.5 payable and 50 bonus make the 312.5 earned. Keep
    // the sum right when changing any of the three.
    const QByteArray wallet =
        state == QLatin1String("wallet-minor") ? QByteArray(R"({"coins":40,"can_receive":false})")
        : state == QLatin1String("wallet-plain")
            ? QByteArray(R"({"coins":230,"can_receive":true,"earned":12.5,"share_percent":50})")
            : R"({"coins":230,"can_receive":true,"earned":312.5,"share_percent":50,)"
              R"("earned_payable":262.5,"earned_bonus":50,"bonus_coins":30,"gifts":)" +
                  gifts + "}";
    return wallet.toStdString();
}

// Must run before a screen asks for anything. Most answers are the same for all states; the ones
// that depend on the state are chosen here by its name.
void seed(RecordingProxy& proxy, const QString& state) {
    // Each answer is for its path alone, with or without a query.
    auto on = [&](const char* path, int status, const QByteArray& body) {
        // The prefix has to match the base address given to the DiscoverApi in the entry, or no
        // request finds its answer.
        const QByteArray target = QByteArray("/discover") + path;
        proxy.answer(
            [target](const kit::RecordedRequest& r) {
                // The question mark matters: a plain prefix test would let the answer for /v1/me
                // also take /v1/me/shelves. The method is not looked at, so a write to a path gets
                // the same body as a read.
                return r.target == target || r.target.startsWith(target + "?");
            },
            ProxyAnswer{status, body, {}});
    };
    on("/v1/profiles/bob/reposts", 200, R"({"reels":[]})");
    // Each row differs in one way: a person already followed, one with an empty display name, the
    // user's own profile, and a verified one.
    on("/v1/profiles/bob/followers", 200,
       R"({"people":[{"following":true,"handle":"ann","display_name":"Ann Berg"},)"
       R"({"following":false,"handle":"carl.k","display_name":""},)"
       R"({"following":false,"mine":true,"handle":"alice","display_name":"Alice"},)"
       R"({"following":false,"handle":"dora_w","display_name":"Dora Wilde","verified":true}]})");
    on("/v1/profiles/bob/following", 200,
       state == QLatin1String("follow-lists-locked") ? QByteArray(R"({"locked":true})")
                                                     : QByteArray(R"({"people":[]})"));
    // The locked and empty states register the followers path a second time, so they rely on the
    // later answer taking the place of the one above. Keep them after it.
    if (state == QLatin1String("follow-lists-locked"))
        on("/v1/profiles/bob/followers", 200, R"({"locked":true})");
    if (state == QLatin1String("follow-lists-empty"))
        on("/v1/profiles/bob/followers", 200, R"({"people":[]})");
    on("/v1/live", 200,
       R"({"streams":[{"id":"L1","host":{"handle":"bob","display_name":"Bob","verified":true},)"
       R"("title":"Morning coffee by the harbour"},{"id":"L2","host":{"handle":"ann",)"
       R"("display_name":"Ann Berg"},"title":""},{"id":"L3","host":{"handle":"dora_w",)"
       R"("display_name":"Dora Wilde"},"title":"Ink drawing, live"}]})");
    on("/v1/live/L1/join", 200,
       R"({"id":"L1","host":{"handle":"bob"},"title":"Morning coffee","url":"ws://127.0.0.1:9/r",)"
       R"("token":"gallery"})");
    // The followers case leaves out can_go_live and gives a reason, a count of 420 and a declined
    // application instead.
    on("/v1/live/status", 200,
       state == QLatin1String("go-live-followers")
           ? QByteArray(
                 R"({"available":true,"reason":"followers","followers":420,"application":"declined"})")
           : QByteArray(R"({"available":true,"can_go_live":true})"));
    on("/v1/me", 200, R"({"profiles":[{"id":"p1","handle":"alice","main":true}]})");
    // S1 has a reminder set and S2 leaves the reminded key out, so both forms appear in one list.
    on("/v1/profiles/bob/scheduled", 200,
       R"({"scheduled":[{"id":"S1","title":"Sunday baking","starts_at":"2030-06-02T18:00:00Z",)"
       R"("reminders":8,"reminded":true},{"id":"S2","title":"Questions and answers",)"
       R"("starts_at":"2030-06-05T19:30:00Z","reminders":1}]})");
    on("/v1/profiles/bob/shelves", 200, shelvesOf());
    on("/v1/me/shelves", 200, shelvesOf());
    on("/v1/me/reels", 200,
       R"({"reels":[{"id":"A","caption":"Harbour at dawn"},{"id":"B","caption":"Gulls"},)"
       R"({"id":"C","caption":"Night ferry"},{"id":"D","caption":"Fish market"}]})");
    // Two profiles against a max of 3 leave room for one more. The second is the acting one, while
    // the first is the one /v1/me calls main.
    on("/v1/me/profiles", 200,
       R"({"max":3,"profiles":[{"id":"p1","handle":"alice","display_name":"Alice Moreau",)"
       R"("verified":true},{"id":"p2","handle":"alice.art","display_name":"Alice draws",)"
       R"("acting":true}]})");
    // With views off the answer is the flag alone, with no counts. With views on, today's 3 equals
    // the last number of the week, and the week's total of 50 stays below the 128 of the last 30
    // days.
    on("/v1/me/profile-views", 200,
       state == QLatin1String("views-off")
           ? QByteArray(R"({"on":false})")
           : QByteArray(R"({"on":true,"today":3,"last_30_days":128,"week":[4,9,2,14,7,11,3],)"
                        R"("visitors":[{"at":"2026-01-01T10:00:00Z","profile":{"handle":"bob",)"
                        R"("display_name":"Bob Lindqvist"}},{"at":"2025-12-20T10:00:00Z",)"
                        R"("profile":{"handle":"dora_w","display_name":"Dora Wilde"}}]})"));
    // The last case has no status key, which stands for a user who has not applied. States that
    // have nothing to do with verification get it too.
    const char* verification = state == QLatin1String("verified-pending")
                                   ? R"({"status":"pending","can_apply":true,"checks_on":true})"
                               : state == QLatin1String("verified-rejected")
                                   ? R"({"status":"rejected","reason":"The photo was blurred.",)"
                                     R"("can_apply":true,"checks_on":true})"
                               : state == QLatin1String("verified-done")
                                   ? R"({"status":"verified","badge":true,"can_apply":true})"
                                   : R"({"can_apply":true,"checks_on":true})";
    on("/v1/verification", 200, verification);
    on("/v1/wallet", 200, QByteArray::fromStdString(galleryWallet(state)));
    // The earnings follow the wallet's 50 percent share: the rose costs 1 coin and earns 0.5, the
    // rocket 500 and 250, the star 50 and 25. The panda is missing from the wallet's gift list and
    // names no sender, which covers a received gift that cannot be looked up there.
    on("/v1/wallet/gifts", 200,
       R"({"gifts":[{"gift":"rose","earned":0.5,"from":"bob"},)"
       R"({"gift":"rocket","earned":250,"from":"dora_w"},{"gift":"star","earned":25,)"
       R"("from_varnok":true},{"gift":"panda","earned":0.3}]})");
    // Only the profile itself fails in this state; its reposts, shelves and scheduled lives still
    // answer.
    if (state == QLatin1String("profile-failed"))
        on("/v1/profiles/bob", 500, R"({"error":"unexpected"})");
    else
        on("/v1/profiles/bob", 200,
           pageOf(state == QLatin1String("profile-own"), state == QLatin1String("profile-locked")));
}

// Fills the header from fixed values, with no request to the proxy. The views card is left for the
// caller to add before the header is built.
ProfileHeaderOptions studioHeader() {
    ProfileHeaderOptions o;
    o.profile.handle = QStringLiteral("alice");
    o.profile.displayName = QStringLiteral("Alice Moreau");
    o.profile.bio = QStringLiteral("Drawing every day. Ink, paper and sometimes a tablet.");
    o.profile.verified = true;
    o.visitsToday = 14;
    o.coins = 230;
    o.giftsReceived = 6;
    o.followersCount = 18400;
    o.followingCount = 96;
    o.heartsCount = 1200000;
    o.callHours = CallHours{540, 1020, 60, true};
    const auto noop = [] {};
    // One empty lambda stands behind these handlers and both buttons, so the header has its
    // controls but a tap on them leads nowhere.
    o.onFollowers = o.onFollowing = o.onHearts = o.onWallet = noop;
    o.onPhoto = o.onSwitchProfile = o.onLibrary = noop;
    o.buttons << HeaderButton{QStringLiteral("edit-profile"),
                              QStringLiteral("Edit profile"),
                              QStringLiteral("edit"),
                              HeaderButton::Look::primary,
                              true,
                              noop}
              << HeaderButton{QStringLiteral("share-profile"),
                              QStringLiteral("Share profile"),
                              QStringLiteral("share"),
                              HeaderButton::Look::outline,
                              true,
                              noop};
    return o;
}

// A namespace-scope object, so it is constructed at program start, before the lambda is run. The
// lambda returns 2 when the arguments give no state to show, 1 when the demo server, its live or
// the page cannot be had, and otherwise what the window's run returns.
const kit::Gallery entry("profiles_gallery", [](QGuiApplication& app,
                                                const QStringList& arguments) {
    const std::optional<kit::GalleryArgs> chosen =
        kit::readGalleryArgs(arguments, "profiles_gallery", galleryStates());
    if (!chosen)
        return 2;
    const QString state = chosen->state;
    registerShellTypes();
    LocaleScope scope(appDelegates());
    // The scope is prepared before the environment takes its context from it and before any model
    // is built.
    kit::prepareGallery(*chosen, scope);

    RecordingProxy proxy;
    // Seeded before the chain below, because the scheduled branch already waits for an answer
    // while the chain runs.
    seed(proxy, state);
    DiscoverApi discover(
        proxy.url() + "/discover",
        []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("gallery"); },
        nullptr, DiscoverTimeouts{});
    AppNavigator navigator;
    // The environment holds plain pointers to the locals above. They are declared before the
    // model, so they are destroyed after it.
    ProfilesEnv env;
    env.discover = &discover;
    env.navigator = &navigator;
    env.ctx = contextOf(scope);

    kit::FakeLiveRooms rooms;
    std::unique_ptr<kit::DevServerProcess> demo;
    std::unique_ptr<DiscoverApi> real;
    // The order of these declarations is the order of teardown reversed: the model goes first,
    // then the real client, then the demo server, and the fake rooms last. A model can therefore
    // still reach its client and rooms while it is being destroyed.
    std::unique_ptr<QObject> model;
    QString file;
    QString modelName = QStringLiteral("model");
    // Left empty by states whose page needs no further step; whether it is set decides how the
    // frame is announced at the end.
    std::function<void()> open;
    if (state.startsWith(QLatin1String("profile")) || state == QLatin1String("hearts")) {
        // All the profile states and hearts share this screen. Own, locked and failed differ only
        // in what seed answers; block and hearts differ in the step run afterwards.
        auto* screen = new PublicProfileScreen(env, QStringLiteral("bob"));
        model.reset(screen);
        file = QStringLiteral("PublicProfileScreen.qml");
        if (state == QLatin1String("profile-block"))
            open = [screen] { detach(screen, screen->block(), QStringLiteral("gallery block")); };
        if (state == QLatin1String("hearts"))
            open = [screen] {
                // There may be no header if the profile has not loaded, and then the tap is
                // skipped.
                if (screen->header())
                    screen->header()->tap(QStringLiteral("chip-hearts"));
            };
    } else if (state == QLatin1String("shelves")) {
        DiscoverApi* client = &discover;
        model = std::make_unique<ShelvesSection>(env, [client]() -> QCoro::Task<QList<Shelf>> {
            // The captured pointer is read only here, before the wait. After it the task uses
            // nothing but its own locals, so it does not lean on the lambda that started it.
            auto asking = client->shelvesOf(QStringLiteral("bob"));
            QList<Shelf> list = co_await std::move(asking);
            co_return list;
        });
        file = QStringLiteral("ShelvesSection.qml");
        modelName = QStringLiteral("shelves");
    } else if (state == QLatin1String("my-shelves")) {
        model = std::make_unique<MyShelvesList>(env);
        file = QStringLiteral("MyShelvesList.qml");
        modelName = QStringLiteral("shelves");
    } else if (state == QLatin1String("shelf-editor")) {
        Shelf shelf;
        shelf.id = QStringLiteral("s1");
        shelf.title = QStringLiteral("Harbour mornings");
        // The ids are from the seeded reels of the user, in shelf order: C, the night ferry, comes
        // before A, the harbour at dawn. B and D stay off the shelf.
        shelf.reelIds = QStringList{QStringLiteral("C"), QStringLiteral("A")};
        model = std::make_unique<ShelfEditor>(env, shelf);
        file = QStringLiteral("ShelfEditor.qml");
    } else if (state == QLatin1String("switcher")) {
        model = std::make_unique<SwitcherSheet>(env);
        file = QStringLiteral("SwitcherSheet.qml");
    } else if (state == QLatin1String("add-profile")) {
        auto* add = new AddProfileScreen(env);
        add->setHandleText(QStringLiteral("al"));
        add->setNameText(QStringLiteral("Alice draws"));
        model.reset(add);
        file = QStringLiteral("AddProfileScreen.qml");
    } else if (state.startsWith(QLatin1String("views-card"))) {
        // This branch has to stand before the plain views one, whose shorter prefix would match
        // views-card as well.
        ProfileViewsCard::Inputs in;
        in.reelViews = 48200;
        in.followers = 1250;
        in.following = 318;
        ProfileViews views;
        views.on = true;
        views.last30Days = 128;
        views.week = {4, 9, 2, 14, 7, 11, 3};
        // The card gets its view numbers here, the same 128 and week that seed answers. In
        // header-studio they are left unset.
        in.views = views;
        model = std::make_unique<ProfileViewsCard>(env, in);
        file = QStringLiteral("ProfileViewsCard.qml");
        modelName = QStringLiteral("views");
    } else if (state.startsWith(QLatin1String("views"))) {
        model = std::make_unique<ProfileViewsScreen>(env);
        file = QStringLiteral("ProfileViewsScreen.qml");
    } else if (state == QLatin1String("call-hours")) {
        model = std::make_unique<CallHoursScreen>(env, CallHours{540, 1050, 60, false});
        file = QStringLiteral("CallHoursScreen.qml");
    } else if (state.startsWith(QLatin1String("verified"))) {
        // The four verified states build the same screen; the seeded verification answer makes the
        // difference.
        model = std::make_unique<VerifiedScreen>(env);
        file = QStringLiteral("VerifiedScreen.qml");
    } else if (state == QLatin1String("share")) {
        PublicProfile p;
        p.handle = QStringLiteral("alice_e2e");
        p.displayName = QStringLiteral("Alice Moreau");
        // Set before the screen is constructed, so the environment it is given already has the web
        // base.
        env.webBase = QStringLiteral("https://web.varnok.invalid");
        auto* share = new ShareProfileScreen(env, p);
        // The fourth argument is the card colour. QStringList::value gives an empty string when it
        // is missing, and toInt turns that, or text that is no number, into 0.
        share->setColorIndex(arguments.value(4).toInt());
        model.reset(share);
        file = QStringLiteral("ShareProfileScreen.qml");
    } else if (state.startsWith(QLatin1String("gift-sheet"))) {
        // The sheet over the wallet the server would answer, shown from the first frame.
        auto* sheets = new ReelSheetHost;
        model.reset(sheets);
        // A full resource path, since this page lives in another module; the code that fills the
        // window leaves such a path as it is.
        file = QStringLiteral("qrc:/varnok/discover/ReelSheetLayer.qml");
        modelName = QStringLiteral("host");
        auto* sheet = new GiftSheet(env, WalletInfo::fromJson(Json::parse(galleryWallet(state))),
                                    QStringLiteral("bob"), sheets);
        // A gift dearer than the coins.
        if (state == QLatin1String("gift-sheet-poor"))
            sheet->pick(QStringLiteral("lion"));
        detach(sheets, sheets->show(QStringLiteral("giftSheet"), sheet),
               QStringLiteral("gallery gift sheet"));
    } else if (state.startsWith(QLatin1String("wallet"))) {
        model = std::make_unique<WalletScreen>(env);
        file = QStringLiteral("WalletScreen.qml");
    } else if (state == QLatin1String("live-real")) {
        // Bob's demo live from a demo server of its own, watched through the real relay.
        demo = std::make_unique<kit::DevServerProcess>(true);
        // The server's log is printed on failure, as no window will open to show what went wrong.
        if (!demo->ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(demo->log()));
            return 1;
        }
        const QString account = demo->fixtureAccount(QStringLiteral("+15557900001"));
        const QString token =
            QString::fromStdString(demo->phoneSession(account).value("access_token", ""));
        real = std::make_unique<DiscoverApi>(
            demo->url() + "/discover",
            [token]() -> QCoro::Task<std::optional<QString>> { co_return token; }, nullptr,
            DiscoverTimeouts{});
        // Switched before the room is built, or the room would ask the proxy about a live that
        // only the demo server knows.
        env.discover = real.get();
        // Waits up to 20 seconds before there is any window, because the room needs a live to be
        // constructed with.
        const QList<LiveStream> lives = kit::await(real->liveNow(), std::chrono::seconds(20));
        if (lives.isEmpty()) {
            std::fprintf(stderr, "the demo has no live\n");
            return 1;
        }
        // Takes the real room factory, where the other live states take the fake one. The false
        // matches the host flag below: this is a viewer.
        auto* room = new LiveRoomScreen(env, lives.first(), false, &newRoom);
        model.reset(room);
        file = QStringLiteral("LiveRoomScreen.qml");
        open = [room] { detach(room, room->start(), QStringLiteral("gallery real live")); };
    } else if (state == QLatin1String("live-list")) {
        auto* list = new LiveListScreen(env, rooms.factory());
        model.reset(list);
        file = QStringLiteral("LiveListScreen.qml");
        open = [list] { detach(list, list->reload(), QStringLiteral("gallery lives")); };
    } else if (state.startsWith(QLatin1String("live-"))) {
        // The names live-real and live-list share this prefix and are caught by the branches
        // above, so keep this one after them. What arrives here is live-room, live-host or
        // live-ended.
        LiveStream s;
        s.id = QStringLiteral("L1");
        s.host.handle = QStringLiteral("bob");
        s.host.verified = true;
        s.title = QStringLiteral("Morning coffee by the harbour");
        s.hearts = 1280;
        s.url = QStringLiteral("ws://127.0.0.1:9/r");
        s.token = QStringLiteral("gallery");
        const bool host = state == QLatin1String("live-host");
        // Scripted before the room starts, so the participants are in place when the step below
        // joins.
        rooms.script->remote = {QStringLiteral("host"), QStringLiteral("viewer-1"),
                                QStringLiteral("viewer-2")};
        auto* room = new LiveRoomScreen(env, s, host, rooms.factory());
        model.reset(room);
        file = QStringLiteral("LiveRoomScreen.qml");
        const bool ended = state == QLatin1String("live-ended");
        // The inner lambda captures nothing and takes all it needs as parameters. A coroutine
        // copies its parameters into its own frame, so the task stays valid after this outer call
        // has returned. The rooms are passed by pointer and outlive the window.
        open = [room, host, ended, &rooms] {
            detach(
                room,
                [](LiveRoomScreen* room, kit::FakeLiveRooms* rooms, bool host,
                   bool ended) -> QCoro::Task<void> {
                    co_await room->start();
                    // No fake room exists if the start did not get as far as making one, and then
                    // there is nothing to drive.
                    if (!rooms->last)
                        co_return;
                    // Only a viewer is given the subscription; the host state goes straight on to
                    // the messages.
                    if (!host)
                        rooms->last->subscribe();
                    for (const char* message : {"h", "h", "h", "g:rose"})
                        rooms->last->receive(message);
                    // Dropped last, so the ended room has already received its messages.
                    if (ended)
                        rooms->last->drop();
                }(room, &rooms, host, ended),
                QStringLiteral("gallery room"));
        };
    } else if (state.startsWith(QLatin1String("go-live"))) {
        auto* page = new GoLiveScreen(env, rooms.factory());
        model.reset(page);
        file = QStringLiteral("GoLiveScreen.qml");
        // The status is asked for once the page is up; its answer alone separates go-live from
        // go-live-followers.
        open = [page] { detach(page, page->load(), QStringLiteral("gallery status")); };
    } else if (state == QLatin1String("scheduled")) {
        auto* section = new ScheduledLivesSection(env, QStringLiteral("bob"));
        model.reset(section);
        file = QStringLiteral("ScheduledLivesSection.qml");
        // Loaded before the window shows: an empty section draws nothing at all.
        kit::await(section->load(), std::chrono::seconds(20));
    } else if (state == QLatin1String("announce")) {
        // A fixed date and time instead of the clock keeps the picture the same from run to run.
        auto* dialog = new AnnounceLiveDialog(env, QDateTime(QDate(2030, 5, 3), QTime(9, 0)));
        dialog->setLiveTitle(QStringLiteral("Sunday baking"));
        model.reset(dialog);
        file = QStringLiteral("AnnounceLiveDialog.qml");
    } else if (state == QLatin1String("header-studio")) {
        ProfileViewsCard::Inputs in;
        in.reelViews = 48200;
        in.followers = 18400;
        in.following = 96;
        auto* views = new ProfileViewsCard(env, in);
        ProfileHeaderOptions o = studioHeader();
        // The options are handed over when the header is constructed, so the card must be in them
        // by then.
        o.viewsCard = views;
        model = std::make_unique<ProfileHeader>(env, o);
        // Nothing else here owns the card. As a child of the header it is deleted along with it,
        // by Qt's parent rule.
        views->setParent(model.get());
        file = QStringLiteral("ProfileHeader.qml");
        modelName = QStringLiteral("header");
    } else {
        // The follow-lists states end up here, and so would any state added to the list without a
        // branch of its own.
        model = std::make_unique<FollowListsScreen>(env, QStringLiteral("bob"), true);
        file = QStringLiteral("FollowListsScreen.qml");
    }

    // Declared after the model, so the engine is destroyed first and no QML is left bound to a
    // deleted model.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Both the import path and the locale scope are in place before the component is created,
    // which starts loading its QML at once.
    installLocaleScope(engine, scope);
    kit::GalleryWindow gallery(QStringLiteral("Profiles gallery"));
    QQmlComponent component(&engine,
                            QUrl(QStringLiteral("qrc:/varnok/profiles_gallery/Gallery.qml")));
    // A bare file name such as SwitcherSheet.qml gets this module's resource folder put in front
    // of it. The model goes in as a plain QObject pointer and stays owned by the unique_ptr. A
    // null result means the page could not be made.
    QQuickItem* root = gallery.fill(
        component,
        {{QStringLiteral("page"), file.startsWith(QLatin1String("qrc:"))
                                      ? file
                                      : QStringLiteral("qrc:/varnok/profiles_public/") + file},
         {QStringLiteral("model"), QVariant::fromValue<QObject*>(model.get())},
         {QStringLiteral("modelName"), modelName}});
    if (!root)
        return 1;
    if (open) {
        // Once the page has loaded and drawn.
        kit::announceFrameAfter(gallery.window(), root, 400, open);
    } else {
        // With no step to wait for, the first frame is already the picture.
        kit::announceFirstFrame(gallery.window());
    }
    // The locals above must live until this returns, as the page and the follow-up step hold plain
    // pointers to them.
    return gallery.run();
});

} // namespace profiles_gallery
