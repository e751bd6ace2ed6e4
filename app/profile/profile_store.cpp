/*
 * Reads and writes one account's profiles as sealed JSON. `load` opens the file and parses it,
 * `save` builds the same form and seals it, both under the same vault label. A file that cannot be
 * opened or parsed gives empty profiles and sets broken_, which makes `save` do nothing until a
 * later load clears it.
 */
#include "profile/profile_store.h"

#include "crypto/vault_labels.h"
#include "storage/local_store.h"

#include <QCoro/QCoroTask>
#include <QStringDecoder>

namespace {

QString label() {
    return QString::fromLatin1(vaultLabels::profiles.data(),
                               qsizetype(vaultLabels::profiles.size()));
}

// Throws on anything that is not this file's form.
StoredProfiles readPlain(const Bytes& plain) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(plain);
    if (utf8.hasError())
        throw std::runtime_error("profiles: not UTF-8");
    const std::optional<Json> value = parseValue(plain);
    if (!value || !value->is_object())
        throw std::runtime_error("profiles: not an object");
    StoredProfiles out;
    if (value->contains("mine") && !(*value)["mine"].is_null()) {
        const Json& mine = (*value)["mine"];
        if (!mine.is_object())
            throw std::runtime_error("profiles: mine");
        // An object that breaks the profile rules gives none here and does not make the file
        // broken; a wrong JSON type does.
        out.mine = Profile::fromJson(mine);
    }
    if (value->contains("others") && !(*value)["others"].is_null()) {
        const Json& others = (*value)["others"];
        if (!others.is_object())
            throw std::runtime_error("profiles: others");
        for (auto it = others.begin(); it != others.end(); ++it) {
            if (!it.value().is_object())
                throw std::runtime_error("profiles: other");
            // Likewise one unusable entry is skipped and the others are kept.
            if (auto p = Profile::fromJson(it.value()))
                out.others.insert(QString::fromStdString(it.key()), *p);
        }
    }
    return out;
}

} // namespace

ProfileStore::ProfileStore(std::shared_ptr<LocalStore> store, Seal seal, Seal open)
    : store_(std::move(store))
    , seal_(std::move(seal))
    , open_(std::move(open)) {}

QCoro::Task<StoredProfiles> ProfileStore::load() {
    broken_ = false;
    const std::optional<Bytes> sealed = co_await store_->read(kFile);
    // A missing file is not a broken one, so the first save can create it.
    if (!sealed)
        co_return StoredProfiles{};
    bool failed = false;
    StoredProfiles out;
    try {
        const Bytes plain = co_await open_(label(), *sealed);
        out = readPlain(plain);
    } catch (...) {
        failed = true;
    }
    if (failed) {
        broken_ = true;
        co_return StoredProfiles{};
    }
    co_return out;
}

QCoro::Task<void> ProfileStore::save(std::optional<Profile> mine, QMap<QString, Profile> others) {
    if (broken_)
        co_return;
    Json file = Json::object();
    file["v"] = 1;
    if (mine)
        file["mine"] = mine->toJson();
    file["others"] = Json::object();
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        file["others"][it.key().toStdString()] = it.value().toJson();
    // Sealing ends before the write begins, so a sealing failure leaves the stored file as it was.
    const Bytes sealed = co_await seal_(label(), dumpCompact(file));
    co_await store_->write(kFile, sealed);
}
