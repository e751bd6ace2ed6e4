// The Discover client's readers of server bytes. Captions: any text reads into cues that are
// ordered, non-empty, trimmed spans, and writing them reads back the same cues. Records: a body
// read as a feed page, a profile page, a notices page, the account's Discover record or a wallet
// fails only with JsonFormatError.
#include "discover/live_records.h"
#include "discover/notice_records.h"
#include "discover/profile_records.h"
#include "discover/reel_records.h"
#include "discover/webvtt.h"
#include "fuzz_entry.h"
#include "platform/json.h"

#include <QRegularExpression>
#include <exception>

namespace {

QByteArray bytesOf(fuzz::Input in) {
    return QByteArray(reinterpret_cast<const char*>(in.data()), static_cast<qsizetype>(in.size()));
}

// The text is read up to its first zero byte, so a seed built here cannot contain one.
fuzz::SeedBytes seedOf(const char* text) {
    const std::string s(text);
    return fuzz::SeedBytes(s.begin(), s.end());
}

std::optional<std::string> checkVtt(fuzz::Input input) {
    // fromUtf8 puts replacement characters in place of invalid sequences, so any input becomes
    // text and none has to be turned away first.
    const QList<CaptionCue> cues = parseVtt(QString::fromUtf8(bytesOf(input)));
    if (cues.size() > 20000)
        return "more cues than the bound";
    for (qsizetype i = 0; i < cues.size(); ++i) {
        const CaptionCue& c = cues[i];
        // A cue of zero length is a problem too, not only a reversed one.
        if (c.startMs >= c.endMs)
            return "a cue that does not start before its end";
        // The empty test is needed on its own, since an empty text equals its trimmed form.
        if (c.text.isEmpty() || c.text.trimmed() != c.text)
            return "an empty or untrimmed text";
        // Only the start times are ordered: cues may start together or overlap.
        if (i > 0 && cues[i - 1].startMs > c.startMs)
            return "cues out of order";
    }
    // A text may hold a line that became blank once its tags went; writing collapses it.
    static const QRegularExpression blankRun(QStringLiteral("\n[ \t\v\f\r\n]*\n"));
    QList<CaptionCue> expected = cues;
    // A blank line ends a cue in WebVTT, so it could not survive a round trip. The expected text
    // "a\n \nb" becomes "a\nb", and several blank lines in a row go in one match.
    for (CaptionCue& c : expected)
        c.text.replace(blankRun, QStringLiteral("\n"));
    // The writer gets the cues as first read, not the collapsed copy, so the collapsing itself is
    // put to the test.
    if (parseVtt(writeVtt(cues)) != expected)
        return "writing and reading again changed the cues";
    return std::nullopt;
}

std::vector<fuzz::SeedBytes> vttSeeds() {
    // The first seed's &amp;lt;b&amp;gt; stands for the literal text &lt;b&gt;, so unescaping it
    // twice would make a tag of it. The second has CRLF line ends, comma decimals and no header
    // line, and the third has hour counts that reach seven digits.
    return {seedOf("WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nHello <i>there</i>\n\n"
                   "00:00:03.000 --> 00:00:04.000 align:start\n&amp;lt;b&amp;gt;\n"),
            seedOf("1\r\n00:01,5 --> 00:02,25\r\nline one\r\nline two\r\n\r\nNOTE x\r\n"),
            seedOf("999999:59:59.999 --> 1000000:00:00.000\n\xE3\x80\x80 a < b &nbsp;\n")};
}

std::optional<std::string> checkRecords(fuzz::Input input) {
    const auto value = parseValue(bytesOf(input));
    // Text that is no JSON, or JSON other than an object, ends the check without a problem.
    if (!value || !value->is_object())
        return std::nullopt;
    // A fixed time makes an input give the same result on every run; of the readers below only the
    // notices one uses it.
    const Time now{0, true};
    // The unary plus turns each lambda into a plain function pointer. Without it every lambda has
    // its own type and the list's element type could not be deduced.
    const auto tries = {+[](const Json& j, Time) { FeedPage::fromJson(j); },
                        +[](const Json& j, Time) { ProfilePage::fromJson(j); },
                        +[](const Json& j, Time t) { NoticesPage::fromJson(j, t); },
                        +[](const Json& j, Time) { DiscoverMe::fromJson(j); },
                        +[](const Json& j, Time) { WalletInfo::fromJson(j); }};
    // Each reader gets the same object whatever it was meant for, so a wallet seed also goes
    // through the feed reader. The try sits inside the loop so that one reader's JsonFormatError
    // does not keep the later ones from running.
    for (const auto& read : tries) {
        try {
            read(*value, now);
        } catch (const JsonFormatError&) {
        } catch (const std::exception& e) {
            return std::string("unexpected exception: ") + e.what();
        }
    }
    return std::nullopt;
}

std::vector<fuzz::SeedBytes> recordSeeds() {
    // Adjacent raw literals join into one body. Some values are of mixed or unusual kinds, such as
    // a number beside a string in photo_urls and a fractional coins.
    return {seedOf(R"({"reels":[{"id":"r1","author":{"handle":"al","verified":true},"likes":3,)"
                   R"("photo_urls":[1,"b"],"overlays":[{"text":"hi","x":0.2,"color":"#ff8800"}],)"
                   R"("sponsored":true,"ad":{"id":"a","button":"website"}}],"next_offset":10})"),
            seedOf(R"({"handle":"al","account_id":"x","followers":2,"call_hours":{"from":540},)"
                   R"("reels":[],"reel_count":0})"),
            seedOf(R"({"notifications":[{"id":4,"kind":"like","at":"2026-01-01T00:00:00Z",)"
                   R"("actor":{"handle":"b"},"coins":1.5}],"unseen":1})"),
            seedOf(R"({"coins":500,"bonus_coins":20,"earned":12.5,"share_percent":50,)"
                   R"("gifts":[{"id":"rose","coins":1},{"id":"lion","coins":1000}]})")};
}

} // namespace

const fuzz::Entry fuzz::webvtt{"webvtt", &checkVtt, &vttSeeds};
const fuzz::Entry fuzz::discoverRecords{"discover_records", &checkRecords, &recordSeeds};
