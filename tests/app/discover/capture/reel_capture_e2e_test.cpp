// Reel capture end to end: takes of the generated camera through the camera screen, the clip
// editor's trims, order, look and draft, and a real join through the GStreamer pipeline; the
// age band comes from the local server.
#include "discover/clip_editor.h"
#include "discover/discover_api.h"
#include "discover/reel_camera.h"
#include "discover/reel_camera_screen.h"
#include "filters/filter_editor.h"
#include "filters/filter_strips.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/generated_camera.h"
#include "kit/manual_clock.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "kit/test_clip.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/l10n.h"
#include "media/video_pipeline/video_pipeline.h"
#include "media/video_tools.h"
#include "platform/json.h"
#include "platform/native_channels.h"
#include "shell/app_navigator.h"
#include "shell/filter_openers.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Gives a null image when the bytes do not decode as JPEG, so callers check isNull() before
// reading pixels.
QImage capturedPicture(const QByteArray& jpeg) {
    return QImage::fromData(jpeg, "JPEG");
}

// Tests share one route: recordTwo() makes clips with the camera screen, editorOn() puts an editor
// over them, and the replaced openers record what the editor passes on. Members that borrow others
// come after them: cameras after the clock, tools after the channels.
struct CaptureRoad : ::testing::Test {
    kit::ScopedEnv harness{"VARNOK_TEST_HARNESS", "1"};
    kit::DevServerProcess server;
    kit::ManualClock clock;
    kit::GeneratedCameras cameras{clock};
    ReelDevices::Override keepDevices;
    NativeChannels channels;
    DeviceVideoTools tools{channels};
    kit::TempDir dir;
    // Shared because the editors save into this store and the test then lists the same one.
    std::shared_ptr<FileDraftStore> drafts =
        std::make_shared<FileDraftStore>([this] { return dir.path("drafts"); });
    std::unique_ptr<DiscoverApi> client;
    const DiscoverL10n& texts = L10nContext::discoverL10n(BuildContext{});
    QStringList said;
    // Member initialisers run before SetUp(), so these two still hold the openers that were in
    // place before the fixture replaced them.
    ClipEditorScreen::NewReelOpener savedOpener = ClipEditorScreen::newReelOpener();
    ClipEditorScreen::FilterOpener savedFilters = ClipEditorScreen::filterOpener();
    // Filled only by the replaced opener; while it is empty, the editor has not handed a finished
    // video on.
    std::optional<NewReelRequest> handedOn;
    AppNavigator navigator;
    // What the real filter editor showed each time the clip editor opened it.
    struct EditorSeen {
        QStringList tabs;
        bool beauty = false;
    };
    std::vector<EditorSeen> editorsSeen;

    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.log().toStdString();
        installVideoPipeline(channels);
        const QString account = server.fixtureAccount("+15557000001");
        const Json session = server.phoneSession(account);
        const QString token = QString::fromStdString(session.value("access_token", ""));
        // The token is captured by value because the client asks for it long after SetUp() has
        // returned.
        client = std::make_unique<DiscoverApi>(server.url() + "/discover",
                                               [token]() -> QCoro::Task<std::optional<QString>> {
                                                   co_return std::optional<QString>(token);
                                               });
        cameras.script->pixelFormat = QVideoFrameFormat::Format_YUV420P;
        // Stands where the new reel screen would open: it keeps the request for the checks and
        // answers false.
        ClipEditorScreen::newReelOpener() = [this](NewReelRequest r) -> QCoro::Task<bool> {
            handedOn = std::move(r);
            co_return false;
        };
        // The app's own opener pushes the real editor; the user looks, picks "mono" and is done.
        installFilterOpeners(&navigator, nullptr);
        // The road records without face tracking, as before the openers came.
        ReelCameraScreen::faceTracking() = {};
        QObject::connect(
            &navigator, &AppNavigator::pushed, &navigator, [this](const QString&, QObject* model) {
                // Other models pushed on the navigator cast to null and are left alone.
                auto* screen = qobject_cast<FilterEditorScreen*>(model);
                if (!screen)
                    return;
                QStringList tabs;
                for (const QVariant& t : screen->tabs())
                    tabs << t.toMap().value("name").toString();
                // The tab names are collected first; the rows are read only after the switch to
                // adjust, because that is where the beauty row fx-smooth is looked for.
                screen->chooseTab(FilterEditorScreen::Tab::adjust);
                QStringList rows;
                for (const QVariant& r : screen->rows())
                    rows << r.toMap().value("key").toString();
                editorsSeen.push_back({tabs, rows.contains("fx-smooth")});
                // The strip has one entry ahead of the looks, so the look at index i sits at i +
                // 1.
                screen->lookStrip().tap(1 + int(FilterNames::looks().indexOf("mono")));
                screen->done();
                // This slot runs while pushed is still being emitted, so the removal waits for the
                // next turn of the event loop rather than changing the navigator in the middle of
                // its own push.
                QTimer::singleShot(0, &navigator, [this, screen] { navigator.removed(screen); });
            });
    }
    void TearDown() override {
        ClipEditorScreen::newReelOpener() = savedOpener;
        installFilterOpeners(nullptr, nullptr);
        // Comes after the openers are uninstalled, so the saved opener is what remains whatever
        // that call leaves behind.
        ClipEditorScreen::filterOpener() = savedFilters;
    }

    // Two takes through the camera screen: red with a tone, then blue without sound.
    std::shared_ptr<ClipList> recordTwo() {
        ReelCameraScreen::Inputs inputs;
        inputs.client = client.get();
        inputs.tools = &tools;
        ReelCameraScreen camera(inputs, clock, clock, texts,
                                [this](const QString& t) { said << t; });
        camera.begin();
        // An EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(kit::eventually([&] { return camera.phase() == "ready"; }));
        for (const auto& [ms, pattern, tone] : {std::tuple{3000, "red", std::optional<int>(440)},
                                                std::tuple{2500, "blue", std::optional<int>(0)}}) {
            kit::ClipSpec take;
            take.pattern = QString::fromLatin1(pattern);
            take.toneHz = tone;
            // The script has to know the clip before start(), as each round records a different
            // one.
            cameras.script->takeClip = take;
            kit::await(camera.start());
            clock.advance(std::chrono::milliseconds(ms));
            kit::await(camera.stop(), 60s);
        }
        // The list is shared, so it outlives the camera screen, which is destroyed when this
        // function returns.
        auto clips = camera.clips();
        camera.close();
        return clips;
    }

    // The editor works on the caller's own list, not on a copy. Passing a draft reopens saved
    // work, and its look comes back with it.
    std::unique_ptr<ClipEditorScreen> editorOn(std::shared_ptr<ClipList> clips,
                                               DraftPtr draft = {}) {
        ClipEditorInputs in;
        in.client = client.get();
        in.tools = &tools;
        in.clips = std::move(clips);
        in.draft = draft;
        in.store = drafts;
        in.navigator = &navigator;
        return std::make_unique<ClipEditorScreen>(in, texts,
                                                  [this](const QString& t) { said << t; });
    }
};

} // namespace

TEST_F(CaptureRoad, TakesAreTrimmedReorderedSavedAndJoinedWithTheLook) {
    std::shared_ptr<ClipList> clips = recordTwo();
    ASSERT_EQ(clips->size(), 2);
    // The lengths come from the recorded files rather than the manual clock, so they are only near
    // the requested ones.
    EXPECT_NEAR(double(clips->at(0)->durationMs), 3000, 40);
    EXPECT_NEAR(double(clips->at(1)->durationMs), 2500, 40);

    auto editor = editorOn(clips);
    // Trimming comes before moving because both go by index: red is still clip 0 here and keeps
    // 2500 - 500 = 2000 ms. Blue then moves to the front with its 2500 ms, which makes about 4500
    // in all.
    editor->trim(0, 500, 2500);
    editor->move(1, 0);
    EXPECT_TRUE(editor->filtersVisible());
    // By the time this task ends, the pushed handler has chosen mono and closed the filter editor.
    kit::await(editor->openFiltersTask(), 30s);
    ASSERT_EQ(editorsSeen.size(), 1u);
    EXPECT_TRUE(editorsSeen[0].beauty) << "beauty is offered to an adult";
    EXPECT_FALSE(editorsSeen[0].tabs.contains("text")) << "reels have their own texts";
    EXPECT_EQ(editor->edits().look, QString("mono"));

    kit::await(editor->saveDraftTask(), 60s);
    EXPECT_EQ(said, QStringList{texts.draftSaved()});
    kit::await(editor->nextTask(), 120s);
    ASSERT_TRUE(handedOn) << said.join("; ").toStdString();
    const PreparedVideo& video = handedOn->video;
    // The takes' own lengths (from the files) count, so the kept total is near, not at, 4,500.
    EXPECT_NEAR(double(editor->totalMs()), 4500, 60);
    EXPECT_NEAR(double(video.durationMs), double(editor->totalMs()), 40);
    QFile file(video.file);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The request carries the video twice, as a path and as bytes, and the two must agree.
    EXPECT_EQ(file.readAll(), video.bytes);
    EXPECT_FALSE(capturedPicture(video.cover).isNull());
    // Blue first, then red; grey both when the look burns in.
    const QImage blue = capturedPicture(kit::await(tools.frame(video.file, 1000, 240), 30s));
    // Blue fills roughly 0 to 2500 ms and red 2500 to 4500, so 1000 and 3000 both fall well inside
    // a clip and away from the join.
    const QImage red = capturedPicture(kit::await(tools.frame(video.file, 3000, 240), 30s));
    ASSERT_FALSE(blue.isNull());
    ASSERT_FALSE(red.isNull());
    const QColor b = blue.pixelColor(blue.width() / 2, blue.height() / 2);
    const QColor r = red.pixelColor(red.width() / 2, red.height() / 2);
    // If no effects can be made for these edits, the join is expected to leave the look out, and
    // the plain colours prove the order instead.
    if (kit::await(videoEffectsFor(editor->edits(), coverAspect(video.cover)))) {
        EXPECT_LT(std::abs(b.red() - b.blue()), 30) << "blue is grey under the look";
        EXPECT_LT(std::abs(r.red() - r.green()), 30) << "red is grey under the look";
        // Two greys still have to differ, or one clip shown twice would pass. Dividing by 16
        // ignores small differences: 40 and 45 both give 2, while 40 and 70 give 2 and 4.
        EXPECT_NE(b.lightness() / 16, r.lightness() / 16);
    } else {
        EXPECT_GT(b.blue(), b.red() + 100);
        EXPECT_GT(r.red(), r.blue() + 100);
    }

    const QList<DraftPtr> listed = kit::await(drafts->list());
    ASSERT_EQ(listed.size(), 1);
    const DraftPtr& draft = listed[0];
    ASSERT_EQ(draft->clips->size(), 2);
    // Red is second after the move, and its trim moved along with it.
    EXPECT_EQ(draft->clips->at(1)->startMs, 500);
    EXPECT_EQ(draft->clips->at(1)->endMs, 2500);
    // Counts clips whose file lies in the draft's own folder under a clip- name, so the draft does
    // not depend on the recorded files staying where they were.
    int copies = 0;
    for (const auto& c : draft->clips->items())
        copies += QFileInfo(c->path).fileName().startsWith("clip-") &&
                  QFileInfo(c->path).absolutePath() == drafts->dir(draft->id);
    EXPECT_EQ(copies, 2);

    // Built from what the store listed, not from the first editor, so the look and the trims
    // really come from the saved draft.
    auto reopened = editorOn(draft->clips, draft);
    EXPECT_EQ(reopened->edits().look, QString("mono"));
    EXPECT_EQ(reopened->clips()->at(1)->endMs, 2500);
}

TEST_F(CaptureRoad, AFailedProfileLeavesNoAgeBandAndAMissingClipFailsTheJoin) {
    auto clips = std::make_shared<ClipList>();
    const QString path = dir.path("red.mp4");
    kit::ClipSpec spec;
    spec.ms = 1500;
    kit::writeTestClip(path, spec);
    auto clip = std::make_shared<ReelClip>();
    clip->path = path;
    // Both get 1500, so the clip is kept up to its very end.
    clip->durationMs = clip->endMs = 1500;
    clips->append(clip);
    auto editor = editorOn(clips);

    // Fails only the next profile request, and has to be set before the filters open, since that
    // is when the age band is needed.
    ASSERT_TRUE(server.fault({{"route", "GET /discover/v1/me"}, {"times", 1}, {"status", 500}}));
    kit::await(editor->openFiltersTask(), 30s);
    ASSERT_EQ(editorsSeen.size(), 1u);
    EXPECT_FALSE(editorsSeen[0].beauty) << "no age band, no beauty";
    // A profile that cannot be loaded only hides beauty; the filter editor still opens and no
    // error is shown.
    EXPECT_TRUE(said.isEmpty());

    // The file goes but its entry stays in the list, so the join is what runs into the missing
    // clip.
    QFile::remove(path);
    kit::await(editor->nextTask(), 60s);
    // The failed join must release the editor as well as report the error, and nothing may be
    // handed on.
    EXPECT_FALSE(editor->busy());
    EXPECT_EQ(said, QStringList{texts.composeFailed()});
    EXPECT_FALSE(handedOn);
}
