/*
 * Keeps what the engine knows about other people: the matched address book, contacts, blocks,
 * requests, usernames and profiles. Changes the server must know of go to the API first and are
 * made locally once it has answered, so a failed call leaves the local sets as they were. Work
 * that touches a conversation or its encryption runs as a job through serial(). Profiles are sent
 * as encrypted messages, and the phone number goes along when the other person is in the address
 * book. Names and numbers others claim are checked before they are stored.
 */
#include "api/api_error.h"
#include "api/http_messaging_api.h"
#include "chat/chat_engine.h"
#include "chat/engine_wire.h"
#include "crypto/mls_vault.h"
#include "platform/detach.h"
#include "platform/json.h"
#include "profile/profile_store.h"
#include "storage/local_store.h"

#include <QPointer>
#include <algorithm>

using engineWire::kApplication;
using engineWire::kNoRecipients;

namespace {

const QString kBookFile = QStringLiteral("address_book.json");
// Upper bound for the message count that report() passes on.
constexpr int64_t kMaxReportCount = 50;
// Largest group, counted in members, for which profileOnJoin says yes.
constexpr qsizetype kProfileOnJoinLimit = 64;

} // namespace

// --- lookups ----------------------------------------------------------------------------------

std::optional<QString> ChatEngine::phoneOf(const QString& accountId) const {
    // The number from the user's own address book wins over one that the sender claimed and
    // checkPhone confirmed.
    const auto entry = book_.constFind(accountId);
    if (entry != book_.constEnd())
        return entry->number;
    const auto verified = verifiedPhones_.constFind(accountId);
    if (verified != verifiedPhones_.constEnd())
        return *verified;
    return std::nullopt;
}

void ChatEngine::rememberName(const QString& accountId, const QString& username) {
    // Stored without a lookup, unlike in acceptProfile, so the caller must already know that the
    // name belongs to this account.
    usernames_.insert(accountId, username);
    notify();
}

QStringList ChatEngine::phoneContacts() const {
    QStringList ids = bookOrder_;
    // Sorted by lower-cased name, so "anna" comes before "Ben". People with equal names keep their
    // address book order because the sort is stable.
    std::stable_sort(ids.begin(), ids.end(), [this](const QString& a, const QString& b) {
        return book_.value(a).name.toLower() < book_.value(b).name.toLower();
    });
    return ids;
}

QMap<QString, Profile> ChatEngine::receivedProfiles() const {
    // Holds other people's profiles; the user's own lives in mine and is saved beside this map.
    QMap<QString, Profile> out;
    for (auto it = profiles_.constBegin(); it != profiles_.constEnd(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// --- the address book -------------------------------------------------------------------------

void ChatEngine::setBook(const AddressBookMatches& entries) {
    // The three containers describe the same people and are rebuilt together. Numbers in
    // verifiedPhones_ come from checkPhone and are left alone.
    bookOrder_.clear();
    book_.clear();
    addressBookNames_.clear();
    for (const auto& [id, entry] : entries) {
        // An id matched twice keeps its first place in the order, while the later entry supplies
        // the name and number.
        if (!book_.contains(id))
            bookOrder_.append(id);
        book_.insert(id, entry);
        addressBookNames_.insert(id, entry.name);
    }
}

QCoro::Task<void> ChatEngine::saveBook() {
    try {
        // Everything is put into bytes before the write suspends, so a change to the book
        // meanwhile cannot give a half-updated file. A failed write is ignored and the book in
        // memory stays valid.
        Json book = Json::object();
        for (const QString& id : bookOrder_) {
            const AddressBookEntry& e = book_[id];
            Json item = Json::object();
            item["name"] = e.name;
            item["number"] = e.number;
            if (e.proof)
                item["proof"] = *e.proof;
            book[id.toStdString()] = std::move(item);
        }
        QStringList verifiedIds = verifiedPhones_.keys();
        // Sorted so that the ids are added in the same order on each save, independent of the
        // container's own order.
        verifiedIds.sort();
        Json verified = Json::object();
        for (const QString& id : verifiedIds)
            verified[id.toStdString()] = verifiedPhones_.value(id);
        Json root = Json::object();
        root["book"] = std::move(book);
        root["verified"] = std::move(verified);
        const Bytes bytes = dumpCompact(root);
        co_await store_->write(kBookFile, bytes);
    } catch (...) {
    }
}

QCoro::Task<void> ChatEngine::loadBook() {
    std::optional<Bytes> bytes;
    try {
        bytes = co_await store_->read(kBookFile);
    } catch (...) {
        co_return;
    }
    if (!bytes)
        co_return;
    const std::optional<Json> root = parseValue(*bytes);
    if (!root || !root->is_object())
        co_return;
    // Adds to what is in memory instead of replacing it, and keeps the order, the entries and the
    // names in step as setBook does.
    const auto add = [this](const QString& id, const AddressBookEntry& e) {
        if (!book_.contains(id))
            bookOrder_.append(id);
        book_.insert(id, e);
        addressBookNames_.insert(id, e.name);
    };
    // A missing or null section counts as empty. A malformed entry ends the load there: the
    // entries read before it stay, and the verified numbers after it are not read.
    if (const auto it = root->find("book"); it != root->end() && !it->is_null()) {
        if (!it->is_object())
            co_return;
        for (auto e = it->begin(); e != it->end(); ++e) {
            const Json& v = e.value();
            if (!v.is_object())
                co_return;
            const auto name = getString(v, "name");
            const auto number = getString(v, "number");
            if (!name || !number)
                co_return;
            AddressBookEntry entry{*name, *number, std::nullopt};
            // The proof is optional, but when present it must be a string.
            if (const auto p = v.find("proof"); p != v.end() && !p->is_null()) {
                if (!p->is_string())
                    co_return;
                entry.proof = p->get<QString>();
            }
            add(QString::fromStdString(e.key()), entry);
        }
    }
    // Confirmed numbers are kept so that checkPhone need not ask again about the same number after
    // a restart.
    if (const auto it = root->find("verified"); it != root->end() && !it->is_null()) {
        if (!it->is_object())
            co_return;
        for (auto e = it->begin(); e != it->end(); ++e) {
            if (!e.value().is_string())
                co_return;
            verifiedPhones_.insert(QString::fromStdString(e.key()), e.value().get<QString>());
        }
    }
}

QCoro::Task<QStringList> ChatEngine::applyAddressBook(AddressBookMatches matches) {
    // The user's own number is often in their address book, and they must not become their own
    // contact.
    matches.removeIf([this](const auto& m) { return m.first == accountId_; });
    // Collected before setBook, because afterwards every match would be in the book and nobody
    // would count as new.
    QStringList fresh;
    for (const auto& [id, entry] : matches) {
        Q_UNUSED(entry)
        if (!book_.contains(id) && !fresh.contains(id))
            fresh.append(id);
    }
    setBook(matches);
    co_await saveBook();
    for (const QString& id : fresh) {
        // A blocked person stays in the book and in the returned list but is not made a contact.
        if (blocked_.contains(id))
            continue;
        // One failed request must not keep the remaining people from being added.
        try {
            co_await addContact(id);
        } catch (...) {
        }
    }
    // New matches may now receive the phone number, since sendsPhoneTo looks in the book just
    // replaced. Their open direct chats therefore get the profile again.
    if (myPhone) {
        // The ids are copied first because the thread list may change while the sends below are
        // suspended.
        QStringList targets;
        for (const QString& id : threadOrder_) {
            const ChatThread& t = threads_[id];
            if (!t.isGroup() && t.state == ThreadState::ready && fresh.contains(peerOf(t)))
                targets.append(id);
        }
        for (const QString& id : targets) {
            auto job = [this, id] { return sendProfile(id); };
            auto sending = serial(std::move(job));
            co_await std::move(sending);
        }
    }
    notify();
    co_return fresh;
}

// --- contacts ---------------------------------------------------------------------------------

QCoro::Task<void> ChatEngine::addContact(QString accountId) {
    // An existing contact, or the user's own account, costs no request.
    if (accountId == accountId_ || contacts_.contains(accountId))
        co_return;
    co_await api_->addContact(accountId);
    // Reached after the server has accepted; if the call throws, the local set stays unchanged.
    contacts_.insert(accountId);
    notify();
}

QCoro::Task<void> ChatEngine::removeContact(QString accountId) {
    co_await api_->removeContact(accountId);
    contacts_.remove(accountId);
    notify();
}

void ChatEngine::befriend(const QString& conversationId) {
    const auto it = threads_.constFind(conversationId);
    // An incoming request is skipped, as talking to its sender should wait until it is accepted;
    // answered() then adds the contact.
    if (it == threads_.constEnd() || it->isGroup() || isIncomingRequest(conversationId))
        return;
    const QString peer = peerOf(*it);
    if (peer == accountId_ || contacts_.contains(peer))
        return;
    // Started without waiting, and a failure is dropped: the person is then simply not a contact
    // yet.
    detach(this, addContact(peer), QStringLiteral("befriend"), [](const DetachFailure&) {});
}

// --- requests ---------------------------------------------------------------------------------

QList<ChatThread> ChatEngine::requests() const {
    QList<ChatThread> out;
    for (const QString& id : threadOrder_) {
        // Hidden requests are left out; the rest come in thread order.
        if (isIncomingRequest(id) && !hidden.contains(id))
            out.append(threads_.value(id));
    }
    return out;
}

bool ChatEngine::requestUsed(const ChatThread& thread) const {
    if (!isOutgoingRequest(thread.conversation.id))
        return false;
    for (const ChatMessage& m : messages_.value(thread.conversation.id)) {
        // A failed message does not use up the request, and neither do system lines. One own
        // message in any other status does.
        if (m.sender == accountId_ && !m.system && m.status != MessageStatus::failed)
            return true;
    }
    return false;
}

QCoro::Task<void> ChatEngine::answered(QString conversationId) {
    const auto it = threads_.find(conversationId);
    if (it == threads_.end())
        co_return;
    // Read before the conversation is replaced by its answered form, because the steps below
    // depend on what it was before.
    const bool wasIncoming = isIncomingRequest(conversationId);
    it->conversation = it->conversation.answered();
    if (!wasIncoming)
        co_return;
    const QString peer = peerOf(*it);
    // Changed locally without calling addContact on the API.
    if (peer != accountId_)
        contacts_.insert(peer);
    // The profile was held back while the request was open, so it goes out now, if there is
    // something to send and the thread is ready.
    if (hasProfileFor(conversationId) && it->state == ThreadState::ready)
        co_await sendProfile(conversationId);
}

void ChatEngine::answeredBy(const QString& conversationId, const QString& sender) {
    const auto it = threads_.find(conversationId);
    // Only the account the request was addressed to can answer it; a message from anybody else
    // leaves the request open.
    if (it == threads_.end() || it->isGroup() || it->conversation.requestTo != sender)
        return;
    it->conversation = it->conversation.answered();
    // This account was the one asked, so the person who wrote the request becomes a contact. No
    // profile is sent from here.
    if (sender == accountId_) {
        const QString peer = peerOf(*it);
        if (peer != accountId_)
            contacts_.insert(peer);
    }
}

QCoro::Task<void> ChatEngine::acceptRequest(QString conversationId) {
    auto job = [this, conversationId]() -> QCoro::Task<void> {
        // Checked inside the job, because the request may have been answered or dropped before the
        // job gets to run.
        if (!isIncomingRequest(conversationId))
            co_return;
        // The server comes first: if it refuses, the exception leaves the thread a request. After
        // that the local state is changed, saved and shown, in that order.
        co_await api_->acceptRequest(conversationId);
        co_await answered(conversationId);
        co_await persist(conversationId);
        notify();
    };
    auto running = serial(std::move(job));
    co_await std::move(running);
}

QCoro::Task<void> ChatEngine::declineRequest(QString conversationId) {
    auto job = [this, conversationId]() -> QCoro::Task<void> {
        if (!isIncomingRequest(conversationId))
            co_return;
        try {
            co_await api_->declineRequest(conversationId);
        } catch (const ApiError& e) {
            // A 404 means the server no longer has the request, which is the wanted result, so the
            // thread is dropped all the same. Other errors leave it in place.
            if (e.status() != 404)
                throw;
        }
        co_await drop(conversationId);
        notify();
    };
    auto running = serial(std::move(job));
    co_await std::move(running);
}

// --- blocks, reports, reach -------------------------------------------------------------------

QCoro::Task<void> ChatEngine::block(QString accountId) {
    auto job = [this, accountId]() -> QCoro::Task<void> {
        co_await api_->block(accountId);
        // Added after the server has agreed, so the local set does not claim a block that was
        // refused.
        blocked_.insert(accountId);
        notify();
    };
    auto running = serial(std::move(job));
    co_await std::move(running);
}

QCoro::Task<void> ChatEngine::unblock(QString accountId) {
    auto job = [this, accountId]() -> QCoro::Task<void> {
        co_await api_->unblock(accountId);
        blocked_.remove(accountId);
        notify();
    };
    auto running = serial(std::move(job));
    co_await std::move(running);
}

QCoro::Task<void> ChatEngine::report(QString accountId, bool alsoBlock,
                                     std::optional<QString> conversationId, int64_t messageCount,
                                     ReportReason reason) {
    // Blocking comes first, and if it throws, no report is sent. Someone already blocked is not
    // blocked again.
    if (alsoBlock && !isBlocked(accountId))
        co_await block(accountId);
    // Keeps the count from 0 to 50: 200 becomes 50 and -3 becomes 0.
    const int64_t count = std::clamp<int64_t>(messageCount, 0, kMaxReportCount);
    // Tells the server whether the person is blocked now, be it through this report or from
    // before.
    const bool blockedNow = alsoBlock || isBlocked(accountId);
    const QString conversation = conversationId.value_or(QString());
    const QString code = reportReasonCode(reason);
    co_await api_->report(accountId, conversation, code, count, blockedNow);
}

QCoro::Task<void> ChatEngine::loadLists() {
    const QStringList listed = co_await api_->blocked();
    // The server's list replaces the local one. An error here reaches the caller and also skips
    // loadReach, which itself tolerates API errors.
    blocked_ = QSet<QString>(listed.begin(), listed.end());
    co_await loadReach();
}

QCoro::Task<void> ChatEngine::loadReach() {
    try {
        const QStringList listed = co_await api_->contacts();
        // Stored before the reach is asked for, so the fresh contacts remain even if the second
        // request fails.
        contacts_ = QSet<QString>(listed.begin(), listed.end());
        const Reach r = co_await api_->reach();
        reachKnown_ = r;
        reach_ = r;
    } catch (const ApiError&) {
    }
}

QCoro::Task<Reach> ChatEngine::setReach(Reach wanted) {
    // The values the server returns are stored, not the ones asked for, so the two sides agree if
    // it adjusted something.
    const Reach r = co_await api_->setReach(wanted);
    reachKnown_ = r;
    reach_ = r;
    notify();
    co_return r;
}

QCoro::Task<CanMessage> ChatEngine::canMessage(QString accountId) {
    const CanMessage answer = co_await api_->canMessage(accountId);
    co_return answer;
}

// --- the profile exchange ---------------------------------------------------------------------

bool ChatEngine::sendsPhoneTo(const QString& conversationId,
                              const std::optional<Conversation>& conversation) const {
    std::optional<Conversation> c;
    // The engine's own thread is preferred; the argument serves a conversation that is not in
    // threads_ yet.
    if (const auto it = threads_.constFind(conversationId); it != threads_.constEnd())
        c = it->conversation;
    else
        c = conversation;
    if (!c || c->kind != QLatin1String("direct"))
        return false;
    for (const Member& m : c->members) {
        if (m.accountId != accountId_)
            return book_.contains(m.accountId);
    }
    return false;
}

bool ChatEngine::hasProfileFor(const QString& conversationId,
                               const std::optional<Conversation>& conversation) const {
    // A username or profile details are enough for any conversation. A phone number alone counts
    // only where sendsPhoneTo would let it be sent.
    if (myUsername_ || mine)
        return true;
    if (myPhone)
        return sendsPhoneTo(conversationId, conversation);
    return false;
}

bool ChatEngine::profileOnJoin(const ChatThread& thread) const {
    // A direct chat qualifies at any size. A group of 64 still does and one of 65 does not, which
    // limits how many profile messages a large group produces.
    return !thread.isGroup() || thread.conversation.members.size() <= kProfileOnJoinLimit;
}

QCoro::Task<void> ChatEngine::sendProfile(QString conversationId,
                                          std::optional<Conversation> conversation) {
    // Nothing about the user is revealed to a stranger before their request is accepted.
    if (isIncomingRequest(conversationId))
        co_return;
    // The profile is an extra, so a failure is swallowed and must not break the accept or send
    // that led here.
    try {
        const std::optional<QString> phone =
            sendsPhoneTo(conversationId, conversation) ? myPhone : std::nullopt;
        const Bytes payload = encodeProfile(myUsername_, mine, phone);
        const Bytes ciphertext = co_await encrypt(conversationId, payload);
        const int64_t epoch = co_await groupEpoch(conversationId);
        const QString id = newMessageId();
        // A profile message is sent with "none" as its wake value.
        const std::optional<QString> wake = QStringLiteral("none");
        co_await api_->send(conversationId, ciphertext, id, epoch, kApplication, kNoRecipients,
                            wake);
    } catch (...) {
    }
}

QCoro::Task<void> ChatEngine::sendProfileToReady() {
    // Copied before the first send suspends, since threadOrder_ may change meanwhile.
    QStringList targets;
    for (const QString& id : threadOrder_) {
        if (threads_[id].state == ThreadState::ready)
            targets.append(id);
    }
    for (const QString& id : targets)
        co_await sendProfile(id);
}

void ChatEngine::checkPhone(const QString& sender, const QString& phone) {
    // Nothing is asked without a checker, for a person whose number the address book already
    // gives, or when this same number was confirmed before. A different number from the same
    // sender is checked again.
    if (!phoneCheck || book_.contains(sender) || verifiedPhones_.value(sender) == phone)
        return;
    QPointer<ChatEngine> self(this);
    PhoneCheck check = phoneCheck;
    // The lambda captures nothing and gets its values as parameters, because a coroutine copies
    // those into its own frame, while captures would vanish with the lambda object.
    auto run = [](QPointer<ChatEngine> self, PhoneCheck check, QString sender,
                  QString phone) -> QCoro::Task<void> {
        bool matches = false;
        try {
            auto asking = check(sender, phone);
            matches = co_await std::move(asking);
        } catch (...) {
            co_return;
        }
        // The engine may have been destroyed while the check was running, so the pointer is tested
        // before any member is used. An unconfirmed number is dropped and the earlier one stays.
        if (!self || !matches)
            co_return;
        self->verifiedPhones_.insert(sender, phone);
        co_await self->saveBook();
        if (self)
            self->notify();
    };
    detach(this, run(self, check, sender, phone), QStringLiteral("phone check"),
           [](const DetachFailure&) {});
}

QCoro::Task<void> ChatEngine::acceptProfile(QString sender, std::optional<QString> username) {
    if (sender == accountId_)
        co_return;
    if (!username) {
        // A profile without a username means the sender has none now, so the old one goes.
        usernames_.remove(sender);
        co_return;
    }
    if (!lookupUsername_)
        co_return;
    std::optional<QString> owner;
    try {
        auto looking = lookupUsername_(*username);
        owner = co_await std::move(looking);
    } catch (...) {
        // A failed lookup says nothing about the owner, so the name known so far is kept.
        co_return;
    }
    // The name is accepted if the lookup gives the sender's own account. If "anna" turns out to
    // belong to someone else, or to nobody, any name stored for the sender is removed too.
    if (owner && *owner == sender)
        usernames_.insert(sender, *username);
    else
        usernames_.remove(sender);
}

QCoro::Task<void> ChatEngine::acceptProfileDetails(QString sender, std::optional<Profile> profile) {
    if (!profile)
        co_return;
    const std::optional<Profile> known = profileOf(sender);
    // Messages can arrive late or twice, so only a newer profile replaces the known one. With 1000
    // known, another 1000 is ignored and 1001 is taken.
    if (known && profile->at().micros <= known->at().micros)
        co_return;
    // A profile sent by this same account updates the user's own.
    if (sender == accountId_)
        mine = profile;
    else
        profiles_.insert(sender, *profile);
    co_await saveProfiles();
}

QCoro::Task<void> ChatEngine::saveProfiles() {
    if (!profileStore_)
        co_return;
    // Copied before the store suspends, so later changes to the members do not reach this save.
    const std::optional<Profile> own = mine;
    const QMap<QString, Profile> others = receivedProfiles();
    co_await profileStore_->save(own, others);
}

QCoro::Task<void> ChatEngine::loadProfiles() {
    auto job = [this]() -> QCoro::Task<void> {
        if (!profileStore_)
            co_return;
        const StoredProfiles stored = co_await profileStore_->load();
        // The stored state replaces the one in memory completely, so this belongs before profiles
        // are received or edited.
        mine = stored.mine;
        profiles_.clear();
        for (auto it = stored.others.constBegin(); it != stored.others.constEnd(); ++it)
            profiles_.insert(it.key(), it.value());
        notify();
    };
    auto running = serial(std::move(job));
    co_await std::move(running);
}

QCoro::Task<void> ChatEngine::setMyProfile(Profile profile) {
    auto job = [this, profile]() -> QCoro::Task<void> {
        mine = profile;
        // Saved and shown before it is sent, so the user need not wait for the messages to all
        // threads. If saving throws, nothing is sent.
        co_await saveProfiles();
        notify();
        co_await sendProfileToReady();
    };
    auto running = serial(std::move(job));
    co_await std::move(running);
}

QCoro::Task<void> ChatEngine::setMyUsername(std::optional<QString> username) {
    auto job = [this, username]() -> QCoro::Task<void> {
        myUsername_ = username;
        // The user's own entry in usernames_ follows the setting, so looking up their account
        // gives the same name.
        if (username)
            usernames_.insert(accountId_, *username);
        else
            usernames_.remove(accountId_);
        // Sent after a removal as well, since a profile without a username is what makes
        // acceptProfile on the other side forget the old one.
        co_await sendProfileToReady();
    };
    auto running = serial(std::move(job));
    co_await std::move(running);
}
