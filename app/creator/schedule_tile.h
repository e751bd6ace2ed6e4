#pragma once

#include "creator/creator_page.h"
#include "platform/time.h"

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class Clock;

namespace creator {

// Asks the user for a publishing time, starting at initial; none when cancelled. Replaceable;
// by default `pickDefault` over the system clock.
using SchedulePicker = std::function<QCoro::Task<std::optional<Time>>(Time initial)>;
extern SchedulePicker pickScheduleTime;

// The app root's date picker from today to 90 days ahead, then its time picker; the day at the
// chosen hour and minute in local time, none when either is cancelled or no picker is mounted.
QCoro::Task<std::optional<Time>> pickDefault(Time initial, const Clock& clock);

// The picked time when it fits the publishing window; otherwise the window's snack and none.
// Nothing either once `page` has gone.
QCoro::Task<std::optional<Time>> chooseScheduleTime(CreatorEnv env, std::optional<Time> initial,
                                                    QPointer<QObject> page);

// The new-reel form's schedule row. The chosen time belongs to the form: the tile tells it of a
// change and the form sets the new time back.
class ScheduleTile : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool hasTime READ hasTime NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(QString nowText READ nowText CONSTANT)
    Q_PROPERTY(QString clearTooltip READ clearTooltip CONSTANT)

public:
    using ChangeAction = std::function<void(std::optional<Time>)>;

    ScheduleTile(CreatorEnv env, std::optional<Time> chosen, ChangeAction change, bool enabled,
                 QObject* parent = nullptr);
    ~ScheduleTile() override;

    QString title() const;
    QString subtitle() const;
    bool hasTime() const { return chosen_.has_value(); }
    bool enabled() const { return enabled_; }
    QString nowText() const;
    QString clearTooltip() const;
    std::optional<Time> chosen() const { return chosen_; }

    void setChosen(std::optional<Time> chosen);
    void setEnabled(bool enabled);

    Q_INVOKABLE void tap();
    Q_INVOKABLE void clear();

    // The schedule fields of the publish request: {} without a time.
    static QByteArray json(std::optional<Time> chosen);

signals:
    void changed();

private:
    QCoro::Task<void> choose();

    CreatorEnv env_;
    std::optional<Time> chosen_;
    ChangeAction change_;
    bool enabled_;
};

} // namespace creator
