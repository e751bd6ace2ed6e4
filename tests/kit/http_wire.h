#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <optional>

// Small pieces of HTTP/1.1 for the test servers and the recording proxy.
namespace kit {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// The first value of a header, names compared without case.
inline std::optional<QByteArray> headerValue(const HttpHeaders& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

// The reason phrase of a status line; clients read only the code.
inline QByteArray httpReason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 307:
        return "Temporary Redirect";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 502:
        return "Bad Gateway";
    default:
        return "Status";
    }
}

} // namespace kit
