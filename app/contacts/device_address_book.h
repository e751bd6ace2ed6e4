#pragma once

#include <QCoro/QCoroFwd>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

// One contact of the device's address book: its name (trimmed, empty when it has none) and at
// least one number.
struct BookEntry {
    QString name;
    QStringList numbers;
    friend bool operator==(const BookEntry&, const BookEntry&) = default;
};

// The operating system's address book and its permission. Linux offers no address book that a
// desktop app can rely on, so this build has none and contact discovery stays off.
class DeviceAddressBook {
public:
    virtual ~DeviceAddressBook();
    // The permission as it stands, without asking.
    virtual QCoro::Task<bool> granted() = 0;
    // Asks for the permission; true when granted fully or in part.
    virtual QCoro::Task<bool> ask() = 0;
    // Every contact with a number; numbers normalized where the system offers it.
    virtual QCoro::Task<QList<BookEntry>> read() = 0;
};

// The process-wide address book: set by platform code where one exists, else empty.
std::shared_ptr<DeviceAddressBook>& deviceAddressBook();
