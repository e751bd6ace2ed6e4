/*
 * Checks the store behind recent emoji, favourites, recent stickers and recent GIFs, together with
 * the files it keeps. Pictures lie one per file, named by a digest of their bytes, while one
 * sealed index holds the four lists. Changes show in memory at once and their saves run in a
 * queue, so tests await settled() before looking at files. Some tests write the index or item
 * files directly through the history folder to set up damaged, foreign or missing data. The item
 * tests at the top need neither vault nor files.
 */
#include "chat/chat_errors.h"
#include "crypto/vault_labels.h"
#include "expression_fixture.h"
#include "platform/json.h"

#include <QFileInfo>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

using exprtest::ExpressionFixture;
using exprtest::pictureBytes;

// The label's length is passed along, so the text does not depend on a terminating zero.
QString indexLabelText() {
    return QString::fromLatin1(vaultLabels::expressions.data(),
                               qsizetype(vaultLabels::expressions.size()));
}

// Adds ways to write and read the index around the store, using the same vault and label as the
// store does. Data sealed with another label would fail to open and say nothing about the
// contents.
class ExpressionStoreTest : public ExpressionFixture {
protected:
    // Seals `plain` as the index under this test's vault and puts it in place.
    void putIndex(const Bytes& plain) {
        const Bytes sealed = kit::await(vault->sealData(indexLabelText(), plain));
        kit::await(history->write(ExpressionStore::kIndexKey, sealed));
    }
    // Reads what is on disk now, so a pending save has to be awaited first.
    Bytes openIndex() {
        return kit::await(vault->openData(indexLabelText(), raw(ExpressionStore::kIndexKey)));
    }
    // Reduces items to their ids in list order, duplicates included.
    QStringList ids(const QList<ExpressionItem>& items) {
        QStringList out;
        for (const ExpressionItem& i : items)
            out << i.id;
        return out;
    }
    QStringList itemFiles() { return kit::await(history->list(ExpressionStore::kItemFolder)); }
};

TEST(ExpressionItemTest, IdIsTheFirst32HexDigitsOfTheDigestAndEqualityIgnoresTheMime) {
    // SHA-256("abc") = ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad
    EXPECT_EQ(ExpressionItem::idOf("abc"), QStringLiteral("ba7816bf8f01cfea414140de5dae2223"));
    // Two items with the same bytes but different types count as one picture, because the id alone
    // decides equality.
    const ExpressionItem png{ExpressionItem::idOf("abc"), QStringLiteral("image/png")};
    const ExpressionItem webp{png.id, QStringLiteral("image/webp")};
    EXPECT_EQ(png, webp);
    // Equal items must hash alike, or a QSet or QHash would hold the same picture twice.
    EXPECT_EQ(qHash(png), qHash(webp));
    EXPECT_EQ(dumpCompact(png.toJson()),
              QByteArray(R"({"id":"ba7816bf8f01cfea414140de5dae2223","m":"image/png"})"));
}

TEST(ExpressionItemTest, FromJsonTakesOnlyWellFormedItems) {
    const std::string good = "0123456789abcdef0123456789abcdef";
    struct Case {
        const char* what;
        Json j;
        bool accepted;
    };
    // An id is exactly 32 lower-case hex digits, and both members must be strings. The newline
    // case matters for a pattern match: `$` also matches just before a final newline, so such an
    // id could slip through.
    const std::vector<Case> cases{
        {"valid", Json{{"id", good}, {"m", "image/png"}}, true},
        {"upper-case id", Json{{"id", "0123456789ABCDEF0123456789abcdef"}, {"m", "x"}}, false},
        {"31 digits", Json{{"id", good.substr(1)}, {"m", "x"}}, false},
        {"33 digits", Json{{"id", good + "0"}, {"m", "x"}}, false},
        {"newline after a valid id", Json{{"id", good + "\n"}, {"m", "x"}}, false},
        {"missing m", Json{{"id", good}}, false},
        {"number id", Json{{"id", 12}, {"m", "x"}}, false},
        {"number m", Json{{"id", good}, {"m", 1}}, false},
        {"not an object", Json::array({good, "x"}), false},
    };
    for (const Case& c : cases) {
        const std::optional<ExpressionItem> item = ExpressionItem::fromJson(c.j);
        EXPECT_EQ(item.has_value(), c.accepted) << c.what;
    }
}

TEST(ExpressionItemTest, GifSignatureNeedsSevenBytes) {
    struct Case {
        QByteArray bytes;
        bool gif;
    };
    // Six bytes of a correct signature are still refused, and the seventh may be anything, even
    // zero. That case passes its length because a QByteArray made from a plain C string would stop
    // at the zero.
    const std::vector<Case> cases{
        {"GIF89", false},
        {"GIF89a", false},
        {"GIF87a.", true},
        {QByteArray("GIF89a\0", 7), true},
        {"GIF88a.", false},
        {"gif89a.", false},
        {"\x89PNG\r\n\x1a\n", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isGifBytes(c.bytes), c.gif) << c.bytes.toHex().constData();
}

TEST_F(ExpressionStoreTest, NoIndexLoadsEmptyAndTheFirstChangeWritesIt) {
    kit::await(store->load());
    EXPECT_FALSE(store->broken());
    EXPECT_TRUE(store->recentEmoji().isEmpty());
    // Loading alone writes nothing: a missing index counts as an empty one, and the file appears
    // with the first change.
    EXPECT_FALSE(has(ExpressionStore::kIndexKey));
    store->useEmoji(QStringLiteral("😀"));
    kit::await(store->settled());
    // Lists that are empty are still written, so the index has the same five members each time.
    EXPECT_EQ(openIndex(), QByteArray(R"({"v":1,"emoji":["😀"],"fav":[],"stk":[],"gif":[]})"));
}

TEST_F(ExpressionStoreTest, TheIndexIsCompactInMemberOrderWithItemsAsIdAndMime) {
    kit::await(store->load());
    const ExpressionItem a = kit::await(store->addFavourite(pictureBytes(1), "image/png"));
    const ExpressionItem b = kit::await(store->usedSticker(pictureBytes(2), "image/webp"));
    const ExpressionItem c = kit::await(store->usedGif(pictureBytes(3), "image/gif"));
    store->useEmoji(QStringLiteral("👍"));
    kit::await(store->settled());
    // The emoji is expected as plain UTF-8, not as an escape. The three ids go into one arg()
    // call, which fills the places %1 to %3 together.
    const QString expected =
        QStringLiteral(
            R"({"v":1,"emoji":["👍"],"fav":[{"id":"%1","m":"image/png"}],)"
            R"("stk":[{"id":"%2","m":"image/webp"}],"gif":[{"id":"%3","m":"image/gif"}]})")
            .arg(a.id, b.id, c.id);
    EXPECT_EQ(QString::fromUtf8(openIndex()), expected);
    QStringList expectedFiles{a.id + ".bin", b.id + ".bin", c.id + ".bin"};
    // File names come from digests, so their order has nothing to do with the order of adding and
    // must be sorted for the comparison.
    expectedFiles.sort();
    EXPECT_EQ(itemFiles(), expectedFiles);
}

// The store's own edge cases, one row each: what is done, then what the lists hold.
TEST_F(ExpressionStoreTest, ListsMoveToTheFrontAndKeepTheirCaps) {
    kit::await(store->load());

    // The same bytes twice: one file, one entry, at the front.
    const ExpressionItem first = kit::await(store->addFavourite(pictureBytes(1), "image/png"));
    kit::await(store->addFavourite(pictureBytes(2), "image/png"));
    kit::await(store->addFavourite(pictureBytes(1), "image/png"));
    EXPECT_EQ(ids(store->favourites()).size(), 2);
    EXPECT_EQ(store->favourites().front(), first);
    EXPECT_EQ(itemFiles().size(), 2);

    // The same emoji twice stays once; the 61st distinct one pushes out the oldest.
    store->useEmoji(QStringLiteral("a"));
    store->useEmoji(QStringLiteral("b"));
    store->useEmoji(QStringLiteral("a"));
    EXPECT_EQ(store->recentEmoji(), (QStringList{"a", "b"}));
    // Two emoji plus cap - 1 new ones make one too many, so "b" drops out and "a" is now last. Had
    // the second use of "a" not moved it to the front, "a" would have gone instead.
    for (int i = 0; i < ExpressionStore::kEmojiCap - 1; ++i)
        store->useEmoji(QString::number(i));
    EXPECT_EQ(store->recentEmoji().size(), ExpressionStore::kEmojiCap);
    EXPECT_EQ(store->recentEmoji().back(), QStringLiteral("a"));
    store->useEmoji(QStringLiteral("new"));
    EXPECT_EQ(store->recentEmoji().size(), ExpressionStore::kEmojiCap);
    EXPECT_FALSE(store->recentEmoji().contains(QStringLiteral("a")));
    EXPECT_EQ(store->recentEmoji().front(), QStringLiteral("new"));
}

// An item file is deleted once no list names its id. The three oldest favourites are pushed out
// together, and the two that a recent list still names keep their files.
TEST_F(ExpressionStoreTest, ACappedOutFavouriteFileGoesUnlessAnotherListStillHoldsIt) {
    kit::await(store->load());
    // Oldest favourites: one also a recent sticker, one also a recent GIF, one in no other list.
    const ExpressionItem alsoSticker =
        kit::await(store->addFavourite(pictureBytes(0), "image/png"));
    const ExpressionItem alsoGif = kit::await(store->addFavourite(pictureBytes(1), "image/gif"));
    const ExpressionItem alone = kit::await(store->addFavourite(pictureBytes(2), "image/png"));
    // The same bytes give the same id, so this adds a second list entry for the existing file and
    // does not move the favourite.
    kit::await(store->usedSticker(pictureBytes(0), "image/png"));
    kit::await(store->usedGif(pictureBytes(1), "image/gif"));
    // A file that is not named like an item must survive the removal of unlisted pictures.
    kit::await(history->write(ExpressionStore::kItemFolder + "/notes.txt", "leave me"));
    // Numbers 3 to cap - 1 join the three above and fill the list exactly, so nothing has been
    // pushed out yet.
    for (int i = 3; i < ExpressionStore::kFavouriteCap; ++i)
        kit::await(store->addFavourite(pictureBytes(i), "image/png"));
    EXPECT_EQ(store->favourites().size(), ExpressionStore::kFavouriteCap);
    EXPECT_TRUE(has(ExpressionStore::itemKey(alone.id)));

    // Three new pictures push out the three oldest. Counting from 200 keeps them distinct from
    // those above as long as the cap is no more than 200; a repeat would merely move an old entry
    // to the front.
    for (int i = 200; i < 203; ++i)
        kit::await(store->addFavourite(pictureBytes(i), "image/png"));
    EXPECT_EQ(store->favourites().size(), ExpressionStore::kFavouriteCap);
    EXPECT_FALSE(store->favourites().contains(alsoSticker));
    EXPECT_FALSE(store->favourites().contains(alone));
    EXPECT_TRUE(has(ExpressionStore::itemKey(alsoSticker.id)));
    EXPECT_TRUE(has(ExpressionStore::itemKey(alsoGif.id)));
    EXPECT_FALSE(has(ExpressionStore::itemKey(alone.id)));
    EXPECT_TRUE(has(ExpressionStore::kItemFolder + "/notes.txt"));
}

TEST_F(ExpressionStoreTest, RemovingAFavouriteNotifiesAtOnceAndItsFileGoesAtTheSave) {
    kit::await(store->load());
    const ExpressionItem kept = kit::await(store->addFavourite(pictureBytes(1), "image/png"));
    int notified = 0;
    // Connected after the add, so that just the removal is counted. The count is read with no wait
    // in between, which shows that the signal comes during the call.
    QObject::connect(store.get(), &ExpressionStore::changed, [&] { ++notified; });
    store->removeFavourite(kept);
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(store->favourites().isEmpty());
    kit::await(store->settled());
    EXPECT_FALSE(has(ExpressionStore::itemKey(kept.id)));
}

TEST_F(ExpressionStoreTest, LoadSkipsBadEntriesAndLongEmojiAndKeepsTheRestInOrder) {
    const QString good = "0123456789abcdef0123456789abcdef";
    const QString other = "fedcba9876543210fedcba9876543210";
    Json index = Json::object();
    index["v"] = 1;
    // An emoji of 32 characters is kept and one of 33 is dropped, as is the number. A bad entry
    // costs itself and not its neighbours.
    index["emoji"] = Json::array({"😀", std::string(32, 'x'), std::string(33, 'y'), 5, "🙂"});
    // Of the four favourites the first has an upper-case id, the third lacks its type and the last
    // has a number as id, which leaves the second.
    index["fav"] = Json::array({Json{{"id", good.toUpper()}, {"m", "image/png"}},
                                Json{{"id", good}, {"m", "image/png"}}, Json{{"id", other}},
                                Json{{"id", 7}, {"m", "image/png"}}});
    // "stk" is absent; duplicates in a list are taken as they are.
    index["gif"] = Json::array(
        {Json{{"id", other}, {"m", "image/gif"}}, Json{{"id", other}, {"m", "image/gif"}}});
    putIndex(dumpCompact(index));
    kit::await(store->load());
    EXPECT_FALSE(store->broken());
    EXPECT_EQ(store->recentEmoji(), (QStringList{"😀", QString(32, u'x'), "🙂"}));
    EXPECT_EQ(ids(store->favourites()), QStringList{good});
    EXPECT_TRUE(store->recentStickers().isEmpty());
    EXPECT_EQ(ids(store->recentGifs()), (QStringList{other, other}));
}

TEST_F(ExpressionStoreTest, AnUnreadableIndexLoadsEmptyAndBroken) {
    const QString good = "0123456789abcdef0123456789abcdef";
    struct Case {
        const char* what;
        Bytes plain;
    };
    // Each text is sealed correctly, so opening succeeds and the fault lies in the contents. The
    // last case has a valid emoji list that must not be kept either: one member of the wrong kind
    // discards the whole index.
    const std::vector<Case> cases{
        {"not JSON", "{\"v\":1,"},
        {"not UTF-8", "{\"v\":1,\"emoji\":[\"\xff\"]}"},
        {"not an object", "[1,2]"},
        {"emoji not an array", "{\"v\":1,\"emoji\":\"😀\"}"},
        {"fav not an array", "{\"v\":1,\"emoji\":[\"😀\"],\"fav\":{}}"},
    };
    for (const Case& c : cases) {
        putIndex(c.plain);
        kit::await(store->load());
        EXPECT_TRUE(store->broken()) << c.what;
        EXPECT_TRUE(store->recentEmoji().isEmpty()) << c.what;
    }
    // An index without a version, or without the other lists, still loads.
    putIndex(R"({"emoji":["😀"]})");
    kit::await(store->load());
    EXPECT_FALSE(store->broken()) << "the next load starts afresh";
    EXPECT_EQ(store->recentEmoji(), QStringList{"😀"});
}

TEST_F(ExpressionStoreTest, AnIndexSealedUnderAnotherKeyIsNeverOverwritten) {
    const std::shared_ptr<MlsVault> otherAccount = vaultWithKey('o');
    // Sealed with the right label but a different key, so this vault can't open it and the store
    // must treat the file as somebody else's.
    const Bytes theirs =
        kit::await(otherAccount->sealData(indexLabelText(), R"({"v":1,"emoji":["😀"]})"));
    kit::await(history->write(ExpressionStore::kIndexKey, theirs));
    // No list names this picture. If the store removed unlisted files now, it would delete
    // pictures that the unopened index may still refer to.
    kit::await(history->write(ExpressionStore::itemKey(QString(32, u'a')), "their picture"));

    kit::await(store->load());
    EXPECT_TRUE(store->broken());
    EXPECT_TRUE(store->recentEmoji().isEmpty());

    // The lists go on working in memory while the store is broken, but their saves leave the index
    // alone.
    store->useEmoji(QStringLiteral("🙂"));
    const ExpressionItem mine = kit::await(store->addFavourite(pictureBytes(1), "image/png"));
    EXPECT_EQ(store->recentEmoji(), QStringList{"🙂"});
    EXPECT_EQ(store->favourites(), QList<ExpressionItem>{mine});
    // In a working store this removal would delete the file at the next save; here the file has to
    // stay.
    store->removeFavourite(mine);
    kit::await(store->settled());

    EXPECT_EQ(raw(ExpressionStore::kIndexKey), theirs);
    EXPECT_TRUE(has(ExpressionStore::itemKey(mine.id))) << "item files are still written";
    EXPECT_TRUE(has(ExpressionStore::itemKey(QString(32, u'a')))) << "and nothing is cleaned up";
}

TEST_F(ExpressionStoreTest, AFailedWriteFailsOnlyItsOwnAction) {
    auto flaky = std::make_shared<exprtest::FlakyWriteStore>(history);
    // Replaces the fixture's store with one whose writes can be made to fail; it still works on
    // the same files.
    store = std::make_unique<ExpressionStore>(flaky, vault);
    kit::await(store->load());

    flaky->failWrites = true;
    // The picture's own file is written before the item is listed, so this failure reaches the
    // caller and leaves no entry without a picture.
    EXPECT_THROW(kit::await(store->addFavourite(pictureBytes(1), "image/png")), std::runtime_error);
    // No caller waits for this save, so its failure isn't thrown here or by settled(); the emoji
    // stays in memory for a later save.
    store->useEmoji(QStringLiteral("😀"));
    kit::await(store->settled());
    EXPECT_TRUE(store->favourites().isEmpty()) << "the picture was never kept";
    EXPECT_EQ(store->recentEmoji(), QStringList{"😀"}) << "the list keeps the change";
    EXPECT_FALSE(has(ExpressionStore::kIndexKey));

    flaky->failWrites = false;
    // Queued behind a failure, this one still runs and writes the whole state.
    const ExpressionItem kept = kit::await(store->usedGif(pictureBytes(2), "image/gif"));
    // The new store reads the files directly, without the failing wrapper. Finding the emoji there
    // proves that the GIF's save also wrote the change whose own save had failed.
    reopen();
    EXPECT_EQ(store->recentEmoji(), QStringList{"😀"});
    EXPECT_EQ(store->recentGifs(), QList<ExpressionItem>{kept});
}

TEST_F(ExpressionStoreTest, ListsComeBackInOrderAfterAReopen) {
    kit::await(store->load());
    kit::await(store->addFavourite(pictureBytes(1), "image/png"));
    kit::await(store->addFavourite(pictureBytes(2), "image/webp"));
    kit::await(store->usedSticker(pictureBytes(3), "image/png"));
    store->useEmoji(QStringLiteral("a"));
    store->useEmoji(QStringLiteral("b"));
    // Newest first, so the second picture leads, and its type below must be the one stored with
    // it.
    const QStringList favs = ids(store->favourites());
    reopen();
    EXPECT_EQ(ids(store->favourites()), favs);
    EXPECT_EQ(store->favourites().front().m, QStringLiteral("image/webp"));
    EXPECT_EQ(store->recentEmoji(), (QStringList{"b", "a"}));
    EXPECT_EQ(store->recentStickers().size(), 1);
}

TEST_F(ExpressionStoreTest, BytesOfOpensOnlyTheItemsOwnFile) {
    kit::await(store->load());
    const ExpressionItem kept = kit::await(store->addFavourite(pictureBytes(1), "image/png"));
    EXPECT_EQ(kit::await(store->bytesOf(kept)), pictureBytes(1));

    const ExpressionItem missing{QString(32, u'b'), QStringLiteral("image/png")};
    // Caught by hand because the message is checked as well as the type; reaching the line after
    // the await means that nothing was thrown.
    try {
        kit::await(store->bytesOf(missing));
        ADD_FAILURE() << "no error for a missing file";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("expression item missing"));
    }

    // The same sealed bytes under another id do not open: the label carries the id.
    const ExpressionItem copied{QString(32, u'c'), QStringLiteral("image/png")};
    kit::await(history->write(ExpressionStore::itemKey(copied.id),
                              raw(ExpressionStore::itemKey(kept.id))));
    EXPECT_ANY_THROW(kit::await(store->bytesOf(copied)));
}

} // namespace
