#pragma once

#include "discover/live_records.h"
#include "discover/ui/reel_sheets.h"
#include "profiles_public/profiles_env.h"

#include <QCoro/QCoroFwd>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>

class Clock;
class ReelSheetHost;

// "Today", "Tomorrow", or the start's short weekday, by local calendar dates.
QString dayWord(const DiscoverL10n& texts, const QDateTime& start, const QDateTime& now);
// The proposed start of a new announcement: 24 hours from now, at 20:00 local time.
QDateTime proposedLiveStart(const QDateTime& now);

// A profile's announced lives: a remind toggle for others, a take-down for the owner. Takes no
// room while the list is empty.
class ScheduledLivesSection final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    Q_PROPERTY(QString takeDownTip READ takeDownTip CONSTANT)

public:
    ScheduledLivesSection(ProfilesEnv env, QString handle, Clock* clock = nullptr,
                          QObject* parent = nullptr);
    ~ScheduledLivesSection() override;

    bool shown() const { return !lives_.isEmpty(); }
    QVariantList cards() const;
    QString takeDownTip() const;
    const QList<ScheduledLive>& lives() const { return lives_; }

    // Once per section; a failure leaves it empty and silent.
    QCoro::Task<void> load();
    Q_INVOKABLE void start();
    Q_INVOKABLE void tapRemind(const QString& id);
    Q_INVOKABLE void tapTakeDown(const QString& id);
    QCoro::Task<void> remind(QString id);
    QCoro::Task<void> takeDown(QString id);

signals:
    void changed();

private:
    ProfilesEnv env_;
    QString handle_;
    Clock* clock_;
    QList<ScheduledLive> lives_;
    bool loaded_ = false;
};

// The dialog of a new announcement: a title and a start picked by date and by time.
class AnnounceLiveDialog final : public SheetModel {
    Q_OBJECT
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString titleLabel READ titleLabel CONSTANT)
    Q_PROPERTY(QString liveTitle READ liveTitle WRITE setLiveTitle NOTIFY changed)
    Q_PROPERTY(QString counter READ counter NOTIFY changed)
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(bool canAnnounce READ canAnnounce NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString announceText READ announceText CONSTANT)

public:
    static constexpr int kTitleMax = 100;
    static constexpr qint64 kLatestS = 2505600; // 29 days

    AnnounceLiveDialog(ProfilesEnv env, QDateTime now, QObject* parent = nullptr);

    QString heading() const;
    QString titleLabel() const;
    QString liveTitle() const { return title_; }
    void setLiveTitle(const QString& title);
    QString counter() const;
    QString dateText() const;
    QString timeText() const;
    bool canAnnounce() const { return !title_.trimmed().isEmpty(); }
    QString cancelText() const;
    QString announceText() const;
    QDateTime start() const { return start_; }
    QDate firstDay() const { return now_.date(); }
    QDate lastDay() const { return now_.addSecs(kLatestS).date(); }
    bool confirmed() const { return confirmed_; }

    Q_INVOKABLE void pickDate();
    Q_INVOKABLE void pickTime();
    QCoro::Task<void> askDate();
    QCoro::Task<void> askTime();
    void setDate(const QDate& date);
    void setTime(const QTime& time);
    Q_INVOKABLE void answer(bool yes);

signals:
    void changed();

private:
    ProfilesEnv env_;
    QDateTime now_;
    QDateTime start_;
    QString title_;
    bool confirmed_ = false;
};

// Asks for a new announcement on `host` and sends it: true when the service took it. A failure
// is said in a snack.
QCoro::Task<bool> announceLive(QObject* context, ReelSheetHost& host, ProfilesEnv env,
                               Clock* clock = nullptr);
