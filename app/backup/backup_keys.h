#pragma once

// The account's backup key: from a 64-digit recovery code (HKDF) or from a password (Argon2id,
// on a worker thread).

#include "backup/backup_format.h"

#include <QCoro/QCoroFwd>
#include <QString>
#include <cstdint>
#include <functional>
#include <stdexcept>

// A recovery code that is not 64 digits or whose check digits are wrong. The text never holds
// the code itself.
class BackupCodeFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Recovery codes: 62 random digits and two ISO 7064 MOD 97-10 check digits.
struct BackupKeyCode {
    // `random` gives one byte per call (tests); production uses the secure source.
    static QString generate(const std::function<uint8_t()>& random = {});
    // Groups of 4 joined by single spaces.
    static QString format(const QString& text);
    // The 64 digits with separators removed; throws BackupCodeFormatError ("not 64 digits",
    // "check digits").
    static QString parse(const QString& text);
    static bool isValid(const QString& text);
    // The first 62 digits as one number, 26 bytes big-endian.
    static Bytes secretOf(const QString& text);
};

BackupKey keyFromCode(const QString& text);

// Argon2id (version 0x13, 32 bytes) over the password's UTF-8, on the backup's own worker
// thread; two derivations never run at once.
QCoro::Task<Bytes> argon2id(QString password, KdfParams params);
QCoro::Task<BackupKey> keyFromPassword(QString password, KdfParams params);

// The raw derivation on the calling thread, for vectors: threads = lanes.
Bytes argon2idRaw(const Bytes& password, const Bytes& salt, uint32_t iterations, uint32_t memoryKiB,
                  uint32_t lanes, const Bytes& secret = {}, const Bytes& associatedData = {},
                  int length = 32);

// The key for an existing file: a code header takes the text as a code (one that does not
// parse is BackupRefused(wrongKey)), a password header derives with the header's params.
QCoro::Task<BackupKey> keyForHeader(BackupHeader header, QString text);

// Fewer than 8 UTF-16 units: turning on or changing to a password refuses it.
bool passwordTooShort(const QString& password);

// Called on the worker at the start of each derivation (tests record the thread).
void setArgon2WorkerHook(std::function<void()> hook);
