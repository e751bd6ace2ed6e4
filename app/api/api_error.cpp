/*
 * Builds the message for what() once, at construction, from status and code; the wait is left out.
 */
#include "api/api_error.h"

// what_ must stay declared after status_ and error_, since text() reads both.
ApiError::ApiError(int status, QString error, std::optional<std::chrono::seconds> wait)
    : status_(status)
    , error_(std::move(error))
    , wait_(wait)
    , what_(text().toStdString()) {}

QString ApiError::text() const {
    return QStringLiteral("ApiError(%1, %2)").arg(status_).arg(error_);
}
