/*
 * Keeps the list of account slots in memory and mirrors it as one JSON text under a single secure
 * key. load() fills the list from that text, or from the legacy reader when there is no usable
 * text; the changing methods edit slots_ and active_, await save(), then emit changed(). List
 * order matters, because the first slot becomes active when the active one disappears. Unread
 * counts share the signal but are not written. At the end, maskPhone() separately prepares a phone
 * number or e-mail address for display.
 */
#include "accounts/phone_accounts.h"

#include "onboarding/countries_data.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/text.h"
#include "storage/secure_values.h"

#include <QCoro/QCoroTask>
#include <stdexcept>

AccountSlot AccountSlot::copyWith(const QString& newLabel) const {
    AccountSlot copy = *this;
    copy.label = newLabel;
    return copy;
}

Json AccountSlot::toJson() const {
    Json j = Json::object();
    j["slot"] = slot;
    j["account_id"] = accountId;
    j["label"] = label;
    if (phone)
        j["phone"] = *phone;
    j["added_at"] = isoUtc(addedAt.toUtc());
    return j;
}

// Two kinds of bad input are kept apart: an entry without its ids gives nothing and load() skips
// just that entry, while a wrongly typed optional field throws and makes load() reject the whole
// text.
std::optional<AccountSlot> AccountSlot::fromJson(const Json& value, Time now) {
    if (!value.is_object())
        return std::nullopt;
    const auto slot = getString(value, "slot");
    const auto accountId = getString(value, "account_id");
    if (!slot || slot->isEmpty() || !accountId || accountId->isEmpty())
        return std::nullopt;
    for (const char* key : {"label", "phone", "added_at"}) {
        const auto it = value.find(key);
        // A missing or null field passes; a number, for example, throws with the field's name as
        // its message.
        if (it != value.end() && !it->is_null() && !it->is_string())
            throw std::invalid_argument(key);
    }
    AccountSlot out;
    out.slot = *slot;
    out.accountId = *accountId;
    out.label = getString(value, "label").value_or(QString());
    out.phone = getString(value, "phone");
    const auto added = getString(value, "added_at");
    // A missing or unparsable date falls back to the time of loading, so a bad date does not cost
    // the user the slot.
    const auto parsed = added ? parseIso(*added) : std::nullopt;
    out.addedAt = parsed.value_or(now);
    return out;
}

PhoneAccounts::PhoneAccounts(SecureValues& store, const Clock& clock, QObject* parent)
    : QObject(parent)
    , store_(store)
    , clock_(clock) {}

PhoneAccounts::~PhoneAccounts() = default;

// The old state is cleared before the first suspension, so anyone who reads the registry during
// the load sees it empty. Unread counts are left as they are.
QCoro::Task<void> PhoneAccounts::load(LegacyReader legacy) {
    slots_.clear();
    active_.reset();
    std::optional<QString> text;
    try {
        QString key = QString::fromLatin1(kStoreKey);
        text = co_await store_.read(std::move(key));
    } catch (...) {
        // A failed read is treated like an absent registry, so the legacy reader gets its turn.
        text.reset();
    }
    if (text) {
        bool readable = true;
        // Entries are collected in a local list so that an exception halfway through leaves slots_
        // empty and not partly filled.
        QList<AccountSlot> loaded;
        std::optional<QString> active;
        try {
            const auto json = parseValue(text->toUtf8());
            if (!json || !json->is_object())
                throw std::invalid_argument("not an object");
            const auto it = json->find("accounts");
            if (it != json->end() && !it->is_array())
                throw std::invalid_argument("accounts");
            if (it != json->end()) {
                for (const auto& element : *it) {
                    auto slot = AccountSlot::fromJson(element, clock_.now());
                    // The limit counts accepted entries, not elements read. With "0", "s1", "s1",
                    // "s2" the second "s1" is dropped as taken while two are loaded, so "s2" still
                    // fits as the third. Elements beyond the limit are still parsed and can still
                    // throw.
                    if (!slot || loaded.size() >= kMaxSlots)
                        continue;
                    const bool taken = std::any_of(loaded.begin(), loaded.end(),
                                                   [&](auto& s) { return s.slot == slot->slot; });
                    if (!taken)
                        loaded.append(*slot);
                }
            }
            active = getString(*json, "active");
        } catch (...) {
            readable = false;
        }
        // A readable text with no accounts also ends here, so an emptied registry does not bring
        // the legacy account back.
        if (readable) {
            slots_ = loaded;
            // A stored active id counts only if its slot was loaded; otherwise the first slot
            // takes over, and with no slots none is active.
            const bool listed = active && std::any_of(slots_.begin(), slots_.end(),
                                                      [&](auto& s) { return s.slot == *active; });
            if (listed)
                active_ = active;
            else if (!slots_.isEmpty())
                active_ = slots_.first().slot;
            emit changed();
            co_return;
        }
    }
    // No co_await inside a conditional expression: GCC 12 miscompiles it.
    std::optional<QString> accountId;
    if (legacy)
        accountId = co_await legacy();
    if (accountId) {
        // The legacy account takes slot "0" without label or phone and is saved at once, so the
        // next load finds it in the registry.
        slots_.append(AccountSlot{"0", *accountId, {}, std::nullopt, clock_.now()});
        active_ = QStringLiteral("0");
        co_await save();
    }
    emit changed();
}

// The whole registry is turned into text before the write is awaited, so the write holds the state
// of this moment even if slots_ changes meanwhile. An exception from the write reaches the caller,
// and the methods here then do not emit changed(), although the list in memory has already been
// edited.
QCoro::Task<void> PhoneAccounts::save() {
    Json accounts = Json::array();
    for (const auto& s : slots_)
        accounts.push_back(s.toJson());
    Json root = Json::object();
    root["accounts"] = std::move(accounts);
    root["active"] = active_ ? Json(*active_) : Json(nullptr);
    QString key = QString::fromLatin1(kStoreKey);
    QString text = QString::fromUtf8(dumpCompact(root));
    co_await store_.write(std::move(key), std::move(text));
}

std::optional<AccountSlot> PhoneAccounts::slot(const QString& id) const {
    for (const auto& s : slots_)
        if (s.slot == id)
            return s;
    return std::nullopt;
}

std::optional<AccountSlot> PhoneAccounts::ofAccount(const QString& accountId) const {
    for (const auto& s : slots_)
        if (s.accountId == accountId)
            return s;
    return std::nullopt;
}

// Case is ignored on both sides, but only the given text is trimmed. Blank input matches nothing.
bool PhoneAccounts::hasPhone(const QString& text) const {
    const QString wanted = trimUnicode(text).toLower();
    if (wanted.isEmpty())
        return false;
    return std::any_of(slots_.begin(), slots_.end(),
                       [&](const auto& s) { return s.phone && s.phone->toLower() == wanted; });
}

// Returns the lowest unused id, so gaps are filled: with "0" and "s2" in use the result is "s1".
// The loop ends because the check above guarantees that there are fewer slots than the limit.
std::optional<QString> PhoneAccounts::freeSlot() const {
    if (slots_.size() >= kMaxSlots)
        return std::nullopt;
    if (!slot("0"))
        return QStringLiteral("0");
    for (int n = 1;; ++n) {
        const QString id = QStringLiteral("s%1").arg(n);
        if (!slot(id))
            return id;
    }
}

// Replacing an entry keeps its position, while a new one goes to the end. The limit is not checked
// here, so an id for a new slot has to come from freeSlot(), which does check it.
QCoro::Task<void> PhoneAccounts::put(AccountSlot entry) {
    bool replaced = false;
    for (auto& s : slots_) {
        if (s.slot == entry.slot) {
            s = entry;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        slots_.append(entry);
    // The first account put into an empty registry becomes active without a call to activate().
    if (!active_)
        active_ = entry.slot;
    co_await save();
    emit changed();
}

// An unknown id changes nothing and emits nothing. Activating a known slot also discards its
// unread count, so unread() gives 0 for it again.
QCoro::Task<void> PhoneAccounts::activate(QString id) {
    if (!slot(id))
        co_return;
    active_ = id;
    unread_.remove(id);
    co_await save();
    emit changed();
}

QCoro::Task<void> PhoneAccounts::remove(QString id) {
    slots_.removeIf([&](const AccountSlot& s) { return s.slot == id; });
    unread_.remove(id);
    // If "0" is active and "0" and "s1" exist, removing "0" makes "s1" active. Removing an
    // inactive slot leaves the choice alone.
    if (active_ == id) {
        if (slots_.isEmpty())
            active_.reset();
        else
            active_ = slots_.first().slot;
    }
    co_await save();
    emit changed();
}

// An empty or unchanged label is ignored, which saves a write. Otherwise put() replaces the entry
// in place, saves it and emits the signal.
QCoro::Task<void> PhoneAccounts::rename(QString id, QString label) {
    const auto current = slot(id);
    if (!current || label.isEmpty() || label == current->label)
        co_return;
    AccountSlot renamed = current->copyWith(label);
    co_await put(std::move(renamed));
}

// Returns early on an equal count to spare listeners a needless signal. This is the one change
// that is not saved.
void PhoneAccounts::setUnread(const QString& id, int count) {
    const auto it = unread_.constFind(id);
    if (it != unread_.constEnd() && *it == count)
        return;
    unread_.insert(id, count);
    emit changed();
}

QString maskPhone(const QString& text) {
    static const QString bullet(QChar(0x2022));
    if (!text.startsWith(u'+')) {
        const qsizetype at = text.indexOf(u'@');
        // Text without a leading plus is masked only if something stands before the "@"; anything
        // else is returned as it came.
        if (at <= 0)
            return text;
        // Always three bullets, so the length of the hidden part does not show.
        return text.left(1) + bullet.repeated(3) + text.mid(at);
    }
    QString digits;
    for (QChar c : text.mid(1))
        if (c >= u'0' && c <= u'9')
            digits += c;
    // The longest matching dial code wins, because a shorter one can be the beginning of a longer
    // one.
    QString code;
    for (const auto& row : countryRows()) {
        const QString dial = QString::fromLatin1(row.dial);
        if (digits.startsWith(dial) && dial.size() > code.size())
            code = dial;
    }
    // When no row matches, the first two digits stand in for the code.
    if (code.isEmpty())
        code = digits.size() <= 2 ? digits : digits.left(2);
    const QString rest = digits.mid(code.size());
    // Showing two digits at each end of a rest of four or fewer would reveal all of it, so a short
    // rest is hidden completely. For a rest of 501234567 the line below shows 50 and 67 and always
    // puts five bullets between them, however many digits they replace.
    if (rest.size() < 5)
        return u'+' + code + u' ' + bullet.repeated(rest.size());
    return u'+' + code + u' ' + rest.left(2) + u' ' + bullet.repeated(3) + u' ' +
           bullet.repeated(2) + u' ' + rest.right(2);
}
