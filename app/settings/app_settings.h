#pragma once

#include "platform/json_fwd.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class LocalStore;
struct Locale;

// How one update's write ended; it outlives the settings, so a waiter always wakes.
class SettingsWriteOutcome : public QObject {
    Q_OBJECT
public:
    bool done = false;
    std::exception_ptr error;
signals:
    void finished();
};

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
    // target. Writes run one at a time; updates made while one runs share the next, which takes
    // the newest state. Completes when a write holding this change has; its failure is thrown
    // here while memory keeps the change.
    QCoro::Task<void> update(std::function<void(AppSettings&)> change, bool notify = true);
    // Slot "0" gets fresh values; other slots lose theirs. Neither writes nor notifies.
    void forgetAccount(const QString& slot);

    QString currentSlot() const { return currentSlot_; }
    void setCurrentSlot(const QString& slot) { currentSlot_ = slot; }
    AccountValues& valuesOf(const QString& slot);
    bool hasValues(const QString& slot) const { return accounts_.count(slot) > 0; }

    // Per-slot values in memory; reading a slot without values gives it the defaults. Callers
    // write them through `update({}, false)`.
    int64_t reelsShownUpToOf(const QString& slot) { return valuesOf(slot).reelsShownUpTo; }
    void setReelsShownUpTo(const QString& slot, int64_t id) { valuesOf(slot).reelsShownUpTo = id; }
    std::optional<QString> reelsProfileOf(const QString& slot) {
        return valuesOf(slot).reelsProfile;
    }
    std::optional<QString> reelsProfile() { return reelsProfileOf(currentSlot_); }
    void setReelsProfile(std::optional<QString> id) {
        valuesOf(currentSlot_).reelsProfile = std::move(id);
    }

    // The chosen language without a country; none while the app follows the system.
    std::optional<Locale> locale() const;
    // Whether a target exists: settings without one are never written.
    bool hasTarget() const { return bool(store_); }

    Json toJson();
    // Applies a decoded file; throws at the first value that fails the step.
    void apply(const Json& file);

signals:
    void changed();

private:
    QString currentSlot_ = QStringLiteral("0");
    std::map<QString, AccountValues> accounts_;
    QCoro::Task<void> writeRounds();

    std::shared_ptr<LocalStore> store_;
    QString key_;
    // Updates whose change the next write carries.
    std::vector<std::shared_ptr<SettingsWriteOutcome>> waiting_;
    bool writing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
