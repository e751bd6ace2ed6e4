/*
 * Opens, serves and erases what one account slot keeps on this device. Slot names are turned into
 * storage names by SlotNames, and the data then lives behind parts_.secure for secrets and
 * parts_.store for files, so most methods only build a short-lived object over those two. The
 * exception is the device key, which is cached per slot in keys_ until wipe() drops it. Push token
 * calls each create their own messaging client from the given token source.
 */
#include "accounts/device_account_host.h"

#include "crypto/secure_state_key_store.h"
#include "device/device_key.h"
#include "notices/local_notices.h"
#include "notices/notice_action.h"
#include "platform/detach.h"
#include "storage/local_store.h"
#include "storage/secure_session_store.h"
#include "storage/secure_values.h"
#include "storage/session.h"
#include "storage/slot_names.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QDir>

DeviceAccountHost::DeviceAccountHost(Parts parts)
    : parts_(std::move(parts)) {}

DeviceAccountHost::~DeviceAccountHost() = default;

SecureSessionStore DeviceAccountHost::session(const QString& slot) const {
    return SecureSessionStore(SlotNames::session(slot), *parts_.secure);
}

// The factory runs once per slot, and later calls return the cached key. A reference from here
// survives the addition of other slots, since std::map does not move its elements, but wipe()
// without Keep::signIn erases the entry behind it.
DeviceKey& DeviceAccountHost::deviceKey(const QString& slot) {
    auto it = keys_.find(slot);
    if (it == keys_.end()) {
        auto key = parts_.keys ? parts_.keys(slot) : defaultDeviceKey(slot);
        it = keys_.emplace(slot, std::move(key)).first;
    }
    return *it->second;
}

QString DeviceAccountHost::chatDir(const QString& slot) const {
    return parts_.store->pathOf(SlotNames::chatDir(slot));
}

QCoro::Task<std::shared_ptr<ChatEngine>>
DeviceAccountHost::openEngine(QString slot, Session session, TokenSource tokens) {
    const QString dir = chatDir(slot);
    // Both cases yield a null pointer instead of an exception, so the caller must test the result
    // before using the engine.
    if (!parts_.openEngine || !QDir(dir).exists())
        co_return std::shared_ptr<ChatEngine>();
    auto opening = parts_.openEngine(slot, std::move(session), std::move(tokens), dir);
    std::shared_ptr<ChatEngine> engine = co_await std::move(opening);
    co_return engine;
}

std::unique_ptr<HttpMessagingApi> DeviceAccountHost::messagingClient(TokenSource tokens) const {
    if (parts_.messaging)
        return parts_.messaging(std::move(tokens));
    return std::make_unique<HttpMessagingApi>(parts_.messagingBase, std::move(tokens),
                                              *parts_.timers);
}

QCoro::Task<void> DeviceAccountHost::deletePushToken(TokenSource tokens) {
    // The client is held in the coroutine frame so that it outlives the request it is awaiting.
    std::unique_ptr<HttpMessagingApi> api = messagingClient(std::move(tokens));
    co_await api->deletePushToken();
}

QCoro::Task<void> DeviceAccountHost::setPushToken(TokenSource tokens, QString platform,
                                                  QString token) {
    std::unique_ptr<HttpMessagingApi> api = messagingClient(std::move(tokens));
    auto setting = api->setPushToken(std::move(platform), std::move(token));
    co_await std::move(setting);
}

QCoro::Task<std::unique_ptr<LocalNotices>>
DeviceAccountHost::notices(QString slot, std::optional<QString> label, QString language) {
    // The callback captures nothing, so it does not depend on how long this host lives. Responses
    // that do not translate into a NoticeAction are dropped.
    LocalNotices::OnAction onAction = [](const NotificationResponse& response) {
        if (const std::optional<NoticeAction> action = NoticeAction::fromResponse(response))
            appNoticeActions().add(*action);
    };
    std::unique_ptr<LocalNotices> made;
    // Any failure to create the notices ends here with only a debug line, and the caller receives
    // a null pointer.
    try {
        auto creating = LocalNotices::create(std::move(label), std::move(language),
                                             std::move(onAction), std::move(slot));
        made = co_await std::move(creating);
    } catch (...) {
        // A desktop without a notification server still fetches; it only shows nothing.
        qDebug().noquote() << QStringLiteral("notifications unavailable (") +
                                  currentExceptionTypeName() + QLatin1Char(')');
    }
    co_return made;
}

// Swallows every exception so that wipe() goes on to its next step when a folder cannot be
// removed.
QCoro::Task<void> DeviceAccountHost::clearQuietly(QString folder) {
    try {
        co_await parts_.store->clear(folder);
    } catch (...) {
        // A folder that cannot go now stays; the secrets that make it readable are gone.
    }
}

QCoro::Task<void> DeviceAccountHost::removeQuietly(QString key) {
    try {
        co_await parts_.store->remove(key);
    } catch (...) {
    }
}

// The slot is taken by value because it is needed after each suspension. The vault key, session,
// device key and backup secrets are removed without a catch, so a throw from one of them skips all
// steps after it; calling wipe() again starts from the beginning.
QCoro::Task<void> DeviceAccountHost::wipe(QString slot, Keep keep) {
    co_await clearQuietly(SlotNames::chatDir(slot));
    SecureStateKeyStore vaultKey(SlotNames::vaultKey(slot), *parts_.secure);
    co_await vaultKey.remove();
    // With Keep::signIn just this block is skipped; the chat folder, vault key, push check, drafts
    // and backup data go in both cases.
    if (keep == Keep::nothing) {
        SecureSessionStore sessionStore = session(slot);
        co_await sessionStore.remove();
        co_await deviceKey(slot).reset();
        // Erased only after reset() has finished, because that coroutine works on the cached
        // object. The next deviceKey() call for the slot then asks the factory for a new key.
        keys_.erase(slot);
    }
    co_await removeQuietly(SlotNames::pushCheck(slot));
    co_await clearQuietly(SlotNames::reelDrafts(slot));
    co_await forgetBackup(slot);
    co_await clearQuietly(SlotNames::backupWork(slot));
}

// The key goes before the state, and a failure on the key leaves the state in place and reaches
// the caller.
QCoro::Task<void> DeviceAccountHost::forgetBackup(QString slot) {
    co_await parts_.secure->remove(SlotNames::backupKey(slot));
    co_await parts_.secure->remove(SlotNames::backupState(slot));
}
