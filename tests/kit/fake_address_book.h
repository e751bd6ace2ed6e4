#pragma once

#include "contacts/device_address_book.h"

#include <QCoro/QCoroTask>

namespace kit {

// An address book held in memory: its entries, whether the permission is granted, and what
// asking would answer. Counts the questions and the reads. Tests that use it link app_core.
class FakeAddressBook final : public DeviceAddressBook {
public:
    QList<BookEntry> entries;
    bool isGranted = false;
    bool grantsWhenAsked = true;
    int asked = 0;
    int reads = 0;

    QCoro::Task<bool> granted() override { co_return isGranted; }
    QCoro::Task<bool> ask() override {
        ++asked;
        isGranted = grantsWhenAsked;
        co_return isGranted;
    }
    QCoro::Task<QList<BookEntry>> read() override {
        ++reads;
        // A copy: co_return of a member would move it out.
        const QList<BookEntry> copy = entries;
        co_return copy;
    }
};

} // namespace kit
