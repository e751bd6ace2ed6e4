#pragma once

#include "storage/secure_values.h"

// A failure reported by the operating system's secret store, with the store's error code.
class SecureStoreJobError : public SecureValuesError {
public:
    explicit SecureStoreJobError(int code);
    int code() const { return code_; }

private:
    int code_;
};

// The operating system's secret store (qtkeychain), with one fixed configuration for every key
// and caller. There is no insecure fallback: without a working store every call fails.
class PlatformSecureValues final : public SecureValues {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // The one service name under which every value is kept.
    static QString serviceName();
};

// The process-wide instance, for code that has no other store handed to it.
SecureValues& platformSecureValues();
