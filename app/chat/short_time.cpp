/*
 * Turns moments into short labels measured against one calendar day. The constructor reduces now
 * to a local date, and the formatter compares the local day of a given time with it; the one-shot
 * function just builds a temporary formatter.
 */
#include "chat/short_time.h"

#include "l10n/chat/chat_l10n.h"

#include <QDateTime>

namespace {
const char* const kEnglishMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
} // namespace

QString shortTime(Time time, Time now, const QStringList& months,
                  const std::optional<QString>& yesterday) {
    return ShortTimes(now, months, yesterday).of(time);
}

ShortTimes::ShortTimes(Time now, QStringList months, std::optional<QString> yesterday)
    : today_(toLocalDateTime(now).date())
    , months_(std::move(months))
    , yesterday_(std::move(yesterday)) {}

QString ShortTimes::of(Time time) const {
    const QDateTime t = toLocalDateTime(time);
    const QDate day = t.date();
    if (day == today_)
        return t.toString(QStringLiteral("HH:mm"));
    // Calendar days, so a day of 23 or 25 hours is still one day.
    if (yesterday_ && day == today_.addDays(-1))
        return *yesterday_;
    // QDate counts months from 1, so March, month 3, reads index 2 in either list.
    const int month = day.month();
    const QString name = months_.size() == 12 ? months_.at(month - 1)
                                              : QString::fromLatin1(kEnglishMonths[month - 1]);
    return QString::number(day.day()) + QLatin1Char(' ') + name;
}

QStringList monthNames(const ChatL10n& chat) {
    // The split keeps empty parts, so a doubled space among twelve names makes thirteen entries
    // and brings in the English ones.
    return chat.monthsShort().split(QLatin1Char(' '));
}
