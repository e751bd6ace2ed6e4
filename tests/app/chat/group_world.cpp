/*
 * Stands in for the MLS device and the messaging server so that a real chat engine can run against
 * both in memory. Packages are built and marked here, enrolled with the scripted server, claimed
 * by the engine and handed to the fake device, which accepts or refuses them by their mark. Member
 * changes take two steps: adding or removing stages a change, and confirming the commit applies it
 * and raises the epoch. The server side answers from fields a test fills beforehand and records
 * what it was asked, so set the script before running the engine.
 */
#include "group_world.h"

#include "chat/key_package_check.h"

namespace grouptest {

namespace {

// Writes a length prefix, then the data. Sizes up to 63 take one byte; larger ones take two, with
// 0x40 marking the longer form, so 100 bytes start with 0x40 0x64. The two-byte form has 14 bits
// for the size, so data must stay below 16384 bytes.
void vec(Bytes& out, const QByteArray& data) {
    if (data.size() < 0x40) {
        out.append(char(data.size()));
    } else {
        out.append(char(0x40 | (data.size() >> 8))).append(char(data.size() & 0xff));
    }
    out.append(data);
}

// The init key holds the mark.
QByteArray markOf(const Bytes& package) {
    // The four bytes of version and suite come first, so offset 4 is the length of the init key.
    // Masking with 0x3f reads the one-byte form alone, which means a mark must be shorter than 64
    // bytes.
    const int size = uchar(package[4]) & 0x3f;
    return package.mid(5, size);
}

} // namespace

// The key follows from the identity alone, so a test can work out the expected key of a device
// without asking the fake for it.
Bytes keyOf(const QString& identity) {
    return QByteArray("sig-") + identity.toUtf8();
}

// The order of the fields matters: readKeyPackageOwner has to find the signature key and identity
// in these bytes, and markOf counts on the mark being the first vector.
Bytes makePackage(const QString& identity, const Bytes& signatureKey, const QByteArray& mark) {
    Bytes out;
    out.append(char(0)).append(char(1)).append(char(0)).append(char(1));
    vec(out, mark);
    vec(out, Bytes(32, 'e'));
    vec(out, signatureKey);
    out.append(char(0)).append(char(1));
    vec(out, identity.toUtf8());
    out.append("tail");
    return out;
}

GroupMlsDevice::GroupMlsDevice(QString identity)
    : FakeMlsDevice(identity)
    , self(identity) {}

// Stages the new members without touching the member list; confirmCommit moves them over. One bad
// package throws before anything is staged, so the good packages in the same call are refused with
// it and the caller has to try again without the bad one.
QCoro::Task<MlsOutgoing> GroupMlsDevice::addMembers(QString groupId, QList<Bytes> packages) {
    ++addCalls;
    if (!groups.contains(groupId))
        throw MlsFailure(MlsFailureKind::unknownGroup, QStringLiteral("group"));
    QList<MlsMember> added;
    for (const Bytes& p : packages) {
        const auto owner = readKeyPackageOwner(p);
        // Bytes without a readable owner are treated like the "malformed" mark. This check also
        // keeps markOf from indexing into a package that is too short, and makes it fine to
        // dereference owner further down.
        const QByteArray mark = owner ? markOf(p) : QByteArray("malformed");
        if (mark == "rejected")
            throw MlsFailure(MlsFailureKind::rejected, QStringLiteral("key package"));
        if (mark == "malformed")
            throw MlsFailure(MlsFailureKind::malformed, QStringLiteral("key package"));
        added.append({QString::fromUtf8(owner->identity), owner->signatureKey});
    }
    pendingAdd.insert(groupId, added);
    co_return MlsOutgoing{QByteArray("commit:") + groupId.toUtf8(),
                          QByteArray("welcome:") + groupId.toUtf8()};
}

// Applies what was staged and returns the new epoch. The scripted failure comes first and clears
// itself, so staged changes survive it and a second call can succeed.
QCoro::Task<int32_t> GroupMlsDevice::confirmCommit(QString groupId) {
    if (failNextConfirm) {
        failNextConfirm = false;
        throw MlsFailure(MlsFailureKind::state, QStringLiteral("confirm"));
    }
    // take() empties the staged entry, so confirming twice doesn't add the same members twice.
    // With nothing staged it yields an empty list and just the epoch moves on.
    groups[groupId].append(pendingAdd.take(groupId));
    const QStringList gone = pendingRemove.take(groupId);
    groups[groupId].removeIf([&gone](const MlsMember& m) { return gone.contains(m.identity); });
    epochs[groupId] += 1;
    co_return epochs[groupId];
}

// A new group starts at epoch 0 with this device as its sole member, so the first confirmed commit
// brings it to epoch 1.
QCoro::Task<void> GroupMlsDevice::createGroup(QString groupId) {
    epochs.insert(groupId, 0);
    groups.insert(groupId, {MlsMember{self, keyOf(self)}});
    co_return;
}

// Drops the staged changes and leaves members and epoch as they were, as needed when the server
// refuses a commit.
QCoro::Task<void> GroupMlsDevice::discardCommit(QString groupId) {
    pendingAdd.remove(groupId);
    pendingRemove.remove(groupId);
    co_return;
}

QCoro::Task<void> GroupMlsDevice::forgetGroup(QString groupId) {
    epochs.remove(groupId);
    groups.remove(groupId);
    pendingAdd.remove(groupId);
    co_return;
}

// The ids come from epochs and not from groups, so a test that plants a group by hand has to fill
// both. Sorting gives callers a fixed order.
QCoro::Task<QStringList> GroupMlsDevice::groupIds() {
    QStringList ids = epochs.keys();
    ids.sort();
    co_return ids;
}

QCoro::Task<QList<Bytes>> GroupMlsDevice::keyPackages(uint32_t count) {
    madeCounts.append(count);
    QList<Bytes> out;
    for (uint32_t i = 0; i < count; ++i)
        out.append(makePackage(self, keyOf(self)));
    co_return out;
}

QCoro::Task<Bytes> GroupMlsDevice::lastResortKeyPackage() {
    co_return makePackage(self, keyOf(self), "last");
}

QCoro::Task<QList<MlsMember>> GroupMlsDevice::members(QString groupId) {
    if (!groups.contains(groupId))
        throw MlsFailure(MlsFailureKind::unknownGroup, QStringLiteral("group"));
    co_return groups.value(groupId);
}

// Removal is staged like an addition, but the result carries no welcome because nobody joins.
QCoro::Task<MlsOutgoing> GroupMlsDevice::removeMembers(QString groupId, QStringList identities) {
    pendingRemove.insert(groupId, identities);
    co_return MlsOutgoing{QByteArray("remove:") + groupId.toUtf8(), std::nullopt};
}

QCoro::Task<Bytes> GroupMlsDevice::signaturePublicKey() {
    co_return keyOf(self);
}

GroupApi::GroupApi(Timers& timers)
    : ScriptedMessagingApi(timers) {}

// An attempt goes into sent before the scripted outcome runs, and into posts after it. A refused
// message therefore shows up in sent alone, which lets tests check the ids and order of failed
// posts too.
QCoro::Task<SendResult> GroupApi::send(QString conversationId, Bytes ciphertext,
                                       QString clientMessageId, int64_t epoch, QString kind,
                                       std::optional<QStringList> recipientDeviceIds,
                                       std::optional<QString> wake) {
    sent.push_back({conversationId, kind, clientMessageId, epoch, recipientDeviceIds});
    auto& queue = outcomes[kind];
    if (!queue.empty()) {
        auto outcome = queue.front();
        // The outcome leaves the queue before it is called, since it may throw; otherwise the same
        // refusal would meet the next attempt as well.
        queue.pop_front();
        outcome();
    }
    posts.push_back({conversationId, ciphertext, clientMessageId, epoch, wake});
    co_return SendResult{clientMessageId, int64_t(sent.size()), epoch, std::nullopt};
}

QCoro::Task<void> GroupApi::registerDevice(Bytes) {
    ++registrations;
    co_return;
}

QCoro::Task<int64_t> GroupApi::uploadKeyPackages(QList<Bytes> packages,
                                                 std::optional<Bytes> lastResort) {
    if (uploadFails) {
        // Copied and cleared before the call so that the failure happens once. A failed upload
        // isn't listed in uploads.
        auto fail = uploadFails;
        uploadFails = nullptr;
        fail();
    }
    uploads.push_back({packages, lastResort.has_value()});
    co_return stored(packages.size());
}

// Claiming doesn't use packages up: the same ones are handed out for each conversation and each
// retry.
QCoro::Task<QList<ClaimedKeyPackage>> GroupApi::claimKeyPackages(QString accountId) {
    co_return claims.value(accountId);
}

QCoro::Task<QList<MessagingDeviceKey>> GroupApi::accountDevices(QString accountId) {
    co_return devices.value(accountId);
}

QCoro::Task<QList<Conversation>> GroupApi::conversations() {
    co_return listed;
}

// nextConversation must be set before this call, because it is dereferenced without a check. It
// stays set afterwards.
QCoro::Task<DirectOpened> GroupApi::openDirect(QString, std::optional<QString>) {
    co_return DirectOpened{*nextConversation, true};
}

QCoro::Task<Conversation> GroupApi::createGroup(QStringList) {
    co_return *nextConversation;
}

QCoro::Task<void> GroupApi::updateMembers(QString, QStringList add, QStringList remove) {
    memberUpdates.push_back({add, remove});
    co_return;
}

QCoro::Task<QStringList> GroupApi::blocked() {
    co_return blockedList;
}

QCoro::Task<QStringList> GroupApi::contacts() {
    co_return contactList;
}

QCoro::Task<Reach> GroupApi::reach() {
    co_return Reach{};
}

// Fields missing from the change keep their present value. An id that isn't stored yet starts from
// a default conversation, which is then stored under that id.
QCoro::Task<Conversation> GroupApi::updateSettings(QString id, SettingsChange change) {
    Conversation c = conversationsById.value(id);
    ChatSettings& s = c.settings;
    s.protectedChat = change.protectedChat.value_or(s.protectedChat);
    s.memberDirect = change.memberDirect.value_or(s.memberDirect);
    s.showHandles = change.showHandles.value_or(s.showHandles);
    s.calls = change.calls.value_or(s.calls);
    s.adminsOnly = change.adminsOnly.value_or(s.adminsOnly);
    s.reactions = change.reactions.value_or(s.reactions);
    s.hideMembers = change.hideMembers.value_or(s.hideMembers);
    s.groupCallsAdmins = change.groupCallsAdmins.value_or(s.groupCallsAdmins);
    conversationsById.insert(id, c);
    co_return c;
}

QCoro::Task<void> GroupApi::addContact(QString accountId) {
    calls.append(QStringLiteral("addContact:") + accountId);
    co_return;
}

QCoro::Task<void> GroupApi::block(QString accountId) {
    calls.append(QStringLiteral("block:") + accountId);
    co_return;
}

QCoro::Task<void> GroupApi::declineRequest(QString id) {
    calls.append(QStringLiteral("decline:") + id);
    // Unlike uploadFails this stays in place, so each decline fails until the test clears it. The
    // call is already recorded by then.
    if (declineFails)
        declineFails();
    co_return;
}

QCoro::Task<void> GroupApi::acceptRequest(QString id) {
    calls.append(QStringLiteral("accept:") + id);
    co_return;
}

QCoro::Task<QString> GroupApi::report(QString reported, QString, QString reason, int64_t count,
                                      bool blocked) {
    calls.append(QStringLiteral("report:%1:%2:%3:%4")
                     .arg(reported, reason, QString::number(count),
                          blocked ? QStringLiteral("true") : QStringLiteral("false")));
    co_return QStringLiteral("r1");
}

// Uses one identity, such as "bbbb:b1", for both the listed key and the package, so the two agree
// and a refusal can come from the mark alone. Entries are appended, so assigning to devices or
// claims afterwards wipes them.
void GroupApi::enrol(const QString& account, const QString& device, const QByteArray& mark) {
    const QString identity = account + QLatin1Char(':') + device;
    devices[account].append({device, keyOf(identity)});
    claims[account].append({device, makePackage(identity, keyOf(identity), mark)});
}

QStringList GroupApi::kinds() const {
    QStringList out;
    for (const SentPost& p : sent)
        out.append(p.kind);
    return out;
}

GroupDevice::GroupDevice(const QString& account, const QString& device, kit::ManualClock& clock)
    : mls(std::make_shared<GroupMlsDevice>(account + QLatin1Char(':') + device))
    , api(std::make_shared<GroupApi>(clock))
    , store(FileLocalStore::create(dir.path()))
    , vault(std::make_shared<MlsVault>(mls, store, Bytes(32, 'v'))) {
    // Sealing just puts the label in front, so "x" under label "a" becomes "a|x". Opening insists
    // on the same label, which exposes state that is read back under a different one.
    HistoryStore::Seal seal = [](QString label, Bytes data) -> QCoro::Task<Bytes> {
        co_return label.toUtf8() + '|' + data;
    };
    HistoryStore::Seal open = [](QString label, Bytes sealed) -> QCoro::Task<Bytes> {
        const Bytes prefix = label.toUtf8() + '|';
        if (!sealed.startsWith(prefix))
            throw std::runtime_error("saved state unreadable");
        co_return sealed.mid(prefix.size());
    };
    history = std::make_shared<HistoryStore>(store->sub(QStringLiteral("history")), seal, open);
    profiles = std::make_shared<ProfileStore>(store->sub(QStringLiteral("history")), seal, open);
    // The engine comes last because reopen hands it the stores made above.
    engine = reopen(clock);
}

// The identity is split at its first colon: "aaaa:a1" gives account "aaaa" and device "a1". All
// parts are shared pointers, so the new engine works on the same state as the earlier one.
std::unique_ptr<ChatEngine> GroupDevice::reopen(kit::ManualClock& clock) {
    ChatEngineParts parts;
    parts.accountId = mls->self.section(QLatin1Char(':'), 0, 0);
    parts.api = api;
    parts.deviceId = mls->self.section(QLatin1Char(':'), 1);
    parts.store = store;
    parts.vault = vault;
    parts.history = history;
    parts.profiles = profiles;
    return std::make_unique<ChatEngine>(std::move(parts), clock, clock);
}

} // namespace grouptest
