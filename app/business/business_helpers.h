#pragma once

// What every business screen shares: running a write and saying its failure, and the texts of
// roles and of failed seat operations.

#include "business/team_state.h"
#include "platform/time.h"

#include <QCoro/QCoroFwd>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>

class BusinessL10n;
class QObject;

// How a screen says a failed write: it picks the text (sayText) in its language of the moment.
using BusinessSay = std::function<void(std::exception_ptr error)>;

// The snack text for a failed write: not an admin, offline, or anything else.
QString sayText(const BusinessL10n& texts, std::exception_ptr error);
// The failed seat operation's text; the code is looked at before the status.
QString seatErrorText(const BusinessL10n& texts, std::exception_ptr error);
QString roleText(const BusinessL10n& texts, SeatRole role);

// Awaits the write and never rethrows. A failure is said only while the context still lives.
QCoro::Task<void> guard(QPointer<QObject> context, BusinessSay say, QCoro::Task<void> action);

// A medium date and the 24-hour time in the locale, in the device's time zone ("Mar 5, 2026
// 14:07" in English).
QString businessDateTime(const QString& localeName, Time time);
// The full weekday name in the locale, 1 Monday to 7 Sunday.
QString weekdayName(const QString& localeName, int weekday);
