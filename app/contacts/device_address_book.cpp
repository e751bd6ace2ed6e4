/*
 * Holds one shared address book pointer, null until a caller assigns it.
 */
#include "contacts/device_address_book.h"

DeviceAddressBook::~DeviceAddressBook() = default;

std::shared_ptr<DeviceAddressBook>& deviceAddressBook() {
    static std::shared_ptr<DeviceAddressBook> book;
    return book;
}
