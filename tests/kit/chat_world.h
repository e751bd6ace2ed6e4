#pragma once

// A small world for end-to-end chat tests: the local server, accounts, desktop devices enrolled
// through the link flow, each with its own slot folder, secret store, vault (real native MLS),
// messaging client and engine, and conversations whose MLS groups the world builds itself.

#include "api/messaging_records.h"
#include "kit/devserver_process.h"
#include "kit/fake_secure_values.h"
#include "kit/manual_clock.h"
#include "kit/recording_proxy.h"
#include "kit/temp_dir.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/json_fwd.h"
#include "storage/session.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ChatEngine;
class FileLocalStore;
class HttpMessagingApi;
class IdentityApi;
class MlsVault;
class SecureStateKeyStore;

namespace kit {

class ScopedEnv;

// One enrolled desktop device of an account.
struct ChatDevice {
    ChatDevice();
    ~ChatDevice();
    ChatDevice(const ChatDevice&) = delete;
    ChatDevice& operator=(const ChatDevice&) = delete;

    QString name;
    QString accountId;
    Session session;
    TempDir dir; // the slot's chat folder
    FakeSecureValues values;
    std::unique_ptr<SecureStateKeyStore> keys;
    std::shared_ptr<FileLocalStore> store;
    std::shared_ptr<MlsVault> vault;
    std::shared_ptr<HttpMessagingApi> api;
    ManualClock clock; // the engine's clock and timers
    std::unique_ptr<ChatEngine> engine;
    bool full = false; // the engine keeps history, attachments and profiles in the folder
    ChatEngine* borrowed = nullptr; // an engine that chat services own

    QString deviceId() const { return session.deviceId; }
    QString identity() const { return accountId + QLatin1Char(':') + session.deviceId; }
    ChatEngine& chat() { return borrowed ? *borrowed : *engine; }
};

// How a device's engine is made: bare (threads in memory, no media), or full, opened over the
// device's chat folder as the app opens it (history, attachments, profiles, kept welcomes).
enum class EngineKind { bare, full };

class ChatWorld {
public:
    // Starts the server and the proxy in front of it. Check ready(): false when the server did
    // not start or no native library build is at hand (skipReason says which). A demo server
    // also seeds its demo accounts, for tests that sign the app in by approving a link.
    // serverArgs go to the local server's command line (its options, e.g. a TURN server).
    explicit ChatWorld(bool demo = false, const QStringList& serverArgs = {});
    ~ChatWorld();
    ChatWorld(const ChatWorld&) = delete;
    ChatWorld& operator=(const ChatWorld&) = delete;

    bool ready() const { return skipReason_.isEmpty(); }
    const QString& skipReason() const { return skipReason_; }

    DevServerProcess server;
    RecordingProxy proxy; // every client of the world talks through it
    SystemClock systemClock;
    SystemTimers systemTimers; // HTTP time-outs; the engines run on their devices' clocks

    // A fixture account (its phone unique in the world).
    QString account(const QString& username = {});
    // A desktop of the account: linked, enrolled, vault opened, signature key registered, key
    // packages and a last-resort package uploaded, engine made. The world owns it.
    ChatDevice& device(const QString& accountId, const QString& name,
                       EngineKind kind = EngineKind::bare);
    // Gives a new device's enrolment token from the SHA-256 of its public key (by default the
    // link flow, approved by the account's phone).
    using Enrolment = std::function<QString(const Bytes& keyDigest)>;
    // A desktop as device() makes it, enrolled with the token the source gives (a seat link).
    ChatDevice& device(const QString& accountId, const QString& name, const Enrolment& enrolment);
    // A device as device() makes it, owned by the caller (for services that open their own
    // engine, the device's engine is not made).
    std::unique_ptr<ChatDevice> enrol(const QString& accountId, const QString& name,
                                      bool withEngine, EngineKind kind = EngineKind::bare,
                                      const Enrolment& enrolment = {});
    // Closes a full device's engine and opens a new one over the same folder, as a restart of
    // the app does; `whileClosed` runs in between.
    void reopen(ChatDevice& device, const std::function<void()>& whileClosed = {});
    // The message posts (request bodies) the device made through the proxy since the proxy's
    // requests were last cleared, of the given kind ("commit", "welcome", …) or of every kind.
    QList<nlohmann::ordered_json> postsBy(const ChatDevice& device, const QString& kind = {}) const;
    // Takes a device made by enrol(…, false) whose engine someone else opened: registers the
    // engine's device, uploads its key packages and counts it among the world's devices.
    ChatDevice& adopt(std::unique_ptr<ChatDevice> device, ChatEngine& engine);
    IdentityApi& identity() { return *identity_; }
    // Both accounts add each other as contacts, so a direct chat between them is no request.
    void befriend(ChatDevice& a, ChatDevice& b);
    // The direct conversation of the creator's account with the peer account, its MLS group
    // made by the creator's device with every other device of both accounts, and the thread
    // stored ready on the creator. The others join through their own sync.
    Conversation direct(ChatDevice& creator, const QString& peerAccountId);
    // A group of the creator's account and the others, made the same way.
    Conversation group(ChatDevice& creator, const QStringList& otherAccountIds);
    // Adds a device to a group the adder's device is in: one commit, confirmed, and a welcome.
    void addToGroup(ChatDevice& adder, const QString& conversationId, ChatDevice& added);

    // Every device of the world, in the order made.
    const std::vector<ChatDevice*>& devices() const { return devices_; }
    // syncNow on each given device, in order.
    void sync(std::initializer_list<ChatDevice*> which);
    // Moves every device's clock on together.
    void advance(std::chrono::microseconds by);
    // The session token of a simulated phone of the account (approves links).
    QString phoneToken(const QString& accountId);

private:
    void publish(ChatDevice& device);
    std::unique_ptr<ChatEngine> openFull(ChatDevice& device);
    void makeGroup(ChatDevice& creator, const Conversation& conversation,
                   const QStringList& accounts);

    QString skipReason_;
    std::unique_ptr<ScopedEnv> harness_;
    std::unique_ptr<ScopedEnv> libraryDir_;
    std::unique_ptr<IdentityApi> identity_;
    std::vector<std::unique_ptr<ChatDevice>> owned_;
    std::vector<ChatDevice*> devices_;
    QHash<QString, QString> phoneTokens_;
    int nextPhone_ = 0;
};

// Every own message that is sent on a device is present, with the same id and text, on every
// other device of the conversation's members (call after syncing them). Gives the faults found.
QStringList sentMessagesEverywhere(const std::vector<ChatDevice*>& devices);

} // namespace kit
