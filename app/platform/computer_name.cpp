#include "platform/computer_name.h"

#include "platform/text.h"

#include <QSysInfo>

QString computerNameFrom(const QString& hostName) {
    const QString trimmed = trimUnicode(hostName);
    if (trimmed.isEmpty())
        return QStringLiteral("Windows PC");
    return truncateUtf16(trimmed, 64);
}

QString computerName() {
    return computerNameFrom(QSysInfo::machineHostName());
}
