// Dispatch-to-reply round trip through the exported entry points against calling the same
// operation directly, from one and from four calling threads.
#include "api/mls/device.h"
#include "api/mls/sealing.h"
#include "bridge_generated/quillmoor_mls_abi.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstring>

namespace {

// One reply slot per calling thread, addressed by port. The caller polls its slot, so the
// numbers hold the library's side of the round trip rather than a sleeping caller's wake-up.
struct alignas(64) Slot {
    // Set by `post` once `message` is filled and cleared by `waitFor`. The 64-byte alignment
    // starts each slot on a cache line of its own, so threads polling neighbouring slots do not
    // slow each other.
    std::atomic<bool> full{false};
    QmExternalBytes message{};
};

// Indexed by port without a check, so a port must lie between 0 and 63.
Slot slots[64];

// The callback the library replies through. The message is stored before the release store of
// `full`; paired with the acquire load in `waitFor`, this lets the poller see the whole message
// once it sees the flag.
bool post(int64_t port, QmExternalBytes* message) {
    Slot& s = slots[port];
    s.message = *message;
    s.full.store(true, std::memory_order_release);
    return true;
}

// Spins with no time limit until a reply arrives, then frees the slot for the next call. A slot
// holds a single message, so a port can have only one request under way.
QmExternalBytes waitFor(int64_t port) {
    Slot& s = slots[port];
    while (!s.full.load(std::memory_order_acquire))
        __builtin_ia32_pause();
    s.full.store(false, std::memory_order_relaxed);
    return s.message;
}

// The arguments are copied into a buffer from the library's own allocator, which this function
// does not free after handing it over. The reply is given back through its own release function;
// its content is not looked at.
void roundTrip(int32_t op, int64_t port, const std::vector<uint8_t>& args) {
    uint8_t* buffer = bridge_vec_u8_new(static_cast<int32_t>(args.size()));
    std::memcpy(buffer, args.data(), args.size());
    bridge_dispatch(op, port, buffer, static_cast<int32_t>(args.size()),
                    static_cast<int32_t>(args.size()));
    const QmExternalBytes reply = waitFor(port);
    reply.release(nullptr, reply.peer);
}

// Lowest byte first: 0x0102 becomes 02 01 followed by six zero bytes.
std::vector<uint8_t> le64(uint64_t v) {
    std::vector<uint8_t> b(8);
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
}

// Puts the size in front as four bytes, lowest first: 300 bytes start with 2C 01 00 00, and an
// empty input gives just four zero bytes.
std::vector<uint8_t> withLength(const std::vector<uint8_t>& v) {
    std::vector<uint8_t> out = {uint8_t(v.size()), uint8_t(v.size() >> 8), uint8_t(v.size() >> 16),
                                uint8_t(v.size() >> 24)};
    out.insert(out.end(), v.begin(), v.end());
    return out;
}

const std::vector<uint8_t> kKey(32, 9);

// Creates the device once for all threads. The post function is stored before the first dispatch,
// since `waitFor` would otherwise spin without end. Port 63 stays clear of the thread indices 0 to
// 3 used by the benchmarks.
uint64_t deviceHandle() {
    static const uint64_t handle = [] {
        store_post_object(&post);
        std::vector<uint8_t> args = withLength({'a', '1', ':', 'd', '1'});
        uint8_t* buffer = bridge_vec_u8_new(static_cast<int32_t>(args.size()));
        std::memcpy(buffer, args.data(), args.size());
        bridge_dispatch(4, 63, buffer, static_cast<int32_t>(args.size()),
                        static_cast<int32_t>(args.size()));
        const QmExternalBytes reply = waitFor(63);
        uint64_t h = 0;
        // The handle stands in bytes 1 to 8 of the reply, lowest first, and is read before the
        // reply is released.
        for (int i = 0; i < 8; ++i)
            h |= uint64_t(reply.data[1 + i]) << (8 * i);
        reply.release(nullptr, reply.peer);
        return h;
    }();
    return handle;
}

// Key, empty associated data and sealed bytes, each behind its length: 4 + 32, 4 + 0 and 4 + 29
// make 73 bytes.
std::vector<uint8_t> openArgs() {
    static const std::vector<uint8_t> args = [] {
        const auto sealed = qm::sealBytes(kKey, {}, {}); // 29 bytes
        std::vector<uint8_t> a = withLength(kKey);
        const auto ad = withLength({});
        a.insert(a.end(), ad.begin(), ad.end());
        const auto s = withLength(sealed);
        a.insert(a.end(), s.begin(), s.end());
        return a;
    }();
    return args;
}

void BM_DispatchIdentity(benchmark::State& state) {
    const uint64_t h = deviceHandle();
    const auto args = le64(h);
    for (auto _ : state) {
        quillmoor_mls_device_add_ref(h);
        // The thread index serves as the port, so four threads poll four different slots.
        roundTrip(12, state.thread_index(), args);
    }
}

void BM_DispatchOpenBytes29(benchmark::State& state) {
    deviceHandle(); // stores the post function
    const auto args = openArgs();
    for (auto _ : state)
        roundTrip(28, state.thread_index(), args);
}

void BM_DirectIdentity(benchmark::State& state) {
    // Static, so four threads call into one device, just as the dispatched variant shares one
    // handle.
    static auto device = qm::Device::create("a1:d1");
    for (auto _ : state)
        benchmark::DoNotOptimize(device->locked([&] { return device->identity(); }));
}

void BM_DirectOpenBytes29(benchmark::State& state) {
    const auto sealed = qm::sealBytes(kKey, {}, {});
    for (auto _ : state)
        benchmark::DoNotOptimize(qm::openBytes(kKey, {}, sealed).size());
}

// Real time, so that work the library does on threads other than the caller's still counts.
BENCHMARK(BM_DispatchIdentity)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_DirectIdentity)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_DispatchOpenBytes29)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_DirectOpenBytes29)->Threads(1)->Threads(4)->UseRealTime();

} // namespace
