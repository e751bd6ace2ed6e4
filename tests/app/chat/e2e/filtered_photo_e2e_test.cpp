// A photo edited in the filter editor and sent to a peer over the local server: the app's own
// opener pushes the editor from the sending flow, the test works the editor as a user would,
// and the peer's engine opens the picture that arrived.
#include "chat/attachment_sending.h"
#include "chat/chat_engine.h"
#include "filters/filter_editor.h"
#include "filters/filter_strips.h"
#include "filters/looks.h"
#include "filters/overlay.h"
#include "filters/pixel_filters.h"
#include "kit/await.h"
#include "kit/chat_world.h"
#include "kit/face_fixture.h"
#include "kit/fake_face_detector.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "media/media_preparation.h"
#include "platform/native_channels.h"
#include "shell/app_navigator.h"
#include "shell/filter_openers.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using kit::ChatDevice;
using kit::EngineKind;

// Soft bands of colour with a little grain, so that looks, the sticker and the warps all show.
QImage photoSource() {
    // Red runs from 60 at the left edge to 209 at x = 639, green from 90 at the top to 209 at y =
    // 479, and blue stays between 140 and 179. No channel sits at 0 or 255, so an edit can move it
    // either way.
    QImage image(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(60 + x * 150 / 640, 90 + y * 120 / 480, 140 + (x ^ y) % 40));
    return image;
}

double meanDifference(const QImage& a, const QImage& b, QRect area = {}) {
    // A default QRect is null and stands for the whole of `a`. The two pictures must both cover
    // the area, so the tests assert equal sizes before they compare.
    if (area.isNull())
        area = a.rect();
    double sum = 0;
    // QRect's bottom() and right() are the last row and column inside the area, hence <=. QRect(0,
    // 0, 80, 60) ends at x = 79 and y = 59, which gives the 80 * 60 pixels the division counts on.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    // The result is the mean step per channel on the 0 to 255 scale: one pixel that is off by 3 in
    // red, 0 in green and 3 in blue gives 6 / 3 = 2.
    return sum / (3.0 * area.width() * area.height());
}

// Wraps the QFuture in a task that expectedOf() can hand to kit::await. The name is taken by
// value, so the coroutine keeps its own copy while it is suspended.
QCoro::Task<Lut> lookTable(QString look) {
    QFuture<Lut> loading = Looks::lut(look);
    co_return co_await loading;
}

class FilteredPhotoE2E : public ::testing::Test {
protected:
    // Declared ahead of the other members, so it is constructed before them and destroyed after
    // them.
    kit::ScopedEnv harness{"VARNOK_TEST_HARNESS", "1"};
    std::unique_ptr<kit::ChatWorld> world;
    ChatDevice* a1 = nullptr;
    ChatDevice* b1 = nullptr;
    QString dm;
    kit::TempDir files;
    AppNavigator navigator;
    // Takes the place of the chat screen in the sending context. It lives as long as the fixture,
    // so the flow never finds its screen gone.
    QObject screenAlive;

    void SetUp() override {
        world = std::make_unique<kit::ChatWorld>();
        // A skip here leaves a1 and b1 null. gtest then passes over the test body but still calls
        // TearDown.
        if (!world->ready())
            GTEST_SKIP() << world->skipReason().toStdString();
        const QString a = world->account();
        const QString b = world->account();
        a1 = &world->device(a, QStringLiteral("A1"), EngineKind::full);
        b1 = &world->device(b, QStringLiteral("B1"), EngineKind::full);
        world->befriend(*a1, *b1);
        dm = kit::await(a1->chat().openDirect(b), 60s).conversation.id;
        // Must come before context() is used, since chatFilterEditor() is asked there for the
        // opener that pushes onto this navigator.
        installFilterOpeners(&navigator, nullptr);
    }
    // The navigator dies with the fixture, so the pointer handed over in SetUp is taken back
    // first.
    void TearDown() override { installFilterOpeners(nullptr, nullptr); }

    AttachmentContext context() {
        AttachmentContext c;
        c.screen = &screenAlive;
        c.openEditor = chatFilterEditor();
        // Answers the quality question at once, so sending goes on without a dialog. The lambda
        // captures nothing that could be gone by the time the coroutine runs.
        c.askQuality = [](bool) -> QCoro::Task<std::optional<SendQuality>> {
            co_return SendQuality::hd;
        };
        return c;
    }

    // Opens the editor from the sending flow, lets `work` do what a user does, then Done.
    FilterEdits edit(const QString& path, const std::function<void(FilterEditorScreen&)>& work) {
        // The task starts at the call and stays pending until Done, so it is kept here and awaited
        // only after the editor has been worked. Awaiting it at this point would just run into the
        // time limit.
        auto editing = editBeforeSending(context(), path, QStringLiteral("adult"), false);
        EXPECT_TRUE(kit::eventually([&] { return navigator.topKind() == "filterEditor"; }));
        auto* screen = qobject_cast<FilterEditorScreen*>(navigator.top());
        EXPECT_NE(screen, nullptr);
        if (screen) {
            // An ASSERT inside `work` leaves only that function. Done is still pressed afterwards,
            // and the caller's checks on the returned edits still run.
            work(*screen);
            screen->done();
            navigator.removed(screen);
        }
        const std::optional<EditResult> result = kit::await(std::move(editing), 30s);
        EXPECT_TRUE(result);
        EXPECT_EQ(navigator.depth(), 0) << "the editor left the stack";
        return result ? result->edits : FilterEdits{};
    }

    // Sends through the app's flow and returns the picture as the peer opens it.
    QImage sendAndReceive(const QString& path, const FilterEdits& edits) {
        // Counted before sending, so that an attachment already in the conversation is not taken
        // for the new one.
        const qsizetype before = b1->chat().messages(dm).size();
        AttachmentSend send =
            [this](QString p, QString mime, QString name,
                   std::function<void(int64_t, int64_t)> progress) -> QCoro::Task<void> {
            auto sending = a1->chat().sendAttachmentFile(dm, std::move(p), std::move(mime),
                                                         std::move(name), std::move(progress));
            co_await std::move(sending);
        };
        kit::await(sendPicked(context(), path, QStringLiteral("photo.png"), edits, send, 0), 120s);
        std::optional<Attachment> arrived;
        // At most 40 rounds. The predicate below never holds, so eventually() serves as a 250 ms
        // pause, which makes about 10 seconds of waiting on top of the syncs.
        for (int round = 0; round < 40 && !arrived; ++round) {
            kit::await(b1->chat().syncNow(), 60s);
            const QList<ChatMessage> messages = b1->chat().messages(dm);
            if (messages.size() > before && messages.back().attachment)
                arrived = *messages.back().attachment;
            else
                kit::eventually([] { return false; }, 250ms);
        }
        EXPECT_TRUE(arrived) << "the photo reached the peer";
        if (!arrived)
            return {};
        // A PNG was picked and a JPEG arrives, so the picture was encoded again on the way. That
        // loss is why the tests compare with a tolerance.
        EXPECT_EQ(arrived->mime, QStringLiteral("image/jpeg"));
        const QByteArray bytes = kit::await(b1->chat().openAttachment(*arrived), 60s);
        return QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32);
    }

    // What the pipeline makes of the original with these edits and no faces.
    QImage expectedOf(const QImage& source, const FilterEdits& edits) {
        // Four bytes a pixel leave no padding at the end of a row, so the buffer is exactly width
        // * height * 4 bytes, 1228800 for 640 by 480. The QByteArray is a deep copy that
        // applyFilters changes in place.
        QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
        QByteArray bytes(reinterpret_cast<const char*>(rgba.constBits()), rgba.sizeInBytes());
        std::optional<Lut> table;
        if (edits.look)
            table = kit::await(lookTable(*edits.look));
        const std::optional<QByteArray> overlay =
            kit::await(overlayRgba(edits, rgba.width(), rgba.height(), {}));
        applyFilters(bytes, rgba.width(), rgba.height(),
                     pixelFiltersFor(edits, table, overlay, std::nullopt));
        // This QImage only borrows `bytes`. The conversion to another format gives the result
        // pixels of its own, so it outlives the buffer.
        return QImage(reinterpret_cast<const uchar*>(bytes.constData()), rgba.width(),
                      rgba.height(), QImage::Format_RGBA8888)
            .convertToFormat(QImage::Format_RGB32);
    }
};

TEST_F(FilteredPhotoE2E, ALookAnAdjustmentAndAStickerReachThePeerAsThePipelineMakesThem) {
    const QImage source = photoSource();
    const QString path = files.path("photo.png");
    ASSERT_TRUE(source.save(path, "png"));

    const FilterEdits edits = edit(path, [](FilterEditorScreen& s) {
        // The strip has one cell ahead of the named looks, hence 1 +. A name missing from the list
        // would make indexOf give -1 and tap that first cell, which the check on edits.look would
        // show.
        s.lookStrip().tap(1 + int(FilterNames::looks().indexOf("golden")));
        s.setSlider(QStringLiteral("fx-strength"), 0.8);
        s.chooseTab(FilterEditorScreen::Tab::adjust);
        s.setSlider(QStringLiteral("fx-light"), 0.2);
        s.chooseTab(FilterEditorScreen::Tab::stickers);
        s.addSticker(QStringLiteral("heart"));
    });
    EXPECT_EQ(edits.look, QStringLiteral("golden"));
    ASSERT_EQ(edits.items.size(), 1u);

    const QImage received = sendAndReceive(path, edits);
    ASSERT_EQ(received.size(), source.size());
    const QImage expected = expectedOf(source, edits);
    // The two limits work together: the received picture is within 2.5 of the expected one and
    // more than 8 from the source, so the expected one is itself over 5.5 from the source. A
    // pipeline that did nothing on both sides would fail.
    EXPECT_LT(meanDifference(received, expected), 2.5);
    EXPECT_GT(meanDifference(received, source.convertToFormat(QImage::Format_RGB32)), 8)
        << "the edits show";
    // The heart sits where the editor put it: its centre is the sticker's own red.
    const QRgb heart = received.pixel(int(0.5 * 640), int(0.45 * 480));
    // The pixel read is (320, 216). The tolerance admits red from 243 up and green from 61 to 93,
    // which leaves room for the JPEG loss.
    EXPECT_NEAR(qRed(heart), 0xFF, 12);
    EXPECT_NEAR(qGreen(heart), 0x4D, 16);
}

TEST_F(FilteredPhotoE2E, UnderTheHarnessAFoundFaceGetsTheGlassesAndTheEyeWarpInTheSentPicture) {
    // Created before the editor opens and kept to the end of the test, so it is in place for the
    // editor's search and throughout the sending.
    kit::FakeFaceDetector detector(NativeChannels::instance());
    detector.imageFaces = {kit::uprightFacePoints()};
    const QImage source = photoSource();
    const QString path = files.path("face.png");
    ASSERT_TRUE(source.save(path, "png"));

    const FilterEdits edits = edit(path, [](FilterEditorScreen& s) {
        s.chooseTab(FilterEditorScreen::Tab::face);
        // The search runs in the background, and the glasses and the eye slider need its result,
        // so the test waits before touching either.
        ASSERT_TRUE(kit::eventually([&] { return s.facesSearched(); }));
        ASSERT_EQ(s.faces().size(), 1) << "the editor found the test's face";
        s.faceStrip().tap(1 + int(FilterNames::faceStickers().indexOf("glasses")));
        s.setSlider(QStringLiteral("fx-eyes"), 1);
        EXPECT_TRUE(s.warping());
    });
    EXPECT_EQ(edits.face.sticker, QStringLiteral("glasses"));
    EXPECT_EQ(edits.face.eyes, 1.0);

    const QImage received = sendAndReceive(path, edits);
    ASSERT_EQ(received.size(), source.size());
    const QImage plain = expectedOf(source, FilterEdits{});
    // Around the eyes (0.4, 0.4) and (0.6, 0.4) the lenses and the warp change the picture; the
    // corners far from the face stay as they were.
    const QRect eyes(int(0.33 * 640), int(0.34 * 480), int(0.34 * 640), int(0.12 * 480));
    // The area spans x from 211 to 427 and y from 163 to 219, and so holds both eyes, at (256,
    // 192) and (384, 192).
    EXPECT_GT(meanDifference(received, plain, eyes), 20);
    EXPECT_LT(meanDifference(received, plain, QRect(0, 0, 80, 60)), 2.5);
    // Together with the top left corner this shows that the warp stays local: a shift of the whole
    // picture would spoil one corner or the other.
    EXPECT_LT(meanDifference(received, plain, QRect(560, 420, 80, 60)), 2.5);
}

} // namespace
