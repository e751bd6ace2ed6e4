#pragma once

// Small encoding helpers of the server. The server keeps its own codecs on purpose: if it shared
// the app's, a bug there would pass every end-to-end test.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <optional>

class QFile;
class QRegularExpression;

namespace devsrv {

QByteArray randomBytes(int n);
QString b64url(const QByteArray& bytes); // URL-safe alphabet, no padding
std::optional<QByteArray> fromB64url(const QString& text);
QString b64(const QByteArray& bytes); // standard alphabet, padded
std::optional<QByteArray> fromB64(const QString& text);
// Standard base64 in its canonical form only: padded to a multiple of four, "=" only at the end,
// and the spare bits of the last symbol zero, so exactly one text stands for each value.
bool decodeB64(const char* text, size_t size, QByteArray* out);
QByteArray sha256(const QByteArray& bytes);
QString hexSha256(const QString& text); // how tokens are kept in the database
QString newToken();                     // 32 random bytes as b64url
QString newUuid();                      // lower-case, 8-4-4-4-12
QString isoUtc(qint64 msSinceEpoch);    // 2026-01-02T03:04:05.678Z
bool fullMatch(const QRegularExpression& re, const QString& text);
bool constantTimeEqual(const QByteArray& a, const QByteArray& b);

struct Reply;
// An open file's bytes as the answer to a "Range" header: 200 whole when there is none or it
// does not read, 206 with Content-Range, or 416 when nothing of it lies in the file.
Reply rangedReply(QFile& file, const QByteArray& range);

} // namespace devsrv
