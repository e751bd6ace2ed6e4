#pragma once

#include "platform/bytes.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <stdexcept>

class SecureValues;

// A stored vault key that is not hexadecimal.
class VaultKeyFormatError : public std::runtime_error {
public:
    VaultKeyFormatError()
        : std::runtime_error("vault key entry is not hexadecimal") {}
};

// One slot's vault key in the secret store, as lower-case hexadecimal.
class SecureStateKeyStore {
public:
    SecureStateKeyStore(QString name, SecureValues& values);

    // Nothing when absent; VaultKeyFormatError when a digit pair is not hexadecimal.
    QCoro::Task<std::optional<Bytes>> read();
    QCoro::Task<void> write(Bytes key);
    QCoro::Task<void> remove();

    const QString& name() const { return name_; }

    // Two digits at a time from the start while two remain; a lone last digit is ignored.
    static Bytes fromHex(const QString& text);

private:
    QString name_;
    SecureValues& values_;
};
