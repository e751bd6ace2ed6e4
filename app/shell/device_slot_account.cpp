/*
 * Ties a slot's stored session, its device key and the identity server together. Linking begins,
 * is polled for a token, and enroll() then signs that token with the device key, registers the
 * device and stores the session that comes back. The account id is held in memory only after a
 * restore or an enrolment. An ApiError from the linking calls leaves here as a LinkFailure.
 */
#include "shell/device_slot_account.h"

#include "api/api_error.h"
#include "api/identity_api.h"
#include "device/device_key.h"
#include "device/signature_encoding.h"
#include "platform/base64.h"
#include "storage/secure_session_store.h"
#include "storage/session.h"
#include "storage/slot_names.h"

#include <QCoro/QCoroTask>

namespace {

// The enrolment purpose label the identity server checks signatures against.
constexpr char kEnrolLabel[] = "varnok-enrol-device";

LinkFailure asLinkFailure(const ApiError& e) {
    return LinkFailure(e.status(), e.error(), e.wait());
}

} // namespace

DeviceSlotAccount::DeviceSlotAccount(QString slot, SecureValues& values, IdentityApi& api,
                                     QString deviceName)
    : slot_(std::move(slot))
    , values_(values)
    , api_(api)
    , deviceName_(std::move(deviceName)) {}

DeviceSlotAccount::~DeviceSlotAccount() = default;

// Created on first use and then kept, so the public key and the signature of an enrolment come
// from the same key object.
DeviceKey& DeviceSlotAccount::key() {
    if (!key_)
        key_ = defaultDeviceKey(slot_);
    return *key_;
}

// Reads the store without touching accountId_, so asking does not change what sessionAccountId()
// answers; restore() is the one that does.
QCoro::Task<std::optional<QString>> DeviceSlotAccount::storedAccountId() {
    SecureSessionStore store(SlotNames::session(slot_), values_);
    const std::optional<Session> session = co_await store.load();
    if (!session)
        co_return std::nullopt;
    co_return session->accountId;
}

QCoro::Task<bool> DeviceSlotAccount::restore() {
    SecureSessionStore store(SlotNames::session(slot_), values_);
    const std::optional<Session> session = co_await store.load();
    if (session)
        accountId_ = session->accountId;
    co_return session.has_value();
}

std::optional<QString> DeviceSlotAccount::sessionAccountId() const {
    return accountId_;
}

QCoro::Task<QByteArray> DeviceSlotAccount::publicKey() {
    co_return co_await key().publicKey();
}

QCoro::Task<LinkCode> DeviceSlotAccount::linkBegin(QString deviceName, QString, QString keyDigest) {
    const Bytes digest = fromB64url(keyDigest).value_or(Bytes());
    // Filled in the handler and thrown after it, once the ApiError is done with; exceptions of
    // other types pass through unchanged.
    std::optional<LinkFailure> failure;
    LinkStart start;
    try {
        start = co_await api_.linkBegin(deviceName, digest);
    } catch (const ApiError& e) {
        failure = asLinkFailure(e);
    }
    if (failure)
        throw *failure;
    co_return LinkCode{start.linkId, start.pollToken, start.expiresIn};
}

QCoro::Task<std::optional<QString>> DeviceSlotAccount::linkPoll(QString linkId, QString pollToken) {
    std::optional<LinkFailure> failure;
    std::optional<QString> token;
    try {
        token = co_await api_.linkPoll(linkId, pollToken);
    } catch (const ApiError& e) {
        failure = asLinkFailure(e);
    }
    if (failure)
        throw *failure;
    co_return token;
}

// The order matters: accountId_ is set last, so a refused enrolment or a save that throws leaves
// it as it was.
QCoro::Task<void> DeviceSlotAccount::enroll(QString enrollmentToken) {
    const Bytes pk = co_await key().publicKey();
    Bytes message = signedMessage(QString::fromLatin1(kEnrolLabel), enrollmentToken.toUtf8());
    const Bytes signature = co_await key().sign(std::move(message));
    std::optional<LinkFailure> failure;
    std::optional<Session> session;
    try {
        QString publicKey = b64url(pk);
        QString signed_ = b64url(signature);
        session = co_await api_.enrollDevice(deviceName_, enrollmentToken, std::move(publicKey),
                                             std::move(signed_));
    } catch (const ApiError& e) {
        failure = asLinkFailure(e);
    }
    if (failure)
        throw *failure;
    SecureSessionStore store(SlotNames::session(slot_), values_);
    // The copy is moved into the store, which leaves the session intact for the account id below.
    Session copy = *session;
    co_await store.save(std::move(copy));
    accountId_ = session->accountId;
}
