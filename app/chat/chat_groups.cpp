/*
 * Keeps the member list on the server and the MLS groups on this device in step, from registering
 * the device to creating, changing and leaving conversations. A membership change follows one
 * path: packages are claimed and checked, the vault builds a commit, the server receives it, the
 * device confirms it, and then a welcome goes to the added devices. A welcome that fails to go out
 * waits in pendingWelcomes_, which is stored and retried when reconcileDevicesJob starts. Most
 * public operations run as jobs through serial(), because they share threads_, threadOrder_ and
 * the vault across awaits; the helpers expect to be called from such a job.
 */
#include "api/api_error.h"
#include "api/http_messaging_api.h"
#include "bridge/native_errors.h"
#include "chat/chat_engine.h"
#include "chat/chat_errors.h"
#include "chat/engine_wire.h"
#include "chat/key_package_check.h"
#include "crypto/mls_vault.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/text.h"
#include "storage/local_store.h"

#include <QDebug>
#include <QPointer>

using engineWire::kApplication;
using engineWire::kNoRecipients;
using engineWire::kNoWake;

namespace {

constexpr uint32_t kFirstStock = 40;
// Stock on the server is refilled up to kFullStock once its count falls below this mark: a count
// of 19 leads to 21 more packages, a count of 20 to none.
constexpr int64_t kLowWater = 20;
constexpr int64_t kFullStock = 40;
const QString kCommit = QStringLiteral("commit");
const QString kWelcome = QStringLiteral("welcome");
// Named so that no converted temporary sits inside an awaited call.
const std::optional<QString> kNoWakeGiven;
const std::optional<Bytes> kNoLastResort;
const QStringList kNobody;

// These two kinds blame a package, so trying the packages one by one can help. Another kind
// concerns the group or the device and ends the whole add.
bool badPackage(const MlsFailure& f) {
    return f.kind() == MlsFailureKind::malformed || f.kind() == MlsFailureKind::rejected;
}

// What addIsolating put into the group. With an empty used list the outgoing part is only a
// default value, so callers check used before they send the commit.
struct Added {
    MlsOutgoing outgoing;
    // Positions refer to the list given to addIsolating. Callers use them to find the matching
    // device id and owner, so their own lists must stay in the same order as the packages.
    QList<int> used; // indices of the packages that went in
};

// Adds the packages; when the device refuses the set for a bad package, each is tried alone
// (and its commit discarded) and the ones that pass are added together. A set where none passes
// adds nothing.
QCoro::Task<Added> addIsolating(MlsDevice& d, QString groupId, QList<Bytes> packages) {
    Added result;
    std::exception_ptr failure;
    bool isolate = false;
    // co_await is not allowed inside a catch handler, so the handler only records what happened
    // and the retry or the rethrow follows after it. The same shape returns in many methods below.
    try {
        auto adding = d.addMembers(groupId, packages);
        result.outgoing = co_await std::move(adding);
        for (int i = 0; i < packages.size(); ++i)
            result.used.append(i);
    } catch (const MlsFailure& f) {
        if (badPackage(f))
            isolate = true;
        else
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    if (!isolate)
        co_return result;
    // With packages A, B and C where B is bad, the trials leave A and C in good and 0 and 2 in
    // used. The final add then makes one commit for both.
    QList<Bytes> good;
    for (int i = 0; i < packages.size(); ++i) {
        bool passed = false;
        try {
            QList<Bytes> one;
            one.append(packages[i]);
            auto trying = d.addMembers(groupId, one);
            co_await std::move(trying);
            passed = true;
        } catch (const MlsFailure& f) {
            if (!badPackage(f))
                failure = std::current_exception();
        }
        // A failure that is not about the package ends the trials, since going on would wrongly
        // count the remaining packages as bad.
        if (failure)
            std::rethrow_exception(failure);
        if (!passed)
            continue;
        // A trial that passes leaves its commit pending. It must be discarded before the next
        // addMembers, or the later trials and the final add would start from a group with an
        // unfinished change.
        auto discarding = d.discardCommit(groupId);
        co_await std::move(discarding);
        good.append(packages[i]);
        result.used.append(i);
    }
    if (!good.isEmpty()) {
        auto adding = d.addMembers(groupId, good);
        result.outgoing = co_await std::move(adding);
    }
    co_return result;
}

// Identities have the form account:device. This takes the part before the first colon, so "a1:d2"
// gives "a1"; an identity without a colon comes back whole.
QString accountOf(const QString& identity) {
    return identity.section(QLatin1Char(':'), 0, 0);
}

// Tells whether a failed welcome is worth sending again. Status 503 or 0 keeps it waiting, while
// 403 or 404 counts as a final refusal in resendWelcomes.
bool transient(int status) {
    return status == 0 || status == 408 || status == 429 || status >= 500;
}

} // namespace

// --- readiness --------------------------------------------------------------------------------

QCoro::Task<void> ChatEngine::ready() {
    auto job = [this] { return readyJob(); };
    auto running = serial(std::move(job));
    co_await std::move(running);
}

// Runs in a fixed order: the signature key is registered before key packages are uploaded, because
// peers check packages against the registered key. The server's conversations are merged in after
// the stored lists are loaded.
QCoro::Task<void> ChatEngine::readyJob() {
    co_await loadBook();
    auto readKey = [](MlsDevice& d) { return d.signaturePublicKey(); };
    auto reading = vault_->read(std::move(readKey));
    const Bytes signatureKey = co_await std::move(reading);
    co_await api_->registerDevice(signatureKey);

    const bool marked = co_await store_->exists(kKeyPackagesMarker);
    int64_t stored = 0;
    // The upload reply is the number of packages the server now holds. A device that has done its
    // first upload adds a single package, which also brings back the count needed for the refill
    // below.
    if (marked) {
        auto make = [](MlsDevice& d) { return d.keyPackages(1); };
        auto making = vault_->change(std::move(make));
        const QList<Bytes> packages = co_await std::move(making);
        stored = co_await api_->uploadKeyPackages(packages, kNoLastResort);
    } else {
        using Stock = std::pair<QList<Bytes>, Bytes>;
        auto make = [](MlsDevice& d) -> QCoro::Task<Stock> {
            auto many = d.keyPackages(kFirstStock);
            const QList<Bytes> packages = co_await std::move(many);
            auto last = d.lastResortKeyPackage();
            const Bytes lastResort = co_await std::move(last);
            Stock stock(packages, lastResort);
            co_return stock;
        };
        // Both kinds of package are made in one vault change, so the first stock and the
        // last-resort package are produced together.
        auto making = vault_->change(std::move(make));
        const Stock stock = co_await std::move(making);
        const std::optional<Bytes> lastResort = stock.second;
        stored = co_await api_->uploadKeyPackages(stock.first, lastResort);
        const Bytes one("1");
        // Written after the upload has succeeded. If the upload throws, the marker stays absent
        // and the next run makes the full first stock and the last-resort package again.
        co_await store_->write(kKeyPackagesMarker, one);
    }
    if (stored < kLowWater) {
        // A count of 12 asks for 28 more. The lower bound of 0 keeps a negative count from asking
        // for more than the full 40.
        const uint32_t more = uint32_t(kFullStock - std::max<int64_t>(stored, 0));
        auto make = [more](MlsDevice& d) { return d.keyPackages(more); };
        auto making = vault_->change(std::move(make));
        const QList<Bytes> packages = co_await std::move(making);
        co_await api_->uploadKeyPackages(packages, kNoLastResort);
    }

    const QStringList held = co_await heldGroupIds();
    co_await loadLists();
    const QList<Conversation> listed = co_await api_->conversations();
    QStringList ids;
    for (const Conversation& c : listed) {
        // A listed conversation is ready if this device holds its group; otherwise it has to wait
        // until a welcome brings the group in.
        upsert(c, held.contains(c.id) ? ThreadState::ready : ThreadState::waitingForWelcome);
        ids.append(c.id);
    }
    // Iterates over a copy because drop() removes ids from threadOrder_. Only incoming requests
    // that the server no longer lists are dropped; other threads missing from the list stay.
    const QStringList known = threadOrder_;
    for (const QString& id : known) {
        if (isIncomingRequest(id) && !ids.contains(id))
            co_await drop(id);
    }
    co_await persistAll(ids);
    notify();
}

// --- opening and creating ---------------------------------------------------------------------

QCoro::Task<ChatThread> ChatEngine::openDirect(QString accountId) {
    auto job = [this, accountId] { return openDirectJob(accountId); };
    auto running = serial(std::move(job));
    ChatThread t = co_await std::move(running);
    co_return t;
}

QCoro::Task<ChatThread> ChatEngine::openDirectJob(QString accountId) {
    // Stays empty when the address book has no entry for the account; the conversation is then
    // opened without a proof.
    std::optional<QString> proof;
    const auto entry = book_.constFind(accountId);
    if (entry != book_.constEnd())
        proof = entry->proof;
    const DirectOpened opened = co_await api_->openDirect(accountId, proof);
    const Conversation conversation = opened.conversation;
    // Both facts are read before settle(), which may create the group and add the thread. Read
    // afterwards, they would make a new conversation look old and it would miss its default timer.
    const bool existed = threads_.contains(conversation.id);
    const QStringList held = co_await heldGroupIds();
    co_await settle(conversation);
    if (!existed && !held.contains(conversation.id))
        co_await applyDefaultTimer(conversation.id);
    co_await persist(conversation.id);
    befriend(conversation.id);
    notify();
    ChatThread t = threads_.value(conversation.id);
    co_return t;
}

QCoro::Task<ChatThread> ChatEngine::createGroupChat(QStringList memberAccountIds, QString title) {
    auto job = [this, memberAccountIds, title] {
        return createGroupChatJob(memberAccountIds, title);
    };
    auto running = serial(std::move(job));
    ChatThread t = co_await std::move(running);
    co_return t;
}

QCoro::Task<ChatThread> ChatEngine::createGroupChatJob(QStringList members, QString title) {
    const Conversation conversation = co_await api_->createGroup(members);
    const ThreadState state = co_await createGroupFor(conversation);
    const QString id = conversation.id;
    // Guards the order list against a second entry for the same id, while the insert below
    // replaces whatever thread was stored.
    if (!threads_.contains(id))
        threadOrder_.append(id);
    ChatThread fresh;
    fresh.conversation = conversation;
    fresh.state = state;
    fresh.title = title;
    threads_.insert(id, fresh);
    // The state decides whether this sends anything: if createGroupFor lost the race for the first
    // commit, the thread waits for a welcome and the title is not sent.
    co_await sendGroupInfo(fresh);
    co_await applyDefaultTimer(id);
    co_await persist(id);
    notify();
    ChatThread t = threads_.value(id);
    co_return t;
}

// Chooses between three cases. A held group is ready; with no held group, epoch 0 means no commit
// was accepted yet, so this device founds the group; at epoch 3, say, others already run it and
// this device waits for a welcome.
QCoro::Task<ChatThread> ChatEngine::settle(Conversation conversation) {
    const QStringList held = co_await heldGroupIds();
    if (held.contains(conversation.id)) {
        upsert(conversation, ThreadState::ready);
    } else if (conversation.currentEpoch <= 0) {
        const ThreadState state = co_await createGroupFor(conversation);
        upsert(conversation, state);
    } else {
        upsert(conversation, ThreadState::waitingForWelcome);
    }
    ChatThread t = threads_.value(conversation.id);
    co_return t;
}

QCoro::Task<QList<ClaimedKeyPackage>>
ChatEngine::checkedPackages(QString accountId, QList<ClaimedKeyPackage> claimed,
                            const QHash<QString, Bytes>* knownKeys) {
    // Holds the keys when the caller passes none, so that knownKeys can point at it for the rest
    // of the call. A map passed in is borrowed and must live until the awaited call ends.
    QHash<QString, Bytes> fetched;
    if (!knownKeys && !claimed.isEmpty()) {
        const QList<MessagingDeviceKey> devices = co_await api_->accountDevices(accountId);
        for (const MessagingDeviceKey& d : devices)
            fetched.insert(d.deviceId, d.signatureKey);
        knownKeys = &fetched;
    }
    QList<ClaimedKeyPackage> out;
    for (const ClaimedKeyPackage& p : claimed) {
        const auto key = knownKeys->constFind(p.deviceId);
        // Left empty for a device that the server does not list, so the check can tell an
        // unregistered device from one with a different key.
        std::optional<Bytes> registered;
        if (key != knownKeys->constEnd())
            registered = *key;
        const KeyPackageVerdict verdict =
            checkKeyPackage(p.keyPackage, accountId, p.deviceId, registered);
        if (verdict == KeyPackageVerdict::usable) {
            out.append(p);
            continue;
        }
        // A rejected package is counted and left out instead of failing the call. Callers must
        // therefore handle a shorter or empty result.
        ++skippedKeyPackages;
        qDebug("key package skipped: %s", keyPackageVerdictWord(verdict));
    }
    co_return out;
}

// Founds the MLS group and brings in the members' devices. It returns ready once the group stands,
// or waitingForWelcome when another device's first commit was accepted before this one.
QCoro::Task<ThreadState> ChatEngine::createGroupFor(Conversation conversation) {
    const QString gid = conversation.id;
    const bool direct = conversation.kind == QLatin1String("direct");
    QList<ClaimedKeyPackage> collected;
    QStringList owners;
    for (const Member& member : conversation.members) {
        QList<ClaimedKeyPackage> claimed = co_await api_->claimKeyPackages(member.accountId);
        const bool own = member.accountId == accountId_;
        if (own) {
            // The creating device is already in the group it makes, so only the account's other
            // devices are added through packages.
            claimed.removeIf(
                [this](const ClaimedKeyPackage& p) { return p.deviceId == deviceId_; });
        }
        // A direct chat without the other account has no purpose, so it stops here, before a group
        // exists that would need undoing. In a group chat the member is passed over and the rest
        // go on.
        if (direct && !own && claimed.isEmpty())
            throw PeerUnavailable();
        const QList<ClaimedKeyPackage> checked =
            co_await checkedPackages(member.accountId, claimed, nullptr);
        if (direct && !own && checked.isEmpty())
            throw PeerUnavailable();
        for (const ClaimedKeyPackage& p : checked) {
            collected.append(p);
            owners.append(member.accountId);
        }
    }

    // With nobody to add there is no commit and nothing to send; the group simply starts with this
    // device alone.
    if (collected.isEmpty()) {
        auto make = [gid](MlsDevice& d) { return d.createGroup(gid); };
        auto making = vault_->change(std::move(make));
        co_await std::move(making);
        co_return ThreadState::ready;
    }

    QList<Bytes> packages;
    for (const ClaimedKeyPackage& p : collected)
        packages.append(p.keyPackage);
    // Positions of packages that belong to other accounts. If package 0 is the user's own second
    // device and package 1 the peer's, a used list of just 0 is not enough for a direct chat.
    QSet<int> peerPackages;
    for (int i = 0; i < owners.size(); ++i) {
        if (owners[i] != accountId_)
            peerPackages.insert(i);
    }
    // One change: the group, its members, and on any failure after the group was made, the
    // group forgotten again so the device and its state file agree.
    auto make = [gid, packages, direct, peerPackages](MlsDevice& d) -> QCoro::Task<Added> {
        auto creating = d.createGroup(gid);
        co_await std::move(creating);
        Added added;
        std::exception_ptr failure;
        try {
            auto adding = addIsolating(d, gid, packages);
            added = co_await std::move(adding);
            bool peerIn = false;
            for (int i : added.used)
                peerIn = peerIn || peerPackages.contains(i);
            // Checked again because the device can refuse packages that passed checkKeyPackage.
            // Throwing inside the try leads to the forgetGroup below.
            if (direct && !peerIn)
                throw PeerUnavailable();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            auto forgetting = d.forgetGroup(gid);
            co_await std::move(forgetting);
            std::rethrow_exception(failure);
        }
        co_return added;
    };
    Added added;
    std::exception_ptr failure;
    // Only PeerUnavailable is caught, to count the skipped packages before it goes on. Other
    // failures leave directly; the vault change has by then forgotten the group.
    try {
        auto making = vault_->change(std::move(make));
        added = co_await std::move(making);
    } catch (const PeerUnavailable&) {
        failure = std::current_exception();
    }
    if (failure) {
        // Every package of the other account failed the device's checks.
        skippedKeyPackages += int(packages.size());
        std::rethrow_exception(failure);
    }
    skippedKeyPackages += int(packages.size() - added.used.size());
    if (added.used.isEmpty())
        co_return ThreadState::ready; // nobody could be added; the group holds this device

    bool stale = false;
    try {
        const QString id = newMessageId();
        // A new group's first commit belongs to epoch 0. If the server already has a commit for
        // it, this send fails with StaleEpoch.
        const int64_t first = 0;
        co_await api_->send(gid, added.outgoing.commit, id, first, kCommit, kNoRecipients,
                            kNoWakeGiven);
    } catch (const StaleEpoch&) {
        stale = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Another device founded the group first, so this local one can never match it. The pending
    // commit and the group are removed, which leaves room for the group that the welcome brings.
    if (stale) {
        auto undo = [gid](MlsDevice& d) -> QCoro::Task<void> {
            auto discarding = d.discardCommit(gid);
            co_await std::move(discarding);
            auto forgetting = d.forgetGroup(gid);
            co_await std::move(forgetting);
        };
        auto undoing = vault_->change(std::move(undo));
        co_await std::move(undoing);
        co_return ThreadState::waitingForWelcome;
    }
    // The group must go after any other failed send as well. If it stayed, the next settle() would
    // find it among the held groups and mark the thread ready although the server never took its
    // commit.
    if (failure) {
        auto forget = [gid](MlsDevice& d) { return d.forgetGroup(gid); };
        auto forgetting = vault_->change(std::move(forget));
        co_await std::move(forgetting);
        std::rethrow_exception(failure);
    }
    // Confirmed only after the server has accepted the commit, so the device does not move to an
    // epoch the others never see. The epoch returned here is the one the welcome is sent with.
    auto confirm = [gid](MlsDevice& d) { return d.confirmCommit(gid); };
    auto confirming = vault_->change(std::move(confirm));
    const int32_t epoch = co_await std::move(confirming);

    QStringList devices;
    QStringList identities;
    for (int i : added.used) {
        devices.append(collected[i].deviceId);
        identities.append(owners[i] + QLatin1Char(':') + collected[i].deviceId);
    }
    // If this throws, the welcome has been kept for a retry and the group remains; the profile is
    // not sent in this call.
    co_await sendWelcome(gid, added.outgoing.welcome.value_or(Bytes()), epoch, devices, identities);
    if (hasProfileFor(gid, conversation))
        co_await sendProfile(gid, conversation);
    co_return ThreadState::ready;
}

QCoro::Task<void> ChatEngine::sendWelcome(QString conversationId, Bytes welcome, int64_t epoch,
                                          QStringList recipientDeviceIds, QStringList identities) {
    // Made once, before the try, and stored with a kept welcome. Each retry then carries the same
    // message id as the first attempt, even when that attempt did arrive and only its answer was
    // lost.
    const QString id = newMessageId();
    std::exception_ptr failure;
    try {
        const std::optional<QStringList> recipients = recipientDeviceIds;
        co_await api_->send(conversationId, welcome, id, epoch, kWelcome, recipients, kNoWakeGiven);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // The added devices are members now; without their welcome they could never read the
    // group, and reconciliation would not add them again. Kept, it goes out on the next pass.
    PendingWelcome kept{id, epoch, welcome, recipientDeviceIds, identities};
    pendingWelcomes_[conversationId].append(kept);
    // A failed save is only logged, because the list in memory still serves this run and the
    // caller needs the send failure, not this one.
    try {
        co_await savePendingWelcomes();
    } catch (...) {
        qDebug("pending welcomes not saved");
    }
    std::rethrow_exception(failure);
}

// --- membership commits ------------------------------------------------------------------------

QCoro::Task<int64_t> ChatEngine::commit(QString conversationId, Bytes commitBytes) {
    // Expects a commit already pending from addMembers or removeMembers. The epoch is read while
    // that commit is still unconfirmed, so it is the epoch the commit was built on; the returned
    // value is the one after it.
    const int64_t epoch = co_await groupEpoch(conversationId);
    std::exception_ptr failure;
    try {
        const QString id = newMessageId();
        co_await api_->send(conversationId, commitBytes, id, epoch, kCommit, kNoRecipients,
                            kNoWakeGiven);
    } catch (...) {
        failure = std::current_exception();
    }
    // Every failure, a stale epoch included, discards the pending commit. The group is then as it
    // was before and can take another change.
    if (failure) {
        auto discard = [conversationId](MlsDevice& d) { return d.discardCommit(conversationId); };
        auto discarding = vault_->change(std::move(discard));
        co_await std::move(discarding);
        std::rethrow_exception(failure);
    }
    auto confirm = [conversationId](MlsDevice& d) { return d.confirmCommit(conversationId); };
    auto confirming = vault_->change(std::move(confirm));
    const int32_t after = co_await std::move(confirming);
    co_return int64_t(after);
}

QCoro::Task<QStringList> ChatEngine::memberList(QString conversationId) {
    auto job = [conversationId](MlsDevice& d) { return d.members(conversationId); };
    auto reading = vault_->read(std::move(job));
    const QList<MlsMember> members = co_await std::move(reading);
    QStringList ids;
    for (const MlsMember& m : members)
        ids.append(m.identity);
    co_return ids;
}

// Brings the group to the devices that the server lists for the members: removals are committed
// first, additions second. Returns true if at least one commit went through, which tells the
// caller to save the thread.
QCoro::Task<bool> ChatEngine::reconcile(Conversation conversation) {
    const QString gid = conversation.id;
    const Conversation fresh = co_await api_->conversation(gid);
    if (const auto it = threads_.find(gid); it != threads_.end())
        it->conversation = fresh;
    QStringList current = co_await memberList(gid);

    QStringList expected;
    // The registered keys are kept per account while the expected devices are listed, so
    // checkedPackages can use them later without asking the server again.
    QHash<QString, QHash<QString, Bytes>> keys;
    for (const Member& m : fresh.members) {
        const QList<MessagingDeviceKey> devices = co_await api_->accountDevices(m.accountId);
        QHash<QString, Bytes>& known = keys[m.accountId];
        for (const MessagingDeviceKey& d : devices) {
            expected.append(m.accountId + QLatin1Char(':') + d.deviceId);
            known.insert(d.deviceId, d.signatureKey);
        }
    }

    bool changed = false;
    QStringList stale;
    for (const QString& member : current) {
        // This device is not removed even when the server does not list it, since a member cannot
        // commit its own removal in MLS.
        if (member != identity() && !expected.contains(member))
            stale.append(member);
    }
    if (!stale.isEmpty()) {
        auto remove = [gid, stale](MlsDevice& d) { return d.removeMembers(gid, stale); };
        auto removing = vault_->change(std::move(remove));
        const MlsOutgoing outgoing = co_await std::move(removing);
        co_await commit(gid, outgoing.commit);
        const QStringList after = co_await memberList(gid);
        noticeChanges(gid, current, after);
        // The additions below must be compared with the membership after the removal, not with the
        // list read at the start.
        current = after;
        changed = true;
    }

    // Missing devices are grouped by account because packages are claimed per account. With a:1,
    // a:2 and b:1 expected and only a:1 present, accounts becomes a, b and the missing devices are
    // 2 for a and 1 for b.
    QStringList accounts;
    QHash<QString, QStringList> missingDevices;
    for (const QString& e : expected) {
        if (current.contains(e))
            continue;
        const QStringList parts = e.split(QLatin1Char(':'));
        if (parts.size() != 2)
            throw StateError(QStringLiteral("Pattern matching error"));
        if (!accounts.contains(parts[0]))
            accounts.append(parts[0]);
        missingDevices[parts[0]].append(parts[1]);
    }
    if (accounts.isEmpty())
        co_return changed;

    QList<ClaimedKeyPackage> claimed;
    QStringList owners;
    for (const QString& account : accounts) {
        QList<ClaimedKeyPackage> offered = co_await api_->claimKeyPackages(account);
        const QStringList wanted = missingDevices.value(account);
        // A claim can also return packages for devices that are already members. They are left out
        // here so that no device is added twice.
        offered.removeIf(
            [&wanted](const ClaimedKeyPackage& p) { return !wanted.contains(p.deviceId); });
        const QHash<QString, Bytes> known = keys.value(account);
        const QList<ClaimedKeyPackage> checked = co_await checkedPackages(account, offered, &known);
        for (const ClaimedKeyPackage& p : checked) {
            claimed.append(p);
            owners.append(account);
        }
    }
    if (claimed.isEmpty())
        co_return changed;

    const QStringList before = co_await memberList(gid);
    QList<Bytes> packages;
    for (const ClaimedKeyPackage& p : claimed)
        packages.append(p.keyPackage);
    auto add = [gid, packages](MlsDevice& d) { return addIsolating(d, gid, packages); };
    auto adding = vault_->change(std::move(add));
    const Added added = co_await std::move(adding);
    skippedKeyPackages += int(packages.size() - added.used.size());
    // When the device refused every package there is no commit to send, but a removal made earlier
    // in this call still counts as a change.
    if (added.used.isEmpty())
        co_return changed;
    // The commit has to be accepted before the welcome leaves. Otherwise the new devices would
    // join an epoch that the server and the other members do not have.
    const int64_t epoch = co_await commit(gid, added.outgoing.commit);
    QStringList devices;
    QStringList identities;
    for (int i : added.used) {
        devices.append(claimed[i].deviceId);
        identities.append(owners[i] + QLatin1Char(':') + claimed[i].deviceId);
    }
    co_await sendWelcome(gid, added.outgoing.welcome.value_or(Bytes()), epoch, devices, identities);
    const QStringList after = co_await memberList(gid);
    noticeChanges(gid, before, after);
    if (hasProfileFor(gid, fresh))
        co_await sendProfile(gid, fresh);
    // Looked up again because of the awaits since the first lookup. New devices cannot read
    // messages sent before they joined, so an admin's device sends the title and topics once more.
    const auto t = threads_.constFind(gid);
    if (t != threads_.constEnd() && t->isAdmin(accountId_))
        co_await sendGroupInfo(*t);
    co_return true;
}

QCoro::Task<void> ChatEngine::reconcileDevices() {
    auto job = [this] { return reconcileDevicesJob(); };
    auto running = serial(std::move(job));
    co_await std::move(running);
}

QCoro::Task<void> ChatEngine::reconcileDevicesJob() {
    // Comes first because a refused welcome takes its devices out of the group. The reconciliation
    // below then finds them missing and adds them with a fresh welcome.
    co_await resendWelcomes();
    QStringList readyIds;
    for (const QString& id : threadOrder_) {
        if (threads_.value(id).state == ThreadState::ready)
            readyIds.append(id);
    }
    QStringList changed;
    bool dropped = false;
    for (const QString& id : readyIds) {
        // The ids were gathered before the loop, so each thread is looked up again, and its
        // conversation is copied before the first await.
        const auto it = threads_.constFind(id);
        if (it == threads_.constEnd())
            continue;
        const Conversation conversation = it->conversation;
        bool gone = false;
        try {
            if (co_await reconcile(conversation))
                changed.append(id);
        } catch (const StaleEpoch&) {
        } catch (const ApiError& e) {
            // Status 404 means the server no longer has the conversation for this account, so the
            // thread is dropped after the handler. Other API errors leave it for the next pass, as
            // does a stale epoch.
            gone = e.status() == 404;
        } catch (const MlsFailure& f) {
            // One conversation's bad state or package never holds up the others.
            qDebug("reconciliation skipped: %s", qPrintable(mlsFailureKindName(f.kind())));
        }
        if (gone) {
            co_await drop(id);
            dropped = true;
        }
    }
    co_await persistAll(changed);
    if (!changed.isEmpty() || dropped)
        notify();
}

QCoro::Task<void> ChatEngine::reconcileOne(QString conversationId) {
    // Does not queue itself, so it must be called from within a job. Unlike the full pass, it
    // passes API and device failures on to the caller; a stale epoch alone is tolerated, since a
    // later pass compares again.
    const auto it = threads_.constFind(conversationId);
    if (it == threads_.constEnd() || it->state != ThreadState::ready)
        co_return;
    const Conversation conversation = it->conversation;
    try {
        co_await reconcile(conversation);
    } catch (const StaleEpoch&) {
    }
    co_await persist(conversationId);
    notify();
}

// Forgets the group first and the thread, messages and history after it, so a device failure
// leaves the thread in place. It does not notify; callers do that once their own work is done.
QCoro::Task<void> ChatEngine::drop(QString conversationId) {
    bool unknown = false;
    try {
        auto forget = [conversationId](MlsDevice& d) { return d.forgetGroup(conversationId); };
        auto forgetting = vault_->change(std::move(forget));
        co_await std::move(forgetting);
    } catch (const MlsFailure& f) {
        // A thread that waited for its welcome has no group to forget.
        if (f.kind() != MlsFailureKind::unknownGroup)
            throw;
        unknown = true;
    }
    Q_UNUSED(unknown)
    threads_.remove(conversationId);
    threadOrder_.removeAll(conversationId);
    messages_.remove(conversationId);
    if (history_)
        co_await history_->remove(conversationId);
}

// --- pending welcomes -------------------------------------------------------------------------

int ChatEngine::pendingWelcomeCount() const {
    // Counts welcomes, not conversations: two conversations with 2 and 1 waiting give 3.
    int n = 0;
    for (const auto& list : pendingWelcomes_)
        n += int(list.size());
    return n;
}

QCoro::Task<void> ChatEngine::savePendingWelcomes() {
    // Each save writes the whole map. An empty map removes the file, so the next load finds
    // nothing to send.
    if (pendingWelcomes_.isEmpty()) {
        co_await store_->remove(kPendingWelcomesFile);
        co_return;
    }
    Json root = Json::object();
    for (auto it = pendingWelcomes_.constBegin(); it != pendingWelcomes_.constEnd(); ++it) {
        Json list = Json::array();
        for (const PendingWelcome& w : it.value()) {
            Json item = Json::object();
            item["client_message_id"] = w.clientMessageId;
            item["epoch"] = w.epoch;
            item["welcome"] = base64Std(w.welcome);
            Json recipients = Json::array();
            for (const QString& d : w.recipientDeviceIds)
                recipients.push_back(d);
            item["recipient_device_ids"] = std::move(recipients);
            Json identities = Json::array();
            for (const QString& i : w.identities)
                identities.push_back(i);
            item["identities"] = std::move(identities);
            list.push_back(std::move(item));
        }
        root[it.key().toStdString()] = std::move(list);
    }
    co_await store_->write(kPendingWelcomesFile, dumpCompact(root));
}

QCoro::Task<void> ChatEngine::loadPendingWelcomes() {
    // The map is emptied first, so a missing or unreadable file leaves no pending welcomes instead
    // of failing the start.
    pendingWelcomes_.clear();
    const std::optional<Bytes> bytes = co_await store_->read(kPendingWelcomesFile);
    if (!bytes)
        co_return;
    const std::optional<Json> root = parseValue(*bytes);
    if (!root || !root->is_object())
        co_return;
    // Collects the strings of an array and passes over other values. An absent array gives an
    // empty list.
    const auto texts = [](const Json* list) {
        QStringList out;
        if (list) {
            for (const Json& v : *list) {
                if (v.is_string())
                    out.append(v.get<QString>());
            }
        }
        return out;
    };
    for (auto it = root->begin(); it != root->end(); ++it) {
        if (!it.value().is_array())
            continue;
        for (const Json& item : it.value()) {
            const auto id = getString(item, "client_message_id");
            const auto epoch = getInt64(item, "epoch");
            const auto welcome = getString(item, "welcome");
            const auto bytesOf = welcome ? fromBase64Std(*welcome) : std::nullopt;
            // One damaged entry is skipped by itself and the others still load. The message id,
            // epoch and decodable welcome are required because a resend cannot be made without
            // them.
            if (!id || !epoch || !bytesOf)
                continue;
            PendingWelcome w{*id, *epoch, *bytesOf, texts(getArray(item, "recipient_device_ids")),
                             texts(getArray(item, "identities"))};
            pendingWelcomes_[QString::fromStdString(it.key())].append(w);
        }
    }
}

QCoro::Task<void> ChatEngine::resendWelcomes() {
    if (pendingWelcomes_.isEmpty())
        co_return;
    const QStringList held = co_await heldGroupIds();
    // A copy of the keys, since the loop removes and replaces entries of the map.
    const QStringList groups = pendingWelcomes_.keys();
    for (const QString& gid : groups) {
        // drop() leaves pendingWelcomes_ alone, so welcomes of conversations that were left or
        // deleted are cleared here.
        if (!held.contains(gid)) {
            pendingWelcomes_.remove(gid);
            continue;
        }
        const QList<PendingWelcome> waiting = pendingWelcomes_.value(gid);
        QList<PendingWelcome> kept;
        // Each welcome ends in one of three ways: delivered and forgotten, kept after a passing
        // failure, or refused for good. An exception of an unknown type sets neither flag and
        // therefore counts as passing.
        for (const PendingWelcome& w : waiting) {
            bool refused = false;
            bool delivered = false;
            try {
                const std::optional<QStringList> recipients = w.recipientDeviceIds;
                co_await api_->send(gid, w.welcome, w.clientMessageId, w.epoch, kWelcome,
                                    recipients, kNoWakeGiven);
                delivered = true;
            } catch (const StaleEpoch&) {
                // The welcome is bound to the epoch it was made for, so once the group has moved
                // on, sending it again cannot succeed.
                refused = true;
            } catch (const ApiError& e) {
                refused = !transient(e.status());
            } catch (...) {
            }
            if (delivered)
                continue;
            if (!refused) {
                kept.append(w);
                continue;
            }
            // Never deliverable now: take the devices out so this pass adds them afresh.
            try {
                const QStringList members = co_await memberList(gid);
                QStringList out;
                for (const QString& i : w.identities) {
                    // Devices that have already left the group need no removal, and this device is
                    // not taken out. If nobody remains, the welcome is dropped without a commit.
                    if (members.contains(i) && i != identity())
                        out.append(i);
                }
                if (!out.isEmpty()) {
                    auto remove = [gid, out](MlsDevice& d) { return d.removeMembers(gid, out); };
                    auto removing = vault_->change(std::move(remove));
                    const MlsOutgoing outgoing = co_await std::move(removing);
                    co_await commit(gid, outgoing.commit);
                }
            } catch (...) {
                // If the removal fails, the welcome stays on the list so that the next pass tries
                // again; forgetting it would leave members in the group that cannot read it.
                kept.append(w);
            }
        }
        if (kept.isEmpty())
            pendingWelcomes_.remove(gid);
        else
            pendingWelcomes_.insert(gid, kept);
    }
    co_await savePendingWelcomes();
}

// --- operations of the screens ----------------------------------------------------------------

QCoro::Task<void> ChatEngine::addToGroup(QString conversationId, QStringList accountIds) {
    auto job = [this, conversationId, accountIds]() -> QCoro::Task<void> {
        // The server's list changes first because reconcile reads the members from there. In the
        // other order it would find nothing to add.
        co_await api_->updateMembers(conversationId, accountIds, kNobody);
        co_await reconcileOne(conversationId);
        const auto it = threads_.constFind(conversationId);
        if (it != threads_.constEnd()) {
            const ChatThread t = *it;
            co_await sendGroupInfo(t);
        }
    };
    auto running = serial(std::move(job));
    co_await std::move(running);
}

QCoro::Task<void> ChatEngine::removeFromGroup(QString conversationId, QString accountId) {
    auto job = [this, conversationId, accountId]() -> QCoro::Task<void> {
        const QStringList remove{accountId};
        // Once the account is gone from the server's list, its devices count as stale, and
        // reconcileOne removes them from the group with a commit.
        co_await api_->updateMembers(conversationId, kNobody, remove);
        co_await reconcileOne(conversationId);
    };
    auto running = serial(std::move(job));
    co_await std::move(running);
}

QCoro::Task<void> ChatEngine::leaveGroup(QString conversationId) {
    auto job = [this, conversationId]() -> QCoro::Task<void> {
        const QStringList remove{accountId_};
        // The server is told before anything local is deleted. If the call fails, the exception
        // leaves the group, messages and history untouched.
        co_await api_->updateMembers(conversationId, kNobody, remove);
        co_await drop(conversationId);
        notify();
    };
    auto running = serial(std::move(job));
    co_await std::move(running);
}

QCoro::Task<void> ChatEngine::renameGroup(QString conversationId, QString title) {
    auto job = [this, conversationId, title]() -> QCoro::Task<void> {
        const auto it = threads_.find(conversationId);
        if (it == threads_.end())
            throw StateError(QStringLiteral("unknown conversation"));
        // Checked locally before the title changes, and reported as an ApiError with status 403,
        // so callers can handle it like a server refusal.
        if (!it->isAdmin(accountId_))
            throw ApiError(403, QStringLiteral("not_admin"));
        it->title = trimUnicode(title);
        // A copy for the awaited calls, during which the iterator into threads_ might become
        // invalid. Since sendGroupInfo does not report failures, the new title is saved whether or
        // not the others received it.
        const ChatThread t = *it;
        co_await sendGroupInfo(t);
        co_await persist(conversationId);
        notify();
    };
    auto running = serial(std::move(job));
    co_await std::move(running);
}

QCoro::Task<void> ChatEngine::sendGroupInfo(ChatThread thread) {
    // Direct chats, untitled groups and threads without a usable group have nothing to send, so
    // callers need not check this themselves.
    if (!thread.isGroup() || !thread.title || thread.state != ThreadState::ready)
        co_return;
    // Sending the title is best effort. A failure ends here so that it cannot undo or fail the
    // membership change or rename that led to it.
    try {
        const QString gid = thread.conversation.id;
        const Bytes payload = encodeGroupInfo(*thread.title, thread.topics);
        const Bytes ciphertext = co_await encrypt(gid, payload);
        const int64_t epoch = co_await groupEpoch(gid);
        const std::optional<QStringList> recipients;
        const std::optional<QString> wake = kNoWake;
        const QString id = newMessageId();
        co_await api_->send(gid, ciphertext, id, epoch, kApplication, recipients, wake);
    } catch (...) {
    }
}

// --- notices and questions --------------------------------------------------------------------

void ChatEngine::noticeChanges(const QString& conversationId, const QStringList& before,
                               const QStringList& after) {
    // Compares the two identity lists and writes one notice per device, additions first. From a:1,
    // b:1 to a:1, c:1 there is one notice for the device of c and one for that of b; an account
    // with two new devices gets two.
    const Time at = now();
    const auto nameOf = [this](const QString& identity) {
        const QString account = accountOf(identity);
        return account == accountId_ ? QStringLiteral("your account") : displayNameOf(account);
    };
    for (const QString& i : after) {
        if (before.contains(i))
            continue;
        addNotice(conversationId,
                  QStringLiteral("A new device was added for ") + nameOf(i) + QLatin1Char('.'), at,
                  {{QStringLiteral("account"), accountOf(i)}}, QStringLiteral("device_added"));
    }
    for (const QString& i : before) {
        if (after.contains(i))
            continue;
        addNotice(conversationId,
                  QStringLiteral("A device was removed for ") + nameOf(i) + QLatin1Char('.'), at,
                  {{QStringLiteral("account"), accountOf(i)}}, QStringLiteral("device_removed"));
    }
}

QCoro::Task<MemberKeys> ChatEngine::memberKeys(QString conversationId,
                                               std::optional<QString> peer) {
    const auto it = threads_.constFind(conversationId);
    if (it == threads_.constEnd())
        throw UnknownConversation();
    MemberKeys keys;
    // Taken from the thread before the await, so the iterator is not needed once the vault
    // answers.
    keys.peer = peer.value_or(peerOf(*it));
    auto job = [conversationId](MlsDevice& d) { return d.members(conversationId); };
    // Read outside the queue, so a closing engine may be gone when the answer comes.
    const QPointer<ChatEngine> self(this);
    auto reading = vault_->read(std::move(job));
    const QList<MlsMember> members = co_await std::move(reading);
    // Must come before the first use of a member such as accountId_, because the engine may have
    // been destroyed while the read was running.
    if (!self)
        throw ApiError(0, QStringLiteral("closed"));
    // Sorts the signature keys of all devices into the user's own and the peer's. In a group the
    // keys of other accounts are left out.
    for (const MlsMember& m : members) {
        const QString account = accountOf(m.identity);
        if (account == accountId_)
            keys.mine.append(m.signatureKey);
        else if (account == keys.peer)
            keys.theirs.append(m.signatureKey);
    }
    co_return keys;
}

QCoro::Task<QStringList> ChatEngine::keyMismatches(QString conversationId) {
    // Lists the group members whose signature key differs from the one the server has registered
    // for that device. An empty result means that every member matched.
    auto job = [this, conversationId]() -> QCoro::Task<QStringList> {
        auto ask = [conversationId](MlsDevice& d) { return d.members(conversationId); };
        auto reading = vault_->read(std::move(ask));
        const QList<MlsMember> members = co_await std::move(reading);
        QHash<QString, QHash<QString, Bytes>> devices;
        QStringList out;
        for (const MlsMember& m : members) {
            const QStringList parts = m.identity.split(QLatin1Char(':'));
            // An identity that is not exactly account:device cannot be looked up, so it is
            // reported as a mismatch.
            if (parts.size() != 2) {
                out.append(m.identity);
                continue;
            }
            // Each account is asked for once, however many of its devices are in the group.
            if (!devices.contains(parts[0])) {
                const QList<MessagingDeviceKey> listed = co_await api_->accountDevices(parts[0]);
                QHash<QString, Bytes>& map = devices[parts[0]];
                for (const MessagingDeviceKey& d : listed)
                    map.insert(d.deviceId, d.signatureKey);
            }
            const QHash<QString, Bytes>& map = devices[parts[0]];
            const auto key = map.constFind(parts[1]);
            // A device that the server does not list counts as a mismatch too, not just one with
            // another key.
            if (key == map.constEnd() || *key != m.signatureKey)
                out.append(m.identity);
        }
        co_return out;
    };
    auto running = serial(std::move(job));
    QStringList out = co_await std::move(running);
    co_return out;
}

bool ChatEngine::membersHiddenIn(const QString& conversationId) const {
    const auto it = threads_.constFind(conversationId);
    if (it == threads_.constEnd())
        return false;
    // Members are hidden only in groups with that setting, and not from admins. An unknown
    // conversation gives false above.
    return it->isGroup() && it->conversation.settings.hideMembers && !it->isAdmin(accountId_);
}

QList<Member> ChatEngine::visibleMembers(const QString& conversationId) const {
    const auto it = threads_.constFind(conversationId);
    if (it == threads_.constEnd())
        return {};
    if (!membersHiddenIn(conversationId))
        return it->conversation.members;
    // With hidden members a user still sees the admins and their own entry: with admin A and
    // members B and C, B sees A and B. The stored member list is not changed.
    QList<Member> out;
    for (const Member& m : it->conversation.members) {
        if (m.role == QLatin1String("admin") || m.accountId == accountId_)
            out.append(m);
    }
    return out;
}
