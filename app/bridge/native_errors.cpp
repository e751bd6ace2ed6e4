/*
 * Builds the exceptions the binding raises and turns their Qt strings into the UTF-8 text that
 * what() returns.
 */
#include "bridge/native_errors.h"

QString mlsFailureKindName(MlsFailureKind kind) {
    switch (kind) {
    case MlsFailureKind::unknownGroup:
        return QStringLiteral("unknownGroup");
    case MlsFailureKind::malformed:
        return QStringLiteral("malformed");
    case MlsFailureKind::rejected:
        return QStringLiteral("rejected");
    case MlsFailureKind::internal:
        return QStringLiteral("internal");
    case MlsFailureKind::state:
        return QStringLiteral("state");
    }
    // Reached only by a value cast from outside the enumerators. The switch has no default, so a
    // compiler can warn when a new kind lacks a case.
    return QStringLiteral("unknown");
}

// Kind rejected with the message "bad key" gives the what() text "MlsFailure(rejected, bad key)".
// The base is initialised first, so message is still whole when that text is built.
MlsFailure::MlsFailure(MlsFailureKind kind, QString message)
    : std::runtime_error((QStringLiteral("MlsFailure(") + mlsFailureKindName(kind) +
                          QStringLiteral(", ") + message + u')')
                             .toStdString())
    , kind_(kind)
    , message_(std::move(message)) {}

NativeLibStateError::NativeLibStateError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

NativeLibLoadError::NativeLibLoadError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

NativeInternalFailure::NativeInternalFailure(QString text)
    : std::runtime_error(("native library failure: " + text).toStdString())
    , text_(std::move(text)) {}

NativeReplyError::NativeReplyError(const std::string& message, Bytes raw)
    : std::runtime_error(message)
    , raw_(std::move(raw)) {}
