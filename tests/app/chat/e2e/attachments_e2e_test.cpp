// Voice messages, photos, files and video notes between two real engines on the local server,
// driven through the conversation screen's models as a user would: alice records on a fake
// microphone whose take is a real AAC file, picks files, records a note on the generated camera;
// bob's players are the real Qt ones.
#include "chat/attachment_sending.h"
#include "chat/attachment_view.h"
#include "chat/chat_engine.h"
#include "chat/chat_screen_engine.h"
#include "chat/conversation_model.h"
#include "chat/frame_clock.h"
#include "chat/voice/media_devices.h"
#include "chat/voice/video_note_recorder.h"
#include "chat/voice/video_note_view.h"
#include "chat/voice/voice_message_view.h"
#include "chat/voice/voice_record_bar.h"
#include "kit/await.h"
#include "kit/chat_world.h"
#include "kit/fake_media_devices.h"
#include "kit/generated_camera.h"
#include "kit/random_bytes.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "kit/test_clip.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"
#include "media/media_preparation.h"
#include "media/private_temp.h"
#include "shell/snack_messenger.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using kit::ChatDevice;

// The folder is a by-value parameter and so lives in the coroutine's own frame. Captures of a
// lambda that was itself a coroutine would last only as long as the lambda object.
QCoro::Task<QString> givenFolder(QString folder) {
    co_return folder;
}

QCoro::Task<std::optional<PickedAttachment>> givenPick(std::optional<PickedAttachment> file) {
    co_return file;
}

// The counter is shared with the fixture, so a test can tell whether the question was asked at
// all. The answer is the same for photos and videos.
QCoro::Task<std::optional<SendQuality>> standardQuality(std::shared_ptr<int> asked, bool) {
    ++*asked;
    co_return SendQuality::standard;
}

// Shared between the fixture and the save callback. The target is read when the question comes, so
// a test may still change it after the features are made.
struct SaveAnswers {
    QString target;
    int asked = 0;
};

QCoro::Task<std::optional<QString>> chosenTarget(std::shared_ptr<SaveAnswers> answers, QString) {
    ++answers->asked;
    co_return QString(answers->target); // a copy: the member itself would be moved out
}

// Comparing digests keeps a failed expectation to 32 bytes of output where the contents could run
// to megabytes.
Bytes sha256(const Bytes& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

Bytes fileBytes(const QString& path) {
    QFile f(path);
    // A file that cannot be opened looks like an empty one, so a caller that depends on the
    // contents has to check for that.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : Bytes();
}

// A photo of a gradient, so its JPEG is of a realistic size.
Bytes jpegOf(QSize size) {
    QImage photo(size, QImage::Format_RGB32);
    QPainter p(&photo);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(30, 90, 200));
    g.setColorAt(1, QColor(250, 180, 40));
    // A new QImage holds undefined pixels; filling the whole rectangle sets every one of them.
    p.fillRect(photo.rect(), g);
    // The painter has to be done with the image before it is encoded.
    p.end();
    Bytes jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPEG", 85);
    return jpeg;
}

// One device's open conversation, as the chat tab makes it, with the window's snack bar.
struct Screen {
    // Each Screen has a model of its own over the device's one chat, so opening another on the
    // same device gives fresh views of the same messages. The tests use this to start again after
    // a refusal or with other features.
    Screen(ChatDevice& device, const QString& conversationId, BuildContext ctx,
           ConversationFeatures features)
        : engine(device.chat())
        , snacks(device.clock)
        , model(engine, conversationId, std::nullopt, nullptr, ctx, device.clock, device.clock,
                &frames, std::move(features)) {
        model.setMessenger(&snacks);
    }

    LiveChatScreenEngine engine;
    ManualFrameClock frames;
    SnackMessenger snacks;
    // Declared last because it is built on engine and frames and is given snacks. Members are
    // destroyed in reverse order, so it goes before the objects it uses.
    ConversationModel model;
};

// Gives each test a local server with a proxy in front, two befriended devices and their direct
// conversation. Microphone, file picker, quality question and save dialog are replaced by hooks
// that share their state with the test through the pointers below, so a test sets the state first
// and then drives the screen's models.
class AttachmentsE2E : public ::testing::Test {
protected:
    std::unique_ptr<kit::ChatWorld> world;
    std::unique_ptr<LocaleScope> scope;
    // Both point into world and are set by SetUp; when SetUp skips, the test body does not run and
    // they stay null.
    ChatDevice *alice = nullptr, *bob = nullptr;
    QString dm;
    kit::TempDir files;
    kit::TempDir scratch;
    // A runtime folder of this test's own: the private temporary folder lives in it.
    kit::TempDir runtime;
    // Has to follow runtime, since its initialiser reads that folder's path.
    kit::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.path().toUtf8()};
    MediaDevices::Override keepDevices;
    ChatMedia::Override keepMedia;
    // Handed to each recorder made; a test puts the audio that the recorder is to deliver into its
    // take.
    std::shared_ptr<kit::RecorderLog> microphone = std::make_shared<kit::RecorderLog>();
    // The recorder made last. The code that asked for it owns it, so this only watches and turns
    // null once the recorder is gone.
    QPointer<kit::FakeRecorder> recorder;
    std::shared_ptr<int> qualityAsks = std::make_shared<int>(0);
    std::shared_ptr<SaveAnswers> saves = std::make_shared<SaveAnswers>();
    // Blob downloads whose answer gets one bit flipped, counted down.
    std::shared_ptr<int> flipsLeft = std::make_shared<int>(0);

    void SetUp() override {
        world = std::make_unique<kit::ChatWorld>();
        // GTEST_SKIP returns from SetUp, so nothing below touches a world that could not start.
        if (!world->ready())
            GTEST_SKIP() << world->skipReason().toStdString();
        scope = std::make_unique<LocaleScope>(appDelegates());
        scope->setDeviceLocales({});
        // Some expectations are literal English texts, so the language must not depend on the
        // machine.
        scope->setFixedLocale(Locale(QStringLiteral("en")));
        const auto full = kit::EngineKind::full;
        alice = &world->device(world->account(QStringLiteral("alice_at")), "A", full);
        bob = &world->device(world->account(QStringLiteral("bob_at")), "B", full);
        world->befriend(*alice, *bob);
        dm = world->direct(*alice, bob->accountId).id;
        // The conversation is made on alice's side; bob's engine learns of it by syncing, and a
        // Screen for him needs the thread to be there.
        until([&] { return bool(bob->chat().thread(dm)); }, "bob joins");

        // XDG_RUNTIME_DIR has to be open to its owner alone, mode 0700; the scratch folder gets
        // the same mode.
        for (const QString& folder : {scratch.path(), runtime.path()})
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        MediaDevices::scratch = [folder = scratch.path()] { return givenFolder(folder); };
        MediaDevices::recorder = [this] {
            auto made = std::make_unique<kit::FakeRecorder>(microphone);
            // The pointer is noted before the move, which leaves made empty.
            recorder = made.get();
            return std::unique_ptr<DeviceVoiceRecorder>(std::move(made));
        };
        saves->target = files.path(QStringLiteral("saved.pdf"));
        routeBlobsThroughTheProxy();
    }

    // The server hands out blob addresses of its own port; the proxy puts itself in their place
    // so that it sees (and may spoil) the downloads.
    void routeBlobsThroughTheProxy() {
        const QByteArray server = QByteArray::number(world->server.port());
        const QByteArray proxy = QByteArray::number(world->proxy.port());
        world->proxy.rewrite(
            [](const kit::RecordedRequest& r) {
                return r.method == "GET" && r.target.startsWith("/v1/media/");
            },
            [server, proxy](QByteArray body) {
                return body.replace("127.0.0.1:" + server, "127.0.0.1:" + proxy);
            });
        world->proxy.rewrite(
            [left = flipsLeft](const kit::RecordedRequest& r) {
                // The test itself counts down: each matching download uses up one flip, and at
                // zero the bodies pass unchanged.
                if (r.method != "GET" || !r.target.startsWith("/blob/") || *left <= 0)
                    return false;
                --*left;
                return true;
            },
            [](QByteArray body) {
                // An empty body has no middle byte to change. Otherwise one bit of one byte flips
                // and the length stays the same, so the damage shows only to a check of the
                // contents.
                if (!body.isEmpty())
                    body[body.size() / 2] = char(body[body.size() / 2] ^ 0x10);
                return body;
            });
    }

    BuildContext ctx() const { return contextOf(*scope); }
    const ChatL10n& chatTexts() const { return L10nContext::chatL10n(ctx()); }

    // The callbacks hold the shared counters by value, so they go on counting into the fixture's
    // own after this returns. Video notes stay off unless a test turns them on.
    ConversationFeatures features(bool autoPhotos = true) {
        ConversationFeatures f;
        f.autoPhotos = autoPhotos;
        f.composer.attach = true;
        f.composer.voice = true;
        f.askQuality = [asks = qualityAsks](bool video) { return standardQuality(asks, video); };
        f.chooseSaveTarget = [answers = saves](QString suggested) {
            return chosenTarget(answers, std::move(suggested));
        };
        return f;
    }

    // Each pass syncs both devices and then runs the event loop for up to 20 ms. The limit is in
    // real time; the devices' manual clocks do not move here. On a timeout ASSERT_LT records the
    // failure and returns from this function only, so the caller goes on with its next line.
    void until(const std::function<bool()>& done, const char* what,
               std::chrono::milliseconds limit = 60s) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            ASSERT_LT(t.elapsed(), limit.count()) << "timed out waiting: " << what;
            world->sync({alice, bob});
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    std::optional<ChatMessage> newestWhere(ChatDevice& d,
                                           const std::function<bool(const Attachment&)>& which) {
        // Searched from the back, which takes messages() to be in order from oldest to newest.
        const QList<ChatMessage> all = d.chat().messages(dm);
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->attachment && which(*it->attachment))
                return *it;
        return std::nullopt;
    }
    int attachmentsOn(ChatDevice& d) {
        int n = 0;
        for (const ChatMessage& m : d.chat().messages(dm))
            n += bool(m.attachment);
        return n;
    }
    // Waits for the next attachment message on bob and gives it.
    ChatMessage nextOnBob(int before, const char* what) {
        // before is the number of attachments bob already has, so a test passes 0, then 1, then 2
        // for its successive sends. The newest one is returned, which is the awaited one as long
        // as alice sends one at a time.
        until([&] { return attachmentsOn(*bob) > before; }, what);
        return *newestWhere(*bob, [](const Attachment&) { return true; });
    }

    // The file's path, picked by alice's next attach.
    QString pickNext(const QString& name, const Bytes& bytes) {
        const QString path = files.path(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closing writes out what is still buffered, so the whole file is on disk before attach
        // reads it.
        f.close();
        // The hook stays in place, so each later attach picks this file again until the next call
        // replaces it.
        ChatMedia::pick = [name, path] { return givenPick(PickedAttachment{name, path}); };
        return path;
    }

    // Alice records a voice message of the samples' length, the levels read off the samples
    // every 100 ms as the recorder's tap does, and sends it.
    void recordVoice(Screen& a, const std::vector<int16_t>& samples) {
        a.model.setRecording(true);
        // Sending ends the bar, and the QPointer turns null with it where a plain pointer would
        // dangle.
        QPointer<VoiceRecordBarModel> bar = a.model.voiceBar();
        ASSERT_TRUE(bar);
        until([&] { return bar && bar->started(); }, "recording starts");
        // 100 ms of sound at 44,100 samples a second. A take of 3 s has 132,300 samples and so
        // gives 30 levels; a remainder shorter than a window is left out.
        constexpr size_t kWindow = 4410;
        for (size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
            // The level comes first and the clock moves after it, so every level belongs to a
            // moment of its own. Thirty windows move alice's clock by 3,000 ms, the length of the
            // sound.
            recorder->level(levelOf(peakDbfs(std::span(samples).subspan(at, kWindow))));
            alice->clock.advance(100ms);
        }
        bar->send();
        // The closed bar is the sign that alice's side is done; the message still has to reach
        // bob.
        until([&] { return !a.model.voiceBar(); }, "the bar closes");
    }

    // Names under bob's chat folder that carry the media id.
    QStringList bobsCopiesOf(const QString& mediaId) {
        QStringList found;
        // Hidden files and subfolders are searched too, so a half-written download that carries
        // the id also counts. The whole path is compared, so a folder named by the id is enough.
        QDirIterator it(bob->dir.path(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(mediaId))
                found << QDir(bob->dir.path()).relativeFilePath(path);
        }
        return found;
    }

    // The scratch hook is one for the whole process, so alice's takes and bob's playback files
    // both land here.
    QStringList scratchFiles() const { return QDir(scratch.path()).entryList(QDir::Files); }
};

// The files left in the private temporary folder, the scratch folder aside.
QStringList privateTempFiles() {
    const std::optional<QString> folder = privateTempFolder();
    // A folder that cannot be had counts as holding no files.
    return folder ? QDir(*folder).entryList(QDir::Files) : QStringList();
}

TEST_F(AttachmentsE2E, AVoiceMessageIsRecordedSentAndPlayedFromAPrivateFileThatGoesAtTheEnd) {
    kit::ClipSpec tone;
    tone.ms = 3000;
    tone.toneHz = 440;
    tone.rising = true;
    // The file becomes the microphone's take and the samples drive its levels, so the waveform
    // that bob receives can be checked against the sound.
    const std::vector<int16_t> samples = kit::writeTestAudio(files.path("take.m4a"), tone);
    microphone->take = fileBytes(files.path("take.m4a"));
    ASSERT_FALSE(microphone->take.isEmpty());
    Screen a(*alice, dm, ctx(), features());
    Screen b(*bob, dm, ctx(), features());

    recordVoice(a, samples);
    EXPECT_TRUE(scratchFiles().isEmpty()) << "the take goes once it is sent";
    const ChatMessage m = nextOnBob(0, "the voice message");
    const Attachment& voice = *m.attachment;
    EXPECT_EQ(voice.kind, AttachmentKind::voice);
    EXPECT_EQ(voice.mime, QStringLiteral("audio/mp4"));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^voice-\\d+\\.m4a$")).match(voice.name).hasMatch())
        << voice.name.toStdString();
    ASSERT_TRUE(voice.duration);
    EXPECT_NEAR(double(voice.duration->count()), 3000.0, 150.0);
    ASSERT_TRUE(voice.waveform);
    const Bytes wave = *voice.waveform;
    // One value for each 100 ms: 3,000 / 100 = 30, with room for two more or fewer at the ends.
    EXPECT_NEAR(double(wave.size()), 30.0, 2.0);
    // Of 30 values the first ten are compared with the last ten, which leaves the middle out and
    // makes the rise plain.
    const qsizetype third = wave.size() / 3;
    const auto mean = [&](qsizetype from) {
        double sum = 0;
        for (qsizetype i = from; i < from + third; ++i)
            sum += uchar(wave[i]);
        // The values are read as uchar above, since a signed char would turn the loud ones
        // negative and spoil the mean.
        return sum / double(third);
    };
    EXPECT_GT(mean(wave.size() - third), mean(0)) << "the tone grows louder";

    auto* view = qobject_cast<AttachmentViewModel*>(b.model.attachmentView(m.id));
    ASSERT_TRUE(view);
    VoiceMessageModel* player = view->voice();
    ASSERT_TRUE(player);
    QStringList states;
    // Repeats are dropped, so several signals in one state count once. It is connected before the
    // first toggle so that "loading" is not missed.
    QObject::connect(player, &VoiceMessageModel::changed, [&] {
        const QString state = player->loading()   ? "loading"
                              : player->playing() ? "playing"
                                                  : "idle";
        if (states.isEmpty() || states.back() != state)
            states << state;
    });
    // An exception is dropped here because unavailable() below decides: a machine that cannot play
    // sound skips the rest and does not fail it.
    try {
        kit::await(player->toggleNow(), 30s);
    } catch (...) {
    }
    if (player->unavailable())
        GTEST_SKIP() << "no audio output can play here";
    // Only the first two states count, as a later one may already have been noted.
    EXPECT_EQ(states.mid(0, 2), (QStringList{"loading", "playing"}));
    ASSERT_TRUE(player->playbackPath());
    const QFileInfo file(*player->playbackPath());
    EXPECT_EQ(file.absolutePath(), QDir(scratch.path()).absolutePath());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^play-%1-\\d+\\.m4a$").arg(voice.mediaId))
                    .match(file.fileName())
                    .hasMatch())
        << file.fileName().toStdString();
    // Qt reports the owner's rights twice when the owner is also the current user, so mode 0600
    // reads as these four flags.
    EXPECT_EQ(file.permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_EQ(sha256(fileBytes(file.filePath())), sha256(microphone->take));
    EXPECT_EQ(scratchFiles().size(), 1);
    until([&] { return player->position() > 0ms; }, "the position grows", 15s);

    // Reaching the end clears the path, deletes the file and puts the position back to zero, which
    // is why the time shown is the full length again.
    until([&] { return !player->playing(); }, "the end", 30s);
    EXPECT_FALSE(player->playbackPath());
    EXPECT_FALSE(QFileInfo::exists(file.filePath())) << "the playback file goes at the end";
    EXPECT_TRUE(scratchFiles().isEmpty());
    EXPECT_EQ(player->position(), 0ms);
    EXPECT_EQ(player->timeText(), clock(std::chrono::microseconds(*voice.duration)));
}

TEST_F(AttachmentsE2E, APhotoAndAFileGoOutWithProgressAndArriveToBeShownAndSaved) {
    Screen a(*alice, dm, ctx(), features());
    // Compared with later, so files that were there before do not matter.
    const QStringList tempBefore = privateTempFiles();

    // A photo is asked its quality, prepared to 1,600 pixels and sent with its progress shown.
    pickNext(QStringLiteral("holiday.jpg"), jpegOf(QSize(3000, 2000)));
    // The values must never go back and must finish at 100; is_sorted allows the same value twice.
    QList<int> progress;
    QObject::connect(&a.snacks, &SnackMessenger::changed, [&] {
        if (a.snacks.hasProgress())
            progress << a.snacks.progress();
    });
    a.model.attach();
    const ChatMessage photo = nextOnBob(0, "the photo");
    EXPECT_EQ(*qualityAsks, 1);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // Bob may have the message before alice's side has removed its prepared copy, so this waits
    // and does not check at once.
    until([&] { return privateTempFiles() == tempBefore; }, "the prepared file goes");
    EXPECT_EQ(photo.attachment->mime, QStringLiteral("image/jpeg"));
    // Opened through bob's engine, so the size is measured on the bytes he really gets: the longer
    // side goes from 3,000 to 1,600.
    const Bytes sent = kit::await(bob->chat().openAttachment(*photo.attachment), 30s);
    const QSize prepared = QImage::fromData(sent).size();
    EXPECT_EQ(std::max(prepared.width(), prepared.height()), 1600);

    // Bob's view loads it by itself into its bubble's box; without automatic loading it waits
    // for a tap.
    {
        // Lives only in this block, so the next Screen starts without a loaded photo.
        Screen b(*bob, dm, ctx(), features(true));
        auto* view = qobject_cast<AttachmentViewModel*>(b.model.attachmentView(photo.id));
        ASSERT_TRUE(view);
        until([&] { return view->photoStateValue() == AttachmentViewModel::PhotoState::shown; },
              "the photo shows");
        EXPECT_LE(view->photoSize().width(), 240);
        EXPECT_LE(view->photoSize().height(), 320);
    }
    {
        Screen b(*bob, dm, ctx(), features(false));
        auto* view = qobject_cast<AttachmentViewModel*>(b.model.attachmentView(photo.id));
        ASSERT_TRUE(view);
        // Nothing can be waited for when nothing should happen; twenty passes of the event loop
        // give an unwanted load the chance to show.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(view->photoStateValue(), AttachmentViewModel::PhotoState::placeholder);
        view->load();
        until([&] { return view->photoStateValue() == AttachmentViewModel::PhotoState::shown; },
              "the tapped photo shows");
    }

    // A file goes as it is, without a question, and bob saves it where he chooses.
    const Bytes report = kit::randomBytes(3 * 1024 * 1024);
    pickNext(QStringLiteral("report.pdf"), report);
    a.model.attach();
    const ChatMessage file = nextOnBob(1, "the file");
    // Still 1 from the photo, so the file raised no question.
    EXPECT_EQ(*qualityAsks, 1);
    EXPECT_EQ(file.attachment->mime, QStringLiteral("application/pdf"));
    Screen b(*bob, dm, ctx(), features());
    auto* row = qobject_cast<AttachmentViewModel*>(b.model.attachmentView(file.id));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->fileName(), QStringLiteral("report.pdf"));
    // The size counts in units of 1,024: 3 x 1,024 x 1,024 = 3,145,728 bytes is 3.0 MB, where
    // units of 1,000 would give 3.1.
    EXPECT_EQ(row->fileDetail(), QStringLiteral("3.0 MB · Save"));
    kit::await(row->saveNow(), 60s);
    EXPECT_EQ(b.model.snack(), QString()) << "a save says nothing";
    EXPECT_EQ(saves->asked, 1);
    EXPECT_EQ(sha256(fileBytes(saves->target)), sha256(report));
    // The filter also finds hidden or partial files with "saved" in their names, so only the
    // finished one may be left.
    EXPECT_EQ(QDir(files.path())
                  .entryList(QDir::Files | QDir::Hidden | QDir::System)
                  .filter(QStringLiteral("saved")),
              QStringList{"saved.pdf"});
}

// Sends a photo, a file and a voice message while downloads are still sound, then spoils three
// downloads, one for each. Every step in the block waits for its own refusal before the next
// begins, so each open meets exactly one flip.
TEST_F(AttachmentsE2E, BitFlippedAttachmentsAreRefusedLeaveNoCopyAndOpenOnceTheBytesAreSound) {
    kit::ClipSpec tone;
    tone.ms = 1000;
    tone.toneHz = 330;
    const std::vector<int16_t> samples = kit::writeTestAudio(files.path("take.m4a"), tone);
    microphone->take = fileBytes(files.path("take.m4a"));
    Screen a(*alice, dm, ctx(), features());
    pickNext(QStringLiteral("second.jpg"), jpegOf(QSize(800, 600)));
    a.model.attach();
    const ChatMessage photo = nextOnBob(0, "the photo");
    const Bytes report = kit::randomBytes(200 * 1024);
    pickNext(QStringLiteral("second.pdf"), report);
    a.model.attach();
    const ChatMessage file = nextOnBob(1, "the file");
    recordVoice(a, samples);
    const ChatMessage voice = nextOnBob(2, "the voice message");

    *flipsLeft = 3;
    {
        Screen b(*bob, dm, ctx(), features());
        auto* photoView = qobject_cast<AttachmentViewModel*>(b.model.attachmentView(photo.id));
        ASSERT_TRUE(photoView);
        // The photo loads by itself when its view is made and uses the first flip; the save and
        // the voice message take the other two.
        until(
            [&] {
                return photoView->photoStateValue() == AttachmentViewModel::PhotoState::unavailable;
            },
            "the spoilt photo");
        EXPECT_EQ(photoView->photoMessage(), chatTexts().photoUnavailable());

        auto* fileView = qobject_cast<AttachmentViewModel*>(b.model.attachmentView(file.id));
        ASSERT_TRUE(fileView);
        kit::await(fileView->saveNow(), 30s);
        EXPECT_EQ(b.model.snack(), chatTexts().fileUnavailable());
        // The file is fetched and checked before the save question, so a spoilt one never gets
        // that far.
        EXPECT_EQ(saves->asked, 0) << "nothing to save, so nothing is asked";
        EXPECT_FALSE(QFileInfo::exists(saves->target));

        auto* voiceView = qobject_cast<AttachmentViewModel*>(b.model.attachmentView(voice.id));
        ASSERT_TRUE(voiceView && voiceView->voice());
        kit::await(voiceView->voice()->toggleNow(), 30s);
        EXPECT_TRUE(voiceView->voice()->unavailable());
        // A machine without sound output would show the voice message as unavailable too; the
        // count at zero shows that its blob was really fetched.
        EXPECT_EQ(*flipsLeft, 0) << "each open met a spoilt blob";

        // A refused download must not leave its bytes in bob's folder, where a later open could
        // find them.
        for (const ChatMessage* m : {&photo, &file, &voice})
            EXPECT_EQ(bobsCopiesOf(m->attachment->mediaId), QStringList())
                << m->attachment->name.toStdString();
        EXPECT_TRUE(scratchFiles().isEmpty());
    }

    // Sound bytes again: fresh views open, save and play the same messages.
    Screen b(*bob, dm, ctx(), features());
    // The flips are used up, so this view, made by a new Screen, loads the photo from an unspoilt
    // download.
    auto* photoView = qobject_cast<AttachmentViewModel*>(b.model.attachmentView(photo.id));
    ASSERT_TRUE(photoView);
    until([&] { return photoView->photoStateValue() == AttachmentViewModel::PhotoState::shown; },
          "the photo shows");
    auto* fileView = qobject_cast<AttachmentViewModel*>(b.model.attachmentView(file.id));
    kit::await(fileView->saveNow(), 30s);
    EXPECT_EQ(sha256(fileBytes(saves->target)), sha256(report));
    auto* voiceView = qobject_cast<AttachmentViewModel*>(b.model.attachmentView(voice.id));
    ASSERT_TRUE(voiceView && voiceView->voice());
    kit::await(voiceView->voice()->toggleNow(), 30s);
    EXPECT_FALSE(voiceView->voice()->unavailable());
    EXPECT_TRUE(voiceView->voice()->playing());
    ASSERT_TRUE(voiceView->voice()->playbackPath());
    EXPECT_EQ(sha256(fileBytes(*voiceView->voice()->playbackPath())), sha256(microphone->take));
    // The test does not wait for the end of the sound, so the player is let go by hand.
    voiceView->voice()->release();
}

TEST_F(AttachmentsE2E, AVideoNoteRecordedOnTheCameraOpensOnThePeerWithItsLength) {
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "1");
    // Runs on alice's clock, so the length of the note is set by moving that clock and not by
    // waiting.
    kit::GeneratedCameras cameras(alice->clock);
    kit::ClipSpec take;
    take.width = 320;
    take.height = 320;
    take.fps = 24;
    take.toneHz = 440;
    cameras.script->takeClip = take;
    ConversationFeatures f = features();
    f.composer.videoNote = true;
    Screen a(*alice, dm, ctx(), f);

    a.model.recordVideoNote();
    // Hides the fixture's recorder, which is the fake microphone; this one is the model of the
    // video note.
    QPointer<VideoNoteRecorderModel> recorder = a.model.noteRecorder();
    ASSERT_TRUE(recorder);
    until([&] { return recorder->step() == VideoNoteRecorderModel::Step::ready; }, "the camera");
    kit::await(recorder->recordNow(), 30s);
    // Two seconds pass on the clock between start and stop, which is the 2,000 ms expected of the
    // note's duration below.
    alice->clock.advance(2s);
    kit::await(recorder->stopNow(), 30s);
    ASSERT_EQ(recorder->step(), VideoNoteRecorderModel::Step::recorded);
    ASSERT_EQ(cameras.script->recorded.size(), 1);
    EXPECT_EQ(QFileInfo(cameras.script->recorded.front()).absolutePath(),
              QDir(scratch.path()).absolutePath())
        << "takes stay in the scratch folder";
    recorder->send();
    const ChatMessage m = nextOnBob(0, "the note");
    const Attachment& note = *m.attachment;
    EXPECT_EQ(note.kind, AttachmentKind::videoNote);
    EXPECT_EQ(note.mime, QStringLiteral("video/mp4"));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^video-\\d+\\.mp4$")).match(note.name).hasMatch())
        << note.name.toStdString();
    ASSERT_TRUE(note.duration);
    EXPECT_NEAR(double(note.duration->count()), 2000.0, 50.0);

    Screen b(*bob, dm, ctx(), features());
    auto* view = qobject_cast<AttachmentViewModel*>(b.model.attachmentView(m.id));
    ASSERT_TRUE(view && view->note());
    VideoNoteModel* player = view->note();
    kit::await(player->beginNow(), 30s);
    // As with sound, a machine that cannot play the video skips what is left; the checks on the
    // message itself have been made by then.
    if (player->failed())
        GTEST_SKIP() << "no video player can open notes here";
    ASSERT_TRUE(player->player());
    // The length stays at zero until the player has read the file.
    until([&] { return player->player()->length() > 0ms; }, "the note's length", 15s);
    // The tolerance is one frame at 24 a second, about 41.7 ms.
    EXPECT_NEAR(double(player->player()->length().count()), 2000.0, 1000.0 / 24);
    view->note()->release();
}

TEST_F(AttachmentsE2E, AnUploadRefusedAsTooLargeSaysTheLimitAndAddsNothing) {
    Screen a(*alice, dm, ctx(), features());
    const QStringList tempBefore = privateTempFiles();
    const int before = attachmentsOn(*alice);
    // Refuses the next upload once with status 413 and leaves later ones alone. The photo picked
    // below is small, so the refusal comes from this answer and not from its size.
    ASSERT_TRUE(world->server.fault(
        nlohmann::ordered_json{{"route", "POST /v1/media/uploads"},
                               {"times", 1},
                               {"status", 413},
                               {"body", {{"error", "too_large"}, {"max_bytes", 104857600}}}}));
    pickNext(QStringLiteral("big.jpg"), jpegOf(QSize(1200, 900)));
    a.model.attach();
    until([&] { return a.snacks.text() == chatTexts().fileTooBigForPlan(limitLabel(104857600)); },
          "the refusal");
    // The wait above compares with the translated text; this pins the wording itself. 104,857,600
    // bytes is 100 x 1,024 x 1,024 and shows as 100 MB.
    EXPECT_EQ(a.snacks.text(),
              QStringLiteral("That file is too large. You can send up to 100 MB."));
    // The prepared copy must go after a refusal just as it does after a send.
    until([&] { return privateTempFiles() == tempBefore; }, "the prepared file goes");
    // A refused upload leaves no message behind on alice's own side either.
    EXPECT_EQ(attachmentsOn(*alice), before);
    // One plain sync, since until has nothing to wait for when no message should come.
    world->sync({bob});
    EXPECT_EQ(attachmentsOn(*bob), 0);
}

} // namespace
