#pragma once

#include "platform/time.h"

#include <QString>
#include <QStringList>
#include <optional>

class ChatL10n;

// The compact time of rows and bubbles: "HH:MM" on now's date, the yesterday text (when given)
// on the calendar day before, else the day and the month's name. Never the year.
QString shortTime(Time time, Time now, const QStringList& months = {},
                  const std::optional<QString>& yesterday = std::nullopt);
// The catalogue's short month names; a list that is not twelve long makes shortTime use English.
QStringList monthNames(const ChatL10n& chat);
