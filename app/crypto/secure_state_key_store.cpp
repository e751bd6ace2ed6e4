/*
 * Keeps a vault key as hexadecimal text under one name in the secret store, converting on the way
 * in and out. The SecureValues object is held by reference and must outlive this one.
 */
#include "crypto/secure_state_key_store.h"

#include "storage/secure_values.h"

namespace {

// Gives -1 for a character that is no digit, which fromHex turns into an exception. Both letter
// cases are accepted.
int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

SecureStateKeyStore::SecureStateKeyStore(QString name, SecureValues& values)
    : name_(std::move(name))
    , values_(values) {}

Bytes SecureStateKeyStore::fromHex(const QString& text) {
    Bytes out;
    out.reserve(text.size() / 2);
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        const int hi = hexDigit(text[i]);
        const int lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            throw VaultKeyFormatError();
        // The first digit is the high half: "ff" gives 15 * 16 + 15 = 255. Empty text yields empty
        // bytes, not an error.
        out.append(char(hi * 16 + lo));
    }
    return out;
}

QCoro::Task<std::optional<Bytes>> SecureStateKeyStore::read() {
    const std::optional<QString> text = co_await values_.read(name_);
    if (!text)
        co_return std::nullopt;
    co_return fromHex(*text);
}

QCoro::Task<void> SecureStateKeyStore::write(Bytes key) {
    const QString text = toHex(key);
    co_await values_.write(name_, text);
}

QCoro::Task<void> SecureStateKeyStore::remove() {
    co_await values_.remove(name_);
}
