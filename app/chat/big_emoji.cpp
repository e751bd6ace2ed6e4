/*
 * Decides whether a text is drawn as large emoji, and how. bigEmoji gets the clusters from
 * emojiOnly, looks for a motion when there is just one, and otherwise picks a size by their
 * number. emojiOnly moves a window over the text and lets judge pass over, keep or refuse each
 * cluster; one refusal ends the search.
 */
#include "chat/big_emoji.h"

#include <QFont>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

namespace {

constexpr int kMostClusters = 3;
// Clusters are found in a window that grows only when one reaches its end; the rest of a long
// text is never segmented.
constexpr qsizetype kFirstWindow = 64;

const QRegularExpression& pictographic() {
    static const QRegularExpression re(
        QStringLiteral("\\p{Extended_Pictographic}|\\p{Regional_Indicator}"),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& wordish() {
    static const QRegularExpression re(QStringLiteral("[\\p{L}\\p{N}]"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

enum class Verdict { skip, keep, refuse };

Verdict judge(const QString& cluster) {
    // White space between emoji neither counts nor refuses, so two emoji with a space between them
    // are kept as two clusters.
    if (cluster.trimmed().isEmpty())
        return Verdict::skip;
    // Flags consist of regional indicators, which is why the first pattern names them beside the
    // pictographs. A keycap such as "1" with U+FE0F and U+20E3 is refused: it holds a digit and no
    // pictograph.
    if (!pictographic().match(cluster).hasMatch() || wordish().match(cluster).hasMatch())
        return Verdict::refuse;
    return Verdict::keep;
}

} // namespace

std::optional<QStringList> emojiOnly(const QString& text) {
    const QString s = text.trimmed();
    const qsizetype n = s.size();
    QStringList kept;
    qsizetype pos = 0;
    qsizetype window = kFirstWindow;
    while (pos < n) {
        const qsizetype len = std::min(window, n - pos);
        const bool last = pos + len == n;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s.constData() + pos, len);
        qsizetype start = 0;
        bool cut = false;
        while (start < len) {
            const qsizetype end = finder.toNextBoundary();
            if (end <= start)
                break;
            // A boundary this close to the window's cut may belong to a longer cluster.
            if (!last && end > len - 2) {
                // The doubtful cluster is left for the next round, where it stands at the window's
                // start.
                cut = true;
                break;
            }
            switch (judge(s.mid(pos + start, end - start))) {
            case Verdict::skip:
                break;
            case Verdict::refuse:
                return std::nullopt;
            case Verdict::keep:
                if (kept.size() == kMostClusters)
                    return std::nullopt;
                kept.append(s.mid(pos + start, end - start));
                break;
            }
            start = end;
        }
        // Even the first cluster came too close to the cut, so the same position is tried again
        // with 128 units, then 256, until it fits or the text ends.
        if (cut && start == 0) {
            window *= 2;
            continue;
        }
        // No boundary was found; going on would repeat the same position for ever.
        if (start == 0)
            break;
        pos += start;
        window = kFirstWindow;
    }
    if (kept.isEmpty())
        return std::nullopt;
    return kept;
}

std::optional<BigEmoji> bigEmoji(const QString& text) {
    const auto clusters = emojiOnly(text);
    if (!clusters)
        return std::nullopt;
    if (clusters->size() == 1) {
        if (const auto code = animationFor(clusters->first()))
            return BigEmoji{clusters->first(), 120, *code};
    }
    // emojiOnly returns one to three clusters, so the index stays within 0 to 2. A single emoji
    // without a motion gets 64, three get 44.
    static constexpr int sizes[] = {64, 52, 44};
    return BigEmoji{clusters->join(QString()), sizes[clusters->size() - 1], QString()};
}

const QStringList& animatedEmojiCodes() {
    static const QStringList codes = {
        "1f600", "1f601", "1f602", "1f923", "1f604", "1f605", "1f606", "1f609", "1f60a",
        "1f607", "1f642", "1f60d", "1f970", "1f618", "1f929", "1f60e", "1f61c", "1f914",
        "1f62e", "1f62c", "1f631", "1f92f", "1f621", "1f622", "1f62d", "1f972", "1f97a",
        "1f634", "1f917", "1f973", "1f648", "2764",  "1f494", "1f44d", "1f44f", "1f44b",
        "1f64f", "1f4aa", "1f440", "1f389", "1f525", "1f4af", "2728",
    };
    return codes;
}

std::optional<QString> animationFor(const QString& emoji) {
    static const QSet<QString> known(animatedEmojiCodes().cbegin(), animatedEmojiCodes().cend());
    QStringList parts;
    for (const char32_t cp : emoji.toUcs4()) {
        // A heart written as U+2764 U+FE0F thus becomes "2764" and is found. A thumbs up with a
        // skin tone becomes "1f44d_1f3fb", which is not in the table, and is drawn as text.
        if (cp == 0xFE0F)
            continue;
        parts.append(QString::number(uint(cp), 16));
    }
    const QString code = parts.join(QLatin1Char('_'));
    if (!known.contains(code))
        return std::nullopt;
    return code;
}

QFont emojiStyle(int pixelSize) {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("Apple Color Emoji"),
                      QStringLiteral("Segoe UI Emoji"), QStringLiteral("Noto Color Emoji")});
    font.setPixelSize(pixelSize);
    return font;
}
