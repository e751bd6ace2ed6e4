// Shows the call screens, the ongoing-call bars and the calls tab over stand-in managers in a
// real 1280 x 720 window, for screenshots: calls_gallery <state> [light|dark] [language].
// Video tiles and the call's pictures are fed with moving test frames. Runs until the window
// is closed.

#include "calls/call_log.h"
#include "calls/call_manager.h"
#include "calls/calls_scope.h"
#include "calls/room/video_track.h"
#include "calls/screens/call_screen_model.h"
#include "calls/screens/calls_tab_model.h"
#include "calls/screens/group_call_screen_model.h"
#include "calls/screens/video_renderer.h"
#include "chat/chat_qml.h"
#include "kit/first_frame.h"
#include "kit/gallery_app.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/l10n.h"
#include "l10n/l10n_locale.h"
#include "l10n/l10n_qml.h"
#include "l10n/l10n_qml_register.h"
#include "l10n/locale_scope.h"
#include "platform/clock.h"
#include "platform/harness.h"
#include "shell/app_mount.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QGuiApplication>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <cstdio>
#include <cstring>
#include <memory>

// Named, not anonymous: the galleries share compile batches.
namespace calls_gallery {

using namespace std::chrono_literals;

// The part before the hyphen matters as well as the name, because the launcher picks the kind of
// screen by the prefixes "call-", "group-" and "bar-". A name with none of these, such as
// "new-call-sheet", lands on the calls tab.
const QStringList& galleryStates() {
    static const QStringList all = {"call-incoming",
                                    "call-calling",
                                    "call-active-video",
                                    "call-sharing",
                                    "call-reconnecting",
                                    "call-ended",
                                    "call-more",
                                    "call-audio",
                                    "group-ringing",
                                    "group-grid-4",
                                    "group-grid-20",
                                    "group-people",
                                    "group-failed",
                                    "bar-call",
                                    "bar-group",
                                    "bar-ended",
                                    "calls-tab",
                                    "calls-tab-empty",
                                    "calls-tab-missed-empty",
                                    "new-call-sheet",
                                    "clear-dialog"};
    return all;
}

// Nineteen names, matching the "% 19" in nameIn, so the array and that number have to change
// together.
const char* const kGalleryNames[] = {"Bob Marsh", "Carol", "Dana", "Eve",  "Frank", "Gita", "Hugo",
                                     "Ines",      "Jon",   "Kira", "Lars", "Mona",  "Nils", "Olga",
                                     "Pia",       "Quinn", "Rosa", "Sven", "Tara"};

// A track that draws a slowly moving stripe over its colour, thirty times a second.
class PaintedTrack final : public VideoTrack {
public:
    // The timer is a child of the track, so it stops when the track is deleted and cannot fire
    // into a dead object. The direct call to paint gives a first frame at once instead of after 33
    // ms.
    PaintedTrack(QString id, QColor colour, QObject* parent)
        : VideoTrack(std::move(id), parent)
        , colour_(colour) {
        auto* timer = new QTimer(this);
        QObject::connect(timer, &QTimer::timeout, this, [this] { paint(); });
        timer->start(33);
        paint();
    }

private:
    // Draws into a QImage, because QPainter cannot draw on a video frame, and then copies the
    // pixels into a mapped frame of the same format.
    void paint() {
        QImage image(320, 240, QImage::Format_RGBA8888);
        image.fill(colour_);
        QPainter p(&image);
        // The stripe moves 4 pixels a frame and wraps at the image width: step 79 puts it at 316,
        // where all but 4 of its 40 columns are clipped, and step 80 is back at 0. One pass takes
        // 80 frames, about 2.6 seconds.
        p.fillRect((step_ * 4) % 320, 0, 40, 240, colour_.lighter(140));
        // The painter has to let go of the image before its pixels are read below.
        p.end();
        ++step_;
        QVideoFrame frame(QVideoFrameFormat(image.size(), QVideoFrameFormat::Format_RGBA8888));
        // A frame that cannot be mapped is dropped. The step has already moved on, so the next
        // tick draws the following position.
        if (!frame.map(QVideoFrame::WriteOnly))
            return;
        // Goes row by row because the frame may pad its lines, so its stride can be larger than
        // the 320 * 4 = 1280 bytes of picture in a row.
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y),
                        size_t(image.width()) * 4);
        // Unmapping ends the write access, so the frame is complete and readable when push hands
        // it on.
        frame.unmap();
        push(frame);
    }
    QColor colour_;
    int step_ = 0;
};

// Holds the managers and sample data that the models work on. The order of the members matters:
// the managers keep references to the clock, the timers and the log, which are declared first and
// so are destroyed last.
struct GalleryWorld {
    SystemClock clock;
    SystemTimers timers;
    CallLog log{nullptr, nullptr, &clock};
    std::unique_ptr<CallManager> calls;
    std::unique_ptr<QObject> tracks = std::make_unique<QObject>();
    CallNames names;

    GalleryWorld() {
        // The chat, the server and the room factory are all null, so this manager can show a
        // session set with setCurrent but has nothing to place or join a call with.
        auto group =
            std::make_unique<GroupCallManager>(nullptr, nullptr, &log, nullptr, clock, timers);
        calls = std::make_unique<CallManager>(
            nullptr, [] { return std::unique_ptr<WebRtcCallMedia>(); }, std::move(group), &log,
            clock, timers);
        names.displayName = [](const QString& a) {
            return a == "bob" ? QStringLiteral("Bob Marsh") : a;
        };
        names.nameIn = [](const QString&, const QString& a) {
            // Takes the number after the first letter as an index: "p3" gives 3 and so "Eve",
            // while "p19" wraps to 0. Text that is not a number also gives 0, because toInt
            // returns 0 when it fails.
            const int i = a.mid(1).toInt();
            return a == "bob" ? QStringLiteral("Bob Marsh")
                              : QString::fromUtf8(kGalleryNames[i % 19]);
        };
        names.groupTitle = [](const QString&) { return std::optional<QString>("Weekend trip"); };
        names.accountId = "me";
        names.deviceId = "dMe";
    }

    VideoTrack* track(const QString& id, QColor colour) {
        // The shared parent object owns each track, so callers keep plain pointers that stay good
        // until the world goes away.
        return new PaintedTrack(id, colour, tracks.get());
    }

    CallSession oneToOne(CallState state, bool video) {
        CallSession s;
        s.callId = "c1";
        s.peer = "bob";
        s.conversationId = "dm-bob";
        s.state = state;
        s.video = video;
        s.startedAt = clock.now();
        s.audioRoute = AudioRoute::earpiece;
        s.audioRoutes = {AudioRoute::earpiece, AudioRoute::speaker};
        // Only a call built as active gets a connection time, set 4 min 12 s back so that a call
        // timer has something to show. A caller that wants an ended call with a length builds it
        // active first and changes the state afterwards.
        if (state == CallState::active)
            s.connectedAt = clock.now() - std::chrono::seconds(4 * 60 + 12);
        return s;
    }

    // Both counts include the local user. With 4 people and 3 cameras the loop makes p1 to p3, of
    // which p1 and p2 have cameras, and the third camera is the user's own.
    GroupCallSession groupCall(GroupCallState state, int people, int cameras) {
        GroupCallSession g("g-call", "g1", false, "bob", state, true, clock.now());
        // Every state except ringing counts as connected here, so a call that failed before
        // connecting has to clear the time again.
        if (state != GroupCallState::ringing)
            g.connectedAt = clock.now() - std::chrono::seconds(12 * 60 + 40);
        g.camera = cameras > 0;
        for (int i = 1; i < people; ++i) {
            GroupPeer p;
            p.identity = QStringLiteral("p%1:d%1").arg(i);
            p.camera = i < cameras;
            // Mutes every third peer (p3, p6 and so on), so larger calls show both microphone
            // states.
            p.muted = i % 3 == 0;
            if (p.camera)
                p.track = track(p.identity, QColor::fromHsv((i * 47) % 360, 120, 170));
            g.peers << p;
        }
        // A call of one person has no peers, and first() must not be called on an empty list.
        if (!g.peers.isEmpty())
            g.activeSpeaker = g.peers.first().identity;
        return g;
    }

    // Fills the log from the oldest call to the newest, with times counted back from now so the
    // ages stay the same whenever the gallery runs. Three unanswered calls from one person stand
    // at the recent end, and the list mixes directions, endings, video and a group call.
    void seedLog() {
        const auto add = [this](QString id, QString conversation, QString peer, bool outgoing,
                                CallEnd end, std::chrono::minutes ago, bool video,
                                std::optional<std::chrono::seconds> length, bool group = false) {
            CallRecord r;
            r.id = std::move(id);
            r.conversationId = std::move(conversation);
            r.peer = std::move(peer);
            r.outgoing = outgoing;
            r.end = end;
            r.video = video;
            r.group = group;
            r.at = clock.now() - ago;
            // Calls that were not answered pass no length, which leaves the duration unset rather
            // than zero.
            if (length)
                r.duration = *length;
            log.add(r);
        };
        add("c9", "dm-dana", "dana", false, CallEnd::hungUp, 60 * 24min * 3, false, 95s);
        add("c8", "g1", "bob", false, CallEnd::hungUp, 60 * 24min * 2, true, 1800s, true);
        add("c7", "dm-carol", "carol", true, CallEnd::declined, 60 * 24min, false, std::nullopt);
        add("c6", "dm-bob", "bob", true, CallEnd::hungUp, 300min, true, 754s);
        add("c5", "dm-carol", "carol", false, CallEnd::hungUp, 120min, false, 12s);
        add("c3", "dm-bob", "bob", false, CallEnd::noAnswer, 40min, false, std::nullopt);
        add("c2", "dm-bob", "bob", false, CallEnd::noAnswer, 30min, false, std::nullopt);
        add("c1", "dm-bob", "bob", false, CallEnd::noAnswer, 20min, false, std::nullopt);
        log.toggleFavorite("dm-carol");
    }

    CallsTabChat tabChat() {
        CallsTabChat chat;
        chat.thread = [](const QString& id) {
            CallableThread t;
            t.known = true;
            t.group = id == QLatin1String("g1");
            t.ready = true;
            return t;
        };
        // Drops the three characters of "dm-", so "dm-bob" becomes "bob".
        chat.peerOf = [](const QString& id) { return id.mid(3); };
        chat.displayName = [](const QString& a) {
            return a == "bob"     ? QStringLiteral("Bob Marsh")
                   : a == "carol" ? QStringLiteral("Carol")
                   : a == "dana"  ? QStringLiteral("Dana")
                                  : QStringLiteral("@eve");
        };
        chat.groupTitle = [](const QString&) { return std::optional<QString>("Weekend trip"); };
        // "dm-eve" has no record in the seeded log, so this list offers one person who can be
        // called but does not appear in the history.
        chat.threads = [] { return QStringList{"dm-bob", "dm-carol", "dm-dana", "dm-eve", "g1"}; };
        return chat;
    }
};

// Turns the chosen state into a model and a kind, then loads one QML page that gets both. The
// session or the log is filled before the model is built in nearly every state, so the model
// starts from finished data. Arguments that cannot be read end the program with code 2 before
// anything is set up.
const kit::Gallery entry("calls_gallery", [](QGuiApplication& app, const QStringList& arguments) {
    const std::optional<kit::GalleryArgs> chosen =
        kit::readGalleryArgs(arguments, "calls_gallery", galleryStates());
    if (!chosen)
        return 2;
    const QString state = chosen->state;
    // The bars show only on a computer that takes calls.
    qputenv("VARNOK_TEST_HARNESS", "1");
    registerCallsQml();
    LocaleScope scope(appDelegates());
    kit::prepareGallery(*chosen, scope);

    GalleryWorld world;
    CallsContext context;
    context.showSnack = [](const QString&) {};
    // Looks the texts up through the scope at each call instead of keeping a reference, so the
    // words follow the language the scope holds at that time.
    context.texts = [&scope]() -> const CallsL10n& {
        BuildContext now;
        now.scope = &scope;
        return L10nContext::callsL10n(now);
    };
    // Declared after the world and before the engine on purpose. Locals are destroyed in reverse,
    // so the QML objects go first, then the model they are bound to, then the managers that the
    // model points at.
    std::unique_ptr<QObject> model;
    QString kind;
    // Holds an action for states that show an opened sheet or dialog and stays empty for the rest.
    // It is passed on without being run, because there is no window yet at this point.
    std::function<void()> open;

    // The hyphen keeps "calls-tab" out of this branch, since its fifth character is an "s".
    if (state.startsWith(QLatin1String("call-"))) {
        kind = QStringLiteral("call");
        // Starts from an active video call, and the branches below change or replace it, so each
        // one names only what differs.
        CallSession s = world.oneToOne(CallState::active, true);
        bool video = false;
        if (state == QLatin1String("call-incoming")) {
            s = world.oneToOne(CallState::ringingIn, true);
        } else if (state == QLatin1String("call-calling")) {
            s = world.oneToOne(CallState::ringingOut, false);
        } else if (state == QLatin1String("call-active-video") ||
                   state == QLatin1String("call-more")) {
            s.camera = true;
            s.remoteCamera = true;
            video = true;
        } else if (state == QLatin1String("call-sharing")) {
            // Sets the screen flag and leaves the camera flags at their defaults, yet still asks
            // for tracks, so that the remote side has a picture to show.
            s.remoteScreen = true;
            video = true;
        } else if (state == QLatin1String("call-reconnecting")) {
            s.video = false;
            s.reconnecting = true;
        } else if (state == QLatin1String("call-ended")) {
            // The session was built as active, so it keeps its connection time. Building it as
            // ended would have left that time unset.
            s.state = CallState::ended;
            s.end = CallEnd::hungUp;
        } else if (state == QLatin1String("call-audio")) {
            s.audioRoutes = {AudioRoute::earpiece, AudioRoute::speaker, AudioRoute::bluetooth};
            s.audioRoute = AudioRoute::bluetooth;
        }
        world.calls->setCurrent(s);
        auto* m =
            new CallScreenModel(world.calls.get(), world.names, context, world.clock, world.timers);
        // The unique pointer takes ownership at once. The typed pointer m remains for the setters
        // and for the action, which runs while the model is still alive.
        model.reset(m);
        m->setVideoPath(true);
        if (video) {
            m->setRenderersReady(true);
            m->setTracks(world.track("local", QColor(0x6A, 0x5A, 0x40)),
                         world.track("remote", QColor(0x2E, 0x5E, 0x7E)));
        }
        if (state == QLatin1String("call-more"))
            open = [m] { m->press(QStringLiteral("call-more")); };
        else if (state == QLatin1String("call-audio"))
            open = [m] { m->press(QStringLiteral("call-audio")); };
    } else if (state.startsWith(QLatin1String("group-"))) {
        kind = QStringLiteral("group");
        // This default is what "group-grid-4" shows, as that state has no branch of its own.
        GroupCallSession g = world.groupCall(GroupCallState::active, 4, 3);
        if (state == QLatin1String("group-ringing")) {
            g = world.groupCall(GroupCallState::ringing, 1, 0);
        } else if (state == QLatin1String("group-grid-20")) {
            g = world.groupCall(GroupCallState::active, 20, 18);
        } else if (state == QLatin1String("group-people")) {
            // Gives four peers of which only p1 has a camera and only p3 is muted, so the people
            // list shows several kinds of row.
            g = world.groupCall(GroupCallState::active, 5, 2);
        } else if (state == QLatin1String("group-failed")) {
            g = world.groupCall(GroupCallState::ended, 1, 0);
            // groupCall gave the ended session a connection time, which would make it look like a
            // call that had once been running.
            g.connectedAt.reset();
            g.end = CallEnd::failed;
            g.error = QStringLiteral("retry_later");
        }
        world.calls->group()->setCurrent(g);
        auto* m = new GroupCallScreenModel(world.calls->group(), world.names, context, world.clock,
                                           world.timers);
        model.reset(m);
        if (state == QLatin1String("group-people"))
            open = [m] { m->openPeople(); };
    } else if (state.startsWith(QLatin1String("bar-"))) {
        kind = QStringLiteral("bar");
        if (state == QLatin1String("bar-group")) {
            world.calls->group()->setCurrent(world.groupCall(GroupCallState::active, 6, 2));
        } else {
            CallSession s = world.oneToOne(CallState::active, true);
            if (state == QLatin1String("bar-ended")) {
                s.state = CallState::ended;
                s.end = CallEnd::hungUp;
            }
            world.calls->setCurrent(s);
        }
        CallsScope::Hooks hooks;
        hooks.texts = context.texts;
        hooks.peerName = world.names.displayName;
        // Builds the name when it is asked for, through the same text lookup as the rest, and
        // ignores the id because there is just one group.
        hooks.groupName = [&context](const QString&) {
            return groupCallName(QStringLiteral("Weekend trip"), context.texts());
        };
        model = std::make_unique<CallsScope>(world.calls.get(), nullptr, nullptr, world.clock,
                                             world.timers, hooks);
    } else {
        kind = QStringLiteral("tab");
        if (state != QLatin1String("calls-tab-empty"))
            world.seedLog();
        auto* m = new CallsTabModel(&world.log, world.tabChat(), world.calls.get(), nullptr,
                                    context, world.clock);
        model.reset(m);
        // Takes out the three unanswered calls and leaves the other five, so the missed filter
        // comes up empty while the log itself does not. That is a different case from
        // "calls-tab-empty", where nothing was ever logged.
        if (state == QLatin1String("calls-tab-missed-empty")) {
            for (const char* id : {"c1", "c2", "c3"})
                world.log.remove(QString::fromLatin1(id));
            m->setMissedOnly(true);
        } else if (state == QLatin1String("new-call-sheet")) {
            open = [m] { m->newCall(); };
        } else if (state == QLatin1String("clear-dialog")) {
            open = [m] { m->confirmClear(); };
        }
    }

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The scope has to be in the engine before the page loads, because the page's first bindings
    // may already read texts from it.
    installLocaleScope(engine, scope);
    return kit::runGalleryWindow(
        engine, QUrl(QStringLiteral("qrc:/varnok/calls_gallery/Gallery.qml")),
        {{QStringLiteral("kind"), kind},
         {QStringLiteral("model"), QVariant::fromValue<QObject*>(model.get())}},
        QStringLiteral("Calls gallery"), open);
});

} // namespace calls_gallery
