#pragma once

#include "platform/json_fwd.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class LocalStore;

// This device's preferences outside any account's chat state, and two Discover values per slot.
// Owns "settings.json": written whole on every update, never by a load.
class AppSettings : public QObject {
    Q_OBJECT

public:
    struct AccountValues {
        int64_t reelsShownUpTo = 0;
        std::optional<QString> reelsProfile;
        friend bool operator==(const AccountValues&, const AccountValues&) = default;
    };

    explicit AppSettings(QObject* parent = nullptr);
    ~AppSettings() override;

    QString theme = QStringLiteral("system");
    QString accent = QStringLiteral("varnok");
    std::optional<QString> language;
    double textScale = 1.0;
    int wallpaper = 0;
    bool animatedEmoji = true;
    bool powerSaving = false;
    bool messageSounds = true;
    bool ringtone = true;
    bool vibrate = true;
    bool autoPhotos = true;
    bool appLock = false;
    bool fullScreenAsked = false;

    // Whether moving pictures play: animated emoji on, power saving off, and the platform not
    // asking for reduced motion.
    bool animationsOn(bool reduceMotion) const {
        return animatedEmoji && !powerSaving && !reduceMotion;
    }

    // Reads `key` of `store` and keeps both as the target of later writes. A missing, unreadable
    // or malformed file keeps what was applied before the fault; listeners hear once in every case.
    QCoro::Task<void> load(std::shared_ptr<LocalStore> store, QString key);
    // Applies the change, notifies unless asked not to, then writes the file when there is a
    // target.
    QCoro::Task<void> update(std::function<void(AppSettings&)> change, bool notify = true);
    // Slot "0" gets fresh values; other slots lose theirs. Neither writes nor notifies.
    void forgetAccount(const QString& slot);

    QString currentSlot() const { return currentSlot_; }
    void setCurrentSlot(const QString& slot) { currentSlot_ = slot; }
    AccountValues& valuesOf(const QString& slot);
    bool hasValues(const QString& slot) const { return accounts_.count(slot) > 0; }

    Json toJson();
    // Applies a decoded file; throws at the first value that fails the step.
    void apply(const Json& file);

signals:
    void changed();

private:
    QString currentSlot_ = QStringLiteral("0");
    std::map<QString, AccountValues> accounts_;
    std::shared_ptr<LocalStore> store_;
    QString key_;
};
