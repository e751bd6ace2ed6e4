/*
 * Follows a picked file to the send function: type lookup, size limit, quality question,
 * preparation, progress and failure texts, and removal of the temporary file. The main fixture
 * gives sendPicked a scripted context and a fake sender, both of which log into run, and
 * kit::await finishes each coroutine before the checks. A derived fixture puts a scripted editor
 * in front and also drives pickAndSend. Tests that send more than once reset run in between. The
 * last test covers the file dialog request, which must be installed before anything asks and
 * removed before it dies.
 */
#include "api/api_error.h"
#include "chat/attachment_sending.h"
#include "chat/conversation_model.h"
#include "kit/await.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "l10n/chat/chat_l10n.h"
#include "media/file_pick_request.h"
#include "media/http_media_api.h"
#include "media/media_preparation.h"
#include "media/video_tools.h"
#include "screen_fixture.h"
#include "shell/snack_messenger.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QUrl>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

TEST(MimeFor, ReadsTheTableByExtensionAndFallsBackToOctetStream) {
    // Case does not matter, and only the part after the last dot counts, so archive.tar.gz is
    // looked up as gz. Names without an extension and media types outside the table get the
    // generic type.
    const std::vector<std::pair<QString, QString>> cases{
        {"a.jpg", "image/jpeg"},
        {"B.JPEG", "image/jpeg"},
        {"c.png", "image/png"},
        {"d.gif", "image/gif"},
        {"e.webp", "image/webp"},
        {"f.heic", "image/heic"},
        {"report.pdf", "application/pdf"},
        {"g.mp4", "video/mp4"},
        {"h.mov", "video/quicktime"},
        {"voice.m4a", "audio/mp4"},
        {"i.aac", "audio/aac"},
        {"j.mp3", "audio/mpeg"},
        {"notes.txt", "text/plain"},
        {"photo.bmp", "application/octet-stream"},
        {"clip.webm", "application/octet-stream"},
        {"clip.m4v", "application/octet-stream"},
        {"README", "application/octet-stream"},
        {"archive.tar.gz", "application/octet-stream"},
        {"trailing.", "application/octet-stream"}};
    for (const auto& [name, mime] : cases)
        EXPECT_EQ(mimeFor(name), mime) << name.toStdString();
}

TEST(SendProgress, IsAWholePercentageAndFullForAnEmptyTotal) {
    // Percentages are rounded down: 199 of 200 is 99.5 and shows as 99, so 100 is not shown early.
    // A total of 0 gives 100 instead of a division by zero, and the 5 GiB row needs 64-bit
    // arithmetic.
    const std::vector<std::tuple<int64_t, int64_t, int>> cases{
        {0, 200, 0},     {100, 200, 50}, {199, 200, 99},
        {200, 200, 100}, {0, 0, 100},    {5368709120, 5368709120, 100}};
    for (const auto& [sent, total, percent] : cases)
        EXPECT_EQ(sendProgressPercent(sent, total), percent) << sent << "/" << total;
}

TEST(SendFailureText, NamesEachKnownFailureAndOneLineForTheRest) {
    const ChatL10n& texts = L10nContext::chatL10n(BuildContext{});
    // 104857600 is 100 times 1024 times 1024 and is shown as 100 MB. A server error and an
    // exception of an unrelated type share the general line.
    const std::vector<std::pair<std::exception_ptr, QString>> cases{
        {std::make_exception_ptr(TooLargeError(104857600)),
         "That file is too large. You can send up to 100 MB."},
        {std::make_exception_ptr(ApiError(429, "retry_later")),
         "You've sent a lot today. Try again later."},
        {std::make_exception_ptr(ApiError(413, "too_large")), "That file is too large to send."},
        {std::make_exception_ptr(ApiError::network()), texts.errorOffline()},
        {std::make_exception_ptr(ApiError(500, "internal")), "Couldn't send the file. Try again."},
        {std::make_exception_ptr(std::runtime_error("disk")),
         "Couldn't send the file. Try again."}};
    for (const auto& [error, text] : cases)
        EXPECT_EQ(sendFailureText(error, texts), text);
}

// What one run of the sending flow asked and showed.
struct SendRun {
    QList<bool> qualityAsked; // isVideo of each question
    QStringList sentPaths, sentMimes, sentNames;
    QList<QByteArray> sentBytes;
    QStringList snackTexts; // each text the bar showed, in order
    // Filled together with snackTexts, so the same index belongs to the same moment.
    QList<int> snackProgress;
    bool tempGoneAfter = false;
};

// Tests set answer, steps, sendError or readFiles before calling send(); the defaults describe a
// send at standard quality that succeeds.
class SendPickedTest : public ScreenFixture {
protected:
    kit::TempDir dir;
    SnackMessenger snacks{clock};
    QObject screen;
    // An empty value plays a user who dismisses the question.
    std::optional<SendQuality> answer = SendQuality::standard;
    std::function<void(int64_t, int64_t)> lastProgress;
    // What the send function does after reading the file: report progress, then maybe throw.
    std::vector<std::pair<int64_t, int64_t>> steps{{0, 10}, {5, 10}, {10, 10}};
    // Thrown once the steps are reported, so a failure arrives while the progress bar is up. Null
    // means success.
    std::exception_ptr sendError;
    // Turned off for the 4 GiB file, which would otherwise be read into memory.
    bool readFiles = true;
    SendRun run;

    SendPickedTest() {
        QObject::connect(&snacks, &SnackMessenger::changed, &screen, [this] {
            // The signal can come without a new text, so a text is logged only if it differs from
            // the last one.
            if (snacks.shown() &&
                (run.snackTexts.isEmpty() || run.snackTexts.last() != snacks.text())) {
                run.snackTexts.append(snacks.text());
                run.snackProgress.append(snacks.progress());
            }
        });
    }

    AttachmentContext context() {
        AttachmentContext c;
        c.screen = &screen;
        c.snacks = &snacks;
        c.texts = &L10nContext::chatL10n(ctx);
        c.askQuality = [this](bool isVideo) -> QCoro::Task<std::optional<SendQuality>> {
            run.qualityAsked.append(isVideo);
            co_return answer;
        };
        return c;
    }

    AttachmentSend sender() {
        // The parameters are taken by value because they live on in the coroutine. The content has
        // to be read here, as a temporary file is already deleted when sendPicked returns.
        return [this](QString path, QString mime, QString name,
                      std::function<void(int64_t, int64_t)> progress) -> QCoro::Task<void> {
            run.sentPaths.append(path);
            run.sentMimes.append(mime);
            run.sentNames.append(name);
            if (readFiles) {
                QFile f(path);
                run.sentBytes.append(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
            }
            for (const auto& [sent, total] : steps)
                progress(sent, total);
            if (sendError)
                std::rethrow_exception(sendError);
            co_return;
        };
    }

    void send(const QString& path, const QString& name,
              std::optional<FilterEdits> edits = std::nullopt) {
        kit::await(sendPicked(context(), path, name, std::move(edits), sender(), 0));
        // Also true if nothing was sent or if the picked file itself was sent, so a test about
        // temporary files has to check the path as well.
        run.tempGoneAfter = run.sentPaths.isEmpty() || run.sentPaths.last() == path ||
                            !QFile::exists(run.sentPaths.last());
    }

    // A noisy picture that a standard-quality JPEG makes smaller.
    QString noisyPhoto(const QString& name) {
        // The long side is above the 1600 pixels that standard quality keeps, and random pixels
        // hardly compress as PNG, so the prepared JPEG is the smaller file.
        QImage picture(2400, 1600, QImage::Format_RGB32);
        auto* random = QRandomGenerator::global();
        for (int y = 0; y < picture.height(); ++y) {
            // Writes whole 32-bit pixels straight into the row, which is valid only for a 32-bit
            // format such as the one chosen above.
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                line[x] = random->generate() | 0xff000000u;
        }
        const QString path = dir.path(name);
        EXPECT_TRUE(picture.save(path));
        return path;
    }

    // Sets the length without writing any data, so a file of several GiB costs little time and,
    // where sparse files are supported, little space.
    QString sparseFile(const QString& name, int64_t size) {
        const QString path = dir.path(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        return path;
    }
};

TEST_F(SendPickedTest, AFileThatIsNoPhotoOrVideoGoesUnchangedWithoutAQuestion) {
    dir.write("report.pdf", "%PDF-1.7 body");
    send(dir.path("report.pdf"), "report.pdf");
    EXPECT_TRUE(run.qualityAsked.isEmpty());
    ASSERT_EQ(run.sentPaths, QStringList{dir.path("report.pdf")});
    EXPECT_EQ(run.sentMimes, QStringList{"application/pdf"});
    EXPECT_EQ(run.sentNames, QStringList{"report.pdf"});
    EXPECT_EQ(run.sentBytes.value(0), QByteArray("%PDF-1.7 body"));
    EXPECT_TRUE(QFile::exists(dir.path("report.pdf"))) << "the picked file itself is kept";
    EXPECT_FALSE(snacks.shown()) << "the progress bar goes once the file is sent";
}

TEST_F(SendPickedTest, TheProgressBarCountsUpInWholePercentsAndAnEmptyTotalIsFull) {
    dir.write("notes.txt", "hello");
    // One of three is 33 and two of three are 66, again rounded down.
    steps = {{0, 3}, {1, 3}, {2, 3}, {3, 3}};
    send(dir.path("notes.txt"), "notes.txt");
    EXPECT_EQ(run.snackTexts,
              (QStringList{"Sending… 0 %", "Sending… 33 %", "Sending… 66 %", "Sending… 100 %"}));
    EXPECT_EQ(run.snackProgress, (QList<int>{0, 33, 66, 100}));

    run = {};
    steps = {{0, 0}};
    send(dir.path("notes.txt"), "notes.txt");
    // The sender reports a single step, yet it lands at index 1: the bar has already been shown
    // once before the sender starts.
    EXPECT_EQ(run.snackProgress.value(1), 100) << "a total of 0 shows as done";
}

TEST_F(SendPickedTest, AFileOverFourGibibytesIsRefusedBeforeAnythingElse) {
    // 5368709120 is 5 GiB. The limit is 4 GiB, or 4294967296 bytes, and that exact size still
    // passes below.
    const QString big = sparseFile("huge.mp4", 5368709120);
    send(big, "huge.mp4");
    EXPECT_TRUE(run.qualityAsked.isEmpty());
    EXPECT_TRUE(run.sentPaths.isEmpty());
    EXPECT_EQ(run.snackTexts, QStringList{"That file is too large to send."});

    run = {};
    readFiles = false;
    const QString edge = sparseFile("edge.bin", 4294967296);
    send(edge, "edge.bin");
    EXPECT_EQ(run.sentPaths, QStringList{edge}) << "exactly 4 GiB passes";
}

TEST_F(SendPickedTest, PhotosAndVideosAskTheQualityAndADismissalSendsNothing) {
    dir.write("clip.webm", "webm bytes");
    answer = SendQuality::original;
    send(dir.path("clip.webm"), "clip.webm");
    EXPECT_EQ(run.qualityAsked, QList<bool>{true});
    EXPECT_EQ(run.sentMimes, QStringList{"application/octet-stream"})
        << "a webm is a video with the generic type";
    EXPECT_FALSE(run.snackTexts.contains("Preparing the video…"))
        << "an original, unedited video needs no preparing";

    run = {};
    answer = std::nullopt;
    dir.write("photo.jpg", "jpeg");
    send(dir.path("photo.jpg"), "photo.jpg");
    EXPECT_EQ(run.qualityAsked, QList<bool>{false});
    EXPECT_TRUE(run.sentPaths.isEmpty());
    EXPECT_TRUE(run.snackTexts.isEmpty()) << "a dismissed question says nothing";
}

TEST_F(SendPickedTest, AScreenGoneDuringTheQuestionSendsNothing) {
    dir.write("photo.jpg", "jpeg");
    // The question itself destroys the screen and then returns a usable answer, so only a check of
    // the screen after the wait can stop the send.
    auto gone = std::make_unique<QObject>();
    AttachmentContext c = context();
    c.screen = gone.get();
    c.askQuality = [&gone](bool) -> QCoro::Task<std::optional<SendQuality>> {
        gone.reset();
        co_return SendQuality::original;
    };
    kit::await(sendPicked(c, dir.path("photo.jpg"), "photo.jpg", std::nullopt, sender(), 0));
    EXPECT_TRUE(run.sentPaths.isEmpty());
}

TEST_F(SendPickedTest, APreparedPhotoIsATemporaryJpegDeletedAfterSuccessAndFailure) {
    const QString photo = noisyPhoto("big.png");
    send(photo, "big.png");
    ASSERT_EQ(run.sentPaths.size(), 1);
    EXPECT_NE(run.sentPaths[0], photo);
    EXPECT_EQ(run.sentMimes[0], "image/jpeg");
    EXPECT_EQ(run.sentNames[0], "big.jpg");
    // Decoded explicitly as JPEG, so a PNG under a new name would not pass. 2400 by 1600 is scaled
    // until the long side is 1600.
    const QImage sent = QImage::fromData(run.sentBytes.value(0), "JPEG");
    EXPECT_EQ(std::max(sent.width(), sent.height()), 1600);
    EXPECT_TRUE(run.tempGoneAfter);

    run = {};
    sendError = std::make_exception_ptr(TooLargeError(104857600));
    send(photo, "big.png");
    ASSERT_EQ(run.sentPaths.size(), 1);
    EXPECT_TRUE(run.tempGoneAfter) << "the temporary file goes after a failed send too";
    EXPECT_EQ(run.snackTexts.last(), "That file is too large. You can send up to 100 MB.");
    EXPECT_TRUE(QFile::exists(photo));
}

TEST_F(SendPickedTest, FailuresShowTheirOneLineInPlaceOfTheProgressBar) {
    dir.write("a.txt", "x");
    const std::vector<std::pair<std::exception_ptr, QString>> cases{
        {std::make_exception_ptr(ApiError(429, "retry_later")),
         "You've sent a lot today. Try again later."},
        {std::make_exception_ptr(ApiError::network()), L10nContext::chatL10n(ctx).errorOffline()},
        {std::make_exception_ptr(std::runtime_error("boom")),
         "Couldn't send the file. Try again."}};
    for (const auto& [error, text] : cases) {
        // The bar from the round before may still be showing; clearing run affects only the log.
        run = {};
        sendError = error;
        send(dir.path("a.txt"), "a.txt");
        EXPECT_TRUE(snacks.shown());
        EXPECT_EQ(snacks.text(), text);
        EXPECT_FALSE(snacks.hasProgress()) << text.toStdString();
    }
}

TEST_F(SendPickedTest, AnEditedPhotoSaysFiltersAreApplying) {
    const QString photo = noisyPhoto("edit.png");
    FilterEdits edits;
    // One changed value is enough for the edits to count as not empty, which selects the filter
    // text.
    edits.adjust.light = 0.4;
    send(photo, "edit.png", edits);
    EXPECT_EQ(run.snackTexts.value(0), "Applying filters…");
    ASSERT_EQ(run.sentMimes.size(), 1);
    EXPECT_EQ(run.sentMimes[0], "image/jpeg");
    EXPECT_TRUE(run.tempGoneAfter);
}

TEST_F(SendPickedTest, AVideoThatIsPreparedSaysSo) {
    // These bytes are no real video. The preparing text still appears, and the unchanged file is
    // sent in the end.
    dir.write("clip.mp4", "mp4 bytes");
    answer = SendQuality::standard;
    send(dir.path("clip.mp4"), "clip.mp4");
    EXPECT_EQ(run.snackTexts.value(0), "Preparing the video…");
    EXPECT_EQ(run.sentPaths.size(), 1) << "without a video channel the file goes as it is";
}

// The editor is offered only where the camera and face features run (the test harness).
class EditBeforeSendingTest : public SendPickedTest {
protected:
    kit::ScopedEnv harness{"VARNOK_TEST_HARNESS", "1"};
    QList<EditorRequest> opened;
    // The default is an editor confirmed without changes; an empty optional is an editor that was
    // closed.
    std::optional<FilterEdits> editorAnswer = FilterEdits{};

    AttachmentContext editing() {
        AttachmentContext c = context();
        c.openEditor = [this](EditorRequest r) -> QCoro::Task<std::optional<FilterEdits>> {
            opened.append(r);
            co_return editorAnswer;
        };
        return c;
    }
};

TEST_F(EditBeforeSendingTest, APhotoOpensTheEditorWithItsPictureAndTheAgeBand) {
    const QString photo = noisyPhoto("p.png");
    const auto result = kit::await(editBeforeSending(editing(), photo, "18-24", false));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].picture.size(), QSize(2400, 1600));
    EXPECT_EQ(opened[0].ageBand, std::optional<QString>("18-24"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->aspect, 0);
}

TEST_F(EditBeforeSendingTest, AnUnreadablePictureSkipsTheEditorAndAClosedEditorStops) {
    dir.write("clip.mp4", "not a video");
    // The two outcomes must stay distinct: a result with empty edits means send the file as it is,
    // and no result means stop.
    const auto unreadable =
        kit::await(editBeforeSending(editing(), dir.path("clip.mp4"), std::nullopt, true));
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_TRUE(unreadable) << "the file is still sent, unedited";
    EXPECT_TRUE(editsEmpty(unreadable->edits));

    editorAnswer = std::nullopt;
    const auto closed =
        kit::await(editBeforeSending(editing(), noisyPhoto("q.png"), std::nullopt, false));
    EXPECT_FALSE(closed);
}

TEST_F(EditBeforeSendingTest, PickAndSendStopsWhenTheEditorIsClosedAndSendsOtherwise) {
    direct("dm", kBob);
    const QString photo = noisyPhoto("pick.png");
    dir.write("doc.pdf", "pdf!");
    // ChatMedia::pick is static, so this is declared before the first assignment to it below.
    ChatMedia::Override keep;
    for (const bool closeEditor : {true, false}) {
        // Cleared in each round, so the expected count of 0 or 1 belongs to that round alone.
        engine.attachments.clear();
        editorAnswer = closeEditor ? std::nullopt : std::optional<FilterEdits>(FilterEdits{});
        ChatMedia::pick = [photo]() -> QCoro::Task<std::optional<PickedAttachment>> {
            co_return PickedAttachment{"pick.png", photo};
        };
        kit::await(pickAndSend(editing(), &engine, "dm"));
        EXPECT_EQ(engine.attachments.size(), closeEditor ? 0 : 1) << closeEditor;
    }
    // The rounds above opened the editor, so the log is emptied before checking that a document
    // does not open it.
    opened.clear();
    engine.attachments.clear();
    ChatMedia::pick = [this]() -> QCoro::Task<std::optional<PickedAttachment>> {
        co_return PickedAttachment{"doc.pdf", dir.path("doc.pdf")};
    };
    kit::await(pickAndSend(editing(), &engine, "dm"));
    EXPECT_TRUE(opened.isEmpty()) << "only photos and videos are edited";
    ASSERT_EQ(engine.attachments.size(), 1);
    EXPECT_EQ(engine.attachments[0].mime, "application/pdf");
    EXPECT_EQ(engine.sentFiles.last(), QByteArray("pdf!"));
}

TEST(FilePick, TheDialogsLocalFilesBecomePathsAndACancelGivesNone) {
    FilePickRequest request;
    FilePickRequest::install(&request);
    // Starts with a value that none of the cases expects, so an answer that was never assigned
    // would be noticed.
    QStringList answer{"unset"};
    auto asking = [&]() -> QCoro::Task<void> {
        auto a = request.ask({}, false);
        answer = co_await std::move(a);
    };
    // An address that is not a local file yields nothing, and of two chosen files only the first
    // is returned.
    const std::vector<std::pair<QList<QUrl>, QStringList>> cases{
        {{QUrl::fromLocalFile("/home/me/a.pdf")}, {"/home/me/a.pdf"}},
        {{QUrl("https://example.com/a.pdf")}, {}},
        {{QUrl::fromLocalFile("/x/1.png"), QUrl::fromLocalFile("/x/2.png")}, {"/x/1.png"}}};
    for (const auto& [urls, paths] : cases) {
        // The coroutine runs at once up to its first wait, so the request is already open when
        // accept() is called on the next lines.
        auto task = asking();
        EXPECT_TRUE(request.asking());
        request.accept(urls);
        kit::await(std::move(task));
        EXPECT_EQ(answer, paths);
        EXPECT_FALSE(request.asking());
    }
    // The answer still holds the path from the last case, so finding it empty proves that the
    // cancel got through.
    auto cancelled = asking();
    request.cancel();
    kit::await(std::move(cancelled));
    EXPECT_TRUE(answer.isEmpty());

    // ChatMedia's own picker goes through the installed request and names the file.
    ChatMedia::Override keep;
    std::optional<PickedAttachment> picked;
    auto pickOnce = [&]() -> QCoro::Task<void> {
        auto p = ChatMedia::pick();
        picked = co_await std::move(p);
    };
    // Asking has to come first, since accept() answers a request that is already waiting. The name
    // is then the last part of the path.
    auto picking = pickOnce();
    request.accept({QUrl::fromLocalFile("/docs/Report 1.pdf")});
    kit::await(std::move(picking));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->name, "Report 1.pdf");
    EXPECT_EQ(picked->path, "/docs/Report 1.pdf");
    // The request is a local object, so it is uninstalled before it goes out of scope and leaves
    // no dangling pointer behind.
    FilePickRequest::install(nullptr);
}

} // namespace
