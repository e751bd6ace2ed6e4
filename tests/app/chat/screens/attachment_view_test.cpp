/*
 * Checks how a chat attachment picks its body, loads a photo, and saves or opens a file. Each view
 * test fills an Ops, hands the result of its make() to an AttachmentViewModel, drives the view
 * through load() or saveNow(), and then reads the view's state and the calls that Ops logged. The
 * callbacks point back into the Ops, so it has to be declared before the view and stay in place
 * while the view lives. Photo loads are waited for with kit::eventually, saves with kit::await.
 */
#include "chat/attachment_view.h"
#include "chat/voice/video_note_view.h"
#include "chat/voice/voice_message_view.h"
#include "kit/await.h"
#include "kit/temp_dir.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr auto kId = "7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// A real JPEG of one flat colour, so that the decoder truly runs and tests can compare sizes.
// RGB32 has no alpha channel, which JPEG could not store anyway.
Bytes jpeg(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(200, 90, 40));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    image.save(&out, "JPEG", 60);
    return out.data();
}

// Only the length of bytes goes into the attachment. The content that a load returns comes from
// Ops::bytes, so a test sets both.
Attachment photo(Bytes bytes = Bytes()) {
    Attachment a;
    a.mediaId = kId;
    a.mime = QStringLiteral("image/jpeg");
    a.name = QStringLiteral("beach.jpg");
    a.size = bytes.size();
    return a;
}

// Leaves kind unset, so the view has to go by the MIME type. Tests for voice and video notes set
// kind afterwards.
Attachment file(const QString& name, const QString& mime, int64_t size) {
    Attachment a;
    a.mediaId = kId;
    a.mime = mime;
    a.name = name;
    a.size = size;
    return a;
}

// The co_return makes this a coroutine, so the exception does not leave the call itself: the task
// keeps it and rethrows it where the result is awaited. The view therefore meets a failing engine
// at its co_await.
QCoro::Task<Bytes> bytesTask(Bytes bytes, bool fails) {
    if (fails)
        throw std::runtime_error("open");
    co_return bytes;
}

QCoro::Task<QString> fileTask(QString path, bool fails) {
    if (fails)
        throw std::runtime_error("open file");
    co_return path;
}

// A value of false is a copy the user cancelled, which is a normal answer and differs from the
// exception thrown when fails is set.
QCoro::Task<bool> boolTask(bool value, bool fails) {
    if (fails)
        throw std::runtime_error("save copy");
    co_return value;
}

// An empty optional is a cancelled question.
QCoro::Task<std::optional<QString>> targetTask(std::optional<QString> target) {
    co_return target;
}

// The engine and window of one view, every call logged.
struct Ops {
    Bytes bytes;
    bool openFails = false;
    bool openFileFails = false;
    bool saveCopyAnswer = true;
    bool saveCopyFails = false;
    std::optional<QString> target;
    int opens = 0;
    int openFiles = 0;
    int saveCopies = 0;
    QStringList asked;
    QStringList snacks;
    QList<QPair<QString, QString>> shown;

    // The lambdas hold this and read the fields when they are called, so a test may still change
    // an answer after make(), but must not move or destroy the Ops before the view. Counters go up
    // before the task is made, so a failing call is counted too.
    AttachmentViewOps make() {
        AttachmentViewOps ops;
        ops.open = [this](Attachment) {
            ++opens;
            return bytesTask(bytes, openFails);
        };
        ops.openFile = [this](Attachment) {
            ++openFiles;
            return fileTask(QStringLiteral("/private/copy.mp4"), openFileFails);
        };
        ops.saveCopy = [this](Attachment) {
            ++saveCopies;
            return boolTask(saveCopyAnswer, saveCopyFails);
        };
        ops.chooseTarget = [this](QString suggested) {
            asked.append(suggested);
            return targetTask(target);
        };
        ops.showProtected = [this](QString f, QString title) { shown.append({f, title}); };
        ops.say = [this](const QString& text) { snacks.append(text); };
        return ops;
    }
};

TEST(SizeLabel, StepsFromBytesToKilobytesToMegabytes) {
    // The unit is picked from the exact byte count before rounding: 1048575 is still below 1024 *
    // 1024, so it reads 1024 KB and not 1.0 MB. Kilobytes are whole, 1536 / 1024 = 1.5 becoming 2,
    // and megabytes have one decimal. Megabytes are the last step, so 5368709120 / 1048576 gives
    // 5120.0 MB.
    const std::vector<std::pair<int64_t, QString>> cases{
        {0, "0 B"},          {1023, "1023 B"},     {1024, "1 KB"},
        {1536, "2 KB"},      {1048575, "1024 KB"}, {1048576, "1.0 MB"},
        {1572864, "1.5 MB"}, {3145728, "3.0 MB"},  {5368709120, "5120.0 MB"}};
    for (const auto& [n, text] : cases)
        EXPECT_EQ(sizeLabel(n), text) << n;
}

TEST(AttachmentView, ChoosesItsBodyByKindAndType) {
    Ops ops;
    Attachment voice = file("voice-1.m4a", "audio/mp4", 10);
    voice.kind = AttachmentKind::voice;
    Attachment note = file("video-1.mp4", "video/mp4", 10);
    note.kind = AttachmentKind::videoNote;
    // A set kind wins over the MIME type: the same video/mp4 is a videoNote with the kind and a
    // plain file without it.
    const std::vector<std::pair<Attachment, QString>> cases{
        {voice, "voice"},
        {note, "videoNote"},
        {photo(), "photo"},
        {file("a.png", "image/png", 10), "photo"},
        {file("report.pdf", "application/pdf", 10), "file"},
        {file("clip.mp4", "video/mp4", 10), "file"}};
    for (const auto& [attachment, body] : cases) {
        // The two flags are the protected chat and automatic loading, in that order. With both
        // off, building a view must not fetch anything, which the count after the loop checks for
        // all cases together.
        AttachmentViewModel view(ops.make(), attachment, false, false);
        EXPECT_EQ(view.body(), body) << attachment.name.toStdString();
        // voice() and note() are null unless the body is theirs, so callers have to check before
        // use.
        EXPECT_EQ(view.voice() != nullptr, body == "voice");
        EXPECT_EQ(view.note() != nullptr, body == "videoNote");
    }
    EXPECT_EQ(ops.opens, 0);
}

TEST(AttachmentView, APhotoWaitsForATapWithoutAutomaticLoading) {
    Ops ops;
    ops.bytes = jpeg(300, 200);
    AttachmentViewModel view(ops.make(), photo(ops.bytes), false, false);
    // Gives a load queued by the constructor the chance to run, so that the zero count below means
    // something.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.photoState(), "placeholder");
    EXPECT_EQ(view.placeholderText(), "Tap to download photo");
    // The placeholder does not have the 3:2 shape of the photo, because the proportions are not
    // known before the bytes are there.
    EXPECT_EQ(view.photoSize(), QSize(200, 150));
    EXPECT_EQ(ops.opens, 0);
    view.load();
    ASSERT_TRUE(kit::eventually([&] { return view.photoState() == "shown"; }));
    EXPECT_EQ(ops.opens, 1);
}

TEST(AttachmentView, AutomaticLoadingStartsAtOnceAndOnlyOnce) {
    Ops ops;
    ops.bytes = jpeg(300, 200);
    AttachmentViewModel view(ops.make(), photo(ops.bytes), false, true);
    ASSERT_TRUE(kit::eventually([&] { return view.photoState() == "shown"; }));
    // A second load() on a shown photo must not fetch again. Events are processed so that a
    // repeated open would still be counted.
    view.load();
    QCoreApplication::processEvents();
    EXPECT_EQ(ops.opens, 1);
    EXPECT_EQ(view.photoLabel(), "Photo");
    // 300 by 200 shrinks by 240 / 300 = 0.8 to the box width, which gives 240 by 160.
    EXPECT_EQ(view.photoSize(), QSize(240, 160));
    EXPECT_TRUE(view.photoSource().toString().startsWith("image://attachments/"));
    // The path is a slash followed by the number under which the decoded picture is kept, so
    // mid(1) leaves just the number.
    const int key = view.photoSource().path().mid(1).toInt();
    EXPECT_FALSE(attachment_images::get(key).isNull());
}

TEST(AttachmentView, APictureIsDroppedFromMemoryWithItsView) {
    Ops ops;
    ops.bytes = jpeg(30, 20);
    // Kept outside the inner scope, because the view that knows the key is gone by the time of the
    // second lookup.
    int key = 0;
    {
        AttachmentViewModel view(ops.make(), photo(ops.bytes), false, true);
        ASSERT_TRUE(kit::eventually([&] { return view.photoState() == "shown"; }));
        key = view.photoSource().path().mid(1).toInt();
        ASSERT_FALSE(attachment_images::get(key).isNull());
    }
    EXPECT_TRUE(attachment_images::get(key).isNull());
}

TEST(AttachmentView, ABigPhotoIsDecodedOnlyAsLargeAsItsBoxNeeds) {
    const Bytes big = jpeg(4000, 3000);
    // The second argument multiplies the 240 by 320 box, here to 480 by 640. The width is the
    // tighter limit: 480 / 4000 = 0.12, and 3000 * 0.12 = 360.
    const QImage decoded = decodeForBox(big, 2);
    EXPECT_EQ(decoded.size(), QSize(480, 360));
    // A picture smaller than the box keeps its own size and is not enlarged.
    const QImage small = decodeForBox(jpeg(100, 80), 2);
    EXPECT_EQ(small.size(), QSize(100, 80));
    // Here the height is the limit: 320 / 4000 = 0.08, so the width of 1000 becomes 80.
    const QImage tall = decodeForBox(jpeg(1000, 4000), 1);
    EXPECT_EQ(tall.size(), QSize(80, 320));
}

TEST(AttachmentView, APhotoThatGoesWrongSaysHow) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool openFails;
        QString state;
        QString text;
    };
    // The heic bytes start with zeros, so their length of 12 is given by hand. The literal is
    // split after \x18 because the f of ftyp is a hex digit and would otherwise be read as part of
    // the escape.
    const std::vector<Case> cases{
        {"undecodable bytes", Bytes("not a picture"), false, "cantShow", "Can't show this photo"},
        {"a heic photo",
         Bytes("\0\0\0\x18"
               "ftypheic",
               12),
         false, "cantShow", "Can't show this photo"},
        {"a failed download", Bytes(), true, "unavailable", "Photo no longer available"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ops ops;
        ops.bytes = c.bytes;
        ops.openFails = c.openFails;
        AttachmentViewModel view(ops.make(), photo(), false, false);
        view.load();
        // Any state but loading ends the wait, so load() must have left the placeholder by the
        // time it returns. The comparison below would catch it if not.
        ASSERT_TRUE(kit::eventually([&] { return view.photoState() != "loading"; }));
        EXPECT_EQ(view.photoState(), c.state);
        EXPECT_EQ(view.photoMessage(), c.text);
        EXPECT_EQ(view.photoMessageItalic(), c.state == "unavailable");
        EXPECT_TRUE(view.photoSource().isEmpty());
    }
}

TEST(AttachmentView, AFileRowReadsItsNameAndSize) {
    Ops ops;
    AttachmentViewModel view(ops.make(), file("report.pdf", "application/pdf", 3145728), false,
                             true);
    EXPECT_EQ(view.fileName(), "report.pdf");
    EXPECT_EQ(view.fileDetail(), QStringLiteral("3.0 MB \u00b7 Save"));
    EXPECT_EQ(ops.opens, 0); // automatic loading is for photos only
}

TEST(AttachmentView, SavingAsksWithASafeNameAndWritesTheBytesThere) {
    kit::TempDir dir;
    Ops ops;
    ops.bytes = Bytes("pdf bytes");
    ops.target = dir.path("saved.pdf");
    AttachmentViewModel view(ops.make(), file("../../etc/rep:ort.pdf", "application/pdf", 9), false,
                             false);
    kit::await(view.saveNow());
    // Only the last part of the path is suggested, and the colon is taken out, so the name cannot
    // steer the question to another folder.
    EXPECT_EQ(ops.asked, QStringList{"report.pdf"});
    EXPECT_EQ(dir.read("saved.pdf"), Bytes("pdf bytes"));
    // Hidden files are listed as well, so a temporary file left beside the target would fail the
    // test.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"saved.pdf"});
    EXPECT_TRUE(ops.snacks.isEmpty());
}

TEST(AttachmentView, SavingEndsTheWayTheUserAndTheEngineSay) {
    struct Case {
        const char* name;
        int64_t size;
        bool openFails;
        bool cancel;
        bool copyAnswer;
        bool copyFails;
        int asked;
        int saveCopies;
        QStringList snacks;
    };
    // The size in the attachment picks the way, not the single byte in ops.bytes. 10 << 20 is
    // 10485760 and goes through open, the question and a write; 150 << 20 is 157286400 and goes to
    // saveCopy without chooseTarget. The failed download has asked at 0 because the bytes are
    // fetched before the question. Cancelling is silent on both ways.
    const std::vector<Case> cases{
        {"a cancelled question", 10, false, true, true, false, 1, 0, {}},
        {"a failed download",
         10,
         true,
         false,
         true,
         false,
         0,
         0,
         {"This file is no longer available."}},
        {"ten megabytes go through the question", 10 << 20, false, false, true, false, 1, 0, {}},
        {"150 megabytes go through the file copy",
         150ll << 20,
         false,
         false,
         true,
         false,
         0,
         1,
         {"Saved."}},
        {"a cancelled file copy", 150ll << 20, false, false, false, false, 0, 1, {}},
        {"a failed file copy",
         150ll << 20,
         false,
         false,
         true,
         true,
         0,
         1,
         {"This file is no longer available."}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::TempDir dir;
        Ops ops;
        ops.bytes = Bytes("x");
        ops.openFails = c.openFails;
        ops.saveCopyAnswer = c.copyAnswer;
        ops.saveCopyFails = c.copyFails;
        if (!c.cancel)
            ops.target = dir.path("out.mp4");
        AttachmentViewModel view(ops.make(), file("clip.mp4", "video/mp4", c.size), false, false);
        kit::await(view.saveNow());
        EXPECT_EQ(ops.asked.size(), c.asked);
        EXPECT_EQ(ops.saveCopies, c.saveCopies);
        EXPECT_EQ(ops.snacks, c.snacks);
        // Without a target or without bytes nothing may be written, not even an empty file.
        if (c.cancel || c.openFails) {
            EXPECT_TRUE(QDir(dir.path()).isEmpty());
        }
    }
}

TEST(AttachmentView, AnUnwritableTargetSaysTheFileIsUnavailable) {
    Ops ops;
    ops.bytes = Bytes("x");
    // The parent folder is missing, so the download works but the file cannot be created. The view
    // uses the same text as for a failed download.
    ops.target = QStringLiteral("/nonexistent-folder/out.pdf");
    AttachmentViewModel view(ops.make(), file("a.pdf", "application/pdf", 1), false, false);
    kit::await(view.saveNow());
    EXPECT_EQ(ops.snacks, QStringList{"This file is no longer available."});
}

TEST(AttachmentView, InAProtectedChatOnlyVideosOpenAndOnlyInTheProtectedPlayer) {
    struct Case {
        const char* name;
        Attachment attachment;
        bool openFileFails;
        int shown;
        QStringList snacks;
    };
    // In a protected chat saveNow() takes the mp4 through openFile and hands the returned path to
    // showProtected, while the pdf stops at a message.
    const std::vector<Case> cases{{"a pdf",
                                   file("report.pdf", "application/pdf", 10),
                                   false,
                                   0,
                                   {"Saving is off in this chat."}},
                                  {"an mp4", file("clip.mp4", "video/mp4", 10), false, 1, {}},
                                  {"an mp4 that cannot be opened",
                                   file("clip.mp4", "video/mp4", 10),
                                   true,
                                   0,
                                   {"This file is no longer available."}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ops ops;
        ops.openFileFails = c.openFileFails;
        AttachmentViewModel view(ops.make(), c.attachment, true, false);
        kit::await(view.saveNow());
        EXPECT_EQ(ops.shown.size(), c.shown);
        // The first entry may be read only if there is one; indexing an empty list is out of
        // range.
        if (c.shown) {
            EXPECT_EQ(ops.shown[0],
                      qMakePair(QStringLiteral("/private/copy.mp4"), QStringLiteral("clip.mp4")));
        }
        EXPECT_EQ(ops.snacks, c.snacks);
        // No case may reach the question or open, as both belong to saving a copy elsewhere.
        EXPECT_TRUE(ops.asked.isEmpty());
        EXPECT_EQ(ops.opens, 0);
    }
}

} // namespace
