#pragma once

#include "platform/time.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

class ChatL10n;

// The compact time of rows and bubbles: "HH:MM" on now's date, the yesterday text (when given)
// on the calendar day before, else the day and the month's name. Never the year.
QString shortTime(Time time, Time now, const QStringList& months = {},
                  const std::optional<QString>& yesterday = std::nullopt);
// shortTime of many rows against one now, which is turned into a local date only once.
class ShortTimes {
public:
    explicit ShortTimes(Time now, QStringList months = {},
                        std::optional<QString> yesterday = std::nullopt);
    QString of(Time time) const;

private:
    QDate today_;
    QStringList months_;
    std::optional<QString> yesterday_;
};
// The catalogue's short month names; a list that is not twelve long makes shortTime use English.
QStringList monthNames(const ChatL10n& chat);
