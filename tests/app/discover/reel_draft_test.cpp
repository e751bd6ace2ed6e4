// Reel drafts on disk: the draft.json form and its reading rules, saving with clip copies and
// their clean-up, the cover, and ids that must never become paths outside the root.
#include "discover/reel_draft.h"
#include "kit/await.h"
#include "kit/temp_dir.h"
#include "platform/json.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Checks reel drafts in two halves: their JSON form, written and read in memory, and
// FileDraftStore working on a real temporary folder. DraftRoot holds that folder, a store that
// looks below "drafts" in it, and helpers to place clips or raw draft files there. The store tests
// save, list or delete through the store and then look at the files themselves. The "drafts"
// folder does not exist at first, so a test can also see whether an operation creates it.
struct DraftRoot {
    kit::TempDir temp;
    QString root = temp.path("drafts");
    // The store asks a function for its root. The function holds its own copy of the path, so root
    // has to be set before this member, as the order of the fields ensures.
    FileDraftStore store{[r = root] { return r; }};

    // Writes a real source file and returns a clip that uses its full length, from 0 to ms. Each
    // call makes a new clip object, even for the same name, and saving changes the path inside
    // that object.
    ClipList::Clip clipFrom(const QString& name, int64_t ms = 1000) {
        temp.write(name, QByteArray("video of ") + name.toUtf8());
        return std::make_shared<ReelClip>(ReelClip{temp.path(name), ms, 0, ms});
    }
    QStringList filesOf(const QString& id) const {
        return QDir(root + u'/' + id).entryList(QDir::Files, QDir::Name);
    }
    // Goes past the store, so that a test can place content on disk that a normal save would not
    // write.
    void writeRaw(const QString& folder, const QByteArray& json) {
        temp.write(QStringLiteral("drafts/") + folder + QStringLiteral("/draft.json"), json);
    }
};

DraftPtr draftWithId(const QString& id) {
    auto d = std::make_shared<ReelDraft>();
    d->id = id;
    return d;
}

TEST(ReelDraftStore, ListingASlotThatNeverSavedGivesNothingAndCreatesNoFolder) {
    DraftRoot f;
    EXPECT_TRUE(kit::await(f.store.list()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(f.root));
}

// Each folder breaks one rule: no file, no id, broken JSON, a wrong type in a field, or an id that
// differs from the folder's name. The good draft among them must still be listed, so one bad
// folder does not stop the listing. Keeping the bad ones means that listing never destroys what it
// cannot read.
TEST(ReelDraftStore, UnreadableDraftsAreLeftOutAndStayOnDisk) {
    struct Case {
        const char* folder;
        const char* json; // nullptr: no draft.json at all
    };
    const Case cases[] = {
        {"nofile", nullptr},
        {"noid", R"({"clips":[]})"},
        {"badjson", R"({"id":"badjson",)"},
        {"array", R"(["array"])"},
        {"captionnumber", R"({"id":"captionnumber","caption":5})"},
        {"clipsobject", R"({"id":"clipsobject","clips":{}})"},
        {"durationtext", R"({"id":"durationtext","clips":[{"path":"a","duration_ms":"5"}]})"},
        {"overlaysobject", R"({"id":"overlaysobject","overlays":{}})"},
        {"otherid", R"({"id":"good"})"},
    };
    DraftRoot f;
    for (const Case& c : cases) {
        if (c.json)
            f.writeRaw(c.folder, c.json);
        else
            f.temp.write(QStringLiteral("drafts/%1/cover.jpg").arg(c.folder), "x");
    }
    f.writeRaw("good", R"({"id":"good"})");
    const QList<DraftPtr> drafts = kit::await(f.store.list());
    ASSERT_EQ(drafts.size(), 1);
    EXPECT_EQ(drafts[0]->id, "good");
    for (const Case& c : cases)
        EXPECT_TRUE(QFileInfo::exists(f.root + u'/' + c.folder)) << c.folder;
}

TEST(ReelDraftStore, ListsNewestFirstAndADraftWithoutTimeAsJustChanged) {
    DraftRoot f;
    f.writeRaw("old", R"({"id":"old","updated_at":"2024-01-01T00:00:00.000Z"})");
    // The offset counts: 10:00 at +02:00 is 08:00 UTC. Drafts without a readable time are taken as
    // changed just now, so they stand before this one; which of those two comes first is left
    // open.
    f.writeRaw("new", R"({"id":"new","updated_at":"2025-06-01T10:00:00+02:00"})");
    f.writeRaw("none", R"({"id":"none"})");
    f.writeRaw("garbled", R"({"id":"garbled","updated_at":"yesterday"})");
    const QList<DraftPtr> drafts = kit::await(f.store.list());
    ASSERT_EQ(drafts.size(), 4);
    EXPECT_EQ(drafts[2]->id, "new");
    EXPECT_EQ(drafts[3]->id, "old");
    EXPECT_TRUE((drafts[0]->id == "none" || drafts[0]->id == "garbled"));
}

TEST(ReelDraftJson, AFixtureDraftIsWrittenByteForByte) {
    ReelDraft d;
    d.id = "1700000000000001";
    d.updatedAt = Time{1700000000123456, true};
    d.clips->append(std::make_shared<ReelClip>(ReelClip{"/x/clip-1-0.mp4", 3000, 500, 2500}));
    d.caption = "Hi";
    d.expiresInH = 24;
    // The exact text fixes the order of the keys, the six decimals of the time, and that a missing
    // cover is written as null. Filters that are not set are left out altogether.
    EXPECT_EQ(dumpCompact(d.toJson()),
              R"({"id":"1700000000000001","updated_at":"2023-11-14T22:13:20.123456Z",)"
              R"("clips":[{"path":"/x/clip-1-0.mp4","duration_ms":3000,"start_ms":500,)"
              R"("end_ms":2500}],"overlays":[],"cover_ms":null,"caption":"Hi",)"
              R"("category":"everyday","comments_off":false,"likes_off":false,)"
              R"("audience":"everyone","expires_in_h":24})");

    d.coverMs = 1200;
    d.filters = FilterEdits{};
    d.filters->look = QStringLiteral("warm");
    const Json j = d.toJson();
    EXPECT_EQ(j["cover_ms"], 1200);
    ASSERT_TRUE(j.contains("filters"));
    // Filters come last when they are present, so a draft without them keeps exactly the text
    // checked above.
    EXPECT_EQ(std::prev(j.end()).key(), "filters");
    const DraftPtr back = ReelDraft::fromJson(j);
    EXPECT_EQ(back->coverMs, 1200);
    ASSERT_TRUE(back->filters);
    EXPECT_EQ(back->filters->look, QStringLiteral("warm"));
    EXPECT_EQ(back->updatedAt.micros, 1700000000123456);
}

TEST(ReelDraftJson, ReadingRulesForMissingNullAndOddValues) {
    const DraftPtr d = ReelDraft::fromJson(Json::parse(R"({
        "id":"7","clips":[{"path":"/a.mp4","duration_ms":900.9},5,null,{"start_ms":1,"end_ms":2.7}],
        "overlays":null,"cover_ms":1500.8,"caption":null,"category":null,"comments_off":1,
        "likes_off":true,"audience":"friends","expires_in_h":167.9,"filters":"warm"})"));
    // Of the four entries, the number and the null are skipped and the two objects stay. A clip
    // without a path is kept with an empty one.
    ASSERT_EQ(d->clips->size(), 2);
    EXPECT_EQ(d->clips->at(0)->durationMs, 900);
    EXPECT_EQ(d->clips->at(0)->endMs, 900); // a missing end is the clip's length
    EXPECT_EQ(d->clips->at(1)->path, "");
    EXPECT_EQ(d->clips->at(1)->endMs, 2);
    EXPECT_EQ(d->coverMs, 1500);
    EXPECT_EQ(d->caption, "");
    EXPECT_EQ(d->category, "everyday");
    // The stored value is the number 1, which does not count as true. In the same way the unknown
    // audience "friends" falls back to "everyone", and filters given as text are dropped.
    EXPECT_FALSE(d->commentsOff);
    EXPECT_TRUE(d->likesOff);
    EXPECT_EQ(d->audience, "everyone");
    EXPECT_EQ(d->expiresInH, 167);
    EXPECT_FALSE(d->filters);
    // The first clip runs from 0 to 900 and the second from 1 to 2, the fractions being cut off,
    // so 900 + 1 = 901.
    EXPECT_EQ(d->lengthMs(), 901);
}

TEST(ReelDraftStore, SavingTwiceCopiesEachClipOnceAndDropsCopiesNoLongerUsed) {
    DraftRoot f;
    auto d = draftWithId("d1");
    const ClipList::Clip a = f.clipFrom("src/a.mov");
    d->clips->append(a);
    d->clips->append(f.clipFrom("src/a.mov")); // the same source twice
    // The dot belongs to the folder and not to the file, so it must not be read as an extension;
    // the copy gets ".mp4" instead.
    d->clips->append(f.clipFrom("src.folder/noext"));
    kit::await(f.store.save(d, std::nullopt));

    const QStringList first = f.filesOf("d1");
    // Three copies and draft.json. The same source used twice gives two files, told apart by the
    // clip's position at the end of the name, so removing one clip later cannot take the other's
    // file.
    ASSERT_EQ(first.size(), 4) << first.join(",").toStdString();
    EXPECT_TRUE(a->path.startsWith(f.root + "/d1/clip-"));
    EXPECT_TRUE(a->path.endsWith("-0.mov"));
    EXPECT_TRUE(d->clips->at(1)->path.endsWith("-1.mov"));
    EXPECT_NE(a->path, d->clips->at(1)->path);
    EXPECT_TRUE(d->clips->at(2)->path.endsWith("-2.mp4"));
    EXPECT_TRUE(QFileInfo::exists(f.temp.path("src/a.mov"))); // the source stays

    a->startMs = 200; // a trim keeps the file
    // After the first save the clips point at their copies in the draft's folder. The second save
    // must recognise these and not copy them again, so the names stay the same.
    kit::await(f.store.save(d, std::nullopt));
    EXPECT_EQ(f.filesOf("d1"), first);

    const QString dropped = d->clips->at(1)->path;
    d->clips->removeAt(1);
    kit::await(f.store.save(d, std::nullopt));
    EXPECT_FALSE(QFileInfo::exists(dropped));
    // Two copies and draft.json remain. The clip that moved from index 2 to 1 keeps its file.
    EXPECT_EQ(f.filesOf("d1").size(), 3);

    const QList<DraftPtr> listed = kit::await(f.store.list());
    ASSERT_EQ(listed.size(), 1);
    ASSERT_EQ(listed[0]->clips->size(), 2);
    EXPECT_EQ(listed[0]->clips->at(0)->startMs, 200);
    EXPECT_EQ(listed[0]->clips->at(0)->path, a->path);
}

TEST(ReelDraftStore, AClipPathSpelledDifferentlyInsideTheFolderIsNeitherCopiedNorDeleted) {
    DraftRoot f;
    // Places the file as if an earlier save had copied it. Both clips name it in a roundabout way,
    // so comparing the paths as plain text would either copy it again or delete it as unused.
    f.temp.write("drafts/d2/clip-1-0.mp4", "take");
    auto d = draftWithId("d2");
    d->clips->append(
        std::make_shared<ReelClip>(ReelClip{f.root + "/d2/./clip-1-0.mp4", 1000, 0, 1000}));
    d->clips->append(
        std::make_shared<ReelClip>(ReelClip{f.root + "//d2/../d2/clip-1-0.mp4", 1000, 0, 500}));
    kit::await(f.store.save(d, std::nullopt));
    EXPECT_EQ(f.filesOf("d2"), QStringList({"clip-1-0.mp4", "draft.json"}));
}

TEST(ReelDraftStore, CoverIsKeptWhenASaveBringsNoneAndCompleteNeedsEveryFile) {
    DraftRoot f;
    auto d = draftWithId("d3");
    EXPECT_FALSE(kit::await(f.store.complete(d))); // no clips
    d->clips->append(f.clipFrom("a.mp4"));
    kit::await(f.store.save(d, QByteArray("jpeg one")));
    // Saving without a cover means leaving the stored one as it is, not removing it.
    kit::await(f.store.save(d, std::nullopt));
    EXPECT_EQ(kit::await(f.store.cover("d3")), QByteArray("jpeg one"));
    EXPECT_EQ(kit::await(f.store.cover("nothere")), std::nullopt);
    EXPECT_TRUE(kit::await(f.store.complete(d)));
    QFile::remove(d->clips->at(0)->path);
    EXPECT_FALSE(kit::await(f.store.complete(d)));

    kit::await(f.store.delete_("d3"));
    EXPECT_FALSE(QFileInfo::exists(f.root + "/d3"));
    kit::await(f.store.delete_("d3")); // no folder is no failure
}

TEST(ReelDraftStore, AFailedSaveRaisesAndKeepsTheEarlierDraftFile) {
    DraftRoot f;
    auto d = draftWithId("d4");
    d->caption = "first";
    kit::await(f.store.save(d, std::nullopt));
    const QByteArray before = f.temp.read("drafts/d4/draft.json");
    // A folder where the temporary file goes makes the write fail, even for root.
    ASSERT_TRUE(QDir().mkpath(f.root + "/d4/draft.json.tmp"));
    d->caption = "second";
    // The failure must reach the caller as an exception, and since the new text goes to a
    // temporary file first, the earlier draft.json is untouched.
    EXPECT_THROW(kit::await(f.store.save(d, std::nullopt)), DraftStoreError);
    EXPECT_EQ(f.temp.read("drafts/d4/draft.json"), before);
}

TEST(ReelDraftStore, IdsThatAreNotOnePlainNameAreRefusedAndNothingOutsideIsTouched) {
    DraftRoot f;
    f.temp.write("outside/keep.txt", "keep");
    f.temp.write("drafts/inside/draft.json", R"({"id":"inside"})");
    const QStringList before = f.temp.tree();
    // An empty id or "." would mean the root itself, and ".." the folder above it, so a delete
    // could take far more than one draft. The name of 65 characters is one over the limit; 64 is
    // accepted below.
    const QString badIds[] = {"", ".", "..", "a/b", "a\\b", QString(65, u'1'), "../outside"};
    for (const QString& id : badIds) {
        EXPECT_THROW(kit::await(f.store.delete_(id)), InvalidPathPart) << id.toStdString();
        EXPECT_THROW(kit::await(f.store.cover(id)), InvalidPathPart);
        EXPECT_THROW(kit::await(f.store.save(draftWithId(id), QByteArray("c"))), InvalidPathPart);
    }
    // Saving was tried with a cover as well, so an unchanged tree shows that the id is checked
    // before anything is written or removed.
    EXPECT_EQ(f.temp.tree(), before);
    EXPECT_NO_THROW(f.store.dir(QString(64, u'z')));
}

TEST(ReelDraftStore, EachSlotHasItsOwnFolderAndOutsideAScopeSlotZeroIsUsed) {
    // Slot "0" has the folder name without a suffix; any other slot adds its name to it.
    EXPECT_TRUE(FileDraftStore::forSlot("0")->dir("1").endsWith("/reel_drafts/1"));
    EXPECT_TRUE(FileDraftStore::forSlot("s1")->dir("1").endsWith("/reel_drafts-s1/1"));

    QStringList asked;
    const DraftStoreFactory saved = reelDraftStore();
    reelDraftStore() = [&](const QString& slot) -> std::shared_ptr<DraftStore> {
        asked << slot;
        return nullptr;
    };
    draftsOf(nullptr);
    // The factory is shared by the whole program, and the one set above captures a local list. It
    // is put back before the check, so the following tests get the real store again.
    reelDraftStore() = saved;
    EXPECT_EQ(asked, QStringList{"0"});
}

} // namespace
