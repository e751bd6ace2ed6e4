#pragma once

#include <QString>
#include <stdexcept>

// An operation refused because of the state it found ("not allowed for this message", ...).
class StateError : public std::runtime_error {
public:
    explicit StateError(const QString& message)
        : std::runtime_error(message.toStdString())
        , message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};
