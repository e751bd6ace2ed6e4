/*
 * Drives the attachment views of the chat as real QML and checks what a person would meet: which
 * parts are visible, their sizes, words and accessible names. A test builds a C++ model over fake
 * media devices or a canned byte loader, hands it to a QML harness as the `model` property, then
 * clicks items found by object name and waits for the model or the item to reach the next state.
 * Playing, recording and loading answer asynchronously, so checks after a click usually sit behind
 * waitUntil. Each model is declared before its harness, so the window is destroyed before the
 * object it is bound to.
 */
#include "../screens/screen_fixture.h"
#include "chat/attachment_view.h"
#include "chat/chat_qml.h"
#include "chat/conversation_model.h"
#include "chat/frame_clock.h"
#include "chat/voice/qt_media_devices.h"
#include "chat/voice/video_note_recorder.h"
#include "chat/voice/video_note_view.h"
#include "chat/voice/voice_message_view.h"
#include "chat/voice/voice_record_bar.h"
#include "kit/fake_media_devices.h"
#include "kit/generated_camera.h"
#include "kit/qml_harness.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/l10n_qml_register.h"
#include "l10n/media/media_l10n.h"
#include "media/video_pipeline/video_pipeline.h"
#include "media/video_tools.h"
#include "platform/native_channels.h"
#include "theme/theme_types.h"

#include <QAccessible>
#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QImage>
#include <QQuickItem>

using namespace std::chrono_literals;

namespace {

// The attachments of this file share one media id. Items are looked up by message id instead, so
// the repeated value causes no mix-up.
constexpr auto kAttachmentId = "2b3c4d5e-6f70-4a81-9b2c-3d4e5f607182";

using kit::accessibleName;

// Reads the property by name through Qt's meta-object system. An item without a `text` property
// yields an empty string, so a wrong item fails the comparison.
QString textOf(QQuickItem* item) {
    return item->property("text").toString();
}

// Encodes a one-colour picture in memory, which gives a test a decodable photo without a file. The
// sides matter to the caller: 600 by 400 is a 3:2 picture, and the photo test relies on that
// shape.
Bytes jpeg(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    image.save(&out, "JPEG", 60);
    return out.data();
}

// Plays the part of a download. The co_return makes the whole function a coroutine, so the throw
// is caught into the task and reaches whoever awaits it, not the code that only asked for the
// bytes. The bytes are taken by value so that the coroutine frame owns them; a reference could
// dangle once the calling lambda has returned.
QCoro::Task<Bytes> served(Bytes bytes, bool fails) {
    if (fails)
        throw std::runtime_error("gone");
    co_return bytes;
}

class AttachmentsUi : public ScreenFixture {
protected:
    // Declared before `devices`, whose initializer reads this path. Members are built in this
    // order and destroyed in reverse, so the folder outlives the fake devices.
    kit::TempDir scratch;
    kit::FakeDevices devices{scratch.path()};
    // Conversation models get the address of this clock, so it has to live longer than they do; as
    // a fixture member it outlives the locals of a test body.
    ManualFrameClock frames;
    // Collects the notices that a view model passes to the `say` callback from ops(), in the order
    // they came.
    QStringList snacks;

    // Registers the theme, text and chat types before a test body loads its view, because a QML
    // file cannot use a type that the engine does not know yet.
    void SetUp() override {
        registerThemeTypes();
        registerL10nQml();
        registerChatQml();
    }

    // Completes a bare file name to a resource address: "VoiceRecordBar.qml" becomes
    // qrc:/varnok/chat/VoiceRecordBar.qml.
    static kit::QmlSource view(const char* file) {
        return kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/") + QLatin1String(file));
    }

    // Builds callbacks that answer any attachment with the same bytes or the same failure. The
    // bytes are copied into the lambda because it runs after this call has returned. `say` keeps a
    // pointer to the fixture, so the result must not be used after the fixture is gone.
    AttachmentViewOps ops(Bytes bytes, bool fails = false) {
        AttachmentViewOps o;
        o.open = [bytes, fails](Attachment) { return served(bytes, fails); };
        o.say = [this](const QString& text) { snacks.append(text); };
        return o;
    }

    // A complete voice attachment for the players. Its 4000 ms are the source of the "0:04" that
    // the tests expect in labels.
    Attachment voiceAttachment() {
        Attachment a;
        a.mediaId = kAttachmentId;
        a.mime = QStringLiteral("audio/mp4");
        a.kind = AttachmentKind::voice;
        a.duration = 4000ms;
        a.waveform = Bytes(20, char(100));
        return a;
    }
};

TEST_F(AttachmentsUi, TheRecordingBarOffersSendOnlyOnceRecordingAndNotWhileSending) {
    // Holds the fake recorder back, so that begin() stops short of recording and the disabled Send
    // button can be observed. The release() further down lets it go on.
    devices.recorderLog->holdAllowed = true;
    VoiceRecordBarModel::Actions actions;
    // Dropping the bytes in then() turns the loader's task into one without a result, which here
    // means a send that succeeds.
    actions.send = [](Recording) { return served(Bytes(), false).then([](Bytes) {}); };
    actions.close = [] {};
    // One manual clock fills both clock parameters, so a single advance() moves them together.
    VoiceRecordBarModel bar(clock, clock, actions);
    bar.begin();
    kit::QmlHarness ui(view("VoiceRecordBar.qml"),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&bar)}},
                       QSize(400, 80));
    EXPECT_FALSE(ui.find(QStringLiteral("voice-send"))->isEnabled());
    EXPECT_TRUE(ui.find(QStringLiteral("voice-delete"))->isEnabled());
    devices.recorder->release();
    ui.waitUntil([&] { return ui.find(QStringLiteral("voice-send"))->isEnabled(); });
    // Reports ten levels, 0.0 to 0.9. The check at the end of the test expects one entry in the
    // bar for each report.
    for (int i = 0; i < 10; ++i)
        devices.recorder->level(i / 10.0);
    // 65 seconds are 1 minute and 5 seconds, hence "1:05". The time is moved by hand, so the test
    // does not wait for it.
    clock.advance(65s);
    EXPECT_EQ(textOf(ui.find(QStringLiteral("voice-clock"))), QStringLiteral("1:05"));
    EXPECT_EQ(accessibleName(ui.find(QStringLiteral("voice-clock"))),
              QStringLiteral("Recording, 1:05"));
    EXPECT_EQ(accessibleName(ui.find(QStringLiteral("voice-send"))),
              QStringLiteral("Send voice message"));
    EXPECT_EQ(accessibleName(ui.find(QStringLiteral("voice-delete"))),
              QStringLiteral("Delete recording"));
    // Converting the property to a list of qreal gives an empty list when the type does not fit,
    // so a changed property type shows up here as size 0.
    EXPECT_EQ(
        ui.find(QStringLiteral("voice-levels"))->property("levels").value<QList<qreal>>().size(),
        10);
}

TEST_F(AttachmentsUi, TheVoicePlayerShowsItsStatesAndLabels) {
    VoiceMessageModel player([](Attachment) { return served(Bytes("sound"), false); },
                             voiceAttachment());
    kit::QmlHarness ui(view("VoiceMessageView.qml"),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&player)},
                        {QStringLiteral("messageId"), QStringLiteral("m1")}},
                       QSize(300, 80));
    // Looked up once and kept, because the same button serves for play and pause; only its label
    // is read again after the click.
    QQuickItem* play = ui.find(QStringLiteral("voice-play-m1"));
    EXPECT_EQ(accessibleName(play), QStringLiteral("Play voice message, 0:04"));
    EXPECT_EQ(textOf(ui.find(QStringLiteral("voice-time-m1"))), QStringLiteral("0:04"));
    // Lower bounds instead of exact sizes: the tap target may grow with its text but may not fall
    // below 44 by 36.
    EXPECT_GE(ui.find(QStringLiteral("voice-speed-m1"))->width(), 44);
    EXPECT_GE(ui.find(QStringLiteral("voice-speed-m1"))->height(), 36);
    EXPECT_EQ(ui.find(QStringLiteral("voice-m1"))->width(), 230);

    // The speed is changed before anything plays, so the model has to keep it until playback
    // starts. The player's log later holds 1.5 as its single entry, which shows that normal speed
    // was not set first.
    ui.click(ui.find(QStringLiteral("voice-speed-m1")));
    EXPECT_EQ(accessibleName(ui.find(QStringLiteral("voice-speed-m1"))),
              QStringLiteral("Speed 1.5 times"));
    ui.click(play);
    ui.waitUntil([&] { return player.playing(); });
    EXPECT_EQ(accessibleName(play), QStringLiteral("Pause voice message"));
    // Moves the fake player to one second by hand. From then on the time label shows the position,
    // "0:01", instead of the full length, "0:04".
    devices.player->at(1000ms);
    EXPECT_EQ(textOf(ui.find(QStringLiteral("voice-time-m1"))), QStringLiteral("0:01"));
    EXPECT_EQ(devices.playerLog->speeds, QList<double>{1.5});
    EXPECT_FALSE(ui.find(QStringLiteral("voice-unavailable-m1"))->isVisible());
}

TEST_F(AttachmentsUi, InArabicTheVoicePlayerRunsFromTheRightWithItsOwnWords) {
    // The scope is replaced first and the context is then taken from it; the other way round the
    // context would still belong to the previous scope. Both must be in place before the texts are
    // fetched for the model.
    scope = englishScope("ar");
    ctx = contextOf(*scope);
    const MediaL10n& texts = L10nContext::mediaL10n(ctx);
    VoiceMessageModel player([](Attachment) { return served(Bytes("sound"), false); },
                             voiceAttachment(), &texts);
    // This view is read from the source folder and not from the built-in resources, so the source
    // tree has to be present when the test runs.
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral(
                           VARNOK_SOURCE_DIR "/tests/app/chat/ui/RightToLeftVoice.qml")),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&player)},
                        {QStringLiteral("messageId"), QStringLiteral("m1")}},
                       QSize(300, 80));
    QQuickItem* play = ui.find(QStringLiteral("voice-play-m1"));
    QQuickItem* speed = ui.find(QStringLiteral("voice-speed-m1"));
    // mapToScene turns the origin of each item into window coordinates, which makes the two
    // comparable even if their parents differ.
    EXPECT_GT(play->mapToScene({0, 0}).x(), speed->mapToScene({0, 0}).x())
        << "the play button leads at the right";
    // The expected words come from the model and the text table instead of literals. The two
    // checks after this one make sure that the label is not the English sentence and still carries
    // the length.
    EXPECT_EQ(accessibleName(play), player.playTooltip());
    EXPECT_NE(player.playTooltip(), QStringLiteral("Play voice message, 0:04"));
    EXPECT_TRUE(player.playTooltip().contains(QStringLiteral("0:04")));
    ui.click(speed);
    EXPECT_EQ(accessibleName(speed), texts.voiceSpeed(QStringLiteral("1.5")));
}

TEST_F(AttachmentsUi, AVoiceMessageThatCannotLoadSaysItIsGone) {
    // With `fails` set, the loader's task ends in an exception. The model reports that as
    // unavailable(), and the notice then takes the place of the play button.
    VoiceMessageModel player([](Attachment) { return served(Bytes(), true); }, voiceAttachment());
    kit::QmlHarness ui(view("VoiceMessageView.qml"),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&player)},
                        {QStringLiteral("messageId"), QStringLiteral("m1")}},
                       QSize(300, 80));
    ui.click(ui.find(QStringLiteral("voice-play-m1")));
    ui.waitUntil([&] { return player.unavailable(); });
    QQuickItem* gone = ui.find(QStringLiteral("voice-unavailable-m1"));
    EXPECT_TRUE(gone->isVisible());
    EXPECT_EQ(textOf(gone), QStringLiteral("Voice message no longer available"));
    EXPECT_FALSE(ui.find(QStringLiteral("voice-play-m1"))->isVisible());
}

TEST_F(AttachmentsUi, APhotoGoesFromItsPlaceholderToThePicture) {
    Attachment a;
    a.mediaId = kAttachmentId;
    a.mime = QStringLiteral("image/jpeg");
    a.name = QStringLiteral("p.jpg");
    // With the last flag false the photo waits for a tap. The next test passes true and gets its
    // outcome without any click.
    AttachmentViewModel model(ops(jpeg(600, 400)), a, false, false);
    kit::QmlHarness ui(view("AttachmentView.qml"),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)},
                        {QStringLiteral("messageId"), QStringLiteral("p1")}},
                       QSize(400, 400));
    // The harness owns the engine, so this can happen only once the harness exists. It has to come
    // before the tap, so that the picture can be resolved by the time the model wants to show it.
    attachment_images::install(*ui.engine());
    QQuickItem* placeholder = ui.find(QStringLiteral("photo-placeholder-p1"));
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(accessibleName(placeholder), QStringLiteral("Tap to download photo"));
    EXPECT_EQ(ui.find(QStringLiteral("photo-p1"))->width(), 200);
    ui.click(placeholder);
    ui.waitUntil([&] { return model.photoState() == QStringLiteral("shown"); });
    EXPECT_FALSE(placeholder->isVisible());
    // The 600 by 400 picture is fitted to a width of 240 and keeps its shape: 240 * 400 / 600 =
    // 160.
    EXPECT_EQ(ui.find(QStringLiteral("photo-p1"))->width(), 240);
    EXPECT_EQ(ui.find(QStringLiteral("photo-p1"))->height(), 160);
    EXPECT_FALSE(ui.find(QStringLiteral("photo-state-p1"))->isVisible());
}

TEST_F(AttachmentsUi, APhotoThatCannotShowSaysWhy) {
    // Two failures with different words: bytes that arrive but are no picture, and a load that
    // throws.
    const std::vector<std::tuple<Bytes, bool, QString>> cases{
        {Bytes("nope"), false, QStringLiteral("Can't show this photo")},
        {Bytes(), true, QStringLiteral("Photo no longer available")}};
    for (const auto& [bytes, fails, text] : cases) {
        Attachment a;
        a.mediaId = kAttachmentId;
        a.mime = QStringLiteral("image/jpeg");
        // Model and harness are made anew in each pass and destroyed at its end, so both cases can
        // use the same message id.
        AttachmentViewModel model(ops(bytes, fails), a, false, true);
        kit::QmlHarness ui(view("AttachmentView.qml"),
                           {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)},
                            {QStringLiteral("messageId"), QStringLiteral("p1")}},
                           QSize(400, 400));
        ui.waitUntil([&] { return ui.find(QStringLiteral("photo-state-p1"))->isVisible(); });
        EXPECT_EQ(textOf(ui.find(QStringLiteral("photo-state-p1"))), text);
    }
}

TEST_F(AttachmentsUi, AFileRowReadsItsNameAndSizeAndAProtectedPdfSaysSavingIsOff) {
    Attachment a;
    a.mediaId = kAttachmentId;
    a.mime = QStringLiteral("application/pdf");
    a.name = QStringLiteral("report.pdf");
    // 3 << 20 is 3 * 1,048,576 = 3,145,728 bytes, which the row shows as "3.0 MB"; the size is
    // therefore counted in binary units.
    a.size = 3 << 20;
    // The first flag is what turns saving off. The click then produces a notice, so empty bytes
    // are enough for this test.
    AttachmentViewModel model(ops(Bytes()), a, true, true);
    kit::QmlHarness ui(view("AttachmentView.qml"),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)},
                        {QStringLiteral("messageId"), QStringLiteral("f1")}},
                       QSize(400, 200));
    QQuickItem* save = ui.find(QStringLiteral("file-save-f1"));
    EXPECT_EQ(accessibleName(save), QStringLiteral("report.pdf, 3.0 MB \u00b7 Save"));
    ui.click(save);
    ui.waitUntil([&] { return !snacks.isEmpty(); });
    EXPECT_EQ(snacks, QStringList{QStringLiteral("Saving is off in this chat.")});
}

TEST_F(AttachmentsUi, TheConversationShowsVoiceBubblesAndTheRecordingBar) {
    // The recorder is not released in this test, so the bar is opened and deleted while recording
    // has yet to start.
    devices.recorderLog->holdAllowed = true;
    direct(QStringLiteral("dm"), kBob);
    // The reference leads into the engine's own message, so the attachment set through it belongs
    // to the chat. The id is copied out, and later lookups no longer depend on the reference.
    ChatMessage& voice = say(QStringLiteral("dm"), kBob, QStringLiteral("Voice message"));
    voice.attachment = voiceAttachment();
    const QString voiceId = voice.id;
    // The attachment was written directly into the message, so the engine has to be told to
    // announce the change.
    engine.notify();
    engine.mismatches = QStringList{};
    ConversationFeatures features;
    features.composer.voice = true;
    ConversationModel model(engine, QStringLiteral("dm"), std::nullopt, nullptr, ctx, clock, clock,
                            &frames, features);
    kit::QmlHarness ui(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ConversationScreen.qml")),
        QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}});
    // findAll gives an empty list while the bubble does not exist yet, which makes it fit for
    // polling; find is used once the item is known to be there.
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("voice-play-") + voiceId).isEmpty(); });
    EXPECT_EQ(accessibleName(ui.find(QStringLiteral("voice-play-") + voiceId)),
              QStringLiteral("Play voice message, 0:04"));

    ui.click(ui.find(QStringLiteral("composer-voice")));
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("voice-bar")).isEmpty(); });
    EXPECT_TRUE(ui.find(QStringLiteral("voice-bar"))->isVisible());
    ui.click(ui.find(QStringLiteral("voice-delete")));
    // The model letting go of the bar and the view removing its item are separate moments, so each
    // gets its own wait.
    ui.waitUntil([&] { return model.voiceBar() == nullptr; });
    ui.waitUntil([&] { return ui.findAll(QStringLiteral("voice-bar")).isEmpty(); });
}

// Lists the visible round buttons in the fixed order of the keys, so a caller can compare with a
// literal list: after a recording the result is note-discard, note-send. Buttons that do not exist
// or are hidden are left out, and two visible items with one name would appear twice and fail the
// comparison.
QStringList noteRoundsShown(kit::QmlHarness& ui) {
    QStringList shown;
    for (const char* key : {"note-record", "note-stop", "note-discard", "note-send"})
        for (QQuickItem* item : ui.findAll(QString::fromLatin1(key)))
            if (item->isVisible())
                shown << QString::fromLatin1(key);
    return shown;
}

TEST_F(AttachmentsUi, TheNoteRecorderShowsEachStepWithItsButtonsAndStatus) {
    // Puts generated cameras behind CameraBackends::make(). The factory below calls that when the
    // recorder asks for a camera, so both must be set up before begin().
    kit::GeneratedCameras cameras{clock};
    MediaDevices::camera = [] {
        return std::unique_ptr<DeviceNoteCamera>(
            std::make_unique<QtNoteCamera>(CameraBackends::make()));
    };
    // Declared before the recorder, whose close action holds a reference to it.
    int closes = 0;
    VideoNoteRecorderModel::Actions actions;
    actions.send = [](Recording) { return served(Bytes(), false).then([](Bytes) {}); };
    actions.close = [&closes] { ++closes; };
    VideoNoteRecorderModel recorder(clock, clock, actions);
    recorder.begin();
    kit::QmlHarness ui(view("VideoNoteRecorder.qml"),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&recorder)}},
                       QSize(400, 720));
    ui.waitUntil([&] { return recorder.step() == VideoNoteRecorderModel::Step::ready; });
    EXPECT_EQ(noteRoundsShown(ui), QStringList{"note-record"});
    EXPECT_EQ(accessibleName(ui.find(QStringLiteral("note-record"))), QStringLiteral("Record"));
    EXPECT_EQ(textOf(ui.find(QStringLiteral("note-status"))), QStringLiteral("Up to 60 seconds"));
    EXPECT_EQ(ui.find(QStringLiteral("note-circle"))->width(), 320);
    // This test installs no video tools of its own and sees no row of looks; the next one installs
    // the pipeline and expects the row.
    EXPECT_FALSE(ui.find(QStringLiteral("note-looks"))->isVisible());

    ui.click(ui.find(QStringLiteral("note-record")));
    ui.waitUntil([&] { return recorder.step() == VideoNoteRecorderModel::Step::recording; });
    // These three seconds appear twice: as the running "0:03" and, after the stop, as the length
    // of the finished note.
    clock.advance(3s);
    EXPECT_EQ(noteRoundsShown(ui), QStringList{"note-stop"});
    EXPECT_EQ(textOf(ui.find(QStringLiteral("note-status"))), QStringLiteral("Recording 0:03"));

    ui.click(ui.find(QStringLiteral("note-stop")));
    ui.waitUntil([&] { return recorder.step() == VideoNoteRecorderModel::Step::recorded; });
    EXPECT_EQ(noteRoundsShown(ui), (QStringList{"note-discard", "note-send"}));
    EXPECT_EQ(accessibleName(ui.find(QStringLiteral("note-send"))), QStringLiteral("Send"));
    EXPECT_EQ(textOf(ui.find(QStringLiteral("note-status"))), QStringLiteral("Recorded 0:03"));
    ui.click(ui.find(QStringLiteral("note-send")));
    // The close action tells the owner that the recorder is finished, so the test waits for that
    // call and not only for the send.
    ui.waitUntil([&] { return closes == 1; });
}

TEST_F(AttachmentsUi, ARecordedNoteSaysItsLookIsBeingAppliedAndOffersSendOnlyAfter) {
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "1");
    // The look is burnt in by the real video pipeline, into this test's own runtime folder.
    kit::TempDir runtime;
    // Access for the owner alone, as the XDG base directory standard demands of a runtime folder.
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    kit::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    // The pipeline is installed on the channels and the tools reach it through the same object, so
    // the channels are declared first and destroyed after the tools.
    NativeChannels channels;
    installVideoPipeline(channels);
    DeviceVideoTools tools(channels);
    MediaDevices::videoTools = [&tools]() -> DeviceVideoTools& { return tools; };
    kit::GeneratedCameras cameras{clock};
    kit::ClipSpec take;
    take.width = 480;
    take.height = 480;
    // Set before begin(), so that the take ended by the stop button already has this square
    // format.
    cameras.script->takeClip = take;
    MediaDevices::camera = [] {
        return std::unique_ptr<DeviceNoteCamera>(
            std::make_unique<QtNoteCamera>(CameraBackends::make()));
    };
    // Send is not pressed in this test, so empty actions are enough.
    VideoNoteRecorderModel recorder(clock, clock, VideoNoteRecorderModel::Actions{});
    recorder.begin();
    kit::QmlHarness ui(view("VideoNoteRecorder.qml"),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&recorder)}},
                       QSize(400, 720));
    ui.waitUntil([&] { return recorder.step() == VideoNoteRecorderModel::Step::ready; });
    EXPECT_TRUE(ui.find(QStringLiteral("note-looks"))->isVisible());
    // The look is chosen before recording, so that applying it follows the stop without another
    // click.
    recorder.chooseLook(QStringLiteral("noir"));
    ui.click(ui.find(QStringLiteral("note-record")));
    ui.waitUntil([&] { return recorder.step() == VideoNoteRecorderModel::Step::recording; });
    clock.advance(6s);
    ui.click(ui.find(QStringLiteral("note-stop")));
    // Writing the take and burning the look are real encodes: slow on a busy machine.
    ui.waitUntil([&] { return recorder.burning(); }, 60s);
    EXPECT_EQ(textOf(ui.find(QStringLiteral("note-status"))), QStringLiteral("Applying filters…"));
    EXPECT_FALSE(ui.find(QStringLiteral("note-send"))->isEnabled());
    ui.waitUntil([&] { return !recorder.burning(); }, 60s);
    EXPECT_EQ(textOf(ui.find(QStringLiteral("note-status"))), QStringLiteral("Recorded 0:06"));
    EXPECT_TRUE(ui.find(QStringLiteral("note-send"))->isEnabled());
    // The key is read after the burn because a look that is still chosen at this point counts as
    // the sign of success.
    EXPECT_EQ(recorder.lookKey(), QStringLiteral("noir")) << "the burn went through";
}

TEST_F(AttachmentsUi, TheNoteRecorderWithoutACameraSaysSoAndOffersNothing) {
    kit::GeneratedCameras cameras{clock};
    // The list is emptied before begin(), so opening a camera finds none and the recorder ends in
    // its failed step.
    cameras.script->cameras.clear();
    MediaDevices::camera = [] {
        return std::unique_ptr<DeviceNoteCamera>(
            std::make_unique<QtNoteCamera>(CameraBackends::make()));
    };
    VideoNoteRecorderModel recorder(clock, clock, VideoNoteRecorderModel::Actions{});
    recorder.begin();
    kit::QmlHarness ui(view("VideoNoteRecorder.qml"),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&recorder)}},
                       QSize(400, 720));
    ui.waitUntil([&] { return recorder.step() == VideoNoteRecorderModel::Step::failed; });
    QQuickItem* failed = ui.find(QStringLiteral("note-camera-failed"));
    EXPECT_TRUE(failed->isVisible());
    EXPECT_EQ(textOf(failed), QStringLiteral("Can't open the camera. Allow it in Settings."));
    EXPECT_TRUE(noteRoundsShown(ui).isEmpty());
}

TEST_F(AttachmentsUi, AVideoNotePlaysInItsRingOrSaysItIsGone) {
    Attachment a;
    a.mediaId = kAttachmentId;
    a.mime = QStringLiteral("video/mp4");
    a.kind = AttachmentKind::videoNote;
    a.duration = 2000ms;
    for (const bool fails : {false, true}) {
        VideoNoteModel note([fails](Attachment) { return served(Bytes("note"), fails); }, a);
        kit::QmlHarness ui(view("VideoNoteView.qml"),
                           {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&note)},
                            {QStringLiteral("messageId"), QStringLiteral("n1")}},
                           QSize(260, 260));
        // The note loads without a click, and loading() ends on success as well as on failure, so
        // one wait serves both passes.
        ui.waitUntil([&] { return !note.loading(); });
        // This local hides the fixture's view() helper for the rest of the loop body. The width is
        // checked before the branch because the ring must keep its size in either outcome.
        QQuickItem* view = ui.find(QStringLiteral("note-n1"));
        EXPECT_EQ(view->width(), 208);
        if (fails) {
            EXPECT_TRUE(note.failed());
            continue;
        }
        EXPECT_EQ(accessibleName(view), QStringLiteral("Play video message, 0:02"));
        ui.click(view);
        ui.waitUntil([&] { return note.playing(); });
        EXPECT_EQ(accessibleName(view), QStringLiteral("Pause video message"));
    }
}

TEST_F(AttachmentsUi, TheVideoNoteButtonIsOnlyOfferedUnderTheHarness) {
    direct(QStringLiteral("dm"), kBob);
    engine.mismatches = QStringList{};
    for (const bool harness : {false, true}) {
        ConversationFeatures features;
        features.composer.voice = true;
        features.composer.attach = true;
        // Only this flag changes between the passes. The button exists in both and just its
        // enabled state follows the flag, while the attach button must stay visible throughout.
        features.composer.videoNote = harness;
        ConversationModel model(engine, QStringLiteral("dm"), std::nullopt, nullptr, ctx, clock,
                                clock, &frames, features);
        kit::QmlHarness ui(
            kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ConversationScreen.qml")),
            QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}});
        QQuickItem* button = ui.find(QStringLiteral("composer-video-note"));
        EXPECT_EQ(button->isEnabled(), harness);
        EXPECT_TRUE(ui.find(QStringLiteral("composer-attach"))->isVisible());
    }
}

TEST_F(AttachmentsUi, ASentVoiceMessagesTranscriptLineTakesNoSpace) {
    direct(QStringLiteral("dm"), kBob);
    ChatMessage& voice = say(QStringLiteral("dm"), kBob, QStringLiteral("Voice message"));
    voice.attachment = voiceAttachment();
    const QString voiceId = voice.id;
    engine.notify();
    engine.mismatches = QStringList{};
    ConversationModel model(engine, QStringLiteral("dm"), std::nullopt, nullptr, ctx, clock, clock,
                            &frames, ConversationFeatures{});
    kit::QmlHarness ui(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ConversationScreen.qml")),
        QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}});
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("transcript-") + voiceId).isEmpty(); });
    QQuickItem* line = ui.find(QStringLiteral("transcript-") + voiceId);
    // Hiding an item in Qt Quick does not reset its width and height, so a hidden line could still
    // stretch the bubble. That is why the zero size is checked as well.
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(line->height(), 0);
    EXPECT_EQ(line->width(), 0);
}

} // namespace
