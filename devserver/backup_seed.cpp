// The demo's server copy of Alice's chats. It is written here with the server's own record
// framing, HKDF and AES-256-GCM over OpenSSL, never the app's code, so a restore of it checks the
// app's reader against a second writer.
#include "backup_seed.h"

#include "core.h"
#include "crypto.h"
#include "util.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace devsrv {

namespace {

// Holds 64 digits in groups of four. Only the first 62 enter the key, through codeSecret; the last
// two do not affect it.
constexpr char kDemoBackupCode[] =
    "1234 5678 9012 3456 7890 1234 5678 9012 3456 7890 1234 5678 9012 3456 7890 1269";
// The two labels are HKDF info strings that keep the key derived from the code apart from the key
// that seals the chunks. Changing either yields different keys, and existing files no longer open.
constexpr char kChunkLabel[] = "varnok-backup v1 chunks";
constexpr char kCodeLabel[] = "varnok-backup v1 code";
constexpr uint32_t kChunkSize = 1048576;
// Chunk indexes are 32-bit, so this all-ones 64-bit value can never equal one. The header tag and
// the chunks share a key, and GCM must not use a nonce twice under one key.
constexpr uint64_t kHeaderTagIndex = ~uint64_t(0);

// Fills from the last byte backwards, taking the low byte each time: 1048576 becomes 00 10 00 00.
QByteArray be32(uint32_t v) {
    QByteArray out(4, '\0');
    for (int i = 3; i >= 0; --i, v >>= 8)
        out[i] = char(v & 0xFF);
    return out;
}

// Used for lengths in the file and for the index inside the nonce.
QByteArray be64(uint64_t v) {
    QByteArray out(8, '\0');
    for (int i = 7; i >= 0; --i, v >>= 8)
        out[i] = char(v & 0xFF);
    return out;
}

// RFC 5869 with one 32-byte output block; an empty salt is 32 zero bytes.
QByteArray hkdf32(const QByteArray& ikm, const QByteArray& salt, const QByteArray& info) {
    const QByteArray prk = hmacSha256(salt.isEmpty() ? QByteArray(32, '\0') : salt, ikm);
    return hmacSha256(prk, info + char(1));
}

// The first 62 digits of the code as one big-endian number of 26 bytes.
QByteArray codeSecret(const QByteArray& digits) {
    // 62 decimal digits need at most 206 bits, so 26 bytes (208 bits) always hold the number and
    // no carry is lost at the top.
    QByteArray out(26, '\0');
    // Each character must be a digit; the caller strips the spaces first, since a space would
    // count as -16.
    for (const char d : digits.left(62)) {
        int carry = d - '0';
        // Long multiplication by ten from the lowest byte up. With 25 stored and digit 6 next, v
        // is 256: the byte becomes 0 and 1 carries over. The carry never exceeds 9, as 255 * 10 +
        // 9 is 2559.
        for (int i = 25; i >= 0; --i) {
            const int v = (static_cast<unsigned char>(out[i]) * 10) + carry;
            out[i] = char(v & 0xFF);
            carry = v >> 8;
        }
    }
    return out;
}

// AES-256-GCM: the nonce is four zero bytes and the 64-bit index; the tag follows the text.
QByteArray seal(const QByteArray& key, uint64_t index, const QByteArray& aad,
                const QByteArray& plain) {
    const QByteArray nonce = QByteArray(4, '\0') + be64(index);
    // The deleter frees the context on the throwing path too; a failed allocation is caught by the
    // first test of ok.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    // The extra 16 bytes are room for the tag, written right behind the ciphertext.
    QByteArray out(plain.size() + 16, '\0');
    int len = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // Each step runs only if the ones before it succeeded, so a single check at the end covers
    // them all.
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                                        reinterpret_cast<const unsigned char*>(key.constData()),
                                        reinterpret_cast<const unsigned char*>(nonce.constData()));
    // A null output pointer makes OpenSSL take the input as additional data, authenticated but not
    // written out. It has to come before the text.
    ok = ok && EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                                 reinterpret_cast<const unsigned char*>(aad.constData()),
                                 int(aad.size()));
    ok = ok && EVP_EncryptUpdate(ctx.get(), o, &len,
                                 reinterpret_cast<const unsigned char*>(plain.constData()),
                                 int(plain.size()));
    int tail = 0;
    // GCM adds no bytes here, but the tag can be fetched only after this call.
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), o + len, &tail);
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, o + plain.size());
    if (!ok)
        throw std::runtime_error("demo backup: sealing failed");
    return out;
}

// One record: kind, BE32 length and the JSON, BE64 length and the raw bytes.
QByteArray record(int kind, const Json& value, const QByteArray& raw = {}) {
    // The length is that of the serialised bytes, not of characters. A record with an empty object
    // and no raw bytes takes 1 + 4 + 2 + 8 = 15 bytes.
    const std::string text = value.dump();
    return QByteArray(1, char(kind)) + be32(uint32_t(text.size())) +
           QByteArray::fromStdString(text) + be64(uint64_t(raw.size())) + raw;
}

QByteArray sealFile(const QByteArray& backupKey, const QByteArray& plain) {
    // A new random salt gives every file its own chunk key, which is why chunk indexes can start
    // again from 0 in each file.
    QByteArray fileSalt(32, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(fileSalt.data()), 32) != 1)
        throw std::runtime_error("demo backup: no random bytes");
    const uint64_t total = uint64_t(plain.size());
    // Rounds up: 1048576 bytes make one chunk and 1048577 make two. Empty input still gets one
    // chunk, so there is always a final one.
    const uint32_t count = uint32_t(std::max<uint64_t>(1, (total + kChunkSize - 1) / kChunkSize));
    // Magic, version 1, kdf 2 (code), no Argon2id fields, a zero kdf salt.
    const QByteArray fields = QByteArray("VARNOKBK") + char(1) + char(2) + be32(0) + be32(0) +
                              be32(0) + QByteArray(16, '\0') + fileSalt + be32(kChunkSize) +
                              be32(count) + be64(total);
    const QByteArray chunkKey = hkdf32(backupKey, fileSalt, kChunkLabel);
    // Sealing an empty text leaves only the tag, which authenticates the 86 bytes of fields. The
    // whole header is therefore 102 bytes.
    const QByteArray header = fields + seal(chunkKey, kHeaderTagIndex, fields, {}).right(16);
    QByteArray out = header;
    for (uint32_t i = 0; i < count; ++i) {
        // Ties each chunk to this header, to its position and to whether it is the last. Chunks
        // that are reordered, moved from another file or cut off at the end then fail to
        // authenticate.
        const QByteArray aad = header + be32(i) + char(i + 1 == count ? 1 : 0);
        // The cast comes before the multiplication so the offset is not computed in 32 bits. The
        // last slice may be shorter, and every sealed chunk is 16 bytes longer than its text.
        out += seal(chunkKey, i, aad, plain.mid(qsizetype(i) * kChunkSize, kChunkSize));
    }
    return out;
}

std::string iso(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

// Joins three records: the manifest, one group thread, and an empty record of kind 0 at the end.
// Ids are new on each call, so two calls never give the same bytes.
QByteArray demoPlaintext(const QString& aliceId, const QString& bobId, qint64 now) {
    const std::string alice = aliceId.toStdString();
    const std::string bob = bobId.toStdString();
    Json manifest = Json::object();
    manifest["format"] = 1;
    manifest["account"] = alice;
    manifest["created_at"] = iso(now);
    manifest["prefs"] = Json::object();
    manifest["app"] = {{"text_scale", 1.15}, {"wallpaper", 2}, {"animated_emoji", true}};
    manifest["profiles"] = {{"others", Json::object()}};

    static const char* const lines[] = {
        "Who's in for Saturday?",
        "Me! Where to?",
        "The lake, if the sun holds",
        "I'll bring the blanket",
        "And I'll bring lunch",
        "Sandwiches or salad?",
        "Both, obviously",
        "Train at 9:40?",
        "Better 10:10, I'm slow",
        "10:10 it is",
        "See you at the station",
        "Don't forget the sunscreen",
    };
    Json messages = Json::array();
    // The count must match the lines above. Messages are a minute apart and end before now: the
    // first is 12 minutes old, the last one minute.
    for (int i = 0; i < 12; ++i) {
        // Alice writes the even lines. The copy is hers, so the same flag also marks them as
        // outgoing.
        const bool mine = i % 2 == 0;
        messages.push_back({{"id", newUuid().toStdString()},
                            {"sender", mine ? alice : bob},
                            {"text", lines[i]},
                            {"sent_at", iso(now - (12 - i) * 60000)},
                            {"out", mine},
                            {"status", "sent"}});
    }
    Json thread = Json::object();
    thread["v"] = 1;
    Json members = Json::array();
    members.push_back({{"account_id", alice}, {"role", "admin"}});
    members.push_back({{"account_id", bob}, {"role", "member"}});
    thread["conversation"] = {{"id", newUuid().toStdString()},
                              {"kind", "group"},
                              {"current_epoch", 1},
                              {"members", std::move(members)}};
    thread["names"] = {{bob, "Bob"}};
    thread["title"] = "Weekend plans";
    thread["messages"] = std::move(messages);
    return record(1, manifest) + record(2, thread) + record(0, Json::object());
}

} // namespace

// Returns the code with its spaces; demoBackupFile removes them before deriving the key.
QString demoBackupCode() {
    return QString::fromLatin1(kDemoBackupCode);
}

// Goes from code to digits, to a 26-byte secret, to the backup key, and seals the demo chats under
// it.
QByteArray demoBackupFile(const QString& alice, const QString& bob, qint64 nowMs) {
    const QByteArray digits = QByteArray(kDemoBackupCode).replace(' ', "");
    const QByteArray key = hkdf32(codeSecret(digits), {}, kCodeLabel);
    return sealFile(key, demoPlaintext(alice, bob, nowMs));
}

void seedDemoBackup(Core& core, const QString& alice, const QString& bob) {
    // Any row for the account ends the seeding, whether from an earlier start or from an upload.
    Rows q = core.db->run(QStringLiteral("SELECT 1 FROM backups WHERE account_id = ?"), {alice});
    if (q.next())
        return; // only at first start: a copy of her own stays
    // Read once, so the time in the manifest and the one in the row agree.
    const qint64 now = core.now();
    const QByteArray file = demoBackupFile(alice, bob, now);
    // Has to be the folder the backup routes use, because the row stores only the file's name.
    const QString dir = QDir(core.mediaDir).filePath(QStringLiteral("backups"));
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString id = newUuid();
    QFile out(QDir(dir).filePath(id));
    // NewOnly refuses to open a file that already exists, and a short write counts as a failure.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(file) != file.size())
        throw std::runtime_error("demo backup: cannot write the copy");
    // Closing flushes the buffered bytes before a row names the file. With the row inserted last,
    // a failure before it leaves no row, and the next seeding tries again.
    out.close();
    core.db->run(QStringLiteral("INSERT INTO backups (account_id, file, size, created_at) VALUES "
                                "(?, ?, ?, ?)"),
                 {alice, id, qint64(file.size()), now});
}

} // namespace devsrv
