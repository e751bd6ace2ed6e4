/*
 * Runs the business controller's surroundings inside the test process, with no server, network or
 * disk. Chats put themselves on a shared Bus when made and leave it when destroyed; a control
 * message sent by one goes through the payload hooks of its sibling chats, at once or when the bus
 * is flushed. The API fake counts a call before running its scripted function, so calls that throw
 * are counted too. The vault keeps its files in a map, and its operations finish without waiting.
 */
#include "fake_business.h"

#include "api/api_error.h"

#include <QDateTime>

namespace businesstest {

// Holding ends before the queue runs, so a message sent from within a delivery overtakes those
// still queued. The queue is moved to a local first, which keeps the loop valid if a delivery
// starts holding again and adds to waiting.
void Bus::flush() {
    holding = false;
    // Deliveries may send again (a hello answered by a snapshot); those go at once.
    auto pending = std::move(waiting);
    waiting.clear();
    for (auto& d : pending)
        d();
}

// The bus is kept as a plain pointer and used again in the destructor, so it must outlive the
// chat. Without a bus, control messages are only recorded.
FakeBusinessChat::FakeBusinessChat(QString account, QString device, Bus* bus)
    : account(std::move(account))
    , device(std::move(device))
    , bus(bus) {
    if (bus)
        bus->chats.push_back(this);
}

FakeBusinessChat::~FakeBusinessChat() {
    if (bus)
        std::erase(bus->chats, this);
}

// A new thread goes to the front of the list; adding a known id replaces the thread but keeps its
// place. No signal is sent, so callers follow up with changedNow when listeners should know.
void FakeBusinessChat::addThread(BusinessThread t) {
    if (!held.contains(t.id))
        order.prepend(t.id);
    held.insert(t.id, t);
}

// The message is in the history before either signal, so a listener can read it back.
void FakeBusinessChat::arrive(ChatMessage m) {
    history[m.conversationId].append(m);
    emit changed();
    if (!m.out && !m.system)
        emit arrived(m);
}

bool FakeBusinessChat::deliver(const QString& conversation, const QString& sender,
                               const QString& senderDevice, const Bytes& plaintext) {
    return hook && (*hook)(conversation, sender, senderDevice, plaintext);
}

// Hidden threads are still found by id; only threads() leaves them out.
std::optional<BusinessThread> FakeBusinessChat::thread(const QString& conversationId) const {
    const auto it = held.constFind(conversationId);
    if (it == held.cend())
        return std::nullopt;
    return *it;
}

QList<BusinessThread> FakeBusinessChat::threads() const {
    QList<BusinessThread> out;
    for (const auto& id : order) {
        if (!hidden.contains(id))
            out << held.value(id);
    }
    return out;
}

QList<ChatMessage> FakeBusinessChat::messages(const QString& conversationId) const {
    return history.value(conversationId);
}

QCoro::Task<int> FakeBusinessChat::devicesIn(QString, QString) {
    co_return devices;
}

// An offline send throws before anything is recorded, so controls holds only messages that went
// out.
QCoro::Task<void> FakeBusinessChat::sendControl(QString conversationId, Bytes payload) {
    if (offline)
        throw ApiError(0, QStringLiteral("network"));
    controls.push_back({conversationId, payload});
    if (bus) {
        // Copied: a hook may add chats to the bus.
        const auto chats = bus->chats;
        for (auto* other : chats) {
            // Skips the sender itself, chats of other accounts and devices that do not hold the
            // thread.
            if (other == this || other->account != account || !other->held.contains(conversationId))
                continue;
            // Everything is captured by value, since a held delivery runs after this coroutine and
            // its parameters are gone.
            auto delivery = [other, conversationId, sender = account, from = device, payload] {
                other->deliver(conversationId, sender, from, payload);
            };
            if (bus->holding)
                bus->waiting.push_back(delivery);
            else
                delivery();
        }
    }
    co_return;
}

// The id uses the count after adding, so the first reply is auto-1.
QCoro::Task<QString> FakeBusinessChat::sendAutomatic(QString conversationId, QString text) {
    automatic.push_back({conversationId, text});
    co_return QStringLiteral("auto-%1").arg(automatic.size());
}

// Hiding a hidden thread again sends no second changed.
void FakeBusinessChat::hide(const QString& conversationId) {
    if (hidden.contains(conversationId))
        return;
    hidden.insert(conversationId);
    emit changed();
}

QCoro::Task<QString> FakeBusinessChat::createTeamGroup() {
    ++created;
    // Chats on one bus share its counter, so two devices that each create a group get team-1 and
    // team-2 and not the same id twice.
    const QString id = QStringLiteral("team-%1").arg(bus ? bus->nextGroup++ : created);
    const BusinessThread t{true, id, {account}, true};
    if (bus) {
        // The creating chat is on the bus as well, so this loop gives it the thread too.
        for (auto* other : bus->chats) {
            if (other->account == account)
                other->addThread(t);
        }
    } else {
        addThread(t);
    }
    co_return id;
}

// Counted before the failure, so reconciles also includes attempts that threw.
QCoro::Task<void> FakeBusinessChat::reconcileDevices() {
    ++reconciles;
    if (failReconcile)
        throw std::runtime_error("reconcile failed");
    co_return;
}

void FakeBusinessChat::setPayloadHook(std::optional<PayloadHook> h) {
    hook = std::move(h);
}

QCoro::Task<std::optional<BusinessInfo>> FakeBusinessApi::me() {
    ++calls["me"];
    co_return onMe();
}

QCoro::Task<SeatList> FakeBusinessApi::seats() {
    ++calls["seats"];
    co_return onSeats();
}

// Like the other seat operations, this refuses with a logic_error until a test scripts it, so an
// unexpected call shows up as an error instead of a made-up answer.
QCoro::Task<Seat> FakeBusinessApi::addSeat(QString label, SeatRole role) {
    ++calls["addSeat"];
    if (!onAddSeat)
        throw std::logic_error("not scripted");
    co_return co_await onAddSeat(std::move(label), role);
}

QCoro::Task<Seat> FakeBusinessApi::changeSeat(QString seat, std::optional<QString> label,
                                              std::optional<SeatRole> role) {
    ++calls["changeSeat"];
    if (!onChangeSeat)
        throw std::logic_error("not scripted");
    co_return co_await onChangeSeat(std::move(seat), std::move(label), role);
}

QCoro::Task<QStringList> FakeBusinessApi::removeSeat(QString seat) {
    ++calls["removeSeat"];
    if (!onRemoveSeat)
        throw std::logic_error("not scripted");
    co_return co_await onRemoveSeat(std::move(seat));
}

QCoro::Task<void> FakeBusinessApi::removeSeatDevice(QString seat, QString device) {
    ++calls["removeSeatDevice"];
    if (!onRemoveDevice)
        throw std::logic_error("not scripted");
    co_await onRemoveDevice(std::move(seat), std::move(device));
}

QCoro::Task<SeatLink> FakeBusinessApi::createSeatLink(QString seat) {
    ++calls["createSeatLink"];
    if (!onCreateLink)
        throw std::logic_error("not scripted");
    co_return co_await onCreateLink(std::move(seat));
}

QCoro::Task<SeatClaim> FakeBusinessApi::claimSeatLink(QString name, Bytes digest, QString link,
                                                      QString platform, QString secret) {
    ++calls["claimSeatLink"];
    if (!onClaim)
        throw std::logic_error("not scripted");
    co_return co_await onClaim(std::move(name), std::move(digest), std::move(link),
                               std::move(platform), std::move(secret));
}

// Unlike the seat operations, an unscripted audit answers with an empty list.
QCoro::Task<QList<AuditEntry>> FakeBusinessApi::audit() {
    ++calls["audit"];
    if (!onAudit)
        co_return QList<AuditEntry>{};
    co_return co_await onAudit();
}

QCoro::Task<BusinessReach> FakeBusinessApi::reach(QString account) {
    ++calls["reach"];
    co_return onReach(account);
}

QCoro::Task<QStringList> FakeBusinessApi::deviceRemovals() {
    // Counted under "removals", not under the method's name.
    ++calls["removals"];
    co_return onRemovals();
}

QCoro::Task<void> MemoryVault::save(QString name, Bytes data) {
    files.insert(name, data);
    co_return;
}

QCoro::Task<std::optional<Bytes>> MemoryVault::load(QString name) {
    const auto it = files.constFind(name);
    if (it == files.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> MemoryVault::erase() {
    ++erases;
    files.clear();
    co_return;
}

} // namespace businesstest

#include "moc_fake_business.cpp"
