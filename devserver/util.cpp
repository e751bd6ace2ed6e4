#include "util.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

namespace devsrv {

QByteArray randomBytes(int n) {
    QByteArray out(n, Qt::Uninitialized);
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
    if (QString::fromLatin1(raw) != text)
        return std::nullopt;
    auto res = QByteArray::fromBase64Encoding(raw, opts | QByteArray::AbortOnBase64DecodingErrors);
    if (res.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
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

std::optional<QByteArray> fromB64(const QString& text) {
    return strictDecode(text, QByteArray::Base64Encoding);
}

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QString hexSha256(const QString& text) {
    return QString::fromLatin1(sha256(text.toUtf8()).toHex());
}

QString newToken() {
    return b64url(randomBytes(32));
}

QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QString isoUtc(qint64 msSinceEpoch) {
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC)
               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           QLatin1Char('Z');
}

bool fullMatch(const QRegularExpression& re, const QString& text) {
    const QRegularExpression anchored(QRegularExpression::anchoredPattern(re.pattern()),
                                      re.patternOptions());
    return anchored.match(text).hasMatch();
}

} // namespace devsrv
