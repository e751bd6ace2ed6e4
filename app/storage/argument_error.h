#pragma once

#include <QString>
#include <stdexcept>

// A caller passed a value that the operation refuses. Carries the argument's name, a short
// message and the refused value (never a secret: callers only use it for names and keys).
class ArgumentError : public std::invalid_argument {
public:
    ArgumentError(QString name, QString message, QString value);

    const QString& name() const { return name_; }
    const QString& message() const { return message_; }
    const QString& value() const { return value_; }

private:
    QString name_;
    QString message_;
    QString value_;
};
