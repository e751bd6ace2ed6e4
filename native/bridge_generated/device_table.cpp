/*
 * Maps numeric handles to shared device records, with a count per handle, under one reader-writer
 * lock. enter() gives a device its handle with count 1, resolve() copies out the record reference
 * for a job, and release() removes the entry when the count reaches zero. Since a job holds its
 * own reference, a record can outlive its entry until that job lets go.
 */
#include "bridge_generated/device_table.h"

#include "api/mls/device.h"
#include "bridge_generated/codec.h"

#include <mutex>

namespace qm {

namespace {

std::atomic<uint64_t> lockOrderCounter{0};

} // namespace

DeviceRecord::DeviceRecord(std::unique_ptr<Device> d)
    : lockOrder(lockOrderCounter.fetch_add(1) + 1)
    , device(std::move(d)) {}

// Defined here because the header only forward-declares Device, and unique_ptr needs the complete
// type to delete it.
DeviceRecord::~DeviceRecord() = default;

DeviceTable& DeviceTable::instance() {
    // Never destroyed: pool threads may still drop references while the process exits.
    static DeviceTable* table = new DeviceTable();
    return *table;
}

uint64_t DeviceTable::enter(std::unique_ptr<Device> device) {
    auto record = std::make_shared<DeviceRecord>(std::move(device));
    std::unique_lock lock(lock_);
    // After a wrap, values still in use are skipped.
    while (entries_.contains(next_))
        next_ = next_ < kLastHandle ? next_ + 1 : 1;
    const uint64_t handle = next_;
    // Handing out 2147483600 sets next_ back to 1 rather than 0, since drop() reads handle 0 as no
    // hold.
    next_ = next_ < kLastHandle ? next_ + 1 : 1;
    entries_.emplace(handle, Entry{1, std::move(record)});
    return handle;
}

DeviceRef DeviceTable::resolve(uint64_t handle) const {
    std::shared_lock lock(lock_);
    auto it = entries_.find(handle);
    if (it == entries_.end())
        throw CodecError("unknown device handle " + std::to_string(handle));
    return DeviceRef{handle, it->second.record};
}

void DeviceTable::addRef(uint64_t handle) {
    std::unique_lock lock(lock_);
    auto it = entries_.find(handle);
    if (it != entries_.end())
        ++it->second.count;
}

void DeviceTable::release(uint64_t handle) {
    std::shared_ptr<DeviceRecord> last;
    {
        std::unique_lock lock(lock_);
        auto it = entries_.find(handle);
        if (it == entries_.end())
            return;
        if (--it->second.count == 0) {
            last = std::move(it->second.record);
            entries_.erase(it);
        }
    }
    // `last` goes here, outside the table lock.
}

void DeviceTable::drop(DeviceRef& ref) {
    if (ref.handle != 0)
        release(ref.handle);
    // Zeroing the handle makes a second drop harmless: runCall drops the hold and ~Call drops it
    // again.
    ref.handle = 0;
    ref.record.reset();
}

int32_t DeviceTable::count(uint64_t handle) const {
    std::shared_lock lock(lock_);
    auto it = entries_.find(handle);
    return it == entries_.end() ? 0 : it->second.count;
}

void DeviceTable::setNextHandleForTest(uint64_t next) {
    std::unique_lock lock(lock_);
    next_ = next;
}

std::size_t DeviceTable::size() const {
    std::shared_lock lock(lock_);
    return entries_.size();
}

} // namespace qm
