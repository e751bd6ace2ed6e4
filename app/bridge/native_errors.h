#pragma once

#include "platform/bytes.h"

#include <QString>
#include <stdexcept>
#include <string>

// The failure kinds the native library reports, in wire order.
enum class MlsFailureKind { unknownGroup, malformed, rejected, internal, state };

QString mlsFailureKindName(MlsFailureKind kind);

// A failure the library answered for an operation (reply action 1).
class MlsFailure : public std::runtime_error {
public:
    MlsFailure(MlsFailureKind kind, QString message);
    MlsFailureKind kind() const { return kind_; }
    const QString& message() const { return message_; }

private:
    MlsFailureKind kind_;
    QString message_;
};

// The binding is in the wrong state for the call: not started, started twice, out of step with
// the library, or an export is missing.
class NativeLibStateError : public std::runtime_error {
public:
    explicit NativeLibStateError(const QString& message);
};

// The library file could not be found or opened.
class NativeLibLoadError : public std::runtime_error {
public:
    explicit NativeLibLoadError(const QString& message);
};

// The library's report of a fault that stopped an operation (reply action 3).
class NativeInternalFailure : public std::runtime_error {
public:
    explicit NativeInternalFailure(QString text);
    const QString& text() const { return text_; }

private:
    QString text_;
};

// A reply the binding cannot take: malformed bytes, an unknown action, or a failure record where
// the operation declares none (the raw reply is kept for diagnosis).
class NativeReplyError : public std::runtime_error {
public:
    explicit NativeReplyError(const std::string& message, Bytes raw = {});
    const Bytes& raw() const { return raw_; }

private:
    Bytes raw_;
};
