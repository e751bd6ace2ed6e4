// The publishing screens in a real window, one state each, for looking at:
//   reel_publishing_shot <state> [dark] [ar] [scrolled]
// Frames come from a stand-in video channel that paints plain pictures.
#include "discover/captions_review.h"
#include "discover/creator_settings_screen.h"
#include "discover/discover_api.h"
#include "discover/drafts_screen.h"
#include "discover/new_reel.h"
#include "discover/reel_editors.h"
#include "discover/reels_qml.h"
#include "discover/studio.h"
#include "kit/first_frame.h"
#include "kit/gallery_app.h"
#include "kit/recording_proxy.h"
#include "l10n/app_language.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/l10n_qml.h"
#include "l10n/locale_scope.h"
#include "media/video_tools.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/native_channels.h"
#include "publish_support.h"
#include "shell/app_mount.h"
#include "shell/app_navigator.h"
#include "shell/shell_types.h"
#include "shell/snack_messenger.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>

// Named, not anonymous: the galleries share compile batches.
namespace reel_publishing_shot {

// The state names the program accepts. PublishShotWorld::build() picks a screen by these same
// names and ends in the captions screen without testing for it, so a name added here without a
// branch there would show pending captions instead of failing.
const QStringList kPublishStates{"cover",
                                 "overlays",
                                 "captions-waiting",
                                 "captions-reviewing",
                                 "drafts",
                                 "drafts-empty",
                                 "settings-adult",
                                 "settings-minor",
                                 "new-reel",
                                 "new-reel-photos",
                                 "new-reel-publishing",
                                 "new-reel-error",
                                 "studio",
                                 "studio-menu",
                                 "studio-appeal",
                                 "profile-create",
                                 "profile-edit-error",
                                 "follow-requests",
                                 "saved",
                                 "saved-empty"};

// Three back-to-back WebVTT cues for the captions-reviewing state. The last carries markup inside
// its text and runs past the first minute, from 4.5 s to 75.5 s, so long times and literal tags
// both reach the editor.
const QByteArray kShotCues = "WEBVTT\n\n00:00:00.000 --> 00:00:02.000\nhello from the camera\n\n"
                             "00:00:02.000 --> 00:00:04.500\nand the second clip\n\n"
                             "00:00:04.500 --> 00:01:15.500\n<b>not bold</b> and a longer line "
                             "that the creator may want to fix\n";

// A sky over a sea, shaded by the position, as a 9:16 JPEG.
QByteArray shotFrame(int64_t ms) {
    QImage image(360, 640, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 640);
    // The hue steps by one every 100 ms within 200 to 239 and starts over every four seconds: 1500
    // ms gives 215, while 4000 ms gives 200 again, as at zero.
    sky.setColorAt(0, QColor::fromHsv(int(200 + ms / 100 % 40), 120, 230));
    sky.setColorAt(0.6, QColor(250, 190, 140));
    // Two stops this close together make a hard horizon instead of a blend, at about 384 to 390
    // pixels of the 640.
    sky.setColorAt(0.61, QColor(40, 90, 130));
    sky.setColorAt(1, QColor(20, 40, 70));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(255, 230, 160));
    p.setPen(Qt::NoPen);
    // The sun moves one pixel per 50 ms, from x 120 up to 239: at 1500 ms it stands at 150. Its
    // lower edge is at 370, just above the horizon.
    p.drawEllipse(QPointF(120 + ms / 50 % 120, 330), 40, 40);
    // The painter has to let go of the image before it is encoded below.
    p.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return out;
}

// Fills one text overlay. Callers here give x and y as fractions between 0 and 1, and start and
// end in milliseconds.
ReelOverlay shotOverlay(QString text, double x, double y, double size, uint32_t color,
                        int64_t start, int64_t end) {
    ReelOverlay o;
    o.text = std::move(text);
    o.x = x;
    o.y = y;
    o.size = size;
    o.color = color;
    o.startMs = start;
    o.endMs = end;
    return o;
}

// Owns what the screens are given by pointer or reference, so it has to outlive them and the
// window. Member order matters: tools is built from channels and snacks from timers, so each must
// be declared after what it uses. The caller fills texts before calling build(), because the
// screens are constructed with *texts.
struct PublishShotWorld {
    NativeChannels channels;
    DeviceVideoTools tools{channels};
    kit::RecordingProxy proxy;
    std::unique_ptr<DiscoverApi> api;
    std::unique_ptr<DiscoverL10n> texts;
    SystemClock clock;
    SystemTimers timers;
    AppNavigator navigator;
    SnackMessenger snacks{timers};
    std::shared_ptr<DraftStore> drafts;

    PublishShotWorld() {
        // Whatever method is called on the channel, the answer is a picture for the "ms" argument.
        // That argument must be present and hold an int64_t, since it is read without a check.
        channels.registerHandler(
            "tambrisol/video", [](QString, ChannelValue args) -> QCoro::Task<ChannelValue> {
                const int64_t ms = *args.get<ChannelMap>()->find("ms")->get<int64_t>();
                co_return ChannelValue(shotFrame(ms));
            });
        api = publish_support::discoverOver(proxy.url());
        // The captions stay pending while the waiting state is looked at.
        proxy.answer(kit::RecordingProxy::any(), kit::ProxyAnswer{202, {}, {}});
    }

    // Holds the picked photos for new-reel-photos. The directory and its files go away with this
    // object, so it lives as long as the world and not just for the newReel() call.
    QTemporaryDir photoDir;
    // Set up just for new-reel-publishing: a second proxy ahead of the first, and a client that
    // talks to it.
    std::unique_ptr<kit::RecordingProxy> front;
    std::unique_ptr<DiscoverApi> frontApi;

    // Prepares the answers for the studio's requests, then creates the screen. The answers come
    // first so that they are in place whenever the screen starts asking.
    StudioScreen* studio(const QString& state) {
        // Paths are written without their common prefix: "/v1/wallet" is answered at
        // "/discover/v1/wallet".
        const auto on = [this](const QByteArray& method, const QByteArray& path,
                               const QByteArray& body) {
            proxy.answer(kit::RecordingProxy::methodAndTarget(method, "/discover" + path),
                         kit::ProxyAnswer{200, body, {}});
        };
        // Six reels, one in every review state.
        on("GET", "/v1/me/reels", R"({"reels":[
            {"id":"r1","caption":"Morning swim #sea","status":"approved","views":1250,"likes":87},
            {"id":"r2","caption":"Night market","status":"approved_adult","views":320,
             "likes":12,"reason":"R1.2","decision":{"status":"approved_adult",
             "decided_by":"person","rules":["R1.2","R2.1"],"appealable":true,"appeal":"open"}},
            {"id":"r3","caption":"The fight scene","status":"rejected","reason":"R2.3",
             "decision":{"status":"rejected","decided_by":"auto","rules":["R2.3"],
             "appealable":true}},
            {"id":"r4","caption":"Just for me","status":"approved","only_me":true,"views":3},
            {"id":"r5","caption":"Storm","status":"sensitive","views":44,"likes":5,
             "comments_off":true,"audience":"contacts"},
            {"id":"r6","caption":"","status":"screening"}]})");
        on("GET", "/v1/me",
           R"({"can_post":true,"follow_requests":2,"profile":{"handle":"alice","display_name":"Alice"}})");
        // The pinned reel r1 is also in the list of own reels above, as are r1 and r5 on the shelf
        // below. Keep these ids in step when changing any of the bodies.
        on("GET", "/v1/profiles/alice",
           R"({"handle":"alice","display_name":"Alice","bio":"Sea, sun and small stories.",
               "followers":1204,"following_count":87,"likes":5300,
               "reels":[{"id":"r1","pinned":true,"author":{"handle":"alice"}}]})");
        on("GET", "/v1/wallet", R"({"coins":240,"gifts_received":18})");
        // The figures agree with each other: the last of the seven days is today's 14, and the
        // week's sum of 56 fits within the 212 of thirty days.
        on("GET", "/v1/me/profile-views",
           R"({"on":true,"today":14,"last_30_days":212,"week":[4,9,6,12,3,8,14]})");
        on("GET", "/v1/me/shelves", R"({"shelves":[{"id":"s1","title":"Summer at sea",
            "visibility":"everyone","reels":[
              {"id":"r1","caption":"Morning swim #sea","views":1250,"author":{"handle":"alice"}},
              {"id":"r5","caption":"Storm","views":44,"author":{"handle":"alice"}}]}]})");
        // Set for the whole process before the screen is built, and left set for the rest of the
        // run. The other states run without it.
        qputenv("VARNOK_TEST_HARNESS", "1");
        // One draft has a caption and the other has none, so both kinds appear in the studio.
        auto store = std::make_shared<publish_support::MemoryDrafts>();
        store->drafts = {publish_support::storedDraft("d1", "Morning swim", {{0, 4200}}),
                         publish_support::storedDraft("d2", "", {{0, 3000}})};
        drafts = store;
        StudioInputs in;
        in.client = api.get();
        in.profile.handle = QStringLiteral("alice");
        in.profile.displayName = QStringLiteral("Alice");
        in.clock = &clock;
        in.drafts = store;
        in.accountSlots = true;
        in.navigator = &navigator;
        in.snacks = &snacks;
        auto* s = new StudioScreen(std::move(in), *texts);
        if (state == QLatin1String("studio-appeal")) {
            // Once the reels are in, as a tap on the refused reel's Appeal would.
            auto asked = std::make_shared<bool>(false);
            // changed can fire many times, so the shared flag lets the appeal start once. The flag
            // is set before appealNow() is called, so a change signalled from inside that call
            // returns early instead of appealing again. With the screen as context, the connection
            // ends when the screen does.
            QObject::connect(s, &StudioScreen::changed, s, [s, asked] {
                if (*asked || !s->mine())
                    return;
                *asked = true;
                // r3 is the rejected reel that is marked appealable and has no appeal yet; r2
                // already has one open.
                s->appealNow(QStringLiteral("r3"));
            });
        }
        return s;
    }

    // Builds the new-reel form for four states. Plain and error start from a finished video and
    // draft, publishing does the same through a slowed client, and photos starts empty and goes
    // through the picker. Inputs must be complete before they are moved into the screen.
    NewReelScreen* newReel(const QString& state, const QList<ReelOverlay>& overlays) {
        NewReelInputs in;
        in.client = api.get();
        in.tools = &tools;
        in.store = std::make_shared<publish_support::MemoryDrafts>();
        in.clock = &clock;
        in.timers = &timers;
        const bool photos = state == QLatin1String("new-reel-photos");
        if (!photos) {
            // The cover is the frame at 1500 ms. The length of 4500 ms matches the one clip in the
            // draft below, and the overlays, which end at 4000 ms, fit inside it.
            in.video = PreparedVideo{QByteArray(2048, 'v'), shotFrame(1500), 4500, {}};
            auto draft = std::make_shared<ReelDraft>();
            draft->caption = QStringLiteral("Morning swim before work #sea #e2e");
            draft->category = QStringLiteral("sport");
            draft->overlays = overlays;
            draft->clips = std::make_shared<ClipList>(std::vector<ClipList::Clip>{
                std::make_shared<ReelClip>(ReelClip{"/shot/a.mp4", 4500, 0, 4500})});
            in.draft = draft;
        }
        // Publishing has to get past creating the reel and sending its video before it can stall
        // at the cover. The id n1 in the first answer is the one used in the two paths that
        // follow.
        if (state == QLatin1String("new-reel-publishing")) {
            // The cover upload hangs, so the bar stays at its third quarter.
            proxy.answer(kit::RecordingProxy::methodAndTarget("POST", "/discover/v1/reels"),
                         kit::ProxyAnswer{201, R"({"id":"n1"})", {}});
            proxy.answer(kit::RecordingProxy::targetStartsWith("/discover/v1/reels/n1/video"),
                         kit::ProxyAnswer{200, "{}", {}});
            // A delay holds a request only on its way to a server behind the proxy.
            front = std::make_unique<kit::RecordingProxy>(proxy.port());
            // Ten minutes is far longer than a picture takes, so the upload is still under way
            // whenever the window is looked at.
            front->delay(kit::RecordingProxy::targetStartsWith("/discover/v1/reels/n1/cover"),
                         std::chrono::minutes(10));
            frontApi = publish_support::discoverOver(front->url());
            // Replaces the direct client set above. With that one the cover request would bypass
            // the delay and publishing would run on.
            in.client = frontApi.get();
        }
        // Here the very first step, creating the reel, is turned down as rate limited, which gives
        // the form an error to show.
        if (state == QLatin1String("new-reel-error"))
            proxy.answer(kit::RecordingProxy::methodAndTarget("POST", "/discover/v1/reels"),
                         kit::ProxyAnswer{429, R"({"error":"rate_limited"})", {}});
        auto* s = new NewReelScreen(std::move(in), *texts);
        if (photos) {
            QList<QUrl> files;
            // The frames are taken at 0, 2000 and 4000 ms. The first and last share a hue, but the
            // sun stands at x 120, 160 and 200, so the three photos can be told apart.
            for (int i = 0; i < 3; ++i) {
                const QString name = photoDir.filePath(QStringLiteral("p%1.jpg").arg(i));
                QFile f(name);
                if (f.open(QIODevice::WriteOnly))
                    f.write(shotFrame(i * 2000));
                files << QUrl::fromLocalFile(name);
            }
            // Replaces the photo picker so that no system dialog opens. It must be in place before
            // choosePhotos() below, and it holds its own copy of the list because files is local
            // to this block.
            NewReelScreen::pickPhotos() = [files]() -> QCoro::Task<QList<QUrl>> {
                co_return files;
            };
            s->setCaption(QStringLiteral("Three views of the bay"));
            s->choosePhotos();
        }
        // Starts publishing without a tap. This comes last because the answers and the delay above
        // must already be registered when the requests go out.
        if (state == QLatin1String("new-reel-publishing") ||
            state == QLatin1String("new-reel-error"))
            s->publish();
        return s;
    }

    // Turns a state name into the QML file to show and the model behind it. Each branch registers
    // its answers before creating its screen. Several branches match by prefix and then tell the
    // variants apart inside, so a new name that begins with one of those prefixes lands in that
    // branch.
    std::pair<QString, QObject*> build(const QString& state) {
        const QList<ReelOverlay> overlays{
            shotOverlay("Hello", 0.5, 0.3, 40, 0xFFFFFFFF, 0, 4000),
            shotOverlay("first reel", 0.5, 0.45, 28, 0xFFFF6F61, 0, 4000),
            shotOverlay("see you soon", 0.5, 0.62, 20, 0xFF000000, 0, 4000)};
        if (state == QLatin1String("cover")) {
            // 0.5625 is 9 divided by 16, the same shape as the 360 by 640 frames from shotFrame().
            auto* s = new CoverPickerScreen(tools, "/shot/reel.mp4", 4500, 1500, 0.5625, overlays,
                                            *texts, {});
            return {QStringLiteral("CoverPickerScreen.qml"), s};
        }
        if (state == QLatin1String("overlays")) {
            auto* s =
                new OverlayEditorScreen(tools, "/shot/reel.mp4", 4500, overlays, 0.5625, *texts);
            // Selecting up front shows the editor with an overlay in hand, as nobody taps in this
            // window.
            s->select(1);
            return {QStringLiteral("OverlayEditorScreen.qml"), s};
        }
        if (state.startsWith(QLatin1String("settings"))) {
            // Any settings state other than settings-adult gets the 16_17 answer.
            const bool adult = state == QLatin1String("settings-adult");
            proxy.answer(kit::RecordingProxy::methodAndTarget("GET", "/discover/v1/me"),
                         kit::ProxyAnswer{200,
                                          adult ? R"({"age_band":"adult","comments":"following",
                                                     "allow_download":true,"private":true})"
                                                : R"({"age_band":"16_17","comments":"everyone"})",
                                          {}});
            auto* s = new CreatorSettingsScreen(*api, *texts, {}, {});
            return {QStringLiteral("CreatorSettingsScreen.qml"), s};
        }
        if (state.startsWith(QLatin1String("drafts"))) {
            auto store = std::make_shared<publish_support::MemoryDrafts>();
            // For drafts-empty the store is left as created, with nothing in it.
            if (state == QLatin1String("drafts")) {
                // A fixed day keeps the list from changing with the date of the run. Qt counts in
                // milliseconds, and the factor of 1000 turns them into microseconds. The QDateTime
                // is in local time, so it means 18:05 in whatever zone the machine uses.
                const Time at{
                    QDateTime(QDate(2026, 3, 14), QTime(18, 5)).toMSecsSinceEpoch() * 1000, true};
                // Three cases for a row: an ordinary caption, a caption of spaces alone with two
                // ranges, and one too long for its space.
                store->drafts = {
                    publish_support::storedDraft("d1", "Morning swim #sea", {{0, 4200}}, at),
                    publish_support::storedDraft("d2", "  ", {{500, 3000}, {0, 10000}}, at),
                    publish_support::storedDraft(
                        "d3",
                        "A long caption about the market at night that wraps onto a second "
                        "line and then is cut",
                        {{0, 30000}}, at)};
                // Just d1 gets a cover, so rows with and without a picture are seen together.
                store->covers.insert("d1", shotFrame(1000));
            }
            drafts = store;
            auto* s = new DraftsScreen(store, *texts, QStringLiteral("en"), {}, {});
            return {QStringLiteral("DraftsScreen.qml"), s};
        }
        if (state.startsWith(QLatin1String("saved"))) {
            QByteArray body = R"({"reels":[]})";
            if (state == QLatin1String("saved")) {
                Json reels = Json::array();
                const char* captions[] = {"Sunrise run", "Street food", "Rainy bus",
                                          "Cat nap",     "Sea glass",   "Studio day"};
                // Gives ids s0 to s5, with likes rising in steps of 120 from 120 to 720.
                for (int i = 0; i < 6; ++i)
                    reels.push_back({{"id", "s" + std::to_string(i)},
                                     {"caption", captions[i]},
                                     {"likes", 120 * (i + 1)},
                                     {"author", {{"handle", "bob_sea"}}}});
                body = QByteArray::fromStdString(Json{{"reels", reels}}.dump());
            }
            // The query is part of the target, so this answer belongs to the first page, at offset
            // 0.
            proxy.answer(
                kit::RecordingProxy::methodAndTarget("GET", "/discover/v1/me/saved?offset=0"),
                kit::ProxyAnswer{200, body, {}});
            return {QStringLiteral("SavedReelsScreen.qml"), new SavedReelsScreen(*api, *texts, {})};
        }
        if (state == QLatin1String("follow-requests")) {
            // The requests grow sparser down the list: the first is verified, the second leaves
            // that field out, and the third has no requester at all.
            proxy.answer(
                kit::RecordingProxy::methodAndTarget("GET", "/discover/v1/me/follow-requests"),
                kit::ProxyAnswer{200,
                                 R"({"requests":[
                    {"id":"q1","requester":{"handle":"bob_sea","display_name":"Bob","verified":true}},
                    {"id":"q2","requester":{"handle":"carla.m","display_name":"Carla Moreno"}},
                    {"id":"q3"}]})",
                                 {}});
            return {QStringLiteral("FollowRequestsScreen.qml"),
                    new FollowRequestsScreen(*api, *texts, {})};
        }
        if (state.startsWith(QLatin1String("profile-"))) {
            // The refusal is registered for both profile states, but profile-create does not save
            // by itself, so it opens without having met it.
            proxy.answer(kit::RecordingProxy::methodAndTarget("PUT", "/discover/v1/me/profile"),
                         kit::ProxyAnswer{409, R"({"error":"handle_taken"})", {}});
            // Left empty for profile-create; a filled profile is what makes the form an edit of an
            // existing one.
            std::optional<PublicProfile> shown;
            if (state == QLatin1String("profile-edit-error")) {
                PublicProfile p;
                p.handle = QStringLiteral("alice");
                p.displayName = QStringLiteral("Alice");
                p.bio = QStringLiteral("Sea, sun and small stories.");
                shown = p;
            }
            auto* f = new PublicProfileForm(*api, shown, *texts);
            if (shown)
                f->saveNow();
            return {QStringLiteral("PublicProfileForm.qml"), f};
        }
        if (state.startsWith(QLatin1String("studio")))
            return {QStringLiteral("StudioScreen.qml"), studio(state)};
        if (state.startsWith(QLatin1String("new-reel")))
            return {QStringLiteral("NewReelScreen.qml"), newReel(state, overlays)};
        // The two captions states are what remains here. Reviewing gets the ready state with the
        // cues as text. Waiting gets the pending state with a null string, and the proxy's general
        // 202 answer keeps it there.
        const bool ready = state == QLatin1String("captions-reviewing");
        auto* s = new CaptionsReviewScreen(
            *api, QStringLiteral("r1"), ready ? CaptionsState::ready : CaptionsState::pending,
            ready ? QString::fromUtf8(kShotCues) : QString(), *texts, clock, timers, {});
        return {QStringLiteral("CaptionsReviewScreen.qml"), s};
    }
};

// Registers the program's body under its name during static initialisation. It returns 2 for bad
// arguments, 1 when the QML cannot be written or loaded, and otherwise the event loop's own
// result.
const kit::Gallery entry("reel_publishing_shot", [](QGuiApplication& app,
                                                    const QStringList& arguments) {
    QStringList args = arguments;
    // removeAll() returns how many it took out, so a flag may stand anywhere and be repeated. With
    // the flags gone, args[1] is the state: "dark cover" and "cover dark" both leave cover.
    const bool dark = args.removeAll(QStringLiteral("dark")) > 0;
    const bool arabic = args.removeAll(QStringLiteral("ar")) > 0;
    // Half a window further down: what lies under the studio's card.
    const bool scrolled = args.removeAll(QStringLiteral("scrolled")) > 0;
    if (args.size() < 2 || !kPublishStates.contains(args[1])) {
        std::fprintf(stderr,
                     "usage: reel_publishing_shot <state> [dark] [ar] [scrolled]; states: %s\n",
                     qPrintable(kPublishStates.join(QLatin1Char(' '))));
        return 2;
    }
    const QString state = args[1];
    kit::useBuildFonts();
    registerThemeTypes();
    // The theme is set before any QML loads, and before the window takes its background from
    // Tokens further down.
    Tokens::instance().setDark(dark);
    AppTheme::instance().apply(dark);
    // Both registrations must come before setSource(), as the root document uses the types they
    // provide.
    registerReelsQml();
    registerShellTypes();
    // Sets the direction for the application as a whole. Mirroring of anchors in the QML is a
    // separate switch, turned on in the root document below.
    if (arabic)
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);

    // The app's language, as its mount sets it: the screens' parts that read it (the studio's
    // card, its views card and sections) speak the shot's language too.
    const QString language = arabic ? QStringLiteral("ar") : QStringLiteral("en");
    // With no device locales and a fixed one, the language of the machine has no say in the
    // picture.
    LocaleScope scope(appDelegates());
    scope.setDeviceLocales({});
    scope.setFixedLocale(Locale::parse(language));
    AppLanguage::instance().follow(&scope);
    // Declared before the view, and so destroyed after it: the screen shown in the window uses the
    // world's clients, clock and timers until the end.
    PublishShotWorld world;
    // Must happen before build(), which dereferences texts for every screen.
    world.texts = lookupDiscoverL10n(Locale(language));
    const auto [file, model] = world.build(state);

    QQuickView view;
    // Done before setSource(), so that the locale scope is there when the first bindings are
    // evaluated.
    installLocaleScope(*view.engine(), scope);
    // The app's own QML modules (the profile buttons of the studio's card).
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 720);
    view.setColor(Tokens::instance().page());
    view.setTitle(QStringLiteral("reel publishing ") + state);
    // The root declares shown as a required property, so the model has to be handed over before
    // the source is loaded; without it the root object cannot be created.
    view.setInitialProperties({{QStringLiteral("shown"), QVariant::fromValue(model)}});
    // Lives until the event loop has ended, so the root file stays on disk while the view uses it.
    QTemporaryDir scratch;
    QFile root(scratch.filePath(QStringLiteral("Root.qml")));
    if (!root.open(QIODevice::WriteOnly))
        return 1;
    // A phone-wide column in the middle; the app's root mirrors for right-to-left languages.
    root.write("import QtQuick\nimport Varnok\nimport \"qrc:/varnok/discover\"\n"
               "Rectangle {\n  required property QtObject shown\n  color: Tokens.page\n"
               "  LayoutMirroring.enabled: " +
               QByteArray(arabic ? "true" : "false") +
               "\n  LayoutMirroring.childrenInherit: true\n"
               "  Item {\n    width: 440\n    height: parent.height\n"
               "    anchors.horizontalCenter: parent.horizontalCenter\n    clip: true\n    " +
               file.chopped(4).toUtf8() +
               " {\n      model: shown\n      anchors.fill: parent\n    }\n  }\n}\n");
    // Closing flushes the text to disk; the view opens the file by its path on the next line.
    root.close();
    view.setSource(QUrl::fromLocalFile(root.fileName()));
    // A local file is loaded before setSource() returns, so the status can be judged at once. A
    // mistake in the root document or in a screen ends the run here instead of showing an empty
    // window.
    if (view.status() != QQuickView::Ready)
        return 1;
    // The wait gives the event loop time to bring in the studio's content. The button is found by
    // its objectName, which happens to equal the state's name, and emitting clicked stands for the
    // tap. If it is not found, the menu stays closed.
    if (state == QLatin1String("studio-menu"))
        QTimer::singleShot(150, &view, [&view] {
            if (auto* button = view.rootObject()->findChild<QQuickItem*>("studio-menu"))
                QMetaObject::invokeMethod(button, "clicked");
        });
    // Runs later than the 150 ms timers, so when scrolled is combined with new-reel-error, this
    // position replaces the one set at the foot of the form.
    if (scrolled)
        QTimer::singleShot(600, &view, [&view] {
            // inherits() also matches list and grid views, as they derive from Flickable, so every
            // visible scrolling area moves, not just the outermost.
            for (QQuickItem* item : view.rootObject()->findChildren<QQuickItem*>())
                if (item->inherits("QQuickFlickable") && item->isVisible())
                    item->setProperty("contentY", 400);
        });
    // The publish's progress and error sit at the foot of the form.
    if (state == QLatin1String("new-reel-publishing") || state == QLatin1String("new-reel-error"))
        QTimer::singleShot(150, &view, [&view] {
            // The last position is the content's height less the visible height: content of 1100
            // in an area of 720 scrolls to 380.
            for (QQuickItem* item : view.rootObject()->findChildren<QQuickItem*>())
                if (item->inherits("QQuickFlickable") && item->isVisible())
                    item->setProperty("contentY",
                                      item->property("contentHeight").toReal() - item->height());
        });
    // Hooked up before show(), so that the first frame cannot come and go unannounced.
    kit::announceFirstFrame(view);
    view.show();
    return app.exec();
});

} // namespace reel_publishing_shot
