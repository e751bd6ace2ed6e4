/*
 * Keeps the safety number last seen for a peer together with a verified mark, and compares it with
 * a number worked out afresh from both sides' signature keys. Reading a state and setting a mark
 * take the same path: load the sealed map into cache_, find the peer, compute the current number,
 * change the cache, then seal and write the whole map. Work that waits holds a QPointer to the
 * verifier and checks it before touching members again, because the object may be destroyed during
 * a wait.
 */
#include "crypto/verifier.h"

#include "bridge/native_lib.h"
#include "crypto/mls_vault.h"
#include "crypto/vault_labels.h"
#include "platform/json.h"
#include "storage/local_store.h"

#include <QPointer>

namespace {

QString label() {
    return QString::fromLatin1(vaultLabels::verification.data(),
                               qsizetype(vaultLabels::verification.size()));
}

// Questions wait on the store, the vault and the engine; the chat may stop meanwhile, and with
// it this verifier and its engine.
void stillHere(const QPointer<Verifier>& self) {
    // QPointer turns null when its QObject is destroyed, so the throw leaves the coroutine before
    // a member is read through a dangling this.
    if (!self)
        throw VerifierClosed();
}

} // namespace

VerifierEngine::~VerifierEngine() = default;

QStringList SafetyState::groups() const {
    QStringList out;
    // mid() stops at the end of the text: 12 characters give pieces of 5, 5 and 2, and an empty
    // number gives an empty list.
    for (qsizetype i = 0; i < number.size(); i += 5)
        out << number.mid(i, 5);
    return out;
}

Verifier::Verifier(VerifierEngine& engine, std::shared_ptr<LocalStore> store, MlsVault& vault)
    : engine_(engine)
    , store_(std::move(store))
    , vault_(vault) {}

Verifier::~Verifier() = default;

QCoro::Task<void> Verifier::load() {
    // An engaged cache_ means loading is done, even when the map in it is empty.
    if (cache_)
        co_return;
    const QPointer<Verifier> self(this);
    QMap<QString, Record> records;
    const std::optional<Bytes> sealed = co_await store_->read(kFile);
    stillHere(self);
    if (sealed) {
        std::optional<Bytes> plain;
        try {
            plain = co_await vault_.openData(label(), *sealed);
        } catch (const std::exception&) {
            // An unreadable file loses its marks; the next save replaces it.
        }
        stillHere(self);
        const std::optional<Json> json = plain ? parseValue(*plain) : std::nullopt;
        if (json && json->is_object()) {
            // The map is taken whole or not at all: one entry lacking "n" or "v" also discards the
            // records inserted before it.
            bool whole = true;
            for (const auto& [peer, value] : json->items()) {
                const auto n = getString(value, "n");
                const auto v = getBool(value, "v");
                if (!n || !v) {
                    whole = false;
                    break;
                }
                records.insert(QString::fromStdString(peer), Record{*n, *v});
            }
            if (!whole)
                records.clear();
        }
    }
    // Overlapping calls can each read the file. The first to get here fills the cache; a later one
    // must not put the file's older content over marks set since.
    if (!cache_)
        cache_ = records;
}

QCoro::Task<void> Verifier::save() {
    Json j = Json::object();
    // Needs an engaged cache_, so callers run load() first. The text is built before the first
    // wait and is a snapshot: a change made during sealing is not part of this write.
    for (auto it = cache_->cbegin(); it != cache_->cend(); ++it) {
        Json record = Json::object();
        record["n"] = it->number;
        record["v"] = it->verified;
        j[it.key().toStdString()] = std::move(record);
    }
    const Bytes plain = dumpCompact(j);
    const QPointer<Verifier> self(this);
    const Bytes sealed = co_await vault_.sealData(label(), plain);
    stillHere(self);
    co_await store_->write(kFile, sealed);
}

QString Verifier::peer(const QString& conversationId, const std::optional<QString>& account) const {
    if (account)
        return *account;
    // Asked only when no account was given; a given account is used as the key as it stands.
    if (!engine_.hasThread(conversationId))
        throw UnknownConversation();
    return engine_.peerOf(conversationId);
}

QCoro::Task<QString> Verifier::current(QString conversationId, std::optional<QString> account) {
    const QPointer<Verifier> self(this);
    auto reading = engine_.memberKeys(conversationId, account);
    const MemberKeys keys = co_await std::move(reading);
    // The engine goes away with this verifier, so ownAccountId() may be called only after this
    // check.
    stillHere(self);
    const QString own = engine_.ownAccountId();
    auto numbering = safetyNumber(own, keys.mine, keys.peer, keys.theirs);
    co_return co_await std::move(numbering);
}

QCoro::Task<SafetyState> Verifier::state(QString conversationId, std::optional<QString> account) {
    const QPointer<Verifier> self(this);
    co_await load();
    const QString who = peer(conversationId, account);
    const QString number = co_await current(conversationId, account);
    stillHere(self);
    // Looked up after the last wait, since another call may have changed the map meanwhile and an
    // iterator kept across a wait could dangle.
    const auto it = cache_->constFind(who);
    if (it == cache_->cend()) {
        cache_->insert(who, Record{number, false});
        co_await save();
        co_return SafetyState{number, false, false};
    }
    if (it->number == number) {
        const bool verified = it->verified;
        co_return SafetyState{number, verified, false};
    }
    // Saves only when there is a mark to take back. With "111" stored as verified and "222"
    // current, the first call clears the mark and saves; later calls just report changed, until
    // set() stores "222".
    if (it->verified) {
        // The old number stays the one last seen; only the mark goes.
        (*cache_)[who].verified = false;
        co_await save();
    }
    co_return SafetyState{number, false, true};
}

QCoro::Task<void> Verifier::set(QString conversationId, std::optional<QString> account,
                                bool verified) {
    const QPointer<Verifier> self(this);
    co_await load();
    const QString who = peer(conversationId, account);
    const QString number = co_await current(conversationId, account);
    stillHere(self);
    // Replaces the number as well as the mark, which is what ends the changed answer from state().
    cache_->insert(who, Record{number, verified});
    co_await save();
    stillHere(self);
    emit changed();
}

QCoro::Task<void> Verifier::markVerified(QString conversationId, std::optional<QString> account) {
    co_await set(conversationId, account, true);
}

// Accepts the current number without a mark: while it stays the same, state() then reports neither
// verified nor changed.
QCoro::Task<void> Verifier::acknowledge(QString conversationId, std::optional<QString> account) {
    co_await set(conversationId, account, false);
}
