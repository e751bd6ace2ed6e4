/*
 * Connects the tests to a built copy of the library: Library resolves its C exports by name and
 * Runtime receives its replies. A reply enters through Runtime::post on a library thread, is
 * queued under its port, and leaves through wait, which copies it and hands the memory back. One
 * mutex guards the queues, the counters and the accepting flag.
 */
#include "abi_harness.h"

#include <cstdlib>
#include <dlfcn.h>

namespace qmabi {

namespace {

template <class T> T symbol(void* handle, const char* name) {
    return reinterpret_cast<T>(::dlsym(handle, name));
}

} // namespace

std::string Library::load(const char* envVariable) {
    const char* path = std::getenv(envVariable);
    if (!path)
        return std::string(envVariable) + " is not set";
    // Never closed: pool threads of the library live until the process ends.
    handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return ::dlerror();
    dispatch = symbol<QmBridgeDispatchFn>(handle, "bridge_dispatch");
    vecNew = symbol<QmVecNewFn>(handle, "bridge_vec_u8_new");
    vecResize = symbol<QmVecResizeFn>(handle, "bridge_vec_u8_resize");
    vecFree = symbol<QmVecFreeFn>(handle, "bridge_vec_u8_free");
    contentHash = symbol<QmContentHashFn>(handle, "bridge_content_hash");
    storePost = symbol<QmStorePostFn>(handle, "store_post_object");
    initApi = symbol<QmInitApiFn>(handle, "bridge_init_api");
    createShutdown = symbol<QmCreateShutdownFn>(handle, "bridge_create_shutdown_callback");
    addRef = symbol<QmDeviceRefFn>(handle, "quillmoor_mls_device_add_ref");
    release = symbol<QmDeviceRefFn>(handle, "quillmoor_mls_device_release");
    testInject = symbol<QmTestInjectFn>(handle, "quillmoor_mls_test_inject");
    // testInject is left out of this check because ordinary builds lack that export; it stays null
    // there, so callers must test it first.
    if (!dispatch || !vecNew || !vecResize || !vecFree || !contentHash || !storePost || !initApi ||
        !createShutdown || !addRef || !release)
        return "an export is missing";
    return {};
}

Runtime& Runtime::instance() {
    // Allocated once and never destroyed, so a pool thread that posts while the process exits
    // still finds a live mutex.
    static Runtime* r = new Runtime();
    return *r;
}

bool Runtime::post(int64_t port, QmExternalBytes* message) {
    Runtime& r = instance();
    {
        std::lock_guard lock(r.mutex_);
        if (!r.accepting_)
            return false;
        // Only the struct is copied; the bytes it points to belong to the library until release is
        // called.
        r.ports_[port].push_back(Held{*message});
        ++r.posted_;
    }
    // Waiters on different ports share one condition variable, so waking a single one could pick
    // the wrong port.
    r.arrived_.notify_all();
    return true;
}

int64_t Runtime::newPort() {
    std::lock_guard lock(mutex_);
    return nextPort_++;
}

std::optional<Bytes> Runtime::wait(int64_t port, std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, timeout, [&] { return !ports_[port].empty(); }))
        return std::nullopt;
    Held h = ports_[port].front();
    ports_[port].pop_front();
    ++released_;
    lock.unlock();
    // The reply is already off the queue, so the copy and the release callback run without holding
    // up posts.
    Bytes copy(h.message.data, h.message.data + h.message.length);
    h.message.release(nullptr, h.message.peer);
    return copy;
}

bool Runtime::silent(int64_t port, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    return !arrived_.wait_for(lock, wait, [&] { return !ports_[port].empty(); });
}

void Runtime::setAccepting(bool accept) {
    std::lock_guard lock(mutex_);
    accepting_ = accept;
}

int64_t Runtime::posted() const {
    std::lock_guard lock(mutex_);
    return posted_;
}

int64_t Runtime::released() const {
    std::lock_guard lock(mutex_);
    return released_;
}

void Runtime::releaseAll() {
    std::lock_guard lock(mutex_);
    for (auto& [port, queue] : ports_) {
        for (Held& h : queue) {
            // Runs under the lock: a release callback that called back into Runtime would
            // deadlock.
            h.message.release(nullptr, h.message.peer);
            ++released_;
        }
        queue.clear();
    }
}

} // namespace qmabi
