#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <stdexcept>

// A failure of the operating system's secret store. `platform` marks the store itself being
// unreachable or refusing (callers treat that as "signed out"); other failures are plain errors.
class SecureValuesError : public std::runtime_error {
public:
    enum class Kind { Platform, Other };
    SecureValuesError(Kind kind, const char* what)
        : std::runtime_error(what)
        , kind_(kind) {}
    Kind kind() const { return kind_; }
    bool isPlatform() const { return kind_ == Kind::Platform; }

private:
    Kind kind_;
};

// A text secret store by key. `remove` is the store's delete: an absent key is no error.
class SecureValues {
public:
    virtual ~SecureValues();
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};
