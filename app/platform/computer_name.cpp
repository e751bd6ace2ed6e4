#include "platform/computer_name.h"

#include "platform/text.h"

#include <QSysInfo>

QString computerNameFrom(const QString& hostName) {
    const QString trimmed = trimUnicode(hostName);
    if (trimmed.isEmpty())
        return QStringLiteral("Windows PC");
    // Half an emoji is no text: it would reach the server as a replacement character.
    return truncateUtf16AtBoundary(trimmed, 64);
}

QString computerName() {
    return computerNameFrom(QSysInfo::machineHostName());
}
