/*
 * Supplies the server's byte encodings, digests, tokens, timestamps, text checks and ranged file
 * answers. Text from outside goes through two separate strict decoders: fromB64url decodes with Qt
 * and re-encodes to compare, while fromB64 runs the table-driven decodeB64. Both turn malformed
 * text into an empty optional, yet accept empty text as zero bytes. newToken chains randomBytes
 * into b64url, and hexSha256 turns such a token into its stored form. The functions share no
 * changing state; the only statics are a lookup table and a compiled pattern.
 */
#include "util.h"

#include "core.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>
#include <array>

namespace devsrv {

QByteArray randomBytes(int n) {
    QByteArray out(n, Qt::Uninitialized);
    // Each byte takes its own draw from the system generator, so the uninitialised buffer is
    // wholly overwritten.
    QRandomGenerator::system()->generate(out.begin(), out.end());
    return out;
}

QString b64url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

namespace {
// Decodes and then re-encodes: only the one canonical text of some bytes is accepted, so stray
// characters, wrong padding and non-zero spare bits are all refused.
std::optional<QByteArray> strictDecode(const QString& text, QByteArray::Base64Options opts) {
    const QByteArray raw = text.toLatin1();
    // Characters outside Latin-1 don't survive the round trip, so they are refused before any
    // decoding.
    if (QString::fromLatin1(raw) != text)
        return std::nullopt;
    auto res = QByteArray::fromBase64Encoding(raw, opts | QByteArray::AbortOnBase64DecodingErrors);
    if (res.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    // "TR" decodes to the single byte "M", which encodes back as "TQ", so "TR" is refused.
    if (res.decoded.toBase64(opts) != raw)
        return std::nullopt;
    return res.decoded;
}
} // namespace

std::optional<QByteArray> fromB64url(const QString& text) {
    return strictDecode(text, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString b64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

// Works on groups of four symbols, 24 bits at a time, and writes straight into a buffer sized
// beforehand. "TWE=" has pad 1, so 4 / 4 * 3 - 1 gives two bytes; its bits are 0x4D6100, which
// yields "Ma". On false, the output may already be resized and partly filled, so callers must
// ignore it.
bool decodeB64(const char* p, size_t n, QByteArray* out) {
    static const auto table = [] {
        std::array<signed char, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    if (n % 4 != 0)
        return false;
    size_t pad = 0;
    // At most two "=" count as padding. An "=" anywhere else has -1 in the table and fails the
    // lookup below.
    if (n > 0 && p[n - 1] == '=')
        pad = n > 1 && p[n - 2] == '=' ? 2 : 1;
    out->resize(static_cast<qsizetype>(n / 4 * 3 - pad));
    char* o = out->data();
    for (size_t i = 0; i < n; i += 4) {
        const bool last = i + 4 == n;
        int v[4];
        for (size_t j = 0; j < 4; ++j) {
            if (last && j >= 4 - pad) {
                v[j] = 0;
                continue;
            }
            v[j] = table[static_cast<unsigned char>(p[i + j])];
            if (v[j] < 0)
                return false;
        }
        const quint32 bits =
            (quint32(v[0]) << 18) | (quint32(v[1]) << 12) | (quint32(v[2]) << 6) | quint32(v[3]);
        *o++ = static_cast<char>(bits >> 16);
        if (last && pad == 2) {
            // With two pads only the top 8 bits carry data: "TQ==" gives 0x4D0000 and passes,
            // "TR==" gives 0x4D1000 and is refused.
            if (bits & 0xffff)
                return false;
            break;
        }
        *o++ = static_cast<char>(bits >> 8);
        if (last && pad == 1) {
            // "TWF=" gives 0x4D6140, whose low byte is not zero, so only "TWE=" stands for "Ma".
            if (bits & 0xff)
                return false;
            break;
        }
        *o++ = static_cast<char>(bits);
    }
    return true;
}

std::optional<QByteArray> fromB64(const QString& text) {
    const QByteArray raw = text.toLatin1(); // a character beyond Latin-1 becomes "?", refused
    QByteArray decoded;
    if (!decodeB64(raw.constData(), static_cast<size_t>(raw.size()), &decoded))
        return std::nullopt;
    return decoded;
}

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QString hexSha256(const QString& text) {
    return QString::fromLatin1(sha256(text.toUtf8()).toHex());
}

QString newToken() {
    // 32 bytes are 256 bits, which at six bits a symbol make 43 characters without padding.
    return b64url(randomBytes(32));
}

QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QString isoUtc(qint64 msSinceEpoch) {
    // Every queue entry carries one; formatting through QDateTime was a visible share of a send.
    // Days to a civil date by the proleptic Gregorian calendar (era of 400 years).
    qint64 days = msSinceEpoch / 86400000;
    qint64 msOfDay = msSinceEpoch % 86400000;
    // Division truncates toward zero, so times before 1970 need a borrow: -1 ms becomes day -1
    // with 86399999 ms, the last millisecond of 1969.
    if (msOfDay < 0) {
        msOfDay += 86400000;
        --days;
    }
    // Shifts day 0 to count from 1 March of year 0, so a leap day falls at the end of its counted
    // year. For 1970-01-01, z is 719468, era 4, doe 135080, yoe 369 and doy 306.
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. A doy of 306 gives mp 10 and day 1, hence January, and January
    // and February belong to the next civil year: 369 + 1600 + 1 = 1970.
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 day = doy - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // The fixed layout below has room for four year digits and no sign, so other years take the
    // slower path.
    if (year < 0 || year > 9999)
        return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC)
                   .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
               QLatin1Char('Z');
    char out[25];
    const auto put = [&out](int at, qint64 v, int width) {
        // Fills from the right, so short values get leading zeros: 7 at width 3 becomes "007".
        for (int i = width - 1; i >= 0; --i, v /= 10)
            out[at + i] = static_cast<char>('0' + v % 10);
    };
    put(0, year, 4);
    out[4] = '-';
    put(5, month, 2);
    out[7] = '-';
    put(8, day, 2);
    out[10] = 'T';
    put(11, msOfDay / 3600000, 2);
    out[13] = ':';
    put(14, msOfDay / 60000 % 60, 2);
    out[16] = ':';
    put(17, msOfDay / 1000 % 60, 2);
    out[19] = '.';
    put(20, msOfDay % 1000, 3);
    out[23] = 'Z';
    out[24] = 0;
    return QString::fromLatin1(out, 24);
}

bool fullMatch(const QRegularExpression& re, const QString& text) {
    // The pattern is wrapped as a whole, so every branch of an alternation must span the text, not
    // just the first or last.
    const QRegularExpression anchored(QRegularExpression::anchoredPattern(re.pattern()),
                                      re.patternOptions());
    return anchored.match(text).hasMatch();
}

bool constantTimeEqual(const QByteArray& a, const QByteArray& b) {
    // Equal lengths also keep b[i] in range below.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    // Differences are gathered without an early exit, so the loop's length doesn't tell where the
    // first one lies.
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

Reply rangedReply(QFile& file, const QByteArray& range) {
    const qint64 total = file.size();
    Reply r;
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("bytes=([0-9]{0,19})-([0-9]{0,19})")));
    const auto m = re.match(QString::fromLatin1(range));
    if (range.isEmpty() || !m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty())) {
        // No range, or one we cannot read: the whole file.
        r.status = 200;
        // Reads from the current position, so the file must be handed over at its start.
        r.body = file.readAll();
        return r;
    }
    qint64 first, last;
    if (m.captured(1).isEmpty()) {
        const qint64 suffix = m.captured(2).toLongLong();
        // "bytes=-200" on 1000 bytes gives 800 to 999; a suffix longer than the file is cut to all
        // of it.
        first = std::max<qint64>(0, total - suffix);
        last = total - 1;
        if (suffix == 0)
            first = total; // unsatisfiable
    } else {
        first = m.captured(1).toLongLong();
        last =
            m.captured(2).isEmpty() ? total - 1 : std::min(m.captured(2).toLongLong(), total - 1);
    }
    // An empty file ends here for a readable range, because first is never below a total of 0.
    if (first >= total || last < first) {
        Reply bad = Reply::error(416, "bad_range");
        bad.headers.append(
            qMakePair(QByteArray("Content-Range"), "bytes */" + QByteArray::number(total)));
        return bad;
    }
    file.seek(first);
    r.status = 206;
    // Both ends are inclusive: 0 to 99 reads 100 bytes, and a file of 1000 reports "bytes
    // 0-99/1000".
    r.body = file.read(last - first + 1);
    r.headers.append(qMakePair(QByteArray("Content-Range"), "bytes " + QByteArray::number(first) +
                                                                '-' + QByteArray::number(last) +
                                                                '/' + QByteArray::number(total)));
    return r;
}

} // namespace devsrv
