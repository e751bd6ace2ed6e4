/*
 * Converts the seat record to and from JSON, keeps named business files sealed in a local store,
 * and holds a map from slot to seat that is mirrored as one text in the secret store. Saving a
 * file seals it under a label built from its name and then writes it; loading reads it and opens
 * it with the same label. The directory has to finish load() before of() can return stored seats,
 * whereas set() waits for that itself. A change reaches memory and the listeners before it is
 * written.
 */
#include "business/business_storage.h"

#include "crypto/mls_vault.h"
#include "crypto/vault_labels.h"
#include "storage/local_store.h"
#include "storage/secure_values.h"

// Built when the program starts, so the static initialisers of other source files must not rely on
// it.
const QString kBusinessLabelPrefix =
    QString::fromLatin1(vaultLabels::business.data(), qsizetype(vaultLabels::business.size()));

std::optional<BusinessInfo> BusinessInfo::fromJson(const Json& j) {
    const auto seat = getString(j, "seat_id");
    if (!seat || seat->isEmpty())
        return std::nullopt;
    const auto word = getString(j, "role");
    const auto role = word ? parseRole(*word) : std::nullopt;
    if (!role)
        return std::nullopt;
    // A missing name is tolerated and becomes empty, while a missing seat id or an unknown role
    // rejects the record.
    return BusinessInfo{*seat, *role, getString(j, "name").value_or(QString())};
}

Json BusinessInfo::toJson() const {
    Json j = Json::object();
    j["seat_id"] = seatId;
    j["role"] = roleWord(role);
    j["name"] = name;
    return j;
}

Sealer::~Sealer() = default;
BusinessVault::~BusinessVault() = default;

VaultSealer::VaultSealer(std::shared_ptr<MlsVault> vault)
    : vault_(std::move(vault)) {}

QCoro::Task<Bytes> VaultSealer::seal(QString label, Bytes data) {
    auto sealed = vault_->sealData(std::move(label), std::move(data));
    co_return co_await sealed;
}

QCoro::Task<Bytes> VaultSealer::open(QString label, Bytes sealed) {
    auto opened = vault_->openData(std::move(label), std::move(sealed));
    co_return co_await opened;
}

SealedBusinessVault::SealedBusinessVault(std::shared_ptr<LocalStore> store,
                                         std::shared_ptr<Sealer> sealer)
    : store_(std::move(store))
    , sealer_(std::move(sealer)) {}

QCoro::Task<void> SealedBusinessVault::save(QString name, Bytes data) {
    // The label ties the content to its name: bytes sealed as "team" do not open as "device", even
    // if the files were swapped.
    auto sealing = sealer_->seal(labelOf(name), std::move(data));
    Bytes sealed = co_await sealing;
    auto written = store_->write(name + QStringLiteral(".bin"), std::move(sealed));
    co_await written;
}

QCoro::Task<std::optional<Bytes>> SealedBusinessVault::load(QString name) {
    try {
        auto reading = store_->read(name + QStringLiteral(".bin"));
        std::optional<Bytes> sealed = co_await reading;
        if (!sealed)
            co_return std::nullopt;
        auto opening = sealer_->open(labelOf(name), std::move(*sealed));
        Bytes plain = co_await opening;
        co_return plain;
    } catch (...) {
        // Another key, damage or a file of another kind: the caller starts from empty.
        co_return std::nullopt;
    }
}

// Clears the whole store it was given, so that store must hold nothing but business files;
// deviceBusinessVault passes a sub-store for this reason.
QCoro::Task<void> SealedBusinessVault::erase() {
    auto cleared = store_->clear();
    co_await cleared;
}

std::unique_ptr<SealedBusinessVault> deviceBusinessVault(const std::shared_ptr<LocalStore>& store,
                                                         std::shared_ptr<Sealer> sealer) {
    return std::make_unique<SealedBusinessVault>(store->sub(QStringLiteral("business")),
                                                 std::move(sealer));
}

BusinessDirectory::BusinessDirectory(SecureValues& values, QObject* parent)
    : QObject(parent)
    , values_(values) {}

QCoro::Task<void> BusinessDirectory::load() {
    if (!loaded_) {
        // Set first: a failed read is not repeated, and every caller waits on the one read.
        loaded_ = true;
        loading_ = SharedTask<void>(read());
    }
    auto done = loading_.result();
    co_await done;
}

QCoro::Task<void> BusinessDirectory::read() {
    try {
        auto reading = values_.read(kKey);
        const std::optional<QString> text = co_await reading;
        if (!text)
            co_return;
        const auto j = parseValue(text->toUtf8());
        if (!j || !j->is_object())
            co_return;
        // An entry that fromJson refuses is skipped without losing the others. It is then absent
        // from memory too, so the next store() drops it from the record.
        for (const auto& [slot, value] : j->items()) {
            if (auto info = BusinessInfo::fromJson(value))
                entries_.insert(QString::fromStdString(slot), std::move(*info));
        }
        emit changed();
    } catch (...) {
        // An unreadable record counts as none; the next set rewrites it.
    }
}

QCoro::Task<void> BusinessDirectory::set(QString slot, std::optional<BusinessInfo> info) {
    auto loaded = load();
    co_await loaded;
    const auto it = entries_.constFind(slot);
    const bool held = it != entries_.cend();
    // Two cases change nothing: removing a slot that has no entry, and setting the value it
    // already holds. From here to the map update nothing suspends, so another set() cannot slip in
    // between and invalidate the iterator.
    if (!info ? !held : held && *it == *info)
        co_return;
    if (info)
        entries_.insert(slot, *info);
    else
        entries_.remove(slot);
    emit changed();
    auto written = store();
    co_await written;
}

// Rewrites the whole map under the one key. The text is built before the first suspension, so it
// shows the entries as they were when the write began.
QCoro::Task<void> BusinessDirectory::store() {
    Json j = Json::object();
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it)
        j[it.key().toStdString()] = it.value().toJson();
    try {
        auto writing = values_.write(kKey, QString::fromUtf8(dumpCompact(j)));
        co_await writing;
    } catch (...) {
        // The memory copy stays the truth for this process.
    }
}

// Does not wait for load(): until the record has been read, a stored slot also yields none.
std::optional<BusinessInfo> BusinessDirectory::of(const QString& slot) const {
    const auto it = entries_.constFind(slot);
    if (it == entries_.cend())
        return std::nullopt;
    return *it;
}
