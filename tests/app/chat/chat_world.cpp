/*
 * Stands in for the crypto device and the messaging server, so that a chat engine can run in a
 * test with neither. FakeMlsDevice keeps an epoch per group and frames plaintext with fakeMessage;
 * ScriptedMessagingApi records what the engine asks and answers from queues and a conversation
 * table that the test fills. Device joins one of each to a file store, a vault and an engine. A
 * test calls ready first, which makes the conversation known to the fakes and the engine together;
 * entryFrom then builds entries whose ciphertext process can take apart again.
 */
#include "chat_world.h"

#include "platform/ids.h"

namespace chattest {

// The fields follow each other without separators, so process finds them by the lengths written
// here. Group "g1", sender "a:x" and plaintext "hi" give 4 + 2 + 2 + 8 + 1 + 3 + 2 = 22 bytes.
Bytes fakeMessage(const QString& group, int64_t epoch, const QString& sender, const Bytes& pt) {
    Bytes out;
    out.append(char(0)).append(char(1)).append(char(0)).append(char(2));
    const QByteArray gid = group.toUtf8();
    // A two-byte length: 0x40 marks the form and the other 14 bits hold the size, so an id of 300
    // bytes is written as 0x41 0x2c. The id must stay under 16,384 bytes.
    out.append(char(0x40 | (gid.size() >> 8))).append(char(gid.size() & 0xff));
    out.append(gid);
    // Highest byte first: epoch 258 ends in 01 02.
    for (int i = 7; i >= 0; --i)
        out.append(char((uint64_t(epoch) >> (8 * i)) & 0xff));
    const QByteArray id = sender.toUtf8();
    // One byte of length, so the identity must fit in 255 bytes of UTF-8 for process to split it
    // from the plaintext.
    out.append(char(id.size()));
    out.append(id);
    out.append(pt);
    return out;
}

QCoro::Task<MlsOutgoing> FakeMlsDevice::addMembers(QString, QList<Bytes>) {
    co_return MlsOutgoing{};
}
// The same key for every caller, so two fake devices agree on it without exchanging anything.
QCoro::Task<CallKey> FakeMlsDevice::callKey(QString, QString) {
    co_return CallKey{Bytes(32, 'k'), 0};
}
QCoro::Task<int32_t> FakeMlsDevice::confirmCommit(QString) {
    co_return 0;
}
QCoro::Task<void> FakeMlsDevice::createGroup(QString groupId) {
    // Creating a group that is already here sets its epoch back to 0.
    epochs.insert(groupId, 0);
    co_return;
}
QCoro::Task<void> FakeMlsDevice::discardCommit(QString) {
    co_return;
}
QCoro::Task<Bytes> FakeMlsDevice::encrypt(QString groupId, Bytes plaintext) {
    if (!epochs.contains(groupId))
        throw MlsFailure(MlsFailureKind::unknownGroup, QStringLiteral("group"));
    // Counted after the group check, so a refused call does not show in the number.
    ++encryptions;
    co_return fakeMessage(groupId, epochs.value(groupId), identity_, plaintext);
}
QCoro::Task<int32_t> FakeMlsDevice::epoch(QString groupId) {
    // value() would give 0 for an unknown group, which looks just like a new one.
    if (!epochs.contains(groupId))
        throw MlsFailure(MlsFailureKind::unknownGroup, QStringLiteral("group"));
    co_return epochs.value(groupId);
}
QCoro::Task<Bytes> FakeMlsDevice::exportState(Bytes) {
    co_return Bytes("state");
}
QCoro::Task<void> FakeMlsDevice::forgetGroup(QString groupId) {
    epochs.remove(groupId);
    co_return;
}
QCoro::Task<QStringList> FakeMlsDevice::groupIds() {
    co_return epochs.keys();
}
QCoro::Task<QString> FakeMlsDevice::identity() {
    co_return QString(identity_); // a copy: returning the member itself would move it out
}
QCoro::Task<QString> FakeMlsDevice::join(Bytes welcome) {
    // The fake welcome is nothing but the group's id in UTF-8. The joiner starts at epoch 1, one
    // past the 0 that createGroup sets.
    const QString gid = QString::fromUtf8(welcome);
    epochs.insert(gid, 1);
    co_return gid;
}
QCoro::Task<QList<Bytes>> FakeMlsDevice::keyPackages(uint32_t) {
    co_return QList<Bytes>{};
}
QCoro::Task<Bytes> FakeMlsDevice::lastResortKeyPackage() {
    co_return Bytes();
}
QCoro::Task<QList<MlsMember>> FakeMlsDevice::members(QString) {
    co_return QList<MlsMember>{};
}
// A processHook replaces the parsing altogether. Without one, neither the group id nor the epoch
// in the message is compared with this device's own, and the result is reported as an application
// message.
QCoro::Task<MlsReceived> FakeMlsDevice::process(QString groupId, Bytes message) {
    if (processHook)
        co_return processHook(groupId, message);
    // Header: 4 bytes, 2-byte size, group id, 8-byte epoch, then identity and plaintext.
    if (message.size() < 6)
        throw MlsFailure(MlsFailureKind::malformed, QStringLiteral("message"));
    // The mask takes off the 0x40 marker: 0x41 0x2c reads as 300 again.
    const int gidLen = ((uchar(message[4]) & 0x3f) << 8) | uchar(message[5]);
    // The index of the sender's length byte: 16 for a two-byte group id.
    int at = 6 + gidLen + 8;
    if (message.size() <= at)
        throw MlsFailure(MlsFailureKind::malformed, QStringLiteral("message"));
    const int idLen = uchar(message[at]);
    // mid() stops at the end of the data, so a message cut off after the length byte gives a short
    // sender and an empty plaintext, not an error.
    const QString sender = QString::fromUtf8(message.mid(at + 1, idLen));
    MlsReceived r;
    r.kind = MlsReceivedKind::application;
    r.sender = sender;
    r.plaintext = message.mid(at + 1 + idLen);
    co_return r;
}
QCoro::Task<MlsOutgoing> FakeMlsDevice::removeMembers(QString, QStringList) {
    co_return MlsOutgoing{};
}
QCoro::Task<Bytes> FakeMlsDevice::signaturePublicKey() {
    co_return Bytes(32, 's');
}

// The base class wants an address and a token source; the calls overridden below use neither.
ScriptedMessagingApi::ScriptedMessagingApi(Timers& timers)
    : HttpMessagingApi(
          QStringLiteral("http://127.0.0.1:9"),
          []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("token"); },
          timers) {}

// Pages come in the order queued, whatever cursor is asked for, and empty pages follow once the
// queue has run out.
QCoro::Task<SyncPage> ScriptedMessagingApi::sync(int64_t) {
    if (pages.empty())
        co_return SyncPage{};
    SyncPage p = pages.front();
    pages.pop_front();
    co_return p;
}

QCoro::Task<int64_t> ScriptedMessagingApi::ack(QStringList messageIds) {
    acks.push_back(messageIds);
    co_return messageIds.size();
}

QCoro::Task<SendResult> ScriptedMessagingApi::send(QString conversationId, Bytes ciphertext,
                                                   QString clientMessageId, int64_t epoch, QString,
                                                   std::optional<QStringList>,
                                                   std::optional<QString> wake) {
    // Recorded before the outcome runs, so a refused send is in posts too.
    posts.push_back({conversationId, ciphertext, clientMessageId, epoch, wake});
    if (!sendOutcomes.empty()) {
        auto outcome = sendOutcomes.front();
        // Taken off the queue before it is called, because a throw leaves this function; the next
        // send then meets the next outcome.
        sendOutcomes.pop_front();
        outcome();
    }
    // The second value is the number of posts so far, refused ones included: after one refusal the
    // next accepted send gets 2.
    co_return SendResult{newId(), int64_t(posts.size()), epoch, std::nullopt};
}

QCoro::Task<Conversation> ScriptedMessagingApi::conversation(QString id) {
    if (!conversationsById.contains(id))
        throw ApiError(404, QStringLiteral("not_found"));
    co_return conversationsById.value(id);
}

QCoro::Task<Conversation> ScriptedMessagingApi::updateSettings(QString id, SettingsChange change) {
    settingsChanges.emplace_back(id, change);
    // Emptied before it is called, so it refuses one call only. The request is already recorded by
    // then, while the stored conversation stays as it was.
    if (auto refuse = std::exchange(refuseNext, {}))
        refuse();
    if (!conversationsById.contains(id))
        throw ApiError(404, QStringLiteral("not_found"));
    // A reference into the table, so a later conversation() call sees the new settings; the caller
    // gets a copy.
    Conversation& c = conversationsById[id];
    c.settings = applied(c.settings, change);
    co_return c;
}

QCoro::Task<void> ScriptedMessagingApi::updateMembers(QString id, QStringList add,
                                                      QStringList remove) {
    // An empty list leaves its bare sign, as in "c1 +a -".
    memberChanges.push_back(
        QStringLiteral("%1 +%2 -%3")
            .arg(id, add.join(QLatin1Char(',')), remove.join(QLatin1Char(','))));
    if (auto refuse = std::exchange(refuseNext, {}))
        refuse();
    if (!conversationsById.contains(id))
        throw ApiError(404, QStringLiteral("not_found"));
    Conversation& c = conversationsById[id];
    // Additions come before removals, so an account named in both lists ends up outside the group.
    for (const QString& a : add)
        c.members.append({a, QStringLiteral("member")});
    c.members.removeIf([&remove](const Member& m) { return remove.contains(m.accountId); });
    co_return;
}

Conversation direct(const QString& id, const QString& a, const QString& b,
                    std::optional<QString> requestTo) {
    Conversation c;
    c.id = id;
    c.kind = QStringLiteral("direct");
    c.members = {{a, QStringLiteral("member")}, {b, QStringLiteral("member")}};
    c.requestTo = std::move(requestTo);
    c.createdBy = a;
    return c;
}

Conversation group(const QString& id, const QList<Member>& members) {
    Conversation c;
    c.id = id;
    c.kind = QStringLiteral("group");
    c.members = members;
    // first() must not be called on an empty list, so a group without members has an empty
    // creator.
    c.createdBy = members.isEmpty() ? QString() : members.first().accountId;
    return c;
}

// The initialisers rely on the order of the members in the header: the store needs dir, and the
// vault needs mls and the store. The identity has the form "account:device", the same that
// entryFrom writes for a sender.
Device::Device(const QString& account, const QString& device, kit::ManualClock& clock,
               const AttachmentsFactory& attachments)
    : mls(std::make_shared<FakeMlsDevice>(account + QLatin1Char(':') + device))
    , api(std::make_shared<ScriptedMessagingApi>(clock))
    , store(FileLocalStore::create(dir.path()))
    , vault(std::make_shared<MlsVault>(mls, store, Bytes(32, 'v'))) {
    ChatEngineParts parts;
    parts.accountId = account;
    parts.api = api;
    parts.deviceId = device;
    parts.store = store;
    parts.vault = vault;
    if (attachments)
        parts.attachments = attachments(dir.path());
    engine = std::make_unique<ChatEngine>(std::move(parts), clock, clock);
}

// Each place needs the conversation: without the epoch encrypt throws, and without the record the
// fake server answers 404.
void Device::ready(const Conversation& c, int32_t epoch) {
    mls->epochs.insert(c.id, epoch);
    api->conversationsById.insert(c.id, c);
    ChatEngineTestAccess::upsert(*engine, c, ThreadState::ready);
}

SyncEntry Device::entryFrom(const QString& fromAccount, const QString& fromDevice,
                            const QString& conversationId, const Bytes& payload, int64_t cursor,
                            int64_t seq) {
    SyncEntry e;
    e.cursor = cursor;
    // Cursor 3 and seq 5 give "srv-3-5". The same pair gives the same id again, so distinct
    // messages need a different cursor or seq.
    e.messageId =
        QStringLiteral("srv-") + QString::number(cursor) + QLatin1Char('-') + QString::number(seq);
    e.conversationId = conversationId;
    e.seq = seq;
    e.senderAccountId = fromAccount;
    e.senderDeviceId = fromDevice;
    e.kind = QStringLiteral("application");
    // Stamped with the epoch this device holds for the group, or 0 if it holds none.
    e.ciphertext = fakeMessage(conversationId, mls->epochs.value(conversationId),
                               fromAccount + QLatin1Char(':') + fromDevice, payload);
    return e;
}

} // namespace chattest
