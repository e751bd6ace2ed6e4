// Shows one reels screen in a phone-wide column of a real 1280 x 720 window, for screenshots
// under Xvfb: reels_screens_shot <state> [dark] [ar] (the states are listed in kStates).
// The tab, search, library and activity states read a scripted local answerer; "playing" alone
// plays Bob's feed from the local server's demo in Qt's player, shot once a clip is under way.
#include "discover/activity/activity_screen.h"
#include "discover/discover_api.h"
#include "discover/library/library_screen.h"
#include "discover/reel_actions/reel_actions.h"
#include "discover/reels_qml.h"
#include "discover/reels_tab/discover_tab.h"
#include "discover/reels_tab/reels_tab.h"
#include "discover/view_reports.h"
#include "discover/viewer/reels_screen.h"
#include "discover/viewer/reels_viewer.h"
#include "fake_chat_screen_engine.h"
#include "kit/devserver_process.h"
#include "kit/fake_video_player.h"
#include "kit/first_frame.h"
#include "kit/gallery_app.h"
#include "kit/recording_proxy.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/shell/shell_l10n.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "platform/json.h"
#include "profiles_public/profiles_qml.h"
#include "shell/app_mount.h"
#include "shell/share_targets.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlContext>
#include <QQuickView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <memory>

// Named, not anonymous: the galleries share compile batches.
namespace reels_screens_shot {

// Builds one reels screen, chosen by name, and shows it in a window until the event loop ends. The
// entry at the bottom reads the state, scripts a local proxy with matching answers, then builds a
// client and the reel, tab, search, library and activity models around it. Each state ends in a
// pair, one model and the name of the QML component that draws it, which a small generated root
// file puts in a narrow column. "playing" swaps the scripted client for one on a demo server and
// puts off announcing the frame until a clip is running. Models are locals of the entry, so they
// live as long as the window.
Reel shotReel(const QString& state, const QString& media) {
    Reel r;
    r.id = QStringLiteral("shot");
    r.author.handle = QStringLiteral("bob");
    r.author.displayName = QStringLiteral("Bob");
    r.caption = QStringLiteral("Morning light over the harbour, and the first coffee of the day");
    r.category = QStringLiteral("travel");
    r.videoUrl = media + QStringLiteral("/v/shot.mp4");
    r.likes = 1250;
    r.comments = 14;
    r.reposts = 3;
    // The photo reel has its video address cleared and carries five picture addresses, 0.jpg to
    // 4.jpg, instead.
    if (state == QLatin1String("photos")) {
        r.videoUrl.clear();
        for (int i = 0; i < 5; ++i)
            r.photoUrls << media + QStringLiteral("/p/%1.jpg").arg(i);
    }
    if (state == QLatin1String("veiled"))
        r.sensitive = true;
    if (state == QLatin1String("share-saved")) {
        r.saved = true;
        r.reposted = true;
    }
    // Both states need the account's own reel: the page for "mine", the sheet opened over it for
    // "more-mine".
    if (state == QLatin1String("mine") || state == QLatin1String("more-mine")) {
        r.mine = true;
        r.likesOff = true;
        r.audience = QStringLiteral("contacts");
    }
    return r;
}

// MEDIA stands for the proxy's media address, which is known only once the proxy has its port; the
// answer helper in scriptShotAnswers fills it in. The null next_offset makes these four reels the
// whole feed.
const QByteArray kShotFeed =
    R"({"reels":[)"
    R"({"id":"f1","author":{"handle":"bob","display_name":"Bob"},"caption":"Harbour at dawn",)"
    R"("video_url":"MEDIA/v/1.mp4","likes":1250,"comments":14},)"
    R"({"id":"f2","author":{"handle":"dana"},"caption":"Three photos of the market",)"
    R"("photo_urls":["MEDIA/p/1.jpg","MEDIA/p/2.jpg"],"likes":87},)"
    R"({"id":"f3","author":{"handle":"eve"},"caption":"Rain on the roof, slowed down",)"
    R"("video_url":"MEDIA/v/3.mp4","likes":12},)"
    R"({"id":"f4","author":{"handle":"carl"},"caption":"Bread, second try",)"
    R"("video_url":"MEDIA/v/4.mp4","likes":4300}],"next_offset":null})";

// A plain picture for every media address, so no image fails to load.
QByteArray shotJpeg() {
    // Upright 9:16 like a phone clip, and in one flat colour, so shots do not vary with picture
    // content.
    QImage picture(360, 640, QImage::Format_RGB32);
    picture.fill(QColor(214, 150, 90));
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    picture.save(&out, "JPEG");
    return bytes;
}

// The answers of the tab, search, library and activity states; media addresses in them point
// at the answerer's "/media".
void scriptShotAnswers(kit::RecordingProxy& proxy, const QString& state) {
    const QByteArray media = proxy.url().toUtf8() + "/media";
    // The body is taken by value because replace edits it in place: kShotFeed itself must keep its
    // MEDIA marks for the next state run in this process. "MEDIA/v/1.mp4" becomes the proxy's
    // address followed by "/media/v/1.mp4".
    const auto answer = [&proxy, &media](kit::RecordingProxy::Match match, int status,
                                         QByteArray body) {
        proxy.answer(std::move(match), kit::ProxyAnswer{status, body.replace("MEDIA", media), {}});
    };
    // The catch-all has to come first. When several answers match a request the latest one given
    // wins, so registering this one last would hide all the others behind "{}".
    proxy.answer(kit::RecordingProxy::any(), kit::ProxyAnswer{200, "{}", {}});
    // The match looks at the path's start alone, so video addresses under it get the same JPEG as
    // the photos.
    proxy.answer(kit::RecordingProxy::targetStartsWith("/media/"),
                 kit::ProxyAnswer{200, shotJpeg(), {{"Content-Type", "image/jpeg"}}});
    const bool under16 = state == QLatin1String("search-under16");
    // This prefix also covers "/me/saved", "/me/liked", "/me/reels" and "/me/shelves". Their own
    // answers are registered further down and therefore take over; keep them below this one.
    proxy.answer(kit::RecordingProxy::targetStartsWith("/discover/v1/me"),
                 kit::ProxyAnswer{
                     200,
                     under16 ? QByteArray(R"({"can_post":false})")
                             : QByteArray(R"({"can_post":true,"profile":)"
                                          R"({"handle":"alice","display_name":"Alice Smith"}})"),
                     {}});
    // The under-16 account gets an empty feed as well as can_post false, while the other states
    // get the four reels.
    answer(kit::RecordingProxy::targetStartsWith("/discover/v1/feed"), 200,
           under16 ? QByteArray(R"({"reels":[]})") : kShotFeed);
    // The "&" after "bo" ends the query value, so a search for "bob" does not match here and falls
    // to the catch-all. The text must stay the same as the one the "search-results" state types.
    answer(kit::RecordingProxy::targetStartsWith("/discover/v1/search?q=bo&"), 200,
           R"({"profiles":[{"handle":"bob","display_name":"Bob","verified":true},)"
           R"({"handle":"bodil","display_name":"Bodil Ek"}],)"
           R"("reels":[{"id":"s1","author":{"handle":"bob"},)"
           R"("caption":"Boats","video_url":"MEDIA/v/s.mp4",)"
           R"("likes":31}]})");
    // Only l1 has a cover, so the grid shows tiles with and without one. The next offset of 20
    // says there is more, and since the match ignores the offset, a request for that page gets
    // these same three reels again.
    const QByteArray covered =
        R"({"reels":[{"id":"l1","author":{"handle":"bob"},"cover_url":"MEDIA/c/1.jpg"},)"
        R"({"id":"l2","author":{"handle":"eve"}},{"id":"l3","author":{"handle":"dana"}}],)"
        R"("next_offset":20})";
    answer(kit::RecordingProxy::targetStartsWith("/discover/v1/me/saved"), 200, covered);
    // From here on the bodies hold no MEDIA mark, so they are given to the proxy directly. The
    // handle in the path is the one the "/me" answer gives and the library is opened for.
    proxy.answer(kit::RecordingProxy::targetStartsWith("/discover/v1/profiles/alice/reposts"),
                 kit::ProxyAnswer{200,
                                  R"({"reels":[{"id":"p1","author":{"handle":"dana"}},)"
                                  R"({"id":"p2","author":{"handle":"eve"}}]})",
                                  {}});
    proxy.answer(kit::RecordingProxy::targetStartsWith("/discover/v1/me/liked"),
                 kit::ProxyAnswer{200, R"({"reels":[{"id":"k1","author":{"handle":"bob"}}]})", {}});
    proxy.answer(
        kit::RecordingProxy::targetStartsWith("/discover/v1/me/reels"),
        kit::ProxyAnswer{200, R"({"reels":[{"id":"m1","only_me":true},{"id":"m2"}]})", {}});
    proxy.answer(kit::RecordingProxy::targetStartsWith("/discover/v1/me/shelves"),
                 kit::ProxyAnswer{
                     200, R"({"shelves":[{"id":"s1","title":"Harbour days","reels":[]}]})", {}});
    // Leaves before the filled list below is registered, because that later answer would win over
    // the empty or failing one set here.
    if (state == QLatin1String("activity-empty") || state == QLatin1String("activity-failed")) {
        proxy.answer(kit::RecordingProxy::targetStartsWith("/discover/v1/notifications"),
                     state == QLatin1String("activity-empty")
                         ? kit::ProxyAnswer{200, R"({"unseen":0,"notifications":[]})", {}}
                         : kit::ProxyAnswer{500, R"({"error":"internal"})", {}});
        return;
    }
    // The unseen count agrees with the list: ids 9 and 8 lack "seen", the other four have it. The
    // ids fall from 9 to 4, with six different kinds for the rows to draw.
    proxy.answer(
        kit::RecordingProxy::targetStartsWith("/discover/v1/notifications"),
        kit::ProxyAnswer{
            200,
            R"({"unseen":2,"notifications":[)"
            R"({"id":9,"kind":"like","reel_id":"r1","actor":{"handle":"bob","verified":true}},)"
            R"({"id":8,"kind":"follower","actor":{"handle":"dana","display_name":"Dana"}},)"
            R"({"id":7,"kind":"comment","reel_id":"r1","actor":{"handle":"eve"},"seen":true},)"
            R"({"id":6,"kind":"gift","gift":"rose","coins":5,"actor":{"handle":"carl"},"seen":true},)"
            R"({"id":5,"kind":"reel_approved","seen":true},)"
            R"({"id":4,"kind":"coins_granted","coins":100,"seen":true}]})",
            {}});
}

// The first argument must be one of these. The entry picks its branch by whole name or by
// beginning: a name starting with "share", "more", "activity" or "search" goes to that family's
// branch, and one without a branch, such as "veiled", shows the viewer.
const QStringList kStates{
    "video",           "paused",         "photos",         "veiled",  "mine",     "tab",
    "search",          "search-results", "search-under16", "screen",  "share",    "share-no-chats",
    "share-saved",     "more",           "more-mine",      "library", "activity", "activity-empty",
    "activity-failed", "playing"};

// Bob's client of the demo server.
std::unique_ptr<DiscoverApi> demoBob(const kit::DevServerProcess& server) {
    // The seed's lines may reach the log a little after the server listens.
    const QRegularExpression line(QStringLiteral("demo account bob: \\S+ (\\S+)"));
    // Reads the whole log again every 50 ms for up to 20 seconds and stops at the first match.
    QRegularExpressionMatch m = line.match(server.log());
    for (QDeadlineTimer wait(20000); !m.hasMatch() && !wait.hasExpired();
         m = line.match(server.log()))
        QThread::msleep(50);
    // A null client tells the entry that the account did not appear in time, and the run ends with
    // code 1.
    if (!m.hasMatch())
        return nullptr;
    // The captured group is the second word after "demo account bob:"; signing in with it yields
    // the token. A reply without access_token gives an empty string, not an error.
    const QString token =
        QString::fromStdString(server.phoneSession(m.captured(1)).value("access_token", ""));
    // The token is copied into the lambda, since the client asks for it long after this function
    // has returned.
    return std::make_unique<DiscoverApi>(server.url() + QStringLiteral("/discover"),
                                         [token]() -> QCoro::Task<std::optional<QString>> {
                                             co_return std::optional<QString>(token);
                                         });
}

// The first plain video of the feed, once it plays past its first second.
bool playingClip(ReelsTab& tab) {
    // Called again on each timer tick, so false just means "not yet". There is no viewer until the
    // feed's first page has arrived.
    ReelsViewer* viewer = tab.viewer();
    if (!viewer)
        return false;
    for (int i = 0; i < viewer->count(); ++i) {
        const Reel& r = viewer->shown()[static_cast<size_t>(i)]->reel();
        // Ads, photo reels, veiled reels and reels without a video address are passed over, as
        // none of them would show a plain running clip.
        if (r.sponsored || r.isPhotos() || r.sensitive || r.videoUrl.isEmpty())
            continue;
        // Moving to the clip and measuring it happen on separate ticks. If the first two reels are
        // an ad and photos, one call moves the viewer to index 2 and answers false, and the
        // following calls look at that page's position.
        if (viewer->current() != i) {
            viewer->onPage(i);
            return false;
        }
        ReelPage* page = viewer->pageAt(i);
        return page->showVideo() && page->positionMs() >= 1000;
    }
    return false;
}

// The result is the exit code: 2 for wrong arguments, 1 when the demo server, the root file or the
// QML fails, otherwise that of the event loop.
const kit::Gallery entry("reels_screens_shot", [](QGuiApplication& app,
                                                  const QStringList& arguments) {
    QStringList args = arguments;
    // The flags are taken out wherever they stand, which leaves the state at index 1: "dark tab
    // ar" and "tab ar dark" mean the same.
    const bool dark = args.removeAll(QStringLiteral("dark")) > 0;
    const bool arabic = args.removeAll(QStringLiteral("ar")) > 0;
    if (args.size() < 2 || !kStates.contains(args[1])) {
        std::fprintf(stderr, "usage: reels_screens_shot <state> [dark] [ar]; states: %s\n",
                     qPrintable(kStates.join(QLatin1Char(' '))));
        return 2;
    }
    const QString state = args[1];
    // The build tree keeps the app and its assets in bin/, beside tests/bin/.
    kit::useBuildFonts();
    registerThemeTypes();
    // Set before any QML is loaded and before the window takes its background from the same
    // tokens.
    Tokens::instance().setDark(dark);
    AppTheme::instance().apply(dark);
    registerReelsQml();
    registerProfilesQml();
    if (arabic)
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);

    SystemClock clock;
    SystemTimers timers;
    kit::RecordingProxy answers;
    // The answers must be in place before a client can ask, as the models built below may send
    // requests.
    scriptShotAnswers(answers, state);
    DiscoverApi api(answers.url() + QStringLiteral("/discover"),
                    []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("t"); });
    const auto texts =
        lookupDiscoverL10n(Locale(arabic ? QStringLiteral("ar") : QStringLiteral("en")));
    ViewReports reports(clock);
    // Fake players serve all states but "playing", whose tab is made without this factory further
    // down.
    kit::FakePlayerFactory players;
    ReelList list;
    const QString media = answers.url() + QStringLiteral("/media");
    // The viewer's list is this single reel, already shaped by the state, which is why most viewer
    // states need no branch of their own.
    list.reset(QList<Reel>{shotReel(state, media)});
    ReelPageContext context(api, *texts, clock, timers, reports, QStringLiteral("foryou"));
    ReelSheetHost sheets;
    // Set before the screens are built and before searchContext is copied from this context, so
    // they get the same host that the root file's sheet layer displays.
    context.sheets = &sheets;
    // The shell's chat for the share sheet's row: three chats.
    FakeChatScreenEngine chat(QStringLiteral("me"), clock);
    chat.addThread(fakeDirect(QStringLiteral("c1"), QStringLiteral("me"), QStringLiteral("ann")));
    chat.addThread(fakeDirect(QStringLiteral("c2"), QStringLiteral("me"), QStringLiteral("ben")));
    chat.addThread(
            fakeGroup(QStringLiteral("c3"), {{QStringLiteral("me"), QStringLiteral("admin")}}))
        .title = QStringLiteral("Harbour club");
    chat.names[QStringLiteral("ann")] = QStringLiteral("Ann Lind");
    chat.names[QStringLiteral("ben")] = QStringLiteral("Ben");
    ShareTargets targets(chat);
    // Only the address matters: it identifies this run as the holder of the hooks, and the value
    // is not read.
    int owner = 0;
    // The hooks are the process's, and the next state runs in the same one: take them out again.
    struct HeldHooks {
        // Being declared after the chat and the targets, this is destroyed before them, so the
        // hooks let go of the targets while they still exist. It also runs on the early returns
        // below.
        const void* owner;
        ~HeldHooks() {
            shareTargetsHook().clearIfHeldBy(owner);
            shareToChatHook().clearIfHeldBy(owner);
        }
    } held{&owner};
    // Without the hooks the share sheet has no chats to offer, although the fake chat still holds
    // its three threads.
    if (state != QLatin1String("share-no-chats")) {
        shareTargetsHook().install(&owner, &targets);
        // Answers false for any chat, so nothing is sent from a shot.
        shareToChatHook().install(&owner, [](QString) -> QCoro::Task<bool> { co_return false; });
    }
    ReelsViewer viewer(context, &list, 0, 0.0, {}, players.factory());
    ReelPage* page = viewer.pageAt(0);
    if (state == QLatin1String("paused"))
        page->pauseFor();
    // Index 1 is the second of the five photos, so the shot shows a place in the middle of the set
    // rather than its start.
    if (state == QLatin1String("photos"))
        page->setPhotoIndex(1);
    const QString language = arabic ? QStringLiteral("ar") : QStringLiteral("en");
    // The tab and the search are built in every run, but start() is called only in the branch that
    // shows them.
    ReelsTab tab(context, language, players.factory());
    DiscoverTab search(context, language, {});
    // A copy, so that changing the source leaves the viewer's context at "foryou".
    ReelPageContext searchContext = context;
    searchContext.source = QStringLiteral("search");
    ReelsScreen screen(searchContext,
                       ReelList::wrap({shotReel(state, media), shotReel(state, media)}), 1,
                       players.factory());
    // The viewer is the default. A branch that changes the model must change the component too,
    // since the root file hands the one to the other.
    QObject* model = &viewer;
    QByteArray component = "ReelsViewer";
    ProfilesEnv env;
    env.discover = &api;
    LibraryScreen library(env, QStringLiteral("alice"), {});
    const auto shell =
        lookupShellL10n(Locale(arabic ? QStringLiteral("ar") : QStringLiteral("en")));
    const auto chatTexts =
        lookupChatL10n(Locale(arabic ? QStringLiteral("ar") : QStringLiteral("en")));
    ActivityScreen::Inputs activityIn;
    activityIn.client = &api;
    activityIn.clock = &clock;
    activityIn.texts = texts.get();
    activityIn.shell = shell.get();
    activityIn.chat = chatTexts.get();
    std::unique_ptr<ActivityScreen> activity;
    // Tests the same beginning as the branch that uses the pointer, so that branch does not meet a
    // null activity.
    if (state.startsWith(QLatin1String("activity")))
        activity = std::make_unique<ActivityScreen>(std::move(activityIn));
    // Declared out here so they outlive their branch and last through the event loop. The order
    // matters at the end: the tab goes first, then its client, then the server they talk to.
    std::unique_ptr<kit::DevServerProcess> demo;
    std::unique_ptr<DiscoverApi> bob;
    std::unique_ptr<ReelsTab> playing;
    if (state == QLatin1String("tab")) {
        model = &tab;
        component = "ReelsTab";
        tab.start();
    } else if (state == QLatin1String("playing")) {
        demo = std::make_unique<kit::DevServerProcess>(true);
        bob = demo->ok() ? demoBob(*demo) : nullptr;
        if (!bob)
            return 1;
        ReelPageContext demoContext(*bob, *texts, clock, timers, reports, QStringLiteral("foryou"));
        playing = std::make_unique<ReelsTab>(demoContext, language);
        model = playing.get();
        component = "ReelsTab";
        playing->start();
    } else if (state.startsWith(QLatin1String("share")) ||
               state.startsWith(QLatin1String("more"))) {
        // Opening a sheet is a task that goes on until the sheet is done with, so it is left
        // running; waiting for it here would keep the window from being shown. The model stays the
        // viewer, with the sheet over it.
        detach(page, state.startsWith(QLatin1String("share")) ? shareReel(page) : moreOnReel(page),
               QStringLiteral("shot sheet"));
    } else if (state == QLatin1String("library")) {
        model = &library;
        component = "LibraryScreen";
    } else if (state.startsWith(QLatin1String("activity"))) {
        model = activity.get();
        component = "ActivityScreen";
    } else if (state == QLatin1String("screen")) {
        model = &screen;
        component = "ReelsScreen";
    } else if (state.startsWith(QLatin1String("search"))) {
        model = &search;
        component = "DiscoverSearchPage";
        search.start();
        // The text is set after start() and matches the scripted "q=bo&" answer.
        if (state == QLatin1String("search-results"))
            search.setSearchText(QStringLiteral("bo"));
    }

    // Declared after the models so that it is destroyed before them and its QML does not outlive
    // what it is bound to.
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 720);
    view.setColor(Tokens::instance().page());
    view.setTitle(QStringLiteral("reels ") + state);
    // The root declares model as a required property, so it must be given before setSource creates
    // the root; sheetHost likewise has to be there when the bindings first run.
    view.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject*>(model)}});
    view.rootContext()->setContextProperty(QStringLiteral("sheetHost"), &sheets);
    // The app's root mirrors the layout for right-to-left languages; this stands in for it.
    QTemporaryDir scratch;
    QFile root(scratch.filePath(QStringLiteral("Root.qml")));
    if (!root.open(QIODevice::WriteOnly))
        return 1;
    // A phone-wide column in the middle of the window, with the sheets over it.
    root.write(QByteArrayLiteral("import QtQuick\nimport Varnok\nimport \"qrc:/varnok/discover\"\n"
                                 "Rectangle {\n  id: shown\n  required property QtObject model\n"
                                 "  color: Tokens.page\n  LayoutMirroring.enabled: ") +
               (arabic ? "true" : "false") +
               QByteArrayLiteral("\n  LayoutMirroring.childrenInherit: true\n"
                                 "  Item {\n    width: 420\n    height: parent.height\n"
                                 "    anchors.horizontalCenter: parent.horizontalCenter\n"
                                 "    clip: true\n    ") +
               component +
               QByteArrayLiteral(" { anchors.fill: parent; model: shown.model }\n"
                                 "    ReelSheetLayer { anchors.fill: parent; host: sheetHost }\n"
                                 "  }\n}\n"));
    // Closing flushes the buffered text, without which the view could read an incomplete file.
    root.close();
    view.setSource(QUrl::fromLocalFile(root.fileName()));
    // A local file is loaded at once, so anything but Ready here is an error in the root or in the
    // component, and the run fails instead of showing a blank window.
    if (view.status() != QQuickView::Ready)
        return 1;
    QTimer waiting;
    if (playing) {
        // Asks every 100 ms and sets no limit of its own. Stopping the timer first makes the
        // announcement happen once.
        QObject::connect(&waiting, &QTimer::timeout, &view, [&] {
            if (!playingClip(*playing))
                return;
            waiting.stop();
            kit::announceFirstFrame(view);
        });
        waiting.start(100);
    } else {
        // Requested before show(), so the first frame cannot slip by unannounced.
        kit::announceFirstFrame(view);
    }
    view.show();
    return app.exec();
});

} // namespace reels_screens_shot
