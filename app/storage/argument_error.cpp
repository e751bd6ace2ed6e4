/*
 * Builds the exception text as "name: message" in the base, before the members take the strings by
 * move.
 */
#include "storage/argument_error.h"

ArgumentError::ArgumentError(QString name, QString message, QString value)
    : std::invalid_argument((name + QStringLiteral(": ") + message).toStdString())
    , name_(std::move(name))
    , message_(std::move(message))
    , value_(std::move(value)) {}
