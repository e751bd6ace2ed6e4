// The caption codec: the cues of WebVTT text, their writing, and that writing then reading gives
// the cues back.
#include "discover/webvtt.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Flattening the list to one string, such as "1000-2000:hi", makes a failed comparison readable.
// The text is filled in last, so a percent sign followed by a digit inside it is not taken for a
// placeholder.
QString cues(const QList<CaptionCue>& list) {
    QStringList out;
    for (const CaptionCue& c : list)
        out << QStringLiteral("%1-%2:%3").arg(c.startMs).arg(c.endMs).arg(c.text);
    return out.join(QStringLiteral(" | "));
}

QString parsed(const char* text) {
    return cues(parseVtt(QString::fromUtf8(text)));
}

} // namespace

// An empty expectation means the cue is dropped, not that parsing fails. Fraction digits count as
// decimals: .5 is 500 ms and .05 is 50 ms, so the cue from .5 to .05 ends before it starts and
// goes. A fourth digit is tolerated after the end stamp but spoils the start stamp, which the
// arrow must follow. Entities are decoded once, so a doubly escaped tag stays visible as text.
TEST(WebVtt, ReadsTheSubsetTheServiceWritesAndSkipsTheRest) {
    struct Row {
        const char* name;
        const char* text;
        const char* cues;
    } rows[] = {
        {"CR line ends", "WEBVTT\r\r00:01.000 --> 00:02.000\rhi\r", "1000-2000:hi"},
        {"CR LF line ends", "WEBVTT\r\n\r\n00:01.000 --> 00:02.000\r\nhi\r\n", "1000-2000:hi"},
        {"an end without fraction", "1:02:03.4 --> 1:02:05\nx", ""},
        {"minutes and short fractions", "01:02.5 --> 01:04.25\nx", "62500-64250:x"},
        {"a comma", "00:00:01,000 --> 00:00:02,000\nx", "1000-2000:x"},
        {"start equals end", "00:01.000 --> 00:01.000\nx", ""},
        {"only a tag", "00:01.000 --> 00:02.000\n<b></b>", ""},
        {"escaped tag", "00:01.000 --> 00:02.000\n&amp;lt;b&amp;gt;", "1000-2000:&lt;b&gt;"},
        {"tags", "00:01.000 --> 00:02.000\n<i>hi</i>", "1000-2000:hi"},
        {"out of order", "00:05.000 --> 00:06.000\nb\n\n00:01.000 --> 00:02.000\na",
         "1000-2000:a | 5000-6000:b"},
        {"no spaces around the arrow", "00:01.000-->00:02.000\nx", ""},
        {"cue settings", "00:01.000 --> 00:02.000 align:start line:0\nx", "1000-2000:x"},
        {"an identifier", "intro\n00:01.000 --> 00:02.000\nx", "1000-2000:x"},
        {"NOTE and STYLE", "WEBVTT\n\nNOTE hi\n\nSTYLE\n::cue {}\n\n00:01.000 --> 00:02.000\nx",
         "1000-2000:x"},
        {"whitespace-only separator",
         "00:01.000 --> 00:02.000\na\n \t \n00:03.000 --> 00:04.000\nb",
         "1000-2000:a | 3000-4000:b"},
        {"fractions .5 .05 .123", "00:00.5 --> 00:00.05\nx\n\n00:00.05 --> 00:00.123\ny",
         "50-123:y"},
        {"four fraction digits end", "00:00.000 --> 00:01.1234\nx", "0-1123:x"},
        {"four fraction digits start", "00:00.1234 --> 00:01.000\nx", ""},
        {"a seven-digit hour", "1000000:00:00.000 --> 1000000:00:01.000\nx",
         "3600000000000-3600000001000:x"},
        {"an hour past the bound", "1000001:00:00.000 --> 1000001:00:01.000\nx", ""},
        {"minutes carrying past the bound", "1000000:00:00.000 --> 1000000:80:00.000\nx", ""},
        {"the last stamp within the bound", "1000000:00:00.000 --> 1000000:59:59.999\nx",
         "3600000000000-3600003599999:x"},
        {"an overflowing stamp", "99999999999999999999:00:00.000 --> 00:01.000\nx", ""},
        {"an unclosed <", "00:01.000 --> 00:02.000\na < b", "1000-2000:a < b"},
        {"&amp;nbsp;", "00:01.000 --> 00:02.000\n&amp;nbsp;", "1000-2000:&nbsp;"},
        {"two lines", "00:01.000 --> 00:02.000\n a\nb ", "1000-2000:a\nb"},
        {"no cues", "WEBVTT\n\n", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(parsed(row.text), QString::fromUtf8(row.cues)) << row.name;
}

TEST(WebVtt, WritesHeaderStampsAndEscapedTextsInTheGivenOrder) {
    // 3723004 ms is 1 h, 2 min, 3 s and 4 ms. The later cue is given first and must stay first:
    // the writer does not sort, while the reader does.
    EXPECT_EQ(writeVtt({{3723004, 3723005, "a & <b>"}, {0, 1, "z"}}),
              "WEBVTT\n\n01:02:03.004 --> 01:02:03.005\na &amp; &lt;b&gt;\n\n"
              "00:00:00.000 --> 00:00:00.001\nz\n\n");
    // Hours are padded to two digits but not limited to them: 360000000 ms is 100 hours.
    EXPECT_TRUE(writeVtt({{360000000, 360000001, "x"}}).contains("100:00:00.000 --> "));
    // When every cue is blank the result is an empty string, without even the header.
    EXPECT_EQ(writeVtt({{0, 1, "  "}, {1, 2, "\n"}}), "");
    // A blank line ends a cue, so writing "a\n\nb" as it is would lose "b" on reading. The writer
    // closes the gap, and the next checks show that both lines survive.
    const QString written = writeVtt({{0, 1000, "a\n\nb"}});
    EXPECT_EQ(written, "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\na\nb\n\n");
    EXPECT_EQ(cues(parseVtt(written)), "0-1000:a\nb");
}

TEST(WebVtt, WritingThenReadingGivesTheCuesBackForManyRandomLists) {
    // The pieces are the ones that could break the format when joined: markup characters,
    // ready-made entities, the arrow, every kind of line end, and spaces outside ASCII that
    // trimming also removes.
    const QStringList pieces = {
        "<",      ">",      "&",          "&lt;", "&amp;", "&nbsp;", "\r",  "\n",   "\n\n", "\t",
        "\u00A0", "\u3000", "\U0001F600", " ",    "word",  "x",      "-->", "\r\n", "a b",
    };
    // The fixed seed yields the same 500 lists on every run, so a failing round number can be
    // reproduced.
    QRandomGenerator random(36);
    // What reading gives for a written text: CR made LF, trimmed, blank runs collapsed.
    static const QRegularExpression blankRun(QStringLiteral("\n[ \t\v\f\r\n]*\n"));
    for (int round = 0; round < 500; ++round) {
        QList<CaptionCue> list;
        const int n = random.bounded(6);
        for (int i = 0; i < n; ++i) {
            QString text;
            for (int k = random.bounded(6); k > 0; --k)
                text += pieces[random.bounded(pieces.size())];
            const int64_t start = random.bounded(100000);
            // The added 1 keeps the end after the start. A cue with equal stamps would be dropped
            // on reading, and the expected list does not allow for that.
            list.append({start, start + 1 + random.bounded(5000), text});
        }
        QList<CaptionCue> expected;
        for (const CaptionCue& c : list) {
            QString t = c.text;
            // The pair has to be replaced before the single CR; the other way round, one CR LF
            // would become two line feeds.
            t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
            t = t.trimmed();
            t.replace(blankRun, QStringLiteral("\n"));
            if (!t.isEmpty())
                expected.append({c.startMs, c.endMs, t});
        }
        // Cues with the same start must keep the order they were given in, so an unstable sort
        // could make the expectation differ from what reading returns.
        std::stable_sort(
            expected.begin(), expected.end(),
            [](const CaptionCue& a, const CaptionCue& b) { return a.startMs < b.startMs; });
        const QList<CaptionCue> back = parseVtt(writeVtt(list));
        ASSERT_EQ(cues(back), cues(expected)) << "round " << round;
    }
}
