#pragma once

#include "discover/profile_records.h"
#include "profiles_public/profiles_env.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QTime>
#include <functional>
#include <optional>

class QLocale;

// A time of day in the locale's short form, in 24-hour form when that form has no AM/PM marker.
QString dayTimeText(int64_t minutes, const QLocale& locale);

// The owner's daily call window: kept here until saved, then stored with the device's offset.
class CallHoursScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString saveText READ saveText CONSTANT)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool on READ on WRITE setOn NOTIFY changed)
    Q_PROPERTY(QString switchTitle READ switchTitle CONSTANT)
    Q_PROPERTY(QString switchHint READ switchHint CONSTANT)
    Q_PROPERTY(QString fromLabel READ fromLabel CONSTANT)
    Q_PROPERTY(QString toLabel READ toLabel CONSTANT)
    Q_PROPERTY(QString fromText READ fromText NOTIFY changed)
    Q_PROPERTY(QString toText READ toText NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)

public:
    // Asks for a time of day starting at the given one; none when dismissed.
    using PickTime = std::function<QCoro::Task<std::optional<QTime>>(QTime at)>;

    CallHoursScreen(ProfilesEnv env, std::optional<CallHours> current, PickTime pick = {},
                    QObject* parent = nullptr);
    ~CallHoursScreen() override;

    QString title() const;
    QString saveText() const;
    bool canSave() const { return !saving_ && !(on_ && from_ == to_); }
    bool on() const { return on_; }
    void setOn(bool on);
    QString switchTitle() const;
    QString switchHint() const;
    QString fromLabel() const;
    QString toLabel() const;
    int64_t from() const { return from_; }
    int64_t to() const { return to_; }
    QString fromText() const;
    QString toText() const;
    bool saving() const { return saving_; }
    // After a save: what the server stored (none when switched off).
    const std::optional<std::optional<CallHours>>& result() const { return result_; }

    Q_INVOKABLE void pickFrom();
    Q_INVOKABLE void pickTo();
    Q_INVOKABLE void tapSave();
    QCoro::Task<void> pick(bool from);
    QCoro::Task<void> save();

signals:
    void changed();
    void closeRequested();

private:
    ProfilesEnv env_;
    PickTime pickTime_;
    bool on_;
    int64_t from_;
    int64_t to_;
    bool saving_ = false;
    std::optional<std::optional<CallHours>> result_;
};

// Asks the app root's time picker; none when it is not installed or dismissed.
CallHoursScreen::PickTime appTimePicker();

// Pushes the call-hours page ("callHours"); what it stored, or none when the user left.
QCoro::Task<std::optional<std::optional<CallHours>>>
openCallHours(ProfilesEnv env, std::optional<CallHours> current, CallHoursScreen::PickTime pick);
