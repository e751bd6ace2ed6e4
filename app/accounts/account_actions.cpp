/*
 * Runs the identity calls of one account by obtaining an access token and handing it to the API
 * object. The operations that use api_ first await token(), which turns a missing token into an
 * exception, and then pass the result on as a plain string. No token is kept between operations,
 * so a later call sees whatever the source returns by then. The coroutines read members after they
 * have been suspended, so this object and the IdentityApi it refers to must outlive every
 * operation still running.
 */
#include "accounts/account_actions.h"

#include "api/api_error.h"
#include "api/identity_api.h"

AccountActions::AccountActions(IdentityApi& api, TokenSource tokens, Operation signOut,
                               std::optional<Operation> deleted, QString slot,
                               CreatePasskey createPasskey)
    : api_(api)
    , tokens_(std::move(tokens))
    , signOut_(std::move(signOut))
    , deleted_(std::move(deleted))
    , slot_(std::move(slot))
    , createPasskey_(std::move(createPasskey)) {}

// The throw comes before the caller reaches api_, so an account without a token sends no identity
// request.
QCoro::Task<QString> AccountActions::token() {
    std::optional<QString> t = co_await tokens_();
    if (!t)
        throw ApiError::unauthorized();
    co_return std::move(*t);
}

QCoro::Task<std::optional<QString>> AccountActions::accessToken() {
    co_return co_await tokens_();
}

// forcedRefresh_ is empty until setForcedRefresh() is called. It is tested first because calling
// an empty std::function throws std::bad_function_call.
QCoro::Task<std::optional<QString>> AccountActions::refreshAccessToken() {
    if (!forcedRefresh_)
        co_return co_await tokens_();
    co_return co_await forcedRefresh_();
}

// Does nothing when neither operation is set. The test of deleted_ looks at the optional and not
// at the function inside, so a deleted_ that is present must hold something callable.
QCoro::Task<void> AccountActions::endHere() {
    if (deleted_)
        co_await (*deleted_)();
    else if (signOut_)
        co_await signOut_();
}

QCoro::Task<Json> AccountActions::me() {
    const QString t = co_await token();
    co_return co_await api_.me(t);
}

// The argument is taken by value, here and in the operations below, so that it lives in the
// coroutine frame and is still valid after the wait for the token.
QCoro::Task<QString> AccountActions::setUsername(QString username) {
    const QString t = co_await token();
    co_return co_await api_.setUsername(t, username);
}

QCoro::Task<std::optional<QString>> AccountActions::lookupUsername(QString username) {
    const QString t = co_await token();
    co_return co_await api_.lookupUsername(t, username);
}

QCoro::Task<QList<DiscoveredContact>> AccountActions::discoverContacts(QString region,
                                                                       QStringList numbers) {
    const QString t = co_await token();
    co_return co_await api_.discoverContacts(t, region, numbers);
}

QCoro::Task<bool> AccountActions::setFindable(bool findable) {
    const QString t = co_await token();
    co_return co_await api_.setFindable(t, findable);
}

QCoro::Task<Protection> AccountActions::protection() {
    const QString t = co_await token();
    co_return co_await api_.protection(t);
}

QCoro::Task<AuthenticatorSetup> AccountActions::authenticatorSetup() {
    const QString t = co_await token();
    co_return co_await api_.authenticatorSetup(t);
}

QCoro::Task<void> AccountActions::authenticatorConfirm(QString code) {
    const QString t = co_await token();
    co_await api_.authenticatorConfirm(t, code);
}

QCoro::Task<void> AccountActions::authenticatorDisable(QString code) {
    const QString t = co_await token();
    co_await api_.authenticatorDisable(t, code);
}

QCoro::Task<QList<PendingRecovery>> AccountActions::recoveries() {
    const QString t = co_await token();
    co_return co_await api_.recoveries(t);
}

QCoro::Task<void> AccountActions::cancelRecovery(QString id) {
    const QString t = co_await token();
    co_await api_.cancelRecovery(t, id);
}

QCoro::Task<QList<AccountDevice>> AccountActions::devices() {
    const QString t = co_await token();
    co_return co_await api_.devices(t);
}

QCoro::Task<void> AccountActions::revokeDevice(QString id) {
    const QString t = co_await token();
    co_await api_.revokeDevice(t, id);
}

QCoro::Task<LinkPreview> AccountActions::linkPreview(QString linkId) {
    const QString t = co_await token();
    co_return co_await api_.linkPreview(t, linkId);
}

QCoro::Task<void> AccountActions::approveLink(QString linkId) {
    const QString t = co_await token();
    co_await api_.approveLink(t, linkId);
}

QCoro::Task<void> AccountActions::addPasskey() {
    const QString first = co_await token();
    // The ceremony links the two halves: its publicKey goes to the authenticator, and its
    // ceremonyId tells the server which begin the finish belongs to. If the authenticator or the
    // second request for a token throws, finish is not sent.
    const Ceremony ceremony = co_await api_.addPasskeyBegin(first);
    Json credential = co_await createPasskey_(ceremony.publicKey);
    const QString second = co_await token();
    co_await api_.addPasskeyFinish(second, ceremony.ceremonyId, std::move(credential));
}

// Without a deleted operation this calls signOut_ directly, with no test as in endHere(), so one
// of the two must have been supplied.
QCoro::Task<void> AccountActions::deleteAccount() {
    const QString t = co_await token();
    co_await api_.deleteAccount(t);
    if (deleted_)
        co_await (*deleted_)();
    else
        co_await signOut_();
}
