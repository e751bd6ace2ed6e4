#include "discover/webvtt.h"

#include <algorithm>
#include <optional>

namespace {

constexpr int kMaxCues = 20000;
constexpr int64_t kMaxHours = 1000000;

// The one whitespace class of the codec, reading and writing alike: ASCII only, so that a line of
// U+3000 is text to both sides.
bool isSpace(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\v' || u == '\f' || u == '\r';
}

bool isDigit(QChar c) {
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool blank(QStringView line) {
    return std::all_of(line.begin(), line.end(), isSpace);
}

QString unifyLineEnds(const QString& text) {
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

// Digits at i as a number, at most maxDigits of them (0: any count); nothing past the limit.
std::optional<int64_t> digits(QStringView s, qsizetype& i, int minDigits, int maxDigits,
                              int64_t limit) {
    int64_t value = 0;
    int count = 0;
    while (i < s.size() && isDigit(s[i]) && (maxDigits == 0 || count < maxDigits)) {
        value = value * 10 + (s[i].unicode() - '0');
        if (value > limit)
            return std::nullopt;
        ++i;
        ++count;
    }
    if (count < minDigits)
        return std::nullopt;
    return value;
}

// [H+:]M{1,2}:SS[.,]f{1,3} at i, in milliseconds; i moves past it.
std::optional<int64_t> clockAt(QStringView s, qsizetype& i, bool withHours) {
    qsizetype at = i;
    int64_t hours = 0;
    if (withHours) {
        const auto h = digits(s, at, 1, 0, kMaxHours);
        if (!h || at >= s.size() || s[at] != QLatin1Char(':'))
            return std::nullopt;
        hours = *h;
        ++at;
    }
    const auto minutes = digits(s, at, 1, 2, 99);
    if (!minutes || at >= s.size() || s[at] != QLatin1Char(':'))
        return std::nullopt;
    ++at;
    const auto seconds = digits(s, at, 2, 2, 99);
    if (!seconds || at >= s.size() || (s[at] != QLatin1Char('.') && s[at] != QLatin1Char(',')))
        return std::nullopt;
    ++at;
    const qsizetype fractionStart = at;
    const auto fraction = digits(s, at, 1, 3, 999);
    if (!fraction)
        return std::nullopt;
    int64_t ms = *fraction;
    for (qsizetype n = at - fractionStart; n < 3; ++n)
        ms *= 10;
    const int64_t total = ((hours * 60 + *minutes) * 60 + *seconds) * 1000 + ms;
    // Minutes or seconds may carry a stamp past the hour bound; written again it would read as
    // no cue, so it is none here either.
    if (total / 3600000 > kMaxHours)
        return std::nullopt;
    i = at;
    return total;
}

std::optional<int64_t> stampAt(QStringView s, qsizetype& i) {
    // Hours first, as a pattern with an optional leading group would try them.
    qsizetype at = i;
    if (auto withHours = clockAt(s, at, true)) {
        i = at;
        return withHours;
    }
    return clockAt(s, i, false);
}

// The span of a timing line; whatever follows the end stamp is ignored.
std::optional<std::pair<int64_t, int64_t>> timing(QStringView line) {
    qsizetype i = 0;
    while (i < line.size() && isSpace(line[i]))
        ++i;
    const auto start = stampAt(line, i);
    if (!start)
        return std::nullopt;
    const qsizetype gap = i;
    while (i < line.size() && isSpace(line[i]))
        ++i;
    if (i == gap || line.mid(i, 3) != QLatin1String("-->"))
        return std::nullopt;
    i += 3;
    const qsizetype gap2 = i;
    while (i < line.size() && isSpace(line[i]))
        ++i;
    if (i == gap2)
        return std::nullopt;
    const auto end = stampAt(line, i);
    if (!end)
        return std::nullopt;
    return std::make_pair(*start, *end);
}

QString cueText(const QString& raw) {
    // Tags go first; a "<" that is never closed stays text.
    QString text;
    text.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == QLatin1Char('<')) {
            const qsizetype close = raw.indexOf(QLatin1Char('>'), i + 1);
            if (close >= 0) {
                i = close;
                continue;
            }
        }
        text += raw[i];
    }
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text.trimmed();
}

QString stamp(int64_t ms) {
    const int64_t hours = ms / 3600000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg((ms / 60000) % 60, 2, 10, QLatin1Char('0'))
        .arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

// Every run of a line feed, whitespace and a line feed becomes one line feed.
QString collapseBlankLines(const QString& text) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != QLatin1Char('\n')) {
            out += text[i++];
            continue;
        }
        qsizetype lastFeed = i;
        qsizetype j = i + 1;
        while (j < text.size() && isSpace(text[j])) {
            if (text[j] == QLatin1Char('\n'))
                lastFeed = j;
            ++j;
        }
        out += QLatin1Char('\n');
        i = lastFeed + 1;
    }
    return out;
}

} // namespace

QList<CaptionCue> parseVtt(const QString& input) {
    const QString text = unifyLineEnds(input);
    QList<CaptionCue> cues;
    const QStringView all(text);
    // One pass over the lines: a blank line ends a block.
    QList<QStringView> block;
    const auto finish = [&] {
        for (qsizetype t = 0; t < block.size(); ++t) {
            const auto span = timing(block[t]);
            if (!span)
                continue;
            if (span->first < span->second && cues.size() < kMaxCues) {
                QString raw;
                for (qsizetype k = t + 1; k < block.size(); ++k) {
                    if (k > t + 1)
                        raw += QLatin1Char('\n');
                    raw += block[k];
                }
                QString body = cueText(raw);
                if (!body.isEmpty())
                    cues.append(CaptionCue{span->first, span->second, std::move(body)});
            }
            break;
        }
        block.clear();
    };
    qsizetype start = 0;
    while (start <= all.size()) {
        qsizetype end = all.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = all.size();
        const QStringView line = all.mid(start, end - start);
        if (blank(line))
            finish();
        else
            block.append(line);
        start = end + 1;
    }
    finish();
    std::stable_sort(cues.begin(), cues.end(), [](const CaptionCue& a, const CaptionCue& b) {
        return a.startMs < b.startMs;
    });
    return cues;
}

QString writeVtt(const QList<CaptionCue>& cues) {
    QString out;
    for (const CaptionCue& cue : cues) {
        QString text = unifyLineEnds(cue.text).trimmed();
        if (text.isEmpty())
            continue;
        text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
        text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
        text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
        if (out.isEmpty())
            out = QStringLiteral("WEBVTT\n\n");
        out += stamp(cue.startMs) + QStringLiteral(" --> ") + stamp(cue.endMs) + QLatin1Char('\n') +
               collapseBlankLines(text) + QStringLiteral("\n\n");
    }
    return out;
}
