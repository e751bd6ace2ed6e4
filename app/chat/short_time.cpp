#include "chat/short_time.h"

#include "l10n/chat/chat_l10n.h"

#include <QDateTime>

namespace {
const char* const kEnglishMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
} // namespace

QString shortTime(Time time, Time now, const QStringList& months,
                  const std::optional<QString>& yesterday) {
    const QDateTime t = toLocalDateTime(time);
    const QDateTime n = toLocalDateTime(now);
    if (t.date() == n.date())
        return t.toString(QStringLiteral("HH:mm"));
    // Calendar days, so a day of 23 or 25 hours is still one day.
    if (yesterday && t.date() == n.date().addDays(-1))
        return *yesterday;
    const int month = t.date().month();
    const QString name =
        months.size() == 12 ? months.at(month - 1) : QString::fromLatin1(kEnglishMonths[month - 1]);
    return QString::number(t.date().day()) + QLatin1Char(' ') + name;
}

QStringList monthNames(const ChatL10n& chat) {
    return chat.monthsShort().split(QLatin1Char(' '));
}
