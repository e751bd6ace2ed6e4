#pragma once

#include "settings/settings_pages.h"

#include <QCoro/QCoroFwd>
#include <QDateTime>
#include <QStringList>

class SettingsDiscover;
class SettingsEngine;

// The last background push check of a slot.
struct PushCheckRecord {
    QDateTime at;
    bool ok = false;
    QString step;
    std::optional<QString> error;
};

// The text of the push check row: "never", or the local short date and time, " · " and the
// outcome.
QString pushCheckText(const ShellL10n& texts, const std::optional<PushCheckRecord>& record,
                      const QString& localeName);

// The Discover notice kinds in the page's order.
const QStringList& reelsNoticeKinds();
// The off list after switching `kind`: the seven kinds in order, foreign kinds dropped.
QStringList reelsOffAfter(const QStringList& off, const QString& kind, bool on);

// The notifications page: sound switches, the preview switch, full-screen ringing, the last push
// check and the Discover notice switches.
class NotificationsPageModel : public SettingsPageModel {
    Q_OBJECT
    Q_PROPERTY(QVariantMap labels READ labels NOTIFY changed)
    Q_PROPERTY(bool messageSounds READ messageSounds NOTIFY changed)
    Q_PROPERTY(bool ringtone READ ringtone NOTIFY changed)
    Q_PROPERTY(bool vibrate READ vibrate NOTIFY changed)
    Q_PROPERTY(bool hasEngine READ hasEngine CONSTANT)
    Q_PROPERTY(bool preview READ preview NOTIFY changed)
    Q_PROPERTY(bool fullScreenRefused READ fullScreenRefused NOTIFY changed)
    Q_PROPERTY(QString fullScreenText READ fullScreenText NOTIFY changed)
    Q_PROPERTY(QString pushCheck READ pushCheck NOTIFY changed)
    Q_PROPERTY(bool pushCheckFailed READ pushCheckFailed NOTIFY changed)
    // "loading", "loaded" or "failed".
    Q_PROPERTY(QString reelsState READ reelsState NOTIFY changed)
    // Each row: key, kind, label, on.
    Q_PROPERTY(QVariantList reelsRows READ reelsRows NOTIFY changed)
public:
    struct Sources {
        std::function<QCoro::Task<bool>()> canRingFullScreen;
        std::function<void()> openFullScreenSettings;
        std::function<std::optional<PushCheckRecord>()> lastPushCheck;
    };

    NotificationsPageModel(AppSettings* settings, SettingsEngine* engine,
                           SettingsDiscover* discover, Sources sources, QString localeName,
                           const ShellL10n* texts, SettingsSay say, QObject* parent = nullptr);
    ~NotificationsPageModel() override;

    QString title() const override;
    QVariantMap labels() const;
    bool messageSounds() const;
    bool ringtone() const;
    bool vibrate() const;
    bool hasEngine() const { return engine_ != nullptr; }
    bool preview() const;
    bool fullScreenRefused() const { return fullScreen_ == false; }
    QString fullScreenText() const;
    QString pushCheck() const { return pushCheck_; }
    bool pushCheckFailed() const { return pushFailed_; }
    QString reelsState() const;
    QVariantList reelsRows() const;
    std::optional<QStringList> off() const { return off_; }

    // The first show loads the Discover switches and checks full-screen ringing.
    Q_INVOKABLE void show();
    // The application came back: full-screen ringing is checked again.
    Q_INVOKABLE void resumed();
    Q_INVOKABLE void setMessageSounds(bool on);
    Q_INVOKABLE void setRingtone(bool on);
    Q_INVOKABLE void setVibrate(bool on);
    Q_INVOKABLE void setPreview(bool on);
    Q_INVOKABLE void turnOnFullScreen();
    Q_INVOKABLE void setReels(const QString& kind, bool on);

private:
    void checkFullScreen();
    void readPushCheck();

    SettingsEngine* engine_;
    SettingsDiscover* discover_;
    Sources sources_;
    QString locale_;
    bool shown_ = false;
    std::optional<bool> fullScreen_;
    QString pushCheck_;
    bool pushFailed_ = false;
    std::optional<QStringList> off_;
    bool reelsFailed_ = false;
};
