/*
 * Turns a recovery code or a password into the 32-byte backup key, and keys and their parameters
 * to and from JSON. Both ways end in a BackupKey, which carries the key next to the KdfParams that
 * made it: a code is parsed, read as one number and put through HKDF on the calling thread, while
 * a password goes through Argon2id on a pool of one thread. keyForHeader chooses between them by
 * the header of an existing file, and must use that header's salt and costs, since any other gives
 * another key.
 */
#include "backup/backup_keys.h"

#include "backup/backup_labels.h"
#include "platform/base64.h"
#include "platform/ids.h"
#include "platform/json.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <argon2.h>
#include <array>
#include <mutex>
#include <openssl/crypto.h>

namespace {

constexpr int kCodeDigits = 64;
// 62 decimal digits stay below 2^206, so 26 bytes (208 bits) hold any of them.
constexpr int kSecretBytes = 26;

// Guards workerHook, which is set on one thread and called on the pool's.
std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}

std::function<void()>& workerHook() {
    static std::function<void()> hook;
    return hook;
}

// One thread: two derivations of up to 1 GiB never run at once.
QThreadPool& argon2Pool() {
    // Never deleted, so no pool destructor waits for a running derivation at exit.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

// The number written by the digits, modulo 97.
int mod97(QStringView digits) {
    // Reducing after each digit keeps r below 97 and the step below 970, however long the number.
    // "123" goes 1, 12, 26.
    int r = 0;
    for (QChar c : digits)
        r = (r * 10 + (c.unicode() - '0')) % 97;
    return r;
}

bool isSeparator(QChar c) {
    return c.isSpace() || c == u'-' || c == u'\u2013' || c == u'\u00b7' || c == u'.';
}

uint32_t requireU32(const Json& j, const char* key) {
    const int64_t v = requireInt64(j, key);
    // Checked before the cast, or 4294967297 would quietly become 1.
    if (v < 0 || v > int64_t(UINT32_MAX))
        throw JsonFormatError(key);
    return static_cast<uint32_t>(v);
}

Bytes requireBase64(const Json& j, const char* key) {
    const auto bytes = fromBase64Std(requireString(j, key));
    if (!bytes)
        throw JsonFormatError(key);
    return *bytes;
}

} // namespace

QString BackupKeyCode::generate(const std::function<uint8_t()>& random) {
    QString digits;
    digits.reserve(kCodeDigits);
    Bytes pool;
    qsizetype at = 0;
    auto draw = [&]() -> uint8_t {
        if (random)
            return random();
        if (at == pool.size()) {
            pool = secureRandom(64);
            at = 0;
        }
        return static_cast<uint8_t>(pool[at++]);
    };
    while (digits.size() < 62) {
        const uint8_t b = draw();
        // 250..255 would make the low digits likelier.
        if (b >= 250)
            continue;
        // 0..249 is 25 full runs of ten, so each digit comes from exactly 25 byte values; 137
        // gives 7.
        digits.append(QChar(u'0' + b % 10));
    }
    if (!pool.isEmpty())
        OPENSSL_cleanse(pool.data(), static_cast<size_t>(pool.size()));
    // Makes the whole number leave 1 modulo 97, which parse tests. If the 62 digits leave 26, 2600
    // % 97 is 78 and check is 20, and 78 + 20 = 98 leaves 1. check lies in 2..98, so it always
    // fits two digits, with a leading 0 below 10.
    const int check = 98 - (mod97(digits) * 100) % 97;
    digits.append(QChar(u'0' + check / 10));
    digits.append(QChar(u'0' + check % 10));
    return digits;
}

// Only cuts the text and checks nothing: "123456" gives "1234 56". parse takes the result back,
// since spaces are separators.
QString BackupKeyCode::format(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 4);
    for (qsizetype i = 0; i < text.size(); i += 4) {
        if (i > 0)
            out.append(u' ');
        out.append(text.mid(i, 4));
    }
    return out;
}

QString BackupKeyCode::parse(const QString& text) {
    QString digits;
    digits.reserve(kCodeDigits);
    for (QChar c : text) {
        if (isSeparator(c))
            continue;
        // Only ASCII digits pass, because mod97 and secretOf subtract '0'; a 65th digit fails
        // here.
        if (c < u'0' || c > u'9' || digits.size() == kCodeDigits)
            throw BackupCodeFormatError("not 64 digits");
        digits.append(c);
    }
    if (digits.size() != kCodeDigits)
        throw BackupCodeFormatError("not 64 digits");
    // A single mistyped digit always changes the remainder, so it is caught here.
    if (mod97(digits) != 1)
        throw BackupCodeFormatError("check digits");
    return digits;
}

bool BackupKeyCode::isValid(const QString& text) {
    try {
        parse(text);
        return true;
    } catch (const BackupCodeFormatError&) {
        return false;
    }
}

// Leaves out the two check digits, which follow from the other 62. Parsing first means that
// grouping never alters the key.
Bytes BackupKeyCode::secretOf(const QString& text) {
    const QString digits = parse(text);
    std::array<uint8_t, kSecretBytes> n{};
    for (qsizetype i = 0; i < 62; ++i) {
        // n = n * 10 + digit, from the least significant byte up.
        unsigned carry = static_cast<unsigned>(digits[i].unicode() - '0');
        for (int k = kSecretBytes - 1; k >= 0; --k) {
            // carry never exceeds 9. A last byte of 255 and digit 7 give 2557 = 0x09FD: 0xFD stays
            // and 9 moves to the next byte.
            const unsigned v = unsigned(n[size_t(k)]) * 10 + carry;
            n[size_t(k)] = static_cast<uint8_t>(v & 0xff);
            carry = v >> 8;
        }
    }
    // Leading zero bytes stay: a shorter secret would give HKDF another input.
    Bytes out(reinterpret_cast<const char*>(n.data()), kSecretBytes);
    OPENSSL_cleanse(n.data(), n.size());
    return out;
}

BackupKey keyFromCode(const QString& text) {
    Bytes secret = BackupKeyCode::secretOf(text);
    BackupKey key{KdfParams::code(), hkdfSha256(secret, Bytes(), QByteArray(kBackupCodeLabel), 32)};
    OPENSSL_cleanse(secret.data(), static_cast<size_t>(secret.size()));
    return key;
}

// Draws a new salt per call, so the same password gives another key each time. The initializer
// puts memory before iterations, unlike the arguments; swapping them would still compile.
KdfParams KdfParams::argon2id(uint32_t iterations, uint32_t lanes, uint32_t memoryKiB,
                              const std::function<Bytes(int)>& random) {
    return KdfParams{BackupKdf::password, memoryKiB, iterations, lanes,
                     random ? random(16) : secureRandom(16)};
}

Json KdfParams::toJson() const {
    Json j = Json::object();
    // The enum's number is part of the stored format: fromJson takes 2 as a code and any other
    // number as a password.
    j["kdf"] = static_cast<int>(kdf);
    j["m"] = memoryKiB;
    j["t"] = iterations;
    j["p"] = lanes;
    j["salt"] = base64Std(salt);
    return j;
}

KdfParams KdfParams::fromJson(const Json& j) {
    KdfParams p;
    p.kdf = requireInt64(j, "kdf") == 2 ? BackupKdf::code : BackupKdf::password;
    p.memoryKiB = requireU32(j, "m");
    p.iterations = requireU32(j, "t");
    p.lanes = requireU32(j, "p");
    p.salt = requireBase64(j, "salt");
    return p;
}

// Flat: the key sits among the parameters, so fromJson hands the same object to
// KdfParams::fromJson.
Json BackupKey::toJson() const {
    Json j = params.toJson();
    j["key"] = base64Std(key);
    return j;
}

BackupKey BackupKey::fromJson(const Json& j) {
    BackupKey k;
    k.params = KdfParams::fromJson(j);
    k.key = requireBase64(j, "key");
    return k;
}

Bytes argon2idRaw(const Bytes& password, const Bytes& salt, uint32_t iterations, uint32_t memoryKiB,
                  uint32_t lanes, const Bytes& secret, const Bytes& associatedData, int length) {
    // Local copies, since argon2_context takes non-const pointers; the wipes below are meant for
    // them, not for the caller's bytes.
    Bytes pwd = password;
    Bytes out(length, '\0');
    auto bytesOf = [](Bytes& b) {
        // Argon2 refuses a null pointer with a length, but takes null with length 0 as absent.
        return b.isEmpty() ? nullptr : reinterpret_cast<uint8_t*>(b.data());
    };
    Bytes saltCopy = salt, secretCopy = secret, adCopy = associatedData;
    argon2_context ctx{};
    ctx.out = reinterpret_cast<uint8_t*>(out.data());
    ctx.outlen = static_cast<uint32_t>(length);
    ctx.pwd = bytesOf(pwd);
    ctx.pwdlen = static_cast<uint32_t>(pwd.size());
    ctx.salt = bytesOf(saltCopy);
    ctx.saltlen = static_cast<uint32_t>(saltCopy.size());
    ctx.secret = bytesOf(secretCopy);
    ctx.secretlen = static_cast<uint32_t>(secretCopy.size());
    ctx.ad = bytesOf(adCopy);
    ctx.adlen = static_cast<uint32_t>(adCopy.size());
    ctx.t_cost = iterations;
    ctx.m_cost = memoryKiB;
    ctx.lanes = lanes;
    // lanes is part of the result; threads only sets how many run at once.
    ctx.threads = lanes;
    ctx.version = ARGON2_VERSION_13;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    const int rc = argon2_ctx(&ctx, Argon2_id);
    if (!pwd.isEmpty())
        OPENSSL_cleanse(pwd.data(), static_cast<size_t>(pwd.size()));
    if (!secretCopy.isEmpty())
        OPENSSL_cleanse(secretCopy.data(), static_cast<size_t>(secretCopy.size()));
    // Comes after the wipes, so that a failed run clears its input copies too. Lack of memory is
    // thrown apart from bad parameters.
    if (rc != ARGON2_OK) {
        OPENSSL_cleanse(out.data(), static_cast<size_t>(out.size()));
        if (rc == ARGON2_MEMORY_ALLOCATION_ERROR)
            throw std::bad_alloc();
        throw std::runtime_error(std::string("argon2id failed: ") + argon2_error_message(rc));
    }
    return out;
}

QCoro::Task<Bytes> argon2id(QString password, KdfParams params) {
    Bytes utf8 = password.toUtf8();
    QFuture<Bytes> work =
        QtConcurrent::run(&argon2Pool(), [utf8 = std::move(utf8), params]() mutable {
            {
                // The hook runs with the mutex held, so it must not call setArgon2WorkerHook
                // itself.
                std::lock_guard lock(hookMutex());
                if (workerHook())
                    workerHook()();
            }
            Bytes out =
                argon2idRaw(utf8, params.salt, params.iterations, params.memoryKiB, params.lanes);
            OPENSSL_cleanse(utf8.data(), static_cast<size_t>(utf8.size()));
            return out;
        });
    // A caller that went away leaves the worker to finish; its result is then dropped.
    co_await work;
    co_return work.result();
}

QCoro::Task<BackupKey> keyFromPassword(QString password, KdfParams params) {
    auto deriving = argon2id(std::move(password), params);
    Bytes key = co_await std::move(deriving);
    // The key leaves with the very salt and costs that made it.
    co_return BackupKey{params, key};
}

QCoro::Task<BackupKey> keyForHeader(BackupHeader header, QString text) {
    if (header.params.kdf == BackupKdf::code) {
        try {
            co_return keyFromCode(text);
        } catch (const BackupCodeFormatError&) {
            // As a wrong key, a mistyped code counts as a failed try in BackupService::restore.
            throw BackupRefused(BackupProblem::wrongKey);
        }
    }
    auto deriving = keyFromPassword(std::move(text), header.params);
    co_return co_await std::move(deriving);
}

bool passwordTooShort(const QString& password) {
    return password.size() < 8;
}

// An empty function removes the hook, since the worker tests it before the call.
void setArgon2WorkerHook(std::function<void()> hook) {
    std::lock_guard lock(hookMutex());
    workerHook() = std::move(hook);
}
