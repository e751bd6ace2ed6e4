/*
 * Keeps one session in memory and in the store, and renews it when its access token is about to
 * expire. Token requests that need a refresh meet in sharedRefresh(), so that they wait for one
 * server call instead of each spending the refresh token. runRefresh() does the work and stores
 * the outcome. A generation number, raised by signOut(), lets a refresh that is still running
 * notice that its result is no longer wanted.
 */
#include "session/session_manager.h"

#include "api/api_error.h"
#include "platform/clock.h"
#include "session/identity_sessions.h"

namespace {

// A token with 31 seconds left is handed out as it is; one with exactly 30 left is refreshed
// first.
constexpr std::chrono::seconds kTokenMargin{30};

bool isTransient(const ApiError& e) {
    const int s = e.status();
    return s == 0 || s == 408 || s == 429 || (s >= 500 && s <= 599);
}

} // namespace

SessionManager::SessionManager(IdentitySessions& api, SecureSessionStore store, const Clock& clock)
    : api_(api)
    , store_(std::move(store))
    , clock_(clock) {}

QCoro::Task<StartState> SessionManager::restore() {
    current_ = co_await store_.load();
    if (!current_)
        co_return StartState::signedOut;
    std::optional<ApiError> failure;
    std::optional<Session> refreshed;
    try {
        refreshed = co_await sharedRefresh();
    } catch (const ApiError& e) {
        failure = e;
    }
    // A passing failure still counts as signed in, because runRefresh() clears the session only on
    // a refused refresh token.
    if (failure)
        co_return isTransient(*failure) ? StartState::signedIn : StartState::signedOut;
    co_return refreshed ? StartState::signedIn : StartState::signedOut;
}

QCoro::Task<bool> SessionManager::load() {
    if (!current_)
        current_ = co_await store_.load();
    co_return current_.has_value();
}

QCoro::Task<std::optional<QString>> SessionManager::accessToken() {
    if (!current_)
        co_return std::nullopt;
    if (current_->accessExpiresAt - clock_.now() > kTokenMargin) {
        const QString token = current_->accessToken;
        co_return token;
    }
    const std::optional<Session> fresh = co_await sharedRefresh();
    if (!fresh)
        co_return std::nullopt;
    const QString token = fresh->accessToken;
    co_return token;
}

QCoro::Task<std::optional<QString>> SessionManager::refreshNow() {
    if (!current_)
        co_return std::nullopt;
    const std::optional<Session> fresh = co_await sharedRefresh();
    if (!fresh)
        co_return std::nullopt;
    const QString token = fresh->accessToken;
    co_return token;
}

// Memory is updated before the store is awaited, so callers that run in the meantime already see
// the new session.
QCoro::Task<void> SessionManager::signedIn(Session session) {
    current_ = session;
    co_await store_.save(session);
}

QCoro::Task<void> SessionManager::signOut() {
    // Raised before the first suspension, so a refresh that resumes during the store or server
    // call already finds itself outdated.
    ++generation_;
    std::optional<QString> token;
    // The token is copied out because the logout call needs it after the session is cleared.
    if (current_)
        token = current_->accessToken;
    current_.reset();
    // Dropping the shared task keeps a later sign-in from joining the old session's refresh.
    refreshing_ = {};
    co_await store_.remove();
    if (!token)
        co_return;
    try {
        co_await api_.logout(*token);
    } catch (const ApiError&) {
        // Offline or already expired: the local sign-out stands.
    }
}

QCoro::Task<std::optional<Session>> SessionManager::sharedRefresh() {
    // A refresh that has ended, however, counts as none: the next caller starts another.
    if (!refreshing_.valid() || refreshing_.done())
        refreshing_ = SharedTask<std::optional<Session>>(runRefresh(generation_));
    // The local copy keeps the awaited task alive, since signOut() may replace refreshing_ during
    // the wait.
    const SharedTask<std::optional<Session>> mine = refreshing_;
    std::optional<Session> result = co_await mine.result();
    co_return result;
}

QCoro::Task<std::optional<Session>> SessionManager::runRefresh(uint64_t generation) {
    if (!current_)
        co_return std::nullopt;
    // Copied because current_ may change while the server is awaited.
    const Session from = *current_;
    std::optional<Session> fresh;
    std::optional<ApiError> refused;
    try {
        fresh = co_await api_.refresh(from.refreshToken);
    } catch (const ApiError& e) {
        // Only this error leads to a device re-login. Any other is passed on with the session left
        // in place, so a later call can try again.
        if (e.error() != QLatin1String("invalid_refresh"))
            throw;
        // Kept for later because co_await is not allowed inside a catch block.
        refused = e;
    }
    // A sign-out during the wait has emptied the store; saving now would sign the user back in.
    if (generation != generation_)
        co_return std::nullopt;
    if (!refused) {
        co_await signedIn(*fresh);
        co_return fresh;
    }
    std::optional<Session> again;
    if (relogin_)
        again = co_await relogin_(from.deviceId);
    // The re-login suspends too, so the check is repeated before its session is stored.
    if (generation != generation_)
        co_return std::nullopt;
    if (again) {
        co_await signedIn(*again);
        co_return again;
    }
    // Reached when the refresh token was refused and no re-login gave a session. Those waiting on
    // this refresh get the refusal as an exception; later token requests find no session and give
    // nothing.
    current_.reset();
    co_await store_.remove();
    throw *refused;
}

DeviceEvents& DeviceEvents::instance() {
    static DeviceEvents events;
    return events;
}

void DeviceEvents::approvedLink() {
    emit instance().linkApproved();
}
