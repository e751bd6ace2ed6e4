#pragma once

#include "api/http_messaging_api.h"

#include <QCoro/QCoroFwd>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class ChatEngine;
class DeviceKey;
class FileLocalStore;
class LocalNotices;
class SecureSessionStore;
class SecureValues;
struct Session;

// Everything that binds an account slot to this device: its stored session, its device key, its
// chat folder, a background engine, the removal of its push token and the wipe of the slot.
class DeviceAccountHost {
public:
    using EngineOpener = std::function<QCoro::Task<std::shared_ptr<ChatEngine>>(
        QString slot, Session session, TokenSource tokens, QString chatDir)>;
    using KeyFactory = std::function<std::shared_ptr<DeviceKey>(const QString& slot)>;
    using MessagingFactory = std::function<std::unique_ptr<HttpMessagingApi>(TokenSource tokens)>;

    struct Parts {
        QString messagingBase;
        // Nothing until the chat engine offers its opener: background engines are then skipped.
        EngineOpener openEngine;
        SecureValues* secure = nullptr;
        std::shared_ptr<FileLocalStore> store;
        // defaultDeviceKey when empty.
        KeyFactory keys;
        // A messaging client on messagingBase when empty; needs timers then.
        MessagingFactory messaging;
        Timers* timers = nullptr;
    };

    explicit DeviceAccountHost(Parts parts);
    ~DeviceAccountHost();

    SecureSessionStore session(const QString& slot) const;
    DeviceKey& deviceKey(const QString& slot);
    QString chatDir(const QString& slot) const;
    // Nothing when the slot's chat folder does not exist or no opener is set.
    QCoro::Task<std::shared_ptr<ChatEngine>> openEngine(QString slot, Session session,
                                                        TokenSource tokens);
    QCoro::Task<void> deletePushToken(TokenSource tokens);
    // Registers the device's wake-up token with the slot's messaging account.
    QCoro::Task<void> setPushToken(TokenSource tokens, QString platform, QString token);
    // The slot's notices under its label, in the language; none where the platform raises none.
    // Their responses become notice actions of the app.
    QCoro::Task<std::unique_ptr<LocalNotices>> notices(QString slot, std::optional<QString> label,
                                                       QString language);

    // keepSignIn leaves the session and the device key: they belong to a new account that
    // reuses the slot.
    enum class Keep { nothing, signIn };
    // Chat folder, vault key, session, device key, push check, reel drafts, backup secrets and
    // backup work folder, in that order. Failing secret deletions end the wipe and reach the
    // caller; failing file removals are skipped.
    QCoro::Task<void> wipe(QString slot, Keep keep = Keep::nothing);
    QCoro::Task<void> forgetBackup(QString slot);

    FileLocalStore& store() const { return *parts_.store; }
    SecureValues& secure() const { return *parts_.secure; }

private:
    std::unique_ptr<HttpMessagingApi> messagingClient(TokenSource tokens) const;
    QCoro::Task<void> clearQuietly(QString folder);
    QCoro::Task<void> removeQuietly(QString key);

    Parts parts_;
    std::map<QString, std::shared_ptr<DeviceKey>> keys_;
};
