#pragma once

#include "api/http_messaging_api.h"
#include "api/identity_records.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class IdentityApi;

// The identity operations of one signed-in account without handling tokens: each asks the
// token source first and fails with ApiError 401 "unauthorized" when there is none. Nothing is
// retried here.
class AccountActions {
public:
    using Operation = std::function<QCoro::Task<void>()>;
    using CreatePasskey = std::function<QCoro::Task<Json>(Json)>;

    // tokens: the slot's session manager's access token. deleted: what follows a deletion;
    // sign-out when empty.
    AccountActions(IdentityApi& api, TokenSource tokens, Operation signOut,
                   std::optional<Operation> deleted, QString slot, CreatePasskey createPasskey);

    const QString& slot() const { return slot_; }

    // The token unchanged, none included: the token source of other clients.
    QCoro::Task<std::optional<QString>> accessToken();
    // A new token now, for a server that refused the current one; the running refresh is
    // shared. Without a forced source it is the plain token source.
    QCoro::Task<std::optional<QString>> refreshAccessToken();
    void setForcedRefresh(TokenSource refresh) { forcedRefresh_ = std::move(refresh); }
    // What ends the account on this device: the deleted operation, or sign-out without one.
    QCoro::Task<void> endHere();

    QCoro::Task<Json> me();
    QCoro::Task<QString> setUsername(QString username);
    QCoro::Task<std::optional<QString>> lookupUsername(QString username);
    QCoro::Task<QList<DiscoveredContact>> discoverContacts(QString region, QStringList numbers);
    QCoro::Task<bool> setFindable(bool findable);
    QCoro::Task<Protection> protection();
    QCoro::Task<AuthenticatorSetup> authenticatorSetup();
    QCoro::Task<void> authenticatorConfirm(QString code);
    QCoro::Task<void> authenticatorDisable(QString code);
    QCoro::Task<QList<PendingRecovery>> recoveries();
    QCoro::Task<void> cancelRecovery(QString id);
    QCoro::Task<QList<AccountDevice>> devices();
    QCoro::Task<void> revokeDevice(QString id);
    QCoro::Task<LinkPreview> linkPreview(QString linkId);
    QCoro::Task<void> approveLink(QString linkId);
    // Begin, the platform authenticator, then finish with a freshly asked token: one that
    // expired while the platform dialog was open is refreshed first.
    QCoro::Task<void> addPasskey();
    // Deletes the account, then runs the deleted operation (or signs out). A failed deletion
    // leaves the account signed in.
    QCoro::Task<void> deleteAccount();

private:
    QCoro::Task<QString> token();

    IdentityApi& api_;
    TokenSource tokens_;
    TokenSource forcedRefresh_;
    Operation signOut_;
    std::optional<Operation> deleted_;
    QString slot_;
    CreatePasskey createPasskey_;
};
