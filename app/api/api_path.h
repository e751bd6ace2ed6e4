#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <stdexcept>

// A server base address that may not carry tokens: plain http to another computer, or a scheme
// that is no http at all. Refused when a client is made, before any socket opens.
class InsecureAddressError : public std::runtime_error {
public:
    explicit InsecureAddressError(const QString& address);

    const QString& address() const { return address_; }

private:
    QString address_;
};

// An id that no request path can carry as one segment.
class DotSegmentId : public std::invalid_argument {
public:
    DotSegmentId();
};

// True for 127.0.0.0/8, ::1 and "localhost" (any case, with or without IPv6 brackets).
bool isLoopbackHost(const QString& host);

// The base address as encoded bytes without a trailing "/": "https" to any host, "http" only to
// a loopback host. Throws InsecureAddressError for everything else, and for an address that does
// not parse or carries a query, fragment or user info.
QByteArray checkedBaseAddress(const QString& address);

// The push socket of a messaging server: "wss" for an "https" base, "ws" for a loopback "http"
// base, path "/v1/ws". Throws InsecureAddressError like checkedBaseAddress.
QString pushAddressFor(const QString& messagingBase);

// A request target built from literal segments and id segments, so that no id is ever pasted
// into a path string: every id goes through pathSegment, every query value through
// encodeQueryComponent. The result is the encoded bytes that travel on the wire.
class ApiPath {
public:
    // A literal path such as "/v1/conversations", written by us, never by outside input.
    explicit ApiPath(const char* literal);

    // "/" and one literal segment (or several, when it contains "/").
    ApiPath& lit(const char* literal);
    // "/" and the id as one percent-encoded segment; throws DotSegmentId for "." and "..".
    ApiPath& id(const QString& id);
    // "?" or "&", the key, "=" and the value as an encoded query component.
    ApiPath& query(const char* key, const QString& value);
    ApiPath& query(const char* key, int64_t value);

    const QByteArray& encoded() const { return bytes_; }

private:
    void addQuery(const char* key, const QByteArray& encodedValue);

    QByteArray bytes_;
    bool hasQuery_ = false;
};
