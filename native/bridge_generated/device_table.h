#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <utility>

namespace qm {

class Device;

// What the table and every job working on a device share. The record lock is taken shared by
// every device job; it comes first in the lock order, before the device lock.
struct DeviceRecord {
    explicit DeviceRecord(std::unique_ptr<Device> d);
    ~DeviceRecord();

    std::shared_mutex recordLock;
    const uint64_t lockOrder;
    std::unique_ptr<Device> device;
};

// A job's hold on one device: the count the app added for the call, and a record reference.
// Moving it moves the count: the source no longer holds one.
struct DeviceRef {
    DeviceRef() = default;
    DeviceRef(uint64_t h, std::shared_ptr<DeviceRecord> r)
        : handle(h)
        , record(std::move(r)) {}
    DeviceRef(const DeviceRef&) = delete;
    DeviceRef& operator=(const DeviceRef&) = delete;
    DeviceRef(DeviceRef&& o) noexcept
        : handle(std::exchange(o.handle, 0))
        , record(std::move(o.record)) {}
    DeviceRef& operator=(DeviceRef&& o) noexcept {
        std::swap(handle, o.handle);
        std::swap(record, o.record);
        return *this;
    }

    uint64_t handle = 0;
    std::shared_ptr<DeviceRecord> record;
};

// Handle values to records with reference counts. Its lock is never held together with a
// record, device or key-store lock, and never while a device is destroyed.
class DeviceTable {
public:
    static DeviceTable& instance();

    static constexpr uint64_t kLastHandle = 2'147'483'600;

    // Enters a new device with count 1 and returns its handle.
    uint64_t enter(std::unique_ptr<Device> device);
    // Resolves a handle for a job, taking over one count the app already added.
    DeviceRef resolve(uint64_t handle) const;
    void addRef(uint64_t handle);
    void release(uint64_t handle);
    // Drops the job's count, then its record reference (which may destroy the device).
    void drop(DeviceRef& ref);

    int32_t count(uint64_t handle) const;
    // Test-only: where the next handle search starts, to reach the wrap-around.
    void setNextHandleForTest(uint64_t next);
    std::size_t size() const;

private:
    struct Entry {
        int32_t count;
        std::shared_ptr<DeviceRecord> record;
    };

    mutable std::shared_mutex lock_;
    std::map<uint64_t, Entry> entries_;
    uint64_t next_ = 1;
};

} // namespace qm
