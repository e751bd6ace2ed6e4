/*
 * Checks the emoji table's data: group order, counts, how the entries are encoded, font coverage,
 * header texts and keys. The tests read the one table that emojiTable() returns and change
 * nothing, so they can run in any order. Groups are found by position, which means reordering or
 * resizing a group calls for new numbers here.
 */
#include "chat/expression/emoji_table.h"
#include "l10n/media/media_l10n.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QSet>
#include <QTextBoundaryFinder>
#include <gtest/gtest.h>

namespace {

// Counts the boundaries found after the start of the text, so an empty string gives 0 and a joined
// sequence such as person, joiner and sign gives 1.
int graphemeClusters(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int clusters = 0;
    while (finder.toNextBoundary() != -1)
        ++clusters;
    return clusters;
}

TEST(EmojiTableTest, SixGroupsInOrderWithTheirCounts) {
    const QList<EmojiCategory>& table = emojiTable();
    const std::vector<std::pair<EmojiGroup, int>> expected{
        {EmojiGroup::smileys, 107}, {EmojiGroup::people, 86}, {EmojiGroup::symbols, 84},
        {EmojiGroup::nature, 103},  {EmojiGroup::food, 99},   {EmojiGroup::activities, 102},
    };
    // Stops the test on a mismatch, because the loop indexes the table by the expected size.
    ASSERT_EQ(table.size(), qsizetype(expected.size()));
    int all = 0;
    QSet<QString> distinct;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(table[i].group, expected[i].first) << i;
        const QStringList emoji = table[i].emoji();
        EXPECT_EQ(emoji.size(), expected[i].second) << emojiGroupKey(table[i].group).toStdString();
        all += int(emoji.size());
        for (const QString& e : emoji)
            distinct.insert(e);
    }
    EXPECT_EQ(all, 581);
    // The star is both a symbol and a sky.
    EXPECT_EQ(distinct.size(), 580);
}

TEST(EmojiTableTest, EveryEntryIsOneGraphemeCluster) {
    for (const EmojiCategory& c : emojiTable())
        for (const QString& e : c.emoji())
            EXPECT_EQ(graphemeClusters(e), 1) << e.toStdString();
}

TEST(EmojiTableTest, ProfessionsJoinThePersonAndTheSign) {
    const QStringList people = emojiTable()[1].emoji();
    const std::vector<QList<uint>> professions{
        {0x1F469, 0x200D, 0x2695, 0xFE0F}, // woman health worker
        {0x1F468, 0x200D, 0x1F373},        // man cook
        {0x1F469, 0x200D, 0x1F393},        // woman student
        {0x1F468, 0x200D, 0x1F4BB},        // man technologist
        {0x1F469, 0x200D, 0x1F3EB},        // woman teacher
        {0x1F9D1, 0x200D, 0x1F680},        // astronaut
    };
    // The professions are expected directly after the detective, in the order listed. If the
    // detective were missing, indexOf would give -1 and the comparison would start at entry 0;
    // value() yields an empty string past the end, so a short list fails the test instead of
    // asserting.
    const qsizetype first = people.indexOf(QStringLiteral("🕵️")) + 1;
    for (size_t i = 0; i < professions.size(); ++i)
        EXPECT_EQ(people.value(first + qsizetype(i)).toUcs4(), professions[i]) << i;
}

TEST(EmojiTableTest, EveryBaseCodePointIsInTheColourEmojiFont) {
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")))
        GTEST_SKIP() << "no Noto Color Emoji on this machine";
    const QFontMetrics metrics(QFont(QStringLiteral("Noto Color Emoji")));
    for (const EmojiCategory& c : emojiTable())
        for (const QString& e : c.emoji()) {
            // For a joined entry just the first code point is looked up; the joiner, the variation
            // selector and the second sign are not tested.
            const QList<uint> points = e.toUcs4();
            EXPECT_TRUE(metrics.inFontUcs4(points.front())) << e.toStdString();
        }
}

TEST(EmojiTableTest, HeadersAndKeysFollowTheGroupOrder) {
    const std::unique_ptr<MediaL10n> en = lookupMediaL10n(Locale(QStringLiteral("en")));
    QStringList headers, keys;
    for (const EmojiCategory& c : emojiTable()) {
        headers << emojiGroupHeader(c.group, *en);
        keys << emojiGroupKey(c.group);
    }
    EXPECT_EQ(headers,
              (QStringList{"Smileys", "People and hands", "Hearts and symbols",
                           "Animals and nature", "Food and drink", "Activities and travel"}));
    EXPECT_EQ(keys, (QStringList{"smileys", "people", "symbols", "nature", "food", "activities"}));
}

} // namespace
