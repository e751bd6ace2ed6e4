#pragma once

#include <QString>
#include <chrono>
#include <optional>
#include <stdexcept>

// The one failure type of every HTTP client. `status` is 0 when no answer came (or the failure
// happened on the device); `error` is the server's error code. Never carries a token or a body.
class ApiError : public std::exception {
public:
    ApiError(int status, QString error, std::optional<std::chrono::seconds> wait = std::nullopt);

    int status() const { return status_; }
    const QString& error() const { return error_; }
    const std::optional<std::chrono::seconds>& wait() const { return wait_; }

    // "ApiError(<status>, <code>)".
    QString text() const;
    const char* what() const noexcept override { return what_.c_str(); }

    static ApiError network() { return ApiError(0, QStringLiteral("network")); }
    static ApiError unauthorized() { return ApiError(401, QStringLiteral("unauthorized")); }

    bool isNetwork() const { return status_ == 0 && error_ == QLatin1String("network"); }
    bool isUnauthorized() const {
        return status_ == 401 && error_ == QLatin1String("unauthorized");
    }

private:
    int status_;
    QString error_;
    std::optional<std::chrono::seconds> wait_;
    std::string what_;
};
