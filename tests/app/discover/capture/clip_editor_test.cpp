// The clip editor's model over scripted video tools: the 60-second rule, trims, order, imports,
// pictures, drafts and the join; and the preview's walk through the clips.
#include "capture_support.h"
#include "discover/clip_editor.h"
#include "discover/reel_camera.h"
#include "kit/await.h"
#include "kit/fake_video_player.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/l10n.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

using capture::clipOf;

namespace {

// The editor is declared last and so destroyed first, before the tools, store and clip list it was
// given. Its callbacks hold this, so a rig must stay where it was built.
struct EditorRig {
    ReelDevices::Override keepDevices;
    capture::ScriptedVideo video;
    std::shared_ptr<capture::RecordingDrafts> drafts = std::make_shared<capture::RecordingDrafts>();
    std::shared_ptr<ClipList> clips = std::make_shared<ClipList>();
    QStringList said;
    QStringList picked;
    const DiscoverL10n& texts = L10nContext::discoverL10n(BuildContext{});
    std::unique_ptr<ClipEditorScreen> editor;

    // Each length becomes an untrimmed clip named by its position: /v/clip0.mp4, /v/clip1.mp4 and
    // so on.
    explicit EditorRig(std::vector<int64_t> lengths = {}, DraftPtr draft = {},
                       std::optional<FilterEdits> edits = {}) {
        int n = 0;
        for (int64_t ms : lengths)
            clips->append(clipOf(QStringLiteral("/v/clip%1.mp4").arg(n++), ms, 0, ms));
        ReelDevices::pickVideos = [this]() -> QCoro::Task<QStringList> {
            co_return QStringList(picked);
        };
        ClipEditorInputs in;
        in.tools = &video.tools;
        // With a draft the editor works on the draft's own list, and the rig's clips member is
        // then not the list being edited.
        in.clips = draft ? draft->clips : clips;
        in.draft = draft;
        in.edits = edits;
        in.store = drafts;
        editor =
            std::make_unique<ClipEditorScreen>(in, texts, [this](const QString& t) { said << t; });
    }
    // Reads the key through the strip model as a view would. The row after the last clip is the
    // add tile.
    QString keyAt(int row) const {
        auto* strip = static_cast<ClipStripModel*>(editor->strip());
        return strip->data(strip->index(row), ClipStripModel::KeyRole).toString();
    }
};

} // namespace

TEST(ClipEditor, GoingOnIsAllowedUpTo60050MsAndTheTotalRoundsUp) {
    struct Case {
        std::vector<int64_t> lengths;
        bool fits;
        int seconds;
    };
    // The limit is checked in milliseconds, while the text shows whole seconds rounded up. The
    // first two cases total 60050 and 60051, both shown as 61, yet only the first may go on; 59999
    // rounds up to 60. The seconds shown therefore cannot tell whether a total fits.
    const std::vector<Case> cases{
        {{20000, 20000, 20050}, true, 61},
        {{20000, 20000, 20051}, false, 61},
        {{60001}, true, 61},
        {{59999}, true, 60},
        {{30000, 31000}, false, 61},
    };
    for (const Case& c : cases) {
        EditorRig rig(c.lengths);
        SCOPED_TRACE(rig.editor->totalMs());
        EXPECT_EQ(rig.editor->nextEnabled(), c.fits);
        EXPECT_EQ(rig.editor->totalWarning(), !c.fits);
        EXPECT_EQ(rig.editor->tooLongVisible(), !c.fits);
        EXPECT_EQ(rig.editor->totalText(), rig.texts.clipsTotal(c.seconds));
    }
}

TEST(ClipEditor, TrimsShorterThan300MsAreRefusedAndOthersAreClamped) {
    EditorRig rig({5000});
    // A reference to the live clip, so each trim below shows in it directly.
    const ReelClip& clip = *rig.clips->at(0);
    // 1299.4 - 1000 leaves 299.4 ms, just under the minimum, and the refusal leaves both ends as
    // they were.
    rig.editor->trim(0, 1000, 1299.4);
    EXPECT_EQ(clip.startMs, 0);
    EXPECT_EQ(clip.endMs, 5000);
    // The ends are rounded to the nearest millisecond: 1000.4 becomes 1000 and 1300.6 becomes
    // 1301.
    rig.editor->trim(0, 1000.4, 1300.6);
    EXPECT_EQ(clip.startMs, 1000);
    EXPECT_EQ(clip.endMs, 1301);
    // Values outside the file are pulled to its limits, 0 and 5000, and the trim is accepted.
    rig.editor->trim(0, -50, 9000);
    EXPECT_EQ(clip.startMs, 0);
    EXPECT_EQ(clip.endMs, 5000);
    EXPECT_EQ(rig.editor->rangeText(), "0.0 s – 5.0 s");
}

TEST(ClipEditor, ImportsFillOnlyTheRoomLeft) {
    {
        // 59600 of 60000 ms are used. The 400 left are too few for another clip, so neither picked
        // file is even probed.
        EditorRig rig({59600});
        rig.video.lengths = {{"/v/a.mp4", 3000}, {"/v/b.mp4", 3000}};
        rig.picked = {"/v/a.mp4", "/v/b.mp4"};
        kit::await(rig.editor->addFromGalleryTask());
        EXPECT_EQ(rig.clips->size(), 1);
        EXPECT_TRUE(rig.video.probed.isEmpty()) << "400 ms left stops at once";
    }
    // 10000 ms are left for three picks. The missing file cannot be read and gives the one
    // message; the 30-second file is taken but cut to end at 10000; that fills the room, so the
    // last pick is dropped without a message.
    EditorRig rig({50000});
    rig.video.lengths = {{"/v/long.mp4", 30000}, {"/v/b.mp4", 3000}};
    rig.picked = {"/v/missing.mp4", "/v/long.mp4", "/v/b.mp4"};
    kit::await(rig.editor->addFromGalleryTask());
    ASSERT_EQ(rig.clips->size(), 2);
    const ReelClip& added = *rig.clips->at(1);
    // The clip keeps the full length of its file; only its end is cut to fit.
    EXPECT_EQ(added.durationMs, 30000);
    EXPECT_EQ(added.startMs, 0);
    EXPECT_EQ(added.endMs, 10000);
    EXPECT_EQ(rig.said, QStringList{rig.texts.prepareFailed()});
}

TEST(ClipEditor, DeletingAndMovingKeepTheSelectionAndTheButtonsInStep) {
    EditorRig rig({1000, 2000, 3000});
    rig.editor->select(2);
    EXPECT_TRUE(rig.editor->earlierEnabled());
    EXPECT_FALSE(rig.editor->laterEnabled());
    // Removing the last of three rows leaves no row 2, so the selection steps back to the new last
    // row, 1.
    rig.editor->removeSelected();
    EXPECT_EQ(rig.clips->size(), 2);
    EXPECT_EQ(rig.editor->selected(), 1) << "the clip before the deleted last one";
    rig.editor->select(0);
    EXPECT_FALSE(rig.editor->earlierEnabled());
    EXPECT_TRUE(rig.editor->laterEnabled());
    // The second call removes what was the other clip, since it moved up to row 0 after the first.
    rig.editor->remove(0);
    rig.editor->remove(0);
    EXPECT_FALSE(rig.editor->hasClips());
    EXPECT_FALSE(rig.editor->saveDraftEnabled());
    EXPECT_FALSE(rig.editor->nextEnabled());
    // An empty list keeps the selection at 0, not at a negative value, so code reading it has to
    // check for clips first.
    EXPECT_EQ(rig.editor->selected(), 0);
}

TEST(ClipEditor, KeysStayWithTheirClipsAndADropOnTheAddTilePutsTheClipLast) {
    EditorRig rig({1000, 2000, 3000});
    EXPECT_EQ(rig.keyAt(0), "clip-0");
    EXPECT_EQ(rig.keyAt(1), "clip-1");
    EXPECT_EQ(rig.keyAt(2), "clip-2");
    EXPECT_EQ(rig.keyAt(3), "clip-add");
    // Row 3 is no place for a clip, so the drop lands in the last one, row 2. The order becomes
    // clip-1, clip-2, clip-0, and the selection follows the moved clip.
    rig.editor->drop(0, 3); // onto the add tile
    EXPECT_EQ(rig.clips->at(2)->durationMs, 1000);
    EXPECT_EQ(rig.keyAt(2), "clip-0");
    EXPECT_EQ(rig.keyAt(0), "clip-1");
    EXPECT_EQ(rig.editor->selected(), 2);
    // Moves the selected clip-0 from row 2 to row 1, ahead of clip-2.
    rig.editor->moveEarlier();
    EXPECT_EQ(rig.keyAt(1), "clip-0");
    rig.editor->drop(5, 0); // not a clip
    EXPECT_EQ(rig.keyAt(1), "clip-0");
    // Added to the shared list without going through the editor, the clip still gets a key of its
    // own, the next number.
    rig.clips->append(clipOf("/v/new.mp4", 500, 0, 500));
    EXPECT_EQ(rig.keyAt(3), "clip-3");
}

TEST(ClipEditor, AnotherStartAsksForANewPictureAndAnotherEndDoesNot) {
    EditorRig rig({5000});
    // Asking for the picture is what starts loading it. The spin lets the request finish, and a
    // later call returns the result.
    rig.editor->picture();
    kit::spin();
    ASSERT_EQ(rig.video.frames.size(), 1u);
    EXPECT_EQ(rig.video.frames[0], (capture::FrameAsk{"/v/clip0.mp4", 0, 240}));
    EXPECT_FALSE(rig.editor->picture().isEmpty());
    // The start is still 0, so the picture already loaded stays valid and no second request goes
    // out.
    rig.editor->trim(0, 0, 4000);
    rig.editor->picture();
    kit::spin();
    EXPECT_EQ(rig.video.frames.size(), 1u);
    // The picture shows the clip's first frame, so a start of 1500 needs a new one, taken at that
    // time.
    rig.editor->trim(0, 1500, 4000);
    rig.editor->picture();
    kit::spin();
    ASSERT_EQ(rig.video.frames.size(), 2u);
    EXPECT_EQ(rig.video.frames[1].ms, 1500);
}

TEST(ClipEditor, AFailedPictureIsAskedForOnceAndLeavesTheFilmIcon) {
    EditorRig rig({5000});
    rig.video.framesFail = {"/v/clip0.mp4"};
    rig.editor->picture();
    kit::spin();
    // The failure is remembered: without that, each repaint that reads the picture would send
    // another request.
    rig.editor->picture();
    kit::spin();
    EXPECT_EQ(rig.video.frames.size(), 1u);
    EXPECT_TRUE(rig.editor->picture().isEmpty());
}

TEST(ClipEditor, ADraftsEditsWithoutTheFilterButtonStillReachTheJoinAndTheDraft) {
    // With this variable unset the filter button is hidden, which is the condition under test.
    kit::ScopedEnv off("VARNOK_TEST_HARNESS", kit::unset);
    auto draft = std::make_shared<ReelDraft>();
    draft->clips = std::make_shared<ClipList>();
    draft->clips->append(clipOf("/v/d.mp4", 4000, 0, 4000));
    FilterEdits warm;
    warm.look = QStringLiteral("warm");
    draft->filters = warm;
    // No edits are passed to the rig below, so the editor can only have taken them from the draft.
    EditorRig rig({}, draft);
    EXPECT_FALSE(rig.editor->filtersVisible());
    EXPECT_EQ(rig.editor->edits().look, QString("warm"));
    kit::await(rig.editor->nextTask());
    ASSERT_EQ(rig.video.composedWithEffects.size(), 1u);
    // The effects take their shape from the first clip's picture.
    ASSERT_FALSE(rig.video.frames.empty());
    EXPECT_EQ(rig.video.frames[0], (capture::FrameAsk{"/v/d.mp4", 0, 240}));
    // The expected value is worked out with the same function and the same 135 to 240 shape, so
    // the check holds whether or not this look yields effects.
    EXPECT_EQ(rig.video.composedWithEffects[0],
              kit::await(videoEffectsFor(warm, 135.0 / 240.0)).has_value());
    const DraftPtr written = rig.editor->asDraft();
    EXPECT_EQ(written, draft) << "a given draft is changed in place";
    ASSERT_TRUE(written->filters);
    EXPECT_EQ(written->filters->look, QString("warm"));

    // Edits are given here but left at their defaults, which has to count the same as having none.
    EditorRig plain({4000}, {}, FilterEdits{});
    EXPECT_FALSE(plain.editor->asDraft()->filters) << "empty edits are stored as none";
    kit::await(plain.editor->nextTask());
    EXPECT_FALSE(plain.video.composedWithEffects.at(0));
    EXPECT_TRUE(plain.video.frames.empty()) << "no picture is needed without edits";
}

TEST(ClipEditor, SavingWritesTheFirstPictureAsCoverAndSaysHowItWent) {
    EditorRig rig({3000, 2000});
    kit::await(rig.editor->saveDraftTask());
    ASSERT_EQ(rig.drafts->saved.size(), 1u);
    const auto& [draft, cover] = rig.drafts->saved[0];
    EXPECT_EQ(draft->clips, rig.clips);
    ASSERT_TRUE(cover);
    // The pair is height first: the scripted frames are 135 wide and 240 high.
    EXPECT_EQ(jpegSize(*cover), (std::pair{240, 135}));
    EXPECT_EQ(rig.said, QStringList{rig.texts.draftSaved()});

    // From here the store throws. The editor has to turn that into a message and keep its clips so
    // the user can try again.
    rig.drafts->fails = true;
    kit::await(rig.editor->saveDraftTask());
    EXPECT_EQ(rig.said.last(), rig.texts.draftSaveFailed());
    EXPECT_EQ(rig.clips->size(), 2);
}

// Uses the file store in a temporary folder, so the drafts counted at the end are the ones it
// lists from disk.
TEST(ClipEditor, WithoutAGivenDraftEverySaveMakesANewDraft) {
    kit::TempDir dir;
    auto files = std::make_shared<FileDraftStore>([&] { return dir.path("drafts"); });
    capture::ScriptedVideo video;
    ClipEditorInputs in;
    in.tools = &video.tools;
    in.clips = std::make_shared<ClipList>();
    in.clips->append(clipOf(dir.path("take.mp4"), 1000, 0, 1000));
    dir.write("take.mp4", "x");
    in.store = files;
    QStringList said;
    ClipEditorScreen editor(in, L10nContext::discoverL10n(BuildContext{}),
                            [&](const QString& t) { said << t; });
    // in.draft was left empty, and the first save does not make its result the editor's own draft.
    // The second save therefore adds another and does not overwrite the first.
    kit::await(editor.saveDraftTask());
    kit::await(editor.saveDraftTask());
    EXPECT_EQ(kit::await(files->list()).size(), 2);
}

TEST(ClipEditor, AFailedJoinClearsBusyAndSaysSo) {
    EditorRig rig({3000});
    // The join throws before anything is recorded. Busy must still be cleared, or the editor would
    // stay locked, and the clip stays for another try.
    rig.video.composeFails = true;
    kit::await(rig.editor->nextTask());
    EXPECT_FALSE(rig.editor->busy());
    EXPECT_EQ(rig.said, QStringList{rig.texts.composeFailed()});
    EXPECT_EQ(rig.clips->size(), 1);
}

TEST(ClipEditor, NextHandsTheJoinedVideoOnAndAPublishedReelClosesTheEditor) {
    // newReelOpener() gives access to one shared slot. The copy is put back at the end, since the
    // lambda set below refers to locals that die with each round of the loop.
    auto saved = ClipEditorScreen::newReelOpener();
    for (const bool publish : {false, true}) {
        EditorRig rig({3000, 2000});
        rig.clips->at(0)->startMs = 500;
        std::optional<NewReelRequest> got;
        bool busyWhileOpen = true;
        ClipEditorScreen::newReelOpener() = [&](NewReelRequest r) -> QCoro::Task<bool> {
            // Read inside the opener, because the question is whether busy was cleared before the
            // next screen took over, not after it returned.
            busyWhileOpen = rig.editor->busy();
            got = std::move(r);
            co_return publish;
        };
        bool finished = false;
        QObject::connect(rig.editor.get(), &ClipEditorScreen::finished, [&] { finished = true; });
        kit::await(rig.editor->nextTask());
        ASSERT_TRUE(got);
        EXPECT_FALSE(busyWhileOpen);
        EXPECT_EQ(got->video.bytes, "joined");
        // The first clip runs from 500 to 3000 and the second from 0 to 2000, so 2500 + 2000 =
        // 4500.
        EXPECT_EQ(got->video.durationMs, 4500);
        EXPECT_EQ(got->draft->clips, rig.clips);
        EXPECT_EQ(got->store, rig.drafts);
        ASSERT_EQ(rig.video.composed.size(), 1u);
        EXPECT_EQ(rig.video.composed[0][0].startMs, 500);
        // The opener's answer becomes the editor's result, and finished is emitted only when it is
        // true. After a false the editor stays open and ready for another go.
        EXPECT_EQ(rig.editor->result(), publish);
        EXPECT_EQ(finished, publish);
        EXPECT_TRUE(rig.editor->nextEnabled());
    }
    ClipEditorScreen::newReelOpener() = saved;
}

TEST(ClipEditor, FiltersOpenOnTheSelectedClipAndTakeTheAgeBandFromTheServerOnce) {
    kit::ScopedEnv on("VARNOK_TEST_HARNESS", "1");
    // Kept and put back for the same reason as in the test above: the replacement refers to a
    // local of this test.
    auto saved = ClipEditorScreen::filterOpener();
    std::optional<FilterEditorRequest> asked;
    ClipEditorScreen::filterOpener() =
        [&](FilterEditorRequest r) -> QCoro::Task<std::optional<FilterEdits>> {
        asked = std::move(r);
        FilterEdits chosen;
        chosen.look = QStringLiteral("cool");
        co_return chosen;
    };
    {
        EditorRig rig({3000, 2000});
        EXPECT_TRUE(rig.editor->filtersVisible());
        rig.editor->select(1);
        kit::await(rig.editor->openFiltersTask());
        ASSERT_TRUE(asked);
        // The filter editor gets a picture of the selected clip with a short side of 720, larger
        // than the 240 used for the strip.
        EXPECT_EQ(rig.video.frames.back(), (capture::FrameAsk{"/v/clip1.mp4", 0, 720}));
        EXPECT_FALSE(asked->ageBand) << "no client: the band stays unknown";
        EXPECT_DOUBLE_EQ(asked->aspect, 135.0 / 240.0);
        EXPECT_EQ(rig.editor->edits().look, QString("cool"));
    }
    {
        // Emptied so that a value can only come from this part. Without a picture the filter
        // editor must not open at all, and the user gets a message instead.
        asked.reset();
        EditorRig rig({3000});
        rig.video.framesFail = {"/v/clip0.mp4"};
        kit::await(rig.editor->openFiltersTask());
        EXPECT_FALSE(asked);
        EXPECT_EQ(rig.said, QStringList{rig.texts.prepareFailed()});
    }
    ClipEditorScreen::filterOpener() = saved;
}

namespace {

// The preview owns its players; made keeps plain pointers that dangle once a player is released.
// Use its size to count players and current() to reach the live one. The outcome is copied when a
// player is made, so set it before start().
struct PreviewRig {
    std::vector<kit::FakeVideoPlayer*> made;
    kit::OpenOutcome outcome = kit::OpenOutcome::ready;
    std::unique_ptr<ClipsPreview> preview;

    explicit PreviewRig(std::vector<ReelClip> clips) {
        preview = std::make_unique<ClipsPreview>(
            std::move(clips), L10nContext::discoverL10n(BuildContext{}), [this] {
                auto p = std::make_unique<kit::FakeVideoPlayer>();
                p->outcome = outcome;
                made.push_back(p.get());
                return std::unique_ptr<VideoPlayer>(std::move(p));
            });
    }
    // Null while the preview has no player, which the tests use to wait for one.
    kit::FakeVideoPlayer* current() {
        return static_cast<kit::FakeVideoPlayer*>(preview->player());
    }
};

ReelClip previewClip(const char* path, int64_t duration, int64_t start, int64_t end) {
    return *clipOf(QString::fromLatin1(path), duration, start, end);
}

} // namespace

TEST(ClipsPreview, PlaysEachClipWithinItsTrimAndGoesRound) {
    PreviewRig rig(
        {previewClip("/v/a.mp4", 5000, 1000, 3000), previewClip("/v/b.mp4", 2000, 0, 2000)});
    rig.preview->start();
    ASSERT_TRUE(kit::eventually([&] { return rig.current() != nullptr; }));
    EXPECT_EQ(rig.current()->sources.value(0).toLocalFile(), "/v/a.mp4");
    // Playback begins at the trimmed start, not at the beginning of the file.
    EXPECT_EQ(rig.current()->seeks, QList<int64_t>{1000});
    EXPECT_TRUE(rig.current()->playing());
    EXPECT_FALSE(rig.preview->loading());
    // One millisecond before the trimmed end of 3000 nothing happens; reaching 3000 exactly moves
    // on.
    rig.current()->emitPosition(2999, 5000);
    EXPECT_EQ(rig.preview->index(), 0);
    rig.current()->emitPosition(3000, 5000);
    // Waits for the index and for a player, since the index alone does not show that the next clip
    // has one to send positions to.
    ASSERT_TRUE(kit::eventually([&] { return rig.preview->index() == 1 && rig.current(); }));
    EXPECT_EQ(rig.made.size(), 2u) << "one player at a time, the old one released";
    // The end of the file also moves on, back to the first clip.
    rig.current()->emitPosition(1990, 1990);
    ASSERT_TRUE(kit::eventually([&] { return rig.preview->index() == 0 && rig.made.size() == 3; }));
}

TEST(ClipsPreview, OneClipLoopsItsStretchAndAFailedOpenLeavesTheSpinner) {
    {
        PreviewRig rig({previewClip("/v/a.mp4", 5000, 200, 900)});
        rig.preview->start();
        ASSERT_TRUE(kit::eventually([&] { return rig.current() != nullptr; }));
        // At the end of the only stretch a second player is made for the same clip, again starting
        // from 200.
        rig.current()->emitPosition(900, 5000);
        ASSERT_TRUE(kit::eventually([&] { return rig.made.size() == 2 && rig.current(); }));
        EXPECT_EQ(rig.current()->seeks, QList<int64_t>{200});
    }
    PreviewRig rig({previewClip("/v/a.mp4", 5000, 0, 900)});
    // Has to be set before start(), as the player copies it when it is made.
    rig.outcome = kit::OpenOutcome::fail;
    rig.preview->start();
    ASSERT_TRUE(kit::eventually([&] { return rig.made.size() == 1; }));
    // The player exists before its opening has failed, so the failure needs a moment to be handled
    // before the checks.
    kit::spin();
    EXPECT_TRUE(rig.preview->loading());
    EXPECT_EQ(rig.current(), nullptr);
}
