#pragma once

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QString>
#include <chrono>
#include <exception>
#include <optional>

// A link request the server opened for this computer.
struct LinkCode {
    QString linkId;
    QString pollToken;
    std::chrono::seconds expiresIn{180};
    // The text inside the QR code.
    QString code() const { return QStringLiteral("varnok-link:1:") + linkId; }
};

// A server or transport failure during linking: status 0 with error "network" when no answer
// came. Anything else thrown by a LinkService is unexpected and ends the linker's loop.
class LinkFailure : public std::exception {
public:
    LinkFailure(int status, QString error,
                std::optional<std::chrono::seconds> retryAfter = std::nullopt)
        : status_(status)
        , error_(std::move(error))
        , retryAfter_(retryAfter) {}
    int status() const { return status_; }
    const QString& error() const { return error_; }
    std::optional<std::chrono::seconds> retryAfter() const { return retryAfter_; }
    const char* what() const noexcept override { return "link failure"; }

private:
    int status_;
    QString error_;
    std::optional<std::chrono::seconds> retryAfter_;
};

// What the desktop linker needs of the identity server and of the slot's device identity.
class LinkService {
public:
    virtual ~LinkService() = default;
    // The device key's DER SubjectPublicKeyInfo; throws when the secret store is unusable.
    virtual QCoro::Task<QByteArray> publicKey() = 0;
    virtual QCoro::Task<LinkCode> linkBegin(QString deviceName, QString platform,
                                            QString keyDigest) = 0;
    // The enrolment token once the phone approved, nothing while it waits.
    virtual QCoro::Task<std::optional<QString>> linkPoll(QString linkId, QString pollToken) = 0;
    // Enrols this device with the token; the new session is stored in the slot.
    virtual QCoro::Task<void> enroll(QString enrollmentToken) = 0;
};
