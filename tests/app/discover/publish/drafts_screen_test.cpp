// The drafts screen over an in-memory store: rows with their titles and local times, reopening
// only complete drafts and reloading after the editor, and deleting only on a yes.
#include "discover/drafts_screen.h"
#include "kit/await.h"
#include "kit/scoped_env.h"
#include "l10n/number_format.h"
#include "publish_support.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <gtest/gtest.h>

using publish_support::english;
using publish_support::MemoryDrafts;
using publish_support::storedDraft;

namespace {

// Runs a DraftsScreen over MemoryDrafts, an in-memory store that counts how often it is listed and
// records deletions. A test fills the store first and then calls make, which builds the screen and
// waits for the first reload, so the count is 1 from there on and later reads show as increments.
// The open callback plays the editor: it notes the id and finishes at once, which to the screen
// means that the editor has closed.
struct DraftsFixture {
    std::shared_ptr<MemoryDrafts> store = std::make_shared<MemoryDrafts>();
    QStringList said;
    QStringList opened;
    std::unique_ptr<DraftsScreen> screen;
    void make() {
        screen = std::make_unique<DraftsScreen>(
            store, english(), QStringLiteral("en"), [this](const QString& t) { said << t; },
            [this](DraftPtr d) -> QCoro::Task<void> {
                opened << d->id;
                co_return;
            });
        kit::await(screen->reload());
    }
};

} // namespace

TEST(DraftsScreen, ASlotWithoutDraftsShowsTheHintAndTheEmptyLine) {
    DraftsFixture f;
    f.make();
    EXPECT_EQ(f.screen->state(), "list");
    EXPECT_TRUE(f.screen->empty());
    EXPECT_EQ(f.screen->hint(),
              "Drafts are kept only on this phone and are never sent until you post them.");
    EXPECT_EQ(f.screen->emptyText(), "No drafts.");
}

TEST(DraftsScreen, RowsCarryTheirKeysTrimmedCaptionsAndCovers) {
    DraftsFixture f;
    // The title is the trimmed caption; a caption of blanks only counts as none and gets the
    // fallback title.
    f.store->drafts = {storedDraft("a", "  Sunset walk  ", {{0, 1000}}),
                       storedDraft("b", "   ", {{0, 1000}})};
    f.store->covers.insert("a", QByteArray("jpeg"));
    f.make();
    kit::spin();
    const QVariantList rows = f.screen->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap()["key"].toString(), "draft-a");
    EXPECT_EQ(rows[0].toMap()["deleteKey"].toString(), "draft-delete-a");
    EXPECT_EQ(rows[0].toMap()["title"].toString(), "Sunset walk");
    EXPECT_EQ(rows[1].toMap()["title"].toString(), "Reel without a caption");
    EXPECT_TRUE(rows[0].toMap()["cover"].toString().startsWith("data:image/jpeg;base64,"));
    EXPECT_EQ(rows[1].toMap()["cover"].toString(), "");
}

TEST(DraftsScreen, TheSubtitleIsTheLocalShortDateAndTimeThenTheLengthInSeconds) {
    // 23:30 UTC seen two hours east of UTC is 01:30 on the next day.
    kit::ScopedEnv zone("TZ", "Etc/GMT-2");
    DraftsFixture f;
    f.make();
    // Time counts microseconds, hence the factor 1000 on Qt's milliseconds.
    const Time late{QDateTime(QDate(2026, 1, 1), QTime(23, 30), Qt::UTC).toMSecsSinceEpoch() * 1000,
                    true};
    // The length is the sum of the kept spans: 2500 ms and 10000 ms make 12.5 s.
    const DraftPtr d = storedDraft("a", "x", {{500, 3000}, {0, 10000}}, late);
    // Built with the same formatters as the screen, so this checks the local day, the hour and the
    // order of the parts; the lines below check the formats.
    EXPECT_EQ(f.screen->subtitleOf(*d), "Saved " + l10n::formatShortDate("en", QDate(2026, 1, 2)) +
                                            " " + l10n::formatShortTime("en", QTime(1, 30)) +
                                            " · 12.5 s");
    EXPECT_EQ(l10n::formatShortDate("de", QDate(2026, 1, 2)), "02.01.26");
    EXPECT_EQ(l10n::formatShortTime("de", QTime(1, 30)), "01:30");
    EXPECT_TRUE(l10n::formatShortTime("en", QTime(1, 30)).startsWith("1:30"));
}

TEST(DraftsScreen, OnlyACompleteDraftOpensAndTheListIsReadAgainAfterTheEditor) {
    DraftsFixture f;
    f.store->drafts = {storedDraft("a", "", {{0, 1000}}), storedDraft("gone", "", {{0, 1000}})};
    // The draft is still in the store's list, so the refusal has to come from open.
    f.store->incomplete = {"gone"};
    f.make();
    EXPECT_EQ(f.store->lists, 1);
    kit::await(f.screen->open("gone"));
    EXPECT_TRUE(f.opened.isEmpty());
    EXPECT_EQ(f.said, QStringList{"This draft's clips are no longer on this phone."});
    // A refused open does not read the list again, since no editor ran.
    EXPECT_EQ(f.store->lists, 1);
    kit::await(f.screen->open("a"));
    EXPECT_EQ(f.opened, QStringList{"a"});
    EXPECT_EQ(f.store->lists, 2);
}

TEST(DraftsScreen, DeletingAsksFirstAndOnlyAYesDeletes) {
    // A failed delete leaves both rows and says nothing.
    const struct {
        const char* name;
        int answer; // 1 yes, 0 cancel, -1 dismissed
        bool fails;
        QStringList deleted;
        int rows;
    } cases[] = {{"yes", 1, false, {"a"}, 1},
                 {"cancel", 0, false, {}, 2},
                 {"dismissed", -1, false, {}, 2},
                 {"failed quietly", 1, true, {}, 2}};
    for (const auto& c : cases) {
        DraftsFixture f;
        f.store->drafts = {storedDraft("a", "", {{0, 1000}}), storedDraft("b", "", {{0, 1000}})};
        f.store->failDelete = c.fails;
        f.make();
        // This only puts the question; the deletion waits for answer.
        f.screen->deleteNow("a");
        EXPECT_TRUE(f.screen->asking()) << c.name;
        if (c.answer < 0)
            f.screen->dismiss();
        else
            f.screen->answer(c.answer == 1);
        EXPECT_TRUE(kit::eventually([&] { return !f.screen->asking(); })) << c.name;
        // The question may close before the deletion and the reload are over, so the loop runs
        // once more before the results are compared.
        kit::spin();
        EXPECT_EQ(f.store->deleted, c.deleted) << c.name;
        EXPECT_EQ(f.screen->rows().size(), c.rows) << c.name;
        EXPECT_TRUE(f.said.isEmpty()) << c.name;
        // A yes reads the list a second time even when the deletion failed; otherwise only the
        // read from make counts.
        EXPECT_EQ(f.store->lists, c.answer == 1 ? 2 : 1) << c.name;
    }
}
