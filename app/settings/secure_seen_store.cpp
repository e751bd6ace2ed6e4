/*
 * Keeps a list of ids as one text value in the secret store, under a key made from the slot.
 * Saving sorts the ids, encodes them as JSON and awaits the write; loading awaits the read and
 * decodes the text again. Without a store, load answers none and save returns quietly.
 */
#include "settings/secure_seen_store.h"

#include "platform/json.h"
#include "storage/secure_values.h"

#include <QCoro/QCoroTask>
#include <algorithm>
#include <nlohmann/json.hpp>

SecureSeenStore::SecureSeenStore(QString slot, SecureValues* values)
    : slot_(std::move(slot))
    , values_(values) {}

QString SecureSeenStore::keyFor(const QString& slot) {
    const QString base = QStringLiteral("varnok.linked_seen.v1");
    // Slot "0" keeps the bare key, while slot "2" gives "varnok.linked_seen.v1.2".
    return slot == QLatin1String("0") ? base : base + u'.' + slot;
}

QString SecureSeenStore::encode(QStringList ids) {
    // QString's operator< compares UTF-16 code units.
    std::sort(ids.begin(), ids.end());
    Json list = Json::array();
    for (const QString& id : ids)
        list.push_back(id.toStdString());
    return QString::fromStdString(list.dump());
}

std::optional<QStringList> SecureSeenStore::decode(const QString& value) {
    const std::optional<Json> parsed = parseValue(value.toUtf8());
    if (!parsed || !parsed->is_array())
        return std::nullopt;
    QStringList ids;
    for (const Json& item : *parsed) {
        // One item that is not a text rejects the whole value, so no partial list gets out:
        // ["a",1] gives none, while [] gives an empty list.
        if (!item.is_string())
            return std::nullopt;
        ids.append(QString::fromStdString(item.get<std::string>()));
    }
    return ids;
}

QCoro::Task<std::optional<QStringList>> SecureSeenStore::load() {
    if (!values_)
        co_return std::nullopt;
    auto reading = values_->read(keyFor(slot_));
    const std::optional<QString> value = co_await std::move(reading);
    if (!value)
        co_return std::nullopt;
    co_return decode(*value);
}

QCoro::Task<void> SecureSeenStore::save(QStringList ids) {
    if (!values_)
        co_return;
    auto writing = values_->write(keyFor(slot_), encode(std::move(ids)));
    co_await std::move(writing);
}
