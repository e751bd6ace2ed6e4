#pragma once

#include "platform/shared_task.h"
#include "storage/secure_session_store.h"
#include "storage/session.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class Clock;
class IdentitySessions;

enum class StartState { signedIn, signedOut };

// Owns one slot's session: restores it at start, hands out access tokens valid for at least 30
// more seconds, runs one refresh at a time for every caller, falls back to a device re-login when
// the refresh token is refused, and signs out.
class SessionManager {
public:
    using Relogin = std::function<QCoro::Task<std::optional<Session>>(QString deviceId)>;

    SessionManager(IdentitySessions& api, SecureSessionStore store, const Clock& clock);

    void setRelogin(Relogin relogin) { relogin_ = std::move(relogin); }

    // Loads the stored session and refreshes it. A refresh that fails for a passing reason (no
    // answer, a time-out, too many requests, a server fault) keeps the session: signedIn.
    QCoro::Task<StartState> restore();
    // Makes the stored session current when none is; never contacts the server.
    QCoro::Task<bool> load();
    // The token to send, refreshed first when it expires within 30 s; nothing when signed out
    // (also when a sign-out overtook the refresh).
    QCoro::Task<std::optional<QString>> accessToken();
    // A new token whatever the old one's expiry, for a server that refused the old one; joins a
    // refresh already running. Nothing when signed out, also after a refused refresh.
    QCoro::Task<std::optional<QString>> refreshNow();
    // Makes the session current and stores it.
    QCoro::Task<void> signedIn(Session session);
    // Forgets the session locally first, then tells the server; server refusals are ignored.
    QCoro::Task<void> signOut();

    bool isSignedIn() const { return current_.has_value(); }
    std::optional<Session> current() const { return current_; }

private:
    QCoro::Task<std::optional<Session>> sharedRefresh();
    QCoro::Task<std::optional<Session>> runRefresh(uint64_t generation);

    IdentitySessions& api_;
    SecureSessionStore store_;
    const Clock& clock_;
    std::optional<Session> current_;
    SharedTask<std::optional<Session>> refreshing_;
    Relogin relogin_;
    // Bumped by every sign-out: a refresh of an older generation brings nothing back.
    uint64_t generation_ = 0;
};

// This device has just approved a desktop link. Process-wide; listeners hear only later events.
class DeviceEvents : public QObject {
    Q_OBJECT
public:
    static DeviceEvents& instance();
    static void approvedLink();

signals:
    void linkApproved();
};
