// Shows the info screens over a seeded fake engine in a real 1280 x 720 window, for
// screenshots: info_gallery <state> [light|dark] [language]. Runs until the window is closed.

#include "chat/attachment_view.h"
#include "chat/chat_screen_engine.h"
#include "chat/shared/media_viewer_model.h"
#include "chat/shared/shared_media_model.h"
#include "contacts/contact_info_model.h"
#include "contacts/group_info_model.h"
#include "contacts/mute_tile_model.h"
#include "contacts/new_group_model.h"
#include "contacts/open_chat_with.h"
#include "contacts/safety_number_model.h"
#include "fake_chat_screen_engine.h"
#include "kit/first_frame.h"
#include "kit/gallery_app.h"
#include "l10n/l10n_qml.h"
#include "l10n/locale_scope.h"
#include "platform/clock.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUuid>
#include <memory>

// Named, not anonymous: the galleries share compile batches.
namespace info_gallery {

// These ids tie the seeded data together: the same id keys a person's name, username and profile
// and stands in the threads' member lists.
const QString kMe = QStringLiteral("me-account-id");
const QString kBob = QStringLiteral("bob-account-id");
const QString kCarol = QStringLiteral("carol-account-id");
const QString kDana = QStringLiteral("dana-account-id");
const QString kEve = QStringLiteral("eve-account-id");

// The verifier's answer, fixed per state.
class FixedSafety final : public SafetySource {
public:
    std::optional<SafetyState> answer; // none: not available
    QCoro::Task<SafetyState> state(QString, std::optional<QString>) override {
        // Thrown inside the coroutine, so the model meets it when it awaits the task. This is what
        // the "safety-unavailable" state shows.
        if (!answer)
            throw std::runtime_error("not set up");
        // The copy keeps `answer` intact, so asking again gives the same state.
        const SafetyState copy = *answer;
        co_return copy;
    }
    // Neither this nor `markVerified` changes `answer`, so a click in the window leaves the
    // source's state as it was seeded.
    QCoro::Task<void> acknowledge(QString, std::optional<QString>) override { co_return; }
    QCoro::Task<void> markVerified(QString, std::optional<QString>) override { co_return; }
};

// The new-group model has to be given an opener; this one ignores the request, as the gallery has
// no conversation screen to go to.
struct NoOpener final : ChatOpener {
    void showConversation(const QString&, bool) override {}
};

// A picture drawn for the gallery: a sky over a hill, in the given colours.
Bytes galleryPicture(QColor sky, QColor hill, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(sky);
    QPainter paint(&image);
    paint.setRenderHint(QPainter::Antialiasing);
    paint.setPen(Qt::NoPen);
    paint.setBrush(hill);
    // The ellipse is wider than the picture and runs past its bottom edge, so only its upper curve
    // shows as the hill. At 1600 x 1000 it spans -320 to 1920 across and 550 to 1450 down.
    paint.drawEllipse(
        QRectF(-size.width() * 0.2, size.height() * 0.55, size.width() * 1.4, size.height() * 0.9));
    paint.setBrush(QColor(255, 236, 170));
    // Both radii come from the height, which keeps the sun round in portrait and landscape alike.
    // At 1600 x 1000 its centre is (1152, 300) and its radius 100.
    paint.drawEllipse(QPointF(size.width() * 0.72, size.height() * 0.3), size.height() * 0.1,
                      size.height() * 0.1);
    // Painting must be over before the image is read for encoding.
    paint.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// Everything the models refer to, seeded the same way for each state. `clock` is declared before
// `engine` because members are built in declaration order and the engine takes the clock in its
// initializer.
struct World {
    SystemClock clock;
    SystemTimers timers;
    FakeChatScreenEngine engine{kMe, clock};
    FixedSafety safety;
    NoOpener opener;

    World() {
        engine.names = {{kBob, QStringLiteral("Bob Marsh")},
                        {kCarol, QStringLiteral("Carol")},
                        {kDana, QStringLiteral("Dana")},
                        {kEve, QStringLiteral("Eve")}};
        engine.usernames = {{kBob, QStringLiteral("bob_marsh")},
                            {kCarol, QStringLiteral("carol")},
                            {kDana, QStringLiteral("dana")},
                            {kEve, QStringLiteral("eve")}};
        // Eve gets a name and a username but no profile, so code that reads profiles has to cope
        // with her having none. Bob alone has a text about himself.
        for (const QString& a : {kBob, kCarol, kDana})
            engine.profiles.insert(
                a, Profile(clock.now(), engine.names.value(a), std::nullopt,
                           a == kBob ? std::optional(QStringLiteral("Sailing, maps and old trains"))
                                     : std::nullopt));
        // The two direct threads list the same accounts in opposite order, and the privacy states
        // pick between them. "mine" has calls off from the start; "dm" keeps its setting here, and
        // the "privacy-direct-peer" state turns it off later.
        engine.addThread(fakeDirect(QStringLiteral("dm"), kBob, kMe));
        engine.addThread(fakeDirect(QStringLiteral("mine"), kMe, kBob))
            .conversation.settings.calls = false;
        // The reference is used up before the next thread is added, so nothing depends on it
        // staying valid after that.
        ChatThread& g =
            engine.addThread(fakeGroup(QStringLiteral("team"), {{kMe, QStringLiteral("admin")},
                                                                {kBob, QStringLiteral("admin")},
                                                                {kCarol, QStringLiteral("member")},
                                                                {kDana, QStringLiteral("member")},
                                                                {kEve, QStringLiteral("member")}}));
        g.title = QStringLiteral("Weekend trip");
        ChatThread& h = engine.addThread(
            fakeGroup(QStringLiteral("hidden"), {{kBob, QStringLiteral("admin")},
                                                 {kMe, QStringLiteral("member")},
                                                 {kCarol, QStringLiteral("member")},
                                                 {kDana, QStringLiteral("member")}}));
        h.title = QStringLiteral("Book club");
        h.conversation.settings.hideMembers = true;
        h.conversation.settings.adminsOnly = true;
    }

    // What Bob and I shared in the direct chat: pictures (one of them gone), a video note,
    // documents, links and voice messages, over the last days.
    void seedShared() {
        // Six days in minutes, 8640. Each `share` takes off 170 before it stamps its message, so
        // the first is 8470 minutes old and the fourteenth 6260. That stays well above the 90 and
        // 30 minutes of the closing texts, which keeps the whole thread in time order. Many more
        // shares would break this.
        int minutes = 60 * 24 * 6;
        const auto share = [&](const QString& sender, const QString& mime,
                               std::optional<AttachmentKind> kind, const QString& name,
                               std::optional<Bytes> bytes, int64_t size) {
            minutes -= 170;
            ChatMessage& m = engine.addText(QStringLiteral("dm"), sender, QString(),
                                            clock.now() - std::chrono::minutes(minutes), true);
            m.attachment = Attachment{};
            // A fresh id on each run; it is also the key under which the bytes are stored below.
            m.attachment->mediaId = QUuid::createUuid().toString(QUuid::WithoutBraces);
            m.attachment->mime = mime;
            m.attachment->name = name;
            m.attachment->kind = kind;
            // The `size` argument counts only when there are no bytes, which is why the pictures
            // can pass 0.
            m.attachment->size = bytes ? bytes->size() : size;
            // Without bytes the message still names its media id, but the engine has nothing
            // stored under it. The missing picture and the documents are seeded this way.
            if (bytes)
                engine.blobs.insert(m.attachment->mediaId, *bytes);
            // Lets the caller add more to the message. The voice loop finishes with the pointer
            // before it shares again.
            return &m;
        };
        const QList<std::pair<QColor, QColor>> looks = {
            {QColor(120, 170, 220), QColor(70, 130, 80)},
            {QColor(250, 180, 120), QColor(160, 80, 60)},
            {QColor(40, 50, 90), QColor(20, 30, 40)},
            {QColor(190, 220, 240), QColor(230, 240, 250)},
            {QColor(140, 200, 190), QColor(60, 120, 140)},
            {QColor(230, 200, 230), QColor(150, 110, 170)},
            {QColor(250, 230, 160), QColor(200, 150, 60)}};
        int i = 0;
        for (const auto& [sky, hill] : looks) {
            // Indexes 1 and 4 are portrait and the other five landscape, so the grid and its
            // cropping are seen with both shapes.
            const QSize size = i % 3 == 1 ? QSize(900, 1200) : QSize(1600, 1000);
            // Even indexes come from Bob and odd ones from me.
            share(i % 2 ? kMe : kBob, QStringLiteral("image/png"), std::nullopt,
                  QStringLiteral("photo-%1.png").arg(i), galleryPicture(sky, hill, size), 0);
            ++i;
        }
        // The name matters: the media viewer states find this message by "gone.jpg". It has a size
        // but no bytes.
        share(kBob, QStringLiteral("image/jpeg"), std::nullopt, QStringLiteral("gone.jpg"),
              std::nullopt, 120000);
        // Same type as "harbour.mp4" below; only the `videoNote` kind tells the two apart.
        share(kMe, QStringLiteral("video/mp4"), AttachmentKind::videoNote,
              QStringLiteral("note.mp4"), Bytes("note"), 0);
        share(kBob, QStringLiteral("application/pdf"), std::nullopt,
              QStringLiteral("Ferry timetable, summer 2026.pdf"), std::nullopt, 1843200);
        share(kMe, QStringLiteral("video/mp4"), std::nullopt, QStringLiteral("harbour.mp4"),
              std::nullopt, 48234496);
        share(kBob, QStringLiteral("text/csv"), std::nullopt, QStringLiteral("packing-list.csv"),
              std::nullopt, 2300);
        for (int v = 0; v < 2; ++v) {
            ChatMessage* voice = share(v ? kMe : kBob, QStringLiteral("audio/ogg"),
                                       AttachmentKind::voice, QString(), Bytes("ogg"), 0);
            // Bob's message lasts 42 seconds and mine 7, so a short and a long duration both show.
            voice->attachment->duration = std::chrono::milliseconds(v ? 7000 : 42000);
            Bytes wave;
            // Makes an uneven but repeatable wave of 64 bytes between 40 and 239. For Bob's
            // message, k = 5 gives 40 + 185 = 225 and k = 6 gives 40 + 222 % 200 = 62. Values
            // above 127 may turn negative as `char`, but the byte keeps its bits.
            for (int k = 0; k < 64; ++k)
                wave.append(char(40 + (k * 37 + v * 11) % 200));
            voice->attachment->waveform = wave;
        }
        // A full stop follows the address directly, so the links tab shows whether it is kept out
        // of the link.
        engine.addText(QStringLiteral("dm"), kBob,
                       QStringLiteral("The timetable is on https://ferries.example.org/summer."),
                       clock.now() - std::chrono::minutes(90), true);
        // This address carries a query with "+" and "&" and is followed by more text, the harder
        // case for finding where a link ends.
        engine.addText(QStringLiteral("dm"), kMe,
                       QStringLiteral("Map: https://maps.example.com/?q=harbour+walk&z=14 (the "
                                      "long one)"),
                       clock.now() - std::chrono::minutes(30), true);
    }
};

// The digits are the same in each state, so the safety screenshots differ by their flags alone.
SafetyState numberOf(bool verified, bool changed) {
    return SafetyState{
        QStringLiteral("052813974460219385716604938271558390142667318205946173820519"), verified,
        changed};
}

// The names accepted on the command line. The entry below picks its branch mostly by how a name
// begins, so a new state needs a fitting prefix or a test of its own; otherwise it lands in the
// last branch and shows the new-group screen.
const QStringList& states() {
    static const QStringList all = {"contact",
                                    "contact-blocked",
                                    "group-admin",
                                    "group-member-hidden",
                                    "privacy-direct-peer",
                                    "privacy-direct-starter",
                                    "safety",
                                    "safety-changed",
                                    "safety-verified",
                                    "safety-unavailable",
                                    "mute-dialog",
                                    "block-dialog",
                                    "leave-dialog",
                                    "new-group-selected",
                                    "shared-media",
                                    "shared-documents",
                                    "shared-links",
                                    "shared-voice",
                                    "shared-empty",
                                    "media-viewer",
                                    "media-viewer-gone"};
    return all;
}

// A namespace-level object, so its constructor runs at program start and hands over the name and
// the function. The function builds the world, then the one model the state needs, and last the
// window that shows it.
const kit::Gallery entry("info_gallery", [](QGuiApplication& app, const QStringList& arguments) {
    const std::optional<kit::GalleryArgs> args =
        kit::readGalleryArgs(arguments, "info_gallery", states());
    // Leaves with exit code 2 before anything is built when the arguments give no usable state.
    if (!args)
        return 2;
    const QString& state = args->state;
    LocaleScope scope(appDelegates());
    kit::prepareGallery(*args, scope);
    const BuildContext ctx = contextOf(scope);

    // The order of these locals matters, as they are destroyed in reverse: the QML engine declared
    // further down goes first, then the model, then the world the model refers to.
    World world;
    std::unique_ptr<QObject> model;
    QString kind;
    // What to do once the window has drawn, for the states that show a dialog; empty for the
    // others.
    std::function<void()> open;
    bool scrollToEnd = false;
    int tab = 0;
    if (state.startsWith(QLatin1String("shared")) || state.startsWith(QLatin1String("media"))) {
        // "shared-empty" uses the same thread without the seeding, so its lists have nothing to
        // show.
        if (state != QLatin1String("shared-empty"))
            world.seedShared();
        auto* shared = new SharedMediaModel(world.engine, QStringLiteral("dm"), ctx, world.clock);
        const QStringList tabs = {"shared-media", "shared-documents", "shared-links",
                                  "shared-voice"};
        // `indexOf` gives -1 for "shared-empty" and the viewer states, and `max` turns that into
        // the first tab. "shared-links" gives 2.
        tab = std::max(0, int(tabs.indexOf(state)));
        if (state.startsWith(QLatin1String("media"))) {
            // Kept in a local because `pick` points into it; it has to live until the viewer model
            // is built.
            const SharedMessages media = world.engine.sharedIn(QStringLiteral("dm")).media;
            // The newest picture, or the one whose bytes are gone.
            const ChatMessage* pick = nullptr;
            // Takes the first match, so "newest" rests on the list coming newest first. Video
            // notes are passed over, and the name test is compared with the wanted state: it must
            // be true for "media-viewer-gone" and false for "media-viewer". The dereference after
            // the loop relies on `seedShared` having added a message for both cases.
            for (const ChatMessage& m : media) {
                const bool gone = m.attachment->name == QLatin1String("gone.jpg");
                if (m.attachment->kind != AttachmentKind::videoNote &&
                    gone == (state == QLatin1String("media-viewer-gone"))) {
                    pick = &m;
                    break;
                }
            }
            model = std::make_unique<MediaViewerModel>(world.engine, *pick, ctx, world.clock);
            delete shared;
            kind = QStringLiteral("viewer");
        } else {
            model.reset(shared);
            kind = QStringLiteral("shared");
        }
    } else if (state.startsWith(QLatin1String("contact")) ||
               state.startsWith(QLatin1String("privacy")) ||
               state == QLatin1String("mute-dialog") || state == QLatin1String("block-dialog")) {
        // Done before the model is built, so the model finds Bob blocked from its first read.
        if (state == QLatin1String("contact-blocked"))
            world.engine.blocked.insert(kBob);
        const QString id = state == QLatin1String("privacy-direct-starter") ? QStringLiteral("mine")
                                                                            : QStringLiteral("dm");
        // Also set ahead of the model. The other contact states leave the thread's call setting
        // alone.
        if (state == QLatin1String("privacy-direct-peer"))
            world.engine.threadRef(id).conversation.settings.calls = false;
        auto* m = new ContactInfoModel(world.engine, id, ctx, world.clock, world.timers);
        // `model` owns the object from here on. The raw `m` captured below stays valid because
        // `model` outlives the window.
        model.reset(m);
        kind = QStringLiteral("contact");
        // Goes through the same calls as a tap on the screen would, rather than building a dialog
        // by hand.
        if (state == QLatin1String("mute-dialog"))
            open = [m] { m->muteModel()->tap(); };
        else if (state == QLatin1String("block-dialog"))
            open = [m] { m->tapBlock(); };
    } else if (state.startsWith(QLatin1String("group")) || state == QLatin1String("leave-dialog")) {
        const QString id = state == QLatin1String("group-member-hidden") ? QStringLiteral("hidden")
                                                                         : QStringLiteral("team");
        auto* m = new GroupInfoModel(world.engine, id, ctx, world.clock, world.timers, nullptr);
        model.reset(m);
        kind = QStringLiteral("group");
        if (state == QLatin1String("leave-dialog"))
            open = [m] { m->askLeave(); };
        // The hidden list's note and rows stand at the end of the page.
        if (state == QLatin1String("group-member-hidden"))
            scrollToEnd = true;
    } else if (state.startsWith(QLatin1String("safety"))) {
        // Left empty for "safety-unavailable", which makes the source throw. Plain "safety" has
        // both flags false.
        if (state != QLatin1String("safety-unavailable"))
            world.safety.answer = numberOf(state == QLatin1String("safety-verified"),
                                           state == QLatin1String("safety-changed"));
        model = std::make_unique<SafetyNumberModel>(world.engine, world.safety,
                                                    QStringLiteral("dm"), std::nullopt, ctx);
        kind = QStringLiteral("safety");
    } else {
        // Of the listed states, only "new-group-selected" gets this far.
        auto* m = new NewGroupModel(world.engine, ctx, world.opener);
        model.reset(m);
        // Carol is picked before Bob, so the order of picking differs from the order of their
        // names.
        m->toggle(kCarol);
        m->toggle(kBob);
        kind = QStringLiteral("newGroup");
    }

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // This and the image hookup come before the window loads its QML, which may need both while it
    // is being created.
    installLocaleScope(engine, scope);
    attachment_images::install(engine);
    // At most one of the two actions applies: the one state that scrolls sets no `open`.
    std::function<void(QQuickItem*)> afterFirstFrame;
    if (scrollToEnd) {
        afterFirstFrame = [](QQuickItem* root) {
            // Found by its object name, which must match the one in the QML. If there is no such
            // item, the page stays at its top.
            if (auto* list = root->findChild<QObject*>(QStringLiteral("group-info-list")))
                QMetaObject::invokeMethod(list, "positionViewAtEnd");
        };
    } else if (open) {
        // Opening waits for the first frame so that the page stands behind the dialog. The lambda
        // holds its own copy of `open`.
        afterFirstFrame = [open](QQuickItem*) { open(); };
    }
    // The model goes to the QML as a plain `QObject` pointer and stays owned here, so it must live
    // until this call returns. `kind` tells the QML which screen the model is for, and the result
    // is the program's exit code.
    return kit::runGalleryWindow(
        engine, QUrl(QStringLiteral("qrc:/varnok/info_gallery/Gallery.qml")),
        {{QStringLiteral("kind"), kind},
         {QStringLiteral("tab"), tab},
         {QStringLiteral("model"), QVariant::fromValue<QObject*>(model.get())}},
        QStringLiteral("Info gallery"), afterFirstFrame);
});

} // namespace info_gallery
