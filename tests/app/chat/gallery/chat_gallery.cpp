// Shows the chat screens over a seeded fake engine in a real 1280 x 720 window, for screenshots:
// chat_gallery <state> [light|dark] [language]. Runs until the window is closed.
// "snack" is the list with the window's snack bar showing a failed action's text. The states of
// one conversation's actions (actions, delete, forward, report, request, timer, swipe, emoji,
// protected) show that conversation alone with its sheet, dialog or gesture open. The media
// states show attachment bubbles ("attachments": photos loaded at once beside a chat that waits
// for a tap), the voice bar ("recording"), the sending bar at 42 % ("sending") and the video-note
// recorder over a generated camera ("note-ready", "note-recorded", with a look chosen); in
// "protected-file" the file of a protected chat was asked to be saved and says saving is off.

#include "chat/animated_emoji_model.h"
#include "chat/attachment_view.h"
#include "chat/chat_list_model.h"
#include "chat/chat_qml.h"
#include "chat/conversation_model.h"
#include "chat/report_dialog.h"
#include "chat/swipe_actions.h"
#include "chat/voice/video_note_recorder.h"
#include "chat/voice/voice_record_bar.h"
#include "fake_chat_screen_engine.h"
#include "kit/fake_media_devices.h"
#include "kit/first_frame.h"
#include "kit/gallery_app.h"
#include "kit/generated_camera.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/l10n_locale.h"
#include "l10n/l10n_qml.h"
#include "l10n/l10n_qml_register.h"
#include "l10n/locale_scope.h"
#include "media/video_pipeline/video_pipeline.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "platform/native_channels.h"
#include "settings/app_settings.h"
#include "shell/app_mount.h"
#include "shell/snack_messenger.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <memory>

// Named, not anonymous: the galleries share compile batches.
namespace chat_gallery {

// The time stands still, so typing stays shown and every shot reads the same times.
class StillClock final : public Clock {
public:
    // Returns the stored time, so it moves only when someone writes to it, as the "note-recorded"
    // state does to give its take a length.
    Time now() const override { return at; }
    // The system clock is read once, when the object is made; every message age in a run counts
    // from this moment.
    Time at = SystemClock().now();
};

const QString kMe = QStringLiteral("me-account-id");
const QString kBob = QStringLiteral("bob-account-id");
const QString kCarol = QStringLiteral("carol-account-id");
const QString kAlice = QStringLiteral("alice-account-id");
const QString kDana = QStringLiteral("dana-account-id");
const QString kEve = QStringLiteral("eve-account-id");
const QString kFrank = QStringLiteral("frank-account-id");

// The seeded data behind every state. The engine is given the clock, so the clock is declared
// first and outlives it. One seed method is run per start, and the conversation or list models are
// built over the result.
struct World {
    StillClock clock;
    SystemTimers timers;
    FakeChatScreenEngine engine{kMe, clock};

    World() {
        engine.names = {{kBob, QStringLiteral("Bob")},     {kCarol, QStringLiteral("Carol")},
                        {kAlice, QStringLiteral("Alice")}, {kDana, QStringLiteral("Dana")},
                        {kEve, QStringLiteral("Eve")},     {kFrank, QStringLiteral("Frank")}};
        engine.mismatches = QStringList{};
    }

    // Passing requestTo makes the chat a request to that account; the seeds pass kMe for Dana's.
    // The reference lets a caller set the archived flag or the timer on the stored chat.
    ChatThread& direct(const QString& id, const QString& peer,
                       std::optional<QString> requestTo = std::nullopt) {
        return engine.addThread(fakeDirect(id, kMe, peer, std::move(requestTo)));
    }
    ChatThread& group(const QString& id, std::optional<QString> title) {
        ChatThread& t = engine.addThread(fakeGroup(id, {{kMe, QStringLiteral("admin")},
                                                        {kBob, QStringLiteral("member")},
                                                        {kCarol, QStringLiteral("member")}}));
        t.title = std::move(title);
        return t;
    }
    // The age counts back from the standing clock, and seen = false leaves the message unread.
    // Callers finish with the returned reference before they add another message, a habit to keep,
    // as an append may move what it points to.
    ChatMessage& say(const QString& conv, const QString& sender, const QString& text,
                     int minutesAgo, bool seen = true) {
        return engine.addText(conv, sender, text, clock.now() - std::chrono::minutes(minutesAgo),
                              seen);
    }
    // A notice begins as an empty message from Bob and is then turned into a system one. Who did
    // what is told by the code and its arguments, not by the sender.
    ChatMessage& notice(const QString& conv, const QString& code, QMap<QString, QString> args,
                        int minutesAgo) {
        ChatMessage& m = say(conv, kBob, QString(), minutesAgo);
        m.system = true;
        m.notice = code;
        m.noticeArgs = std::move(args);
        return m;
    }

    // Gives each look of a list row its own chat: pinned, typing, a few unread, very many unread,
    // muted, a group without a title, archived and a request, with one folder over two of them.
    void seedList() {
        direct(QStringLiteral("alice"), kAlice);
        say(QStringLiteral("alice"), kAlice, QStringLiteral("See you at the station"), 300);
        engine.pinned.append(QStringLiteral("alice"));
        direct(QStringLiteral("bob"), kBob);
        say(QStringLiteral("bob"), kBob, QStringLiteral("Did you get the tickets?"), 2);
        engine.typing(QStringLiteral("bob"), kBob);
        direct(QStringLiteral("carol"), kCarol);
        // The ages run 10, 9 and 8 minutes, so "Photos from the trip 3" is the newest and all
        // three are unread.
        for (int i = 0; i < 3; ++i)
            say(QStringLiteral("carol"), kCarol,
                QStringLiteral("Photos from the trip %1").arg(i + 1), 10 - i, false);
        direct(QStringLiteral("eve"), kEve);
        // 120 unread messages take the count to three digits. The ages fall from 200 to 81
        // minutes, so "Reminder 120" is the newest.
        for (int i = 0; i < 120; ++i)
            say(QStringLiteral("eve"), kEve, QStringLiteral("Reminder %1").arg(i + 1), 200 - i,
                false);
        direct(QStringLiteral("frank"), kFrank);
        // 26 hours back is an earlier day at whatever hour the gallery is started.
        say(QStringLiteral("frank"), kMe, QStringLiteral("Thanks, talk tomorrow"), 60 * 26);
        engine.muted.insert(QStringLiteral("frank"));
        group(QStringLiteral("team"), std::nullopt);
        say(QStringLiteral("team"), kCarol, QStringLiteral("Lunch at noon?"), 30, false);
        direct(QStringLiteral("old"), kAlice).archived = true;
        direct(QStringLiteral("req"), kDana, kMe);
        say(QStringLiteral("req"), kDana, QStringLiteral("Hi, we met at the conference"), 5, false);
        engine.folderList = {{QStringLiteral("work"),
                              QStringLiteral("Work"),
                              {QStringLiteral("team"), QStringLiteral("carol")}}};
    }

    // The conversation of the action states: a direct chat with Bob (protected in "protected").
    QString actionsMessage;
    void seedActions(bool locked) {
        const QString dm = QStringLiteral("dm");
        direct(dm, kBob);
        if (locked)
            engine.protectedChats.insert(dm);
        say(dm, kBob, QStringLiteral("Are we still on for Saturday?"), 50);
        say(dm, kMe, QStringLiteral("Yes, at ten"), 40).deliveredTo.insert(kBob);
        ChatMessage& m = say(dm, kBob, QStringLiteral("Bring the map, the old one"), 30);
        m.reactions.insert(kMe, QStringLiteral("😂"));
        // openState needs this id to open a sheet or dialog on the message; the other seeds leave
        // it empty.
        actionsMessage = m.id;
        say(dm, kMe, QStringLiteral("Will do"), 20);
        // These chats are not opened as conversations in the action states; they give the forward
        // state somewhere to send the message.
        direct(QStringLiteral("carol"), kCarol);
        say(QStringLiteral("carol"), kCarol, QStringLiteral("Hi"), 100);
        group(QStringLiteral("team"), QStringLiteral("Weekend trip"));
        say(QStringLiteral("team"), kCarol, QStringLiteral("Lunch?"), 90);
        direct(QStringLiteral("alice"), kAlice);
        say(QStringLiteral("alice"), kAlice, QStringLiteral("Thanks!"), 200);
    }
    void seedEmoji() {
        const QString dm = QStringLiteral("dm");
        direct(dm, kBob);
        say(dm, kBob, QStringLiteral("Look what I found"), 50);
        // A thumb with a skin tone is two code points but one emoji, so counting code points would
        // take it for two.
        say(dm, kBob, QStringLiteral("👍🏽"), 40);
        say(dm, kMe, QStringLiteral("😀😀"), 30);
        // Three emoji with spaces between them; together with the single and double ones this
        // covers messages of one, two and three.
        say(dm, kBob, QStringLiteral("😀 🎉 😍"), 20);
        say(dm, kMe, QStringLiteral("🔥"), 10);
    }
    void seedMemberGroup() {
        const QString team = QStringLiteral("team");
        ChatThread& t = engine.addThread(
            fakeGroup(team, {{kMe, QStringLiteral("member")}, {kBob, QStringLiteral("admin")}}));
        t.title = QStringLiteral("Weekend trip");
        // 604800 seconds are 7 × 24 × 3600, the week that the message below speaks of.
        t.timer = std::chrono::seconds(604800);
        engine.noTimerChange.insert(team);
        say(team, kBob, QStringLiteral("Messages here go after a week"), 10);
    }

    // Two chats of attachments: "media" loads its photos at once, "waiting" waits for a tap.
    void seedMedia() {
        // Makes a real JPEG in memory, so the photo takes the normal decoding path. The returned
        // byte array shares its data by count and stays valid after the buffer is gone.
        const auto photoBytes = [](QColor colour) {
            QImage picture(900, 600, QImage::Format_RGB32);
            picture.fill(colour);
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            picture.save(&out, "JPEG", 80);
            return out.data();
        };
        // An attachment travels on a message with empty text, set right after the message is
        // added.
        const auto attach = [&](const QString& conv, const QString& sender, Attachment a,
                                int minutesAgo) {
            ChatMessage& m = say(conv, sender, QString(), minutesAgo);
            m.attachment = std::move(a);
        };
        int serial = 0;
        // The serial runs on through both chats, so no two attachments share an id or a stored
        // blob. The first id ends in 000000000001, the number padded to twelve digits.
        const auto media = [&](QString mime, QString name, std::optional<AttachmentKind> kind) {
            Attachment a;
            a.mediaId = QStringLiteral("00000000-0000-4000-8000-%1")
                            .arg(++serial, 12, 10, QLatin1Char('0'));
            a.mime = std::move(mime);
            a.name = std::move(name);
            a.kind = kind;
            return a;
        };
        // Both chats get the same five messages, from 50 to 10 minutes old, so the two windows
        // differ only in whether photos load by themselves.
        for (const QString& conv : {QStringLiteral("media"), QStringLiteral("waiting")}) {
            direct(conv, kBob);
            Attachment note = media("video/mp4", "video-1.mp4", AttachmentKind::videoNote);
            note.duration = std::chrono::milliseconds(7000);
            engine.blobs.insert(note.mediaId, Bytes("note"));
            attach(conv, kMe, note, 50);
            Attachment file = media("application/pdf", "report.pdf", std::nullopt);
            // 3 << 20 is 3145728 bytes, or 3 MiB. No blob is stored for this file, so the size is
            // all there is to show.
            file.size = 3 << 20;
            attach(conv, kBob, file, 40);
            Attachment broken = media("image/heic", "broken.heic", std::nullopt);
            // The bytes are there but no image decoder can read them, which gives the bubble of a
            // picture that fails to open.
            engine.blobs.insert(broken.mediaId, Bytes("not a picture"));
            attach(conv, kBob, broken, 30);
            Attachment photo = media("image/jpeg", "trip.jpg", std::nullopt);
            engine.blobs.insert(photo.mediaId, photoBytes(QColor(70, 140, 200)));
            attach(conv, kMe, photo, 20);
            Attachment voice = media("audio/mp4", "voice-1.m4a", AttachmentKind::voice);
            voice.duration = std::chrono::milliseconds(12000);
            // The waveform is optional and must hold its 32 bytes before the loop writes through
            // it.
            voice.waveform = Bytes(32, char(0));
            // The levels jump about between 40 and 239: i = 1 gives 77 and i = 6 gives 40 + 222 %
            // 200 = 62. Values above 127 turn negative where char is signed, so a reader must take
            // the bytes as unsigned.
            for (int i = 0; i < 32; ++i)
                (*voice.waveform)[i] = char(40 + (i * 37) % 200);
            attach(conv, kBob, voice, 10);
        }
    }

    // Seeds three chats: "dm" with the states a sent message can be in, "team" with reactions,
    // replies, a deleted message and notices, and "req" with a request. The "request" action state
    // uses this seed too, for its last chat.
    void seedConversations() {
        const QString dm = QStringLiteral("dm");
        // 86400 seconds are one day.
        direct(dm, kBob).timer = std::chrono::seconds(86400);
        engine.protectedChats.insert(dm);
        say(dm, kBob, QStringLiteral("Are we still on for Saturday?"), 50);
        // A message that was read is marked delivered as well; the one after the next is delivered
        // only, and a later one is neither.
        ChatMessage& read = say(dm, kMe, QStringLiteral("Yes, read this one"), 40);
        read.deliveredTo.insert(kBob);
        read.readBy.insert(kBob);
        say(dm, kMe, QStringLiteral("This one is delivered"), 30).deliveredTo.insert(kBob);
        ChatMessage& edited = say(dm, kMe, QStringLiteral("Pinned and edited"), 25);
        edited.pinned = true;
        // Sent 25 minutes ago and edited 20 minutes ago, so the edit comes after the sending.
        edited.editedAt = clock.now() - std::chrono::minutes(20);
        say(dm, kBob, QStringLiteral("A forwarded note"), 15).forwarded = true;
        say(dm, kMe, QStringLiteral("This one is sent"), 10);
        say(dm, kMe, QStringLiteral("This one failed"), 5).status = MessageStatus::failed;
        say(dm, kMe, QStringLiteral("Still sending"), 0).status = MessageStatus::sending;

        const QString team = QStringLiteral("team");
        group(team, QStringLiteral("Weekend trip"));
        ChatMessage& lunch = say(team, kBob, QStringLiteral("Lunch at noon?"), 45);
        // Two hearts and one thumb: one reaction is shared by two people, one of them me, and the
        // other has a single owner.
        lunch.reactions.insert(kMe, QStringLiteral("❤️"));
        lunch.reactions.insert(kCarol, QStringLiteral("❤️"));
        lunch.reactions.insert(kBob, QStringLiteral("👍"));
        // The key is taken by value before the next message is added, so the reply does not depend
        // on the lunch reference staying valid.
        const MessageRef lunchRef = lunch.key();
        ChatMessage& found = say(team, kCarol, QStringLiteral("Works for me"), 40);
        found.replyTo = lunchRef;
        found.reactions.insert(kBob, QStringLiteral("😂"));
        ChatMessage& missing = say(team, kMe, QStringLiteral("Answering something old"), 35);
        // No message has the id "gone", so this reply has nothing to quote and shows how a lost
        // original looks.
        missing.replyTo = MessageRef{kBob, QStringLiteral("gone")};
        // Everyone else in the group, Bob and Carol, has read it; one reader alone would be a
        // partial state.
        missing.readBy = {kBob, kCarol};
        missing.deliveredTo = {kBob, kCarol};
        say(team, kCarol, QString(), 30).deleted = true;
        // Notice arguments are strings, so the hour is passed as the text "3600".
        notice(team, QStringLiteral("timer_on"),
               {{QStringLiteral("by"), kBob}, {QStringLiteral("seconds"), QStringLiteral("3600")}},
               25);
        notice(team, QStringLiteral("device_added"), {{QStringLiteral("account"), kCarol}}, 20);
        notice(team, QStringLiteral("reactions_on"), {{QStringLiteral("by"), kBob}}, 15);

        const QString req = QStringLiteral("req");
        direct(req, kDana, kMe);
        say(req, kDana, QStringLiteral("Hi, we met at the conference"), 12, false);
        // The request's file has a name and a size but neither a media id nor a blob: it can be
        // shown, not opened.
        ChatMessage& file = say(req, kDana, QString(), 10, false);
        Attachment a;
        a.mime = QStringLiteral("application/pdf");
        a.name = QStringLiteral("slides.pdf");
        a.size = 250000;
        file.attachment = a;
    }
};

// The objects of type T held by the item or any item under it: list rows are items of the
// list, not QObject children of it.
template <typename T> QList<T*> objectsUnder(QQuickItem* item) {
    // Direct children only, because the recursion below visits the items itself; a full search at
    // each level would find the same objects again.
    QList<T*> found = item->findChildren<T*>(Qt::FindDirectChildrenOnly);
    for (QQuickItem* child : item->childItems())
        found += objectsUnder<T>(child);
    return found;
}

// What one action state opens once the screen is up.
void openState(const QString& state, ConversationModel& model, World& world) {
    // Empty unless seedActions ran. The branches that use it belong to states seeded that way, and
    // "timer" does not need it. A state without a branch, such as "swipe" or "emoji", opens
    // nothing here.
    const QString id = world.actionsMessage;
    // Looks the message up when called and dereferences without a check, so it may be called only
    // where the "dm" message was seeded.
    const auto message = [&] { return *world.engine.message(QStringLiteral("dm"), id); };
    if (state == QLatin1String("actions"))
        model.actions(id);
    else if (state == QLatin1String("delete"))
        model.handleAction(message(), QStringLiteral("delete"));
    else if (state == QLatin1String("forward"))
        model.forward(id);
    else if (state == QLatin1String("report")) {
        // Connected before the action is handled, so a dialog announced during that call is caught
        // and shown with a reason already chosen.
        QObject::connect(&model, &ConversationModel::dialogAsked,
                         [](const QString& kind, QObject* dialog) {
                             if (auto* r = qobject_cast<ReportDialogModel*>(dialog);
                                 r && kind == QLatin1String("report"))
                                 r->choose(ReportReason::childSafety);
                         });
        model.handleAction(message(), QStringLiteral("report"));
    } else if (state == QLatin1String("timer"))
        model.choose(QStringLiteral("timer"));
}

// The entry accepts these names and seeds media for them. A name added here also needs its branch
// in the entry and its place in the usage text.
const QStringList& mediaStates() {
    static const QStringList states = {"attachments", "recording",     "sending",
                                       "note-ready",  "note-recorded", "protected-file"};
    return states;
}

// The same holds here: a state not named in the seeding choice gets seedActions and the "dm" chat.
const QStringList& actionStates() {
    static const QStringList states = {"actions", "delete", "forward", "report",   "request",
                                       "timer",   "swipe",  "emoji",   "protected"};
    return states;
}

// Runs one state from arguments to closed window: check the names, set up fonts, theme and
// language, seed the world, build the models, load the QML, then open the sheet or hold the
// gesture. Everything lives in this function's locals, so their order of declaration is also their
// order of lifetime: what a model refers to stands above it.
const kit::Gallery entry("chat_gallery", [](QGuiApplication& app, const QStringList& arguments) {
    const QStringList args = arguments;
    // value() gives an empty string when the argument is missing, so a start without a state falls
    // into the usage text.
    const QString screen = args.value(1);
    const QString theme = args.value(2, QStringLiteral("light"));
    const bool snack = screen == QLatin1String("snack");
    const bool action = actionStates().contains(screen);
    const bool mediaState = mediaStates().contains(screen);
    const bool noteState = screen.startsWith(QLatin1String("note-"));
    // Exit code 2 means a wrong call; a QML scene that cannot be built ends with 1 further down.
    if ((screen != QLatin1String("list") && !snack && screen != QLatin1String("conversation") &&
         !action && !mediaState) ||
        (theme != QLatin1String("light") && theme != QLatin1String("dark"))) {
        std::fprintf(stderr, "usage: chat_gallery list|snack|conversation|actions|delete|forward|"
                             "report|request|timer|swipe|emoji|protected|attachments|recording|"
                             "sending|note-ready|note-recorded|protected-file [light|dark] "
                             "[language]\n");
        return 2;
    }
    const QString assets = QCoreApplication::applicationDirPath() + "/../../bin/data/assets";
    useAppFonts(assets);
    registerThemeTypes();
    registerL10nQml();
    registerChatQml();
    // Animations are off, so the moving emoji holds the frame it is given.
    AppSettings settings;
    // The settings are handed on by address below, so this local has to live until the window
    // closes.
    settings.animatedEmoji = false;
    AnimatedEmojiModel::useAssets(assets);
    AnimatedEmojiModel::useSettings(&settings);
    const bool dark = theme == QLatin1String("dark");
    // The theme is set before any QML is loaded, so the first frame already has the right colours.
    Tokens::instance().setDark(dark);
    AppTheme::instance().apply(dark);
    LocaleScope scope(appDelegates());
    // No device locales and a fixed one: the language comes from the arguments, English by
    // default, and not from the machine.
    scope.setDeviceLocales({});
    scope.setFixedLocale(Locale::parse(args.value(3, QStringLiteral("en"))));
    // As the app does: names come isolated while the text runs right to left.
    scope.applyToApplication();
    // Taken once the locale is fixed, since the models get their texts through it.
    const BuildContext ctx = contextOf(scope);

    // Looks are offered where the camera and face features run, as under the test harness, and
    // the chosen one is burnt in by the real video pipeline.
    if (noteState) {
        // Set before the recorder and its models are made, so they find it in place whenever they
        // look.
        qputenv("VARNOK_TEST_HARNESS", "1");
        installVideoPipeline(NativeChannels::instance());
    }
    World world;
    // The directory is deleted with its contents at the end; it stands above the devices that are
    // given its path, so it outlives them.
    QTemporaryDir scratch;
    kit::FakeDevices devices{scratch.path()};
    // The note recorder's camera: moving generated frames, takes written as real clips.
    kit::GeneratedCameras cameras{world.clock};
    // Seven seconds, the same length by which the clock is moved on during the recorded take.
    devices.noteLog->length = std::chrono::milliseconds(7000);
    kit::ClipSpec take;
    // The takes are small squares of 240 × 240 at 15 frames a second.
    take.width = 240;
    take.height = 240;
    take.fps = 15;
    cameras.script->takeClip = take;
    std::unique_ptr<ChatListModel> list;
    // Held by pointer because raw pointers to the models go into shown: when the vector grows it
    // moves the pointers, and the models stay where they are.
    std::vector<std::unique_ptr<ConversationModel>> conversations;
    QVariantList shown;
    SnackMessenger messenger(world.timers);
    const auto show = [&](const char* id) {
        conversations.push_back(
            std::make_unique<ConversationModel>(world.engine, QString::fromLatin1(id), std::nullopt,
                                                nullptr, ctx, world.clock, world.timers, nullptr));
        shown.append(QVariant::fromValue<QObject*>(conversations.back().get()));
    };
    if (mediaState) {
        world.seedMedia();
        // Marked before the conversation model is built, so the chat is protected from the model's
        // first look at it.
        if (screen == QLatin1String("protected-file"))
            world.engine.protectedChats.insert(QStringLiteral("media"));
        for (const char* id : {"media", "waiting"}) {
            ConversationFeatures features;
            features.composer.voice = true;
            features.composer.attach = true;
            features.composer.videoNote = noteState;
            // The one difference between the two chats: "media" loads photos at once, "waiting"
            // does not.
            features.autoPhotos = QLatin1String(id) == QLatin1String("media");
            conversations.push_back(std::make_unique<ConversationModel>(
                world.engine, QString::fromLatin1(id), std::nullopt, nullptr, ctx, world.clock,
                world.timers, nullptr, features));
            shown.append(QVariant::fromValue<QObject*>(conversations.back().get()));
            // Only "attachments" compares the two chats; the other media states stop after "media"
            // and show it alone.
            if (screen != QLatin1String("attachments"))
                break;
        }
        ConversationModel& first = *conversations.front();
        if (screen == QLatin1String("recording")) {
            first.setRecording(true);
            // The levels move on as a microphone's would, until the conversation goes (before
            // the devices the timer reads).
            auto* levels = new QTimer(&first);
            // The level swings between 0.2 and 0.9; the first tick gives 0.2 + 0.7 × sin 0.45,
            // about 0.50. The recorder may not exist yet when a tick comes, hence the check.
            QObject::connect(levels, &QTimer::timeout, levels, [&devices, n = 0]() mutable {
                if (devices.recorder)
                    devices.recorder->level(0.2 + 0.7 * std::abs(std::sin(++n * 0.45)));
            });
            levels->start(100);
        } else if (screen == QLatin1String("sending")) {
            // The number is given twice, for the text and for the bar. An hour keeps the bar up
            // long enough for a shot.
            messenger.showProgress(L10nContext::chatL10n(ctx).sendingProgress(42), 42,
                                   std::chrono::hours(1));
        } else if (noteState) {
            first.recordVideoNote();
        } else if (screen == QLatin1String("protected-file")) {
            // The file row's save in a protected chat: nothing leaves, and the window's bar
            // says why, as the chat tab passes a screen's snack on.
            QObject::connect(
                &first, &ConversationModel::snackChanged, &messenger,
                [&messenger, &first] { messenger.show(first.snack(), std::chrono::hours(1)); });
            // The file is found by its name, as its message id is made while seeding. The snack
            // connection above must already stand when save() is called, or the text would not
            // reach the messenger.
            for (const ChatMessage& m : world.engine.messages(QStringLiteral("media")))
                if (m.attachment && m.attachment->name == QLatin1String("report.pdf"))
                    if (auto* file = qobject_cast<AttachmentViewModel*>(first.attachmentView(m.id)))
                        file->save();
        }
    } else if (action) {
        // The chat chosen below must be one that the seed chosen here makes: "team" comes from
        // seedMemberGroup, "req" from seedConversations and "dm" from the other two.
        if (screen == QLatin1String("emoji"))
            world.seedEmoji();
        else if (screen == QLatin1String("timer"))
            world.seedMemberGroup();
        else if (screen == QLatin1String("request"))
            world.seedConversations();
        else
            world.seedActions(screen == QLatin1String("protected"));
        show(screen == QLatin1String("timer")     ? "team"
             : screen == QLatin1String("request") ? "req"
                                                  : "dm");
    } else if (screen != QLatin1String("conversation")) {
        // The list model is made only for "list" and "snack"; in the other states the QML gets a
        // null list and shows conversations.
        world.seedList();
        list = std::make_unique<ChatListModel>(world.engine, ctx, world.clock);
        if (snack)
            messenger.show(L10nContext::chatL10n(ctx).actionFailed(), std::chrono::hours(1));
    } else {
        world.seedConversations();
        for (const char* id : {"dm", "team", "req"})
            show(id);
    }

    // Declared after the models, so it is destroyed before them and no binding is left reading a
    // model that is gone.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    installLocaleScope(engine, scope);
    attachment_images::install(engine);
    kit::GalleryWindow gallery(QStringLiteral("Chat gallery"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/varnok/chat_gallery/Gallery.qml")));
    // The three values are the scene's whole input: the list or null, the conversations, possibly
    // none, and the messenger for the snack bar.
    QQuickItem* root = gallery.fill(
        component, {{QStringLiteral("list"), QVariant::fromValue<QObject*>(list.get())},
                    {QStringLiteral("conversations"), shown},
                    {QStringLiteral("messenger"), QVariant::fromValue<QObject*>(&messenger)}});
    if (!root)
        return 1;
    // Frames begin once the scene stands; the pointer is null if no camera was opened.
    if (noteState && cameras.last)
        cameras.last->stream();
    if (screen == QLatin1String("note-recorded")) {
        VideoNoteRecorderModel* recorder = conversations.front()->noteRecorder();
        // The recorder is the timer's context, so the call is dropped if the recorder goes within
        // the 300 ms.
        QTimer::singleShot(300, recorder, [recorder, &world] {
            recorder->chooseLook(QStringLiteral("noir"));
            // The coroutine takes the recorder and the clock as parameters and captures nothing.
            // Parameters are copied into its frame, while captures would die with the temporary
            // lambda at the first suspension.
            detach(
                recorder,
                [](QPointer<VideoNoteRecorderModel> r, StillClock* clock) -> QCoro::Task<void> {
                    auto recording = r->recordNow();
                    co_await std::move(recording);
                    // The recorder may have been destroyed while the coroutine waited, so the
                    // guarded pointer is checked before it is used again.
                    if (!r)
                        co_return;
                    // The clock stands still, so without this step the take would start and stop
                    // at the same moment. The seven seconds agree with the note length set above.
                    clock->at = clock->at + std::chrono::seconds(7);
                    auto stopping = r->stopNow();
                    co_await std::move(stopping);
                }(recorder, &world.clock),
                QStringLiteral("gallery take"));
        });
    }
    if (action) {
        // The scene is already loaded, so a sheet or dialog asked for here has a screen to appear
        // on.
        openState(screen, *conversations.front(), world);
        // The list makes its rows once it is drawn: the gesture and the motion wait for them.
        const auto hold = [root, screen, rtl = scope.direction() == Qt::RightToLeft] {
            if (screen == QLatin1String("swipe")) {
                // One bubble held at the armed reply offset.
                for (SwipeActions* s : objectsUnder<SwipeActions>(root)) {
                    // Bubbles without a reply action are passed over, and the loop stops at the
                    // first that has one, so a single bubble is shifted.
                    if (s->hasReply()) {
                        // The direction follows the text: +70 when it runs left to right, -70 when
                        // it runs right to left.
                        s->update(rtl ? -70 : 70);
                        break;
                    }
                }
            } else if (screen == QLatin1String("emoji")) {
                // Each emoji is set to 30 % of its own length, so one of 2000 ms stands at 600 ms.
                // With animation off it stays there and the shots repeat.
                for (AnimatedEmojiModel* m : objectsUnder<AnimatedEmojiModel>(root))
                    m->setTime(m->durationMs() * 0.3);
            }
        };
        // Action states announce a frame only after hold has had its turn; the first frame would
        // still lack the rows the gesture needs.
        kit::announceFrameAfter(gallery.window(), root, 50, hold);
    } else {
        kit::announceFirstFrame(gallery.window());
    }
    // Blocks until the window is closed, which keeps every local above alive for as long as the
    // scene uses it.
    return gallery.run();
});

} // namespace chat_gallery
