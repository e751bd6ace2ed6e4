#pragma once

#include <QCoro/QCoroFwd>
#include <QString>
#include <QStringList>
#include <optional>

class SecureValues;

// The ids of the linked computers seen at a slot's last check, kept in the secret store.
class SecureSeenStore {
public:
    // Without a secret store nothing is read and nothing is kept.
    explicit SecureSeenStore(QString slot, SecureValues* values = nullptr);

    const QString& slot() const { return slot_; }
    // "varnok.linked_seen.v1" for slot "0", else that key, a dot and the slot.
    static QString keyFor(const QString& slot);
    // The set; none when absent or when the value is not a JSON list of texts.
    QCoro::Task<std::optional<QStringList>> load();
    // Replaces the set, sorted by UTF-16 code units.
    QCoro::Task<void> save(QStringList ids);

    // The value as written: a compact JSON list, sorted.
    static QString encode(QStringList ids);
    static std::optional<QStringList> decode(const QString& value);

private:
    QString slot_;
    SecureValues* values_;
};
