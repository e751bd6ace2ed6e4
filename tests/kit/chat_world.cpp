/*
 * Sets up chat devices against a local server, reached through a recording proxy, so that tests
 * can drive several engines at once. A device is enrolled, gets its stores and client, opens a
 * vault or a full engine, and publishes its keys. Only then can others claim its key packages and
 * add it to a group. Each asynchronous step is awaited before the next begins. The world owns the
 * devices it registers, and the engines depend on its clients and server until they are closed.
 */
#include "kit/chat_world.h"

#include "api/http_messaging_api.h"
#include "api/identity_api.h"
#include "bridge/mls_device.h"
#include "bridge/native_lib.h"
#include "chat/chat_engine.h"
#include "chat/chat_services.h"
#include "crypto/mls_vault.h"
#include "crypto/secure_state_key_store.h"
#include "device/device_key.h"
#include "device/signature_encoding.h"
#include "kit/await.h"
#include "kit/chat_engine_access.h"
#include "kit/failure.h"
#include "kit/scoped_env.h"
#include "platform/base64.h"
#include "platform/ids.h"
#include "platform/json.h"
#include "storage/local_store.h"
#include "storage/slot_names.h"

#include <QCryptographicHash>
#include <QDir>

namespace kit {

namespace {

constexpr int kKeyPackages = 8;

// Answers each request with the same token; nothing renews it.
TokenSource fixedToken(QString token) {
    return [token]() -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(token);
    };
}

// The id and packages are taken by value, so they live in the coroutine while it is suspended; the
// device is a reference and has to outlive it. The commit is left unconfirmed for the caller, who
// first has to send it.
QCoro::Task<MlsOutgoing> createAndAdd(MlsDevice& d, QString groupId, QList<Bytes> packages) {
    co_await d.createGroup(groupId);
    MlsOutgoing out = co_await d.addMembers(groupId, packages);
    co_return out;
}

QCoro::Task<QList<Bytes>> freshPackages(MlsDevice& d) {
    QList<Bytes> packages = co_await d.keyPackages(kKeyPackages);
    co_return packages;
}

// Throws instead of just noting a failure, so set-up stops before it uses a missing value.
void require(bool condition, const char* what) {
    if (!condition)
        throw Failure(what);
}

} // namespace

ChatDevice::ChatDevice() = default;
ChatDevice::~ChatDevice() = default;

ChatWorld::ChatWorld(bool demo, const QStringList& serverArgs)
    : server(demo, serverArgs)
    , proxy(server.port()) {
    // After either early return the skip reason is set and identity_ stays null, so a test has to
    // check for the skip before it enrols a device.
    const QByteArray libraryDir = qgetenv("VARNOK_TEST_MLS_DIR");
    if (libraryDir.isEmpty()) {
        skipReason_ = QStringLiteral("no native library build (VARNOK_TEST_MLS_DIR)");
        return;
    }
    if (!server.ok()) {
        skipReason_ = QStringLiteral("the local server did not start");
        return;
    }
    // Both variables are set before the library starts and are held by the world from then on.
    harness_ = std::make_unique<ScopedEnv>("VARNOK_TEST_HARNESS", "");
    libraryDir_ = std::make_unique<ScopedEnv>("VARNOK_MLS_LIBRARY_DIR", libraryDir);
    kit::await(NativeLib::sharedStart());
    identity_ = std::make_unique<IdentityApi>(proxy.url(), systemClock, systemTimers);
}

ChatWorld::~ChatWorld() {
    // Engines first: their queued work may still reach the clients and the server.
    for (auto& d : owned_)
        if (d->engine)
            kit::await(d->engine->close());
}

QString ChatWorld::account(const QString& username) {
    // The counter is padded to four digits, so 7 becomes 0007 and each account gets its own
    // number.
    const QString phone = QStringLiteral("+1555020%1").arg(++nextPhone_, 4, 10, QLatin1Char('0'));
    const QString id =
        server.fixtureAccount(phone, QStringLiteral("US"), QStringLiteral("1990-01"), username);
    require(!id.isEmpty(), "fixture account refused");
    return id;
}

QString ChatWorld::phoneToken(const QString& accountId) {
    // One phone session per account is opened on first use and its token is reused.
    if (!phoneTokens_.contains(accountId)) {
        const Json s = server.phoneSession(accountId);
        require(s.is_object() && s.contains("access_token"), "no phone session");
        phoneTokens_.insert(accountId,
                            QString::fromStdString(s["access_token"].get<std::string>()));
    }
    return phoneTokens_.value(accountId);
}

// Returns a device that the world does not track yet: the caller puts it into owned_ and devices_.
// Without an engine it stops before opening a vault or publishing keys, so nobody can add it to a
// group at that point.
std::unique_ptr<ChatDevice> ChatWorld::enrol(const QString& accountId, const QString& name,
                                             bool withEngine, EngineKind kind,
                                             const Enrolment& enrolment) {
    // Allocated on the heap because the engine keeps the addresses of its clock and stores, which
    // have to stay put when ownership moves.
    auto d = std::make_unique<ChatDevice>();
    d->name = name;
    d->accountId = accountId;

    // The link flow: this computer shows a link, the phone approves it, the computer enrols.
    SoftwareDeviceKey key;
    const Bytes spki = key.publicKeyNow();
    // The link request carries only this hash; the public key itself follows with the enrolment.
    const Bytes digest = QCryptographicHash::hash(spki, QCryptographicHash::Sha256);
    QString enrolToken;
    if (enrolment) {
        // A supplied enrolment replaces the whole link flow and has to turn the key's hash into a
        // token.
        enrolToken = enrolment(digest);
    } else {
        const LinkStart link = kit::await(identity_->linkBegin(name, digest));
        // Approval has to come before the poll, which is made only once and would otherwise bring
        // no token.
        kit::await(identity_->approveLink(phoneToken(accountId), link.linkId));
        const std::optional<QString> polled =
            kit::await(identity_->linkPoll(link.linkId, link.pollToken));
        require(polled.has_value(), "approved link gave no enrolment token");
        enrolToken = *polled;
    }
    // The signature covers a fixed label and the token, made with the key whose hash was
    // announced. The key is a local object and is not kept in the device afterwards.
    const Bytes signature =
        key.signNow(signedMessage(QStringLiteral("varnok-enrol-device"), enrolToken.toUtf8()));
    d->session =
        kit::await(identity_->enrollDevice(name, enrolToken, b64url(spki), b64url(signature)));

    d->keys =
        std::make_unique<SecureStateKeyStore>(SlotNames::vaultKey(QStringLiteral("0")), d->values);
    d->store = FileLocalStore::create(d->dir.path());
    d->api = std::make_shared<HttpMessagingApi>(proxy.url(), fixedToken(d->session.accessToken),
                                                systemTimers);
    if (!withEngine)
        return d;
    // A full engine opens its own vault and the device borrows that one; for the bare kind the
    // vault is opened below and handed in.
    if (kind == EngineKind::full) {
        d->full = true;
        d->engine = openFull(*d);
        d->vault = d->engine->vault();
        publish(*d);
        return d;
    }

    d->vault = kit::await(MlsVault::openIn(d->identity(), *d->keys, d->store));
    publish(*d);

    ChatEngineParts parts;
    parts.accountId = accountId;
    parts.api = d->api;
    parts.deviceId = d->session.deviceId;
    parts.store = d->store;
    parts.vault = d->vault;
    // Usernames are looked up on the identity server with the device's own session.
    IdentityApi* identity = identity_.get();
    const QString token = d->session.accessToken;
    // The lambda outlives this call, so it copies the token. The identity client is a plain
    // pointer, valid because the world closes its engines before its members are destroyed.
    parts.lookupUsername = [identity, token](QString username) {
        return identity->lookupUsername(token, std::move(username));
    };
    // The same clock tells the time and runs the timers, so advance() moves both together.
    d->engine = std::make_unique<ChatEngine>(std::move(parts), d->clock, d->clock);
    return d;
}

// Builds the engine from the folder, secrets and store the device already has, so a second opening
// finds what the first one left. It publishes nothing; enrol does that once.
std::unique_ptr<ChatEngine> ChatWorld::openFull(ChatDevice& d) {
    ChatEnvironment env;
    env.clock = &d.clock;
    env.timers = &d.clock;
    env.secrets = &d.values;
    env.supportFolder = d.dir.path();
    env.messagingBase = proxy.url();
    env.mediaBase = proxy.url();
    env.callsBase = proxy.url();
    // The device's own client, so its requests carry the device's token through the proxy.
    std::shared_ptr<HttpMessagingApi> api = d.api;
    env.makeMessagingApi = [api](const QString&, TokenSource) { return api; };
    ChatServices::EngineArgs args;
    args.accountId = d.accountId;
    args.deviceId = d.session.deviceId;
    args.keys = d.keys.get();
    args.tokens = fixedToken(d.session.accessToken);
    args.directory = d.dir.path();
    // Also false on the first opening, so reopen goes down the same path.
    args.fresh = false;
    args.store = d.store;
    // Received usernames count only once the server confirms whose they are.
    IdentityApi* identity = identity_.get();
    const QString token = d.session.accessToken;
    args.lookupUsername = [identity, token](QString name) {
        return identity->lookupUsername(token, std::move(name));
    };
    auto opening = ChatServices::openEngine(std::move(env), std::move(args));
    return kit::await(std::move(opening), std::chrono::seconds(30));
}

// Stops the engine and starts a new one on the same storage. References to the old engine or its
// vault are invalid afterwards.
void ChatWorld::reopen(ChatDevice& d, const std::function<void()>& whileClosed) {
    require(d.full && d.engine, "only a full device's own engine can be reopened");
    // Closing is awaited before the engine is destroyed, and whileClosed runs only after the
    // device has let go of both engine and vault.
    kit::await(d.engine->close());
    d.engine.reset();
    d.vault.reset();
    if (whileClosed)
        whileClosed();
    d.engine = openFull(d);
    d.vault = d.engine->vault();
}

// Returns the bodies of the message posts this device made, in recorded order; an empty kind
// selects them all.
QList<Json> ChatWorld::postsBy(const ChatDevice& d, const QString& kind) const {
    QList<Json> out;
    const QByteArray bearer = "Bearer " + d.session.accessToken.toUtf8();
    const QList<RecordedRequest> all = proxy.requests();
    for (const RecordedRequest& r : all) {
        // The devices share one proxy, so the bearer token is what tells their requests apart.
        if (r.method != "POST" || !r.target.startsWith("/v1/conversations/") ||
            !r.target.endsWith("/messages") || r.header("authorization") != bearer)
            continue;
        Json body = parseObjectStrict(r.body);
        // A body without a kind counts as having an empty one, so it matches only when no kind is
        // asked for.
        if (kind.isEmpty() || body.value("kind", std::string()) == kind.toStdString())
            out << std::move(body);
    }
    return out;
}

// Registers the device's signature key first, then uploads its key packages and the last-resort
// one. It needs an open vault and a client.
void ChatWorld::publish(ChatDevice& d) {
    auto readKey = [](MlsDevice& m) { return m.signaturePublicKey(); };
    const Bytes signatureKey = kit::await(d.vault->read(std::move(readKey)));
    kit::await(d.api->registerDevice(signatureKey));
    auto makePackages = [](MlsDevice& m) { return freshPackages(m); };
    // Making packages goes through change() and not read(), because their private keys become part
    // of the MLS state.
    const QList<Bytes> packages = kit::await(d.vault->change(std::move(makePackages)));
    auto makeLastResort = [](MlsDevice& m) { return m.lastResortKeyPackage(); };
    const Bytes lastResort = kit::await(d.vault->change(std::move(makeLastResort)));
    kit::await(d.api->uploadKeyPackages(packages, lastResort));
}

// Takes in a device whose engine belongs to someone else, and publishes keys from that engine's
// vault. The caller has to keep the engine alive while the device is in use.
ChatDevice& ChatWorld::adopt(std::unique_ptr<ChatDevice> device, ChatEngine& engine) {
    device->borrowed = &engine;
    device->vault = engine.vault();
    device->api = engine.api();
    publish(*device);
    owned_.push_back(std::move(device));
    devices_.push_back(owned_.back().get());
    return *owned_.back();
}

ChatDevice& ChatWorld::device(const QString& accountId, const QString& name, EngineKind kind) {
    owned_.push_back(enrol(accountId, name, true, kind));
    // Growing the vector moves the owning pointers and not the devices, so these raw pointers and
    // the returned reference stay valid.
    devices_.push_back(owned_.back().get());
    return *owned_.back();
}

ChatDevice& ChatWorld::device(const QString& accountId, const QString& name,
                              const Enrolment& enrolment) {
    owned_.push_back(enrol(accountId, name, true, EngineKind::bare, enrolment));
    devices_.push_back(owned_.back().get());
    return *owned_.back();
}

void ChatWorld::befriend(ChatDevice& a, ChatDevice& b) {
    kit::await(a.api->addContact(b.accountId));
    kit::await(b.api->addContact(a.accountId));
}

// Makes the MLS group for a conversation the server already knows: claim packages, create and add,
// send the commit, confirm it, then send the welcome. Only the creator's engine is told directly;
// the others learn of the group when they sync.
void ChatWorld::makeGroup(ChatDevice& creator, const Conversation& conversation,
                          const QStringList& accounts) {
    QList<Bytes> packages;
    QStringList recipients;
    for (const QString& accountId : accounts) {
        const QList<ClaimedKeyPackage> claimed =
            kit::await(creator.api->claimKeyPackages(accountId));
        // An account may answer with several packages, one for each device, and the two lists stay
        // in step.
        for (const ClaimedKeyPackage& c : claimed) {
            packages.append(c.keyPackage);
            recipients.append(c.deviceId);
        }
    }
    const QString gid = conversation.id;
    // The job copies the id and the packages, since it runs inside the vault and not in this
    // scope.
    auto build = [gid, packages](MlsDevice& m) { return createAndAdd(m, gid, packages); };
    const MlsOutgoing out = kit::await(creator.vault->change(std::move(build)));
    // The commit is confirmed locally only after the server took it; if sending throws, the group
    // does not move to the new epoch. A new group starts at epoch 0, so that is the epoch the
    // commit goes out under.
    kit::await(creator.api->send(gid, out.commit, newId(), 0, QStringLiteral("commit")));
    auto confirm = [gid](MlsDevice& m) { return m.confirmCommit(gid); };
    const int32_t epoch = kit::await(creator.vault->change(std::move(confirm)));
    if (out.welcome && !recipients.isEmpty())
        kit::await(creator.api->send(gid, *out.welcome, newId(), epoch, QStringLiteral("welcome"),
                                     recipients));
    // Read again so that the engine gets the server's state after the commit, not the copy from
    // before it.
    const Conversation fresh = kit::await(creator.api->conversation(gid));
    ChatEngineTestAccess::upsert(creator.chat(), fresh, ThreadState::ready);
}

Conversation ChatWorld::direct(ChatDevice& creator, const QString& peerAccountId) {
    const DirectOpened opened = kit::await(creator.api->openDirect(peerAccountId, std::nullopt));
    makeGroup(creator, opened.conversation, {creator.accountId, peerAccountId});
    return kit::await(creator.api->conversation(opened.conversation.id));
}

Conversation ChatWorld::group(ChatDevice& creator, const QStringList& otherAccountIds) {
    const Conversation made = kit::await(creator.api->createGroup(otherAccountIds));
    // The creator's account comes first, and packages are claimed for it as for the others.
    QStringList accounts{creator.accountId};
    accounts += otherAccountIds;
    makeGroup(creator, made, accounts);
    return kit::await(creator.api->conversation(made.id));
}

// Adds one particular device, not all devices of its account, and sends the welcome to that device
// alone.
void ChatWorld::addToGroup(ChatDevice& adder, const QString& conversationId, ChatDevice& added) {
    const QList<ClaimedKeyPackage> claimed =
        kit::await(adder.api->claimKeyPackages(added.accountId));
    QList<Bytes> packages;
    for (const ClaimedKeyPackage& c : claimed)
        if (c.deviceId == added.deviceId())
            packages.append(c.keyPackage);
    // Exactly one package has to remain after the filter; none or several stop the set-up.
    require(packages.size() == 1, "no key package of the added device");
    const QString gid = conversationId;
    auto ask = [gid](MlsDevice& m) { return m.epoch(gid); };
    // The commit is sent under the epoch it ends and the welcome under the one it starts: from
    // epoch 4, the commit carries 4 and the welcome 5.
    const int32_t before = kit::await(adder.vault->read(std::move(ask)));
    auto add = [gid, packages](MlsDevice& m) { return m.addMembers(gid, packages); };
    const MlsOutgoing out = kit::await(adder.vault->change(std::move(add)));
    kit::await(adder.api->send(gid, out.commit, newId(), before, QStringLiteral("commit")));
    auto confirm = [gid](MlsDevice& m) { return m.confirmCommit(gid); };
    const int32_t epoch = kit::await(adder.vault->change(std::move(confirm)));
    require(out.welcome.has_value(), "adding a device made no welcome");
    kit::await(adder.api->send(gid, *out.welcome, newId(), epoch, QStringLiteral("welcome"),
                               QStringList{added.deviceId()}));
}

// Syncs the devices one after another in the order given, once each. Something a later device
// sends therefore reaches an earlier one only in another call.
void ChatWorld::sync(std::initializer_list<ChatDevice*> which) {
    for (ChatDevice* d : which)
        kit::await(d->chat().syncNow(), std::chrono::seconds(30));
}

void ChatWorld::advance(std::chrono::microseconds by) {
    // Moves every registered device by the same amount; one that came straight from enrol is not
    // in the list and keeps its time.
    for (ChatDevice* d : devices_)
        d->clock.advance(by);
}

// Compares each sender's sent messages with the copies on the other devices and returns one line
// per fault; an empty list means that all of them agree.
QStringList sentMessagesEverywhere(const std::vector<ChatDevice*>& devices) {
    QStringList faults;
    for (ChatDevice* from : devices) {
        for (const ChatThread& t : from->chat().threads()) {
            const QString conv = t.conversation.id;
            QSet<QString> members;
            for (const Member& m : t.conversation.members)
                members.insert(m.accountId);
            for (const ChatMessage& m : from->chat().messages(conv)) {
                // Leaves out received and system messages, ones not yet sent, ones from another
                // account, and ids that contain a slash.
                if (!m.out || m.system || m.status != MessageStatus::sent ||
                    m.sender != from->accountId || m.id.contains(QLatin1Char('/')))
                    continue;
                for (ChatDevice* to : devices) {
                    // A device counts only if its account is among the sender's listed members and
                    // it knows the thread, so one that has not joined yet is passed over. Another
                    // device of the sender's own account is checked as well.
                    if (to == from || !members.contains(to->accountId) || !to->chat().thread(conv))
                        continue;
                    const auto found = to->chat().findMessage(conv, m.key());
                    if (!found)
                        faults << QStringLiteral("%1's message %2 missing on %3")
                                      .arg(from->name, m.id, to->name);
                    else if (found->text != m.text)
                        faults << QStringLiteral("%1's message %2 reads otherwise on %3")
                                      .arg(from->name, m.id, to->name);
                }
            }
        }
    }
    return faults;
}

} // namespace kit
