// The exported C functions. None lets an exception out.
#define QM_ABI_EXPORT __attribute__((visibility("default")))

#include "bridge_generated/codec.h"
#include "bridge_generated/device_table.h"
#include "bridge_generated/dispatch.h"
#include "bridge_generated/posting.h"
#include "bridge_generated/quillmoor_mls_abi.h"
#include "bridge_generated/shape.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {

void bridge_dispatch(int32_t op, int64_t port, uint8_t* buffer, int32_t capacity,
                     int32_t length) noexcept {
    try {
        qm::dispatch(op, port, buffer, capacity, length);
    } catch (...) {
        // Only an allocation failure while reporting can land here; nothing more can be done.
    }
}

uint8_t* bridge_vec_u8_new(int32_t length) noexcept {
    return qm::newArgumentBuffer(length);
}

uint8_t* bridge_vec_u8_resize(uint8_t* buffer, int32_t old_length, int32_t new_length) noexcept {
    if (new_length < 0 || old_length < 0)
        return nullptr;
    uint8_t* fresh = qm::newArgumentBuffer(new_length);
    if (!fresh)
        return nullptr;
    if (buffer) {
        const std::size_t keep =
            std::min({static_cast<std::size_t>(old_length), static_cast<std::size_t>(new_length),
                      qm::argumentBufferSize(buffer)});
        std::memcpy(fresh, buffer, keep);
        // The old copy may hold keys; it is cleansed rather than left to the allocator.
        qm::freeArgumentBuffer(buffer);
    }
    return fresh;
}

void bridge_vec_u8_free(uint8_t* buffer, int32_t) noexcept {
    qm::freeArgumentBuffer(buffer);
}

int32_t bridge_content_hash(void) noexcept {
    return qm::shapeNumber();
}

void store_post_object(QmPostFn post) noexcept {
    qm::storePostFunction(post);
}

int32_t bridge_init_api(const QmRuntimeApi* api) noexcept {
    return api != nullptr && api->major == 1 ? 0 : -1;
}

QmShutdownHook bridge_create_shutdown_callback(void) noexcept {
    return qm::createShutdownHook();
}

void quillmoor_mls_device_add_ref(uint64_t handle) noexcept {
    try {
        qm::DeviceTable::instance().addRef(handle);
    } catch (...) {
    }
}

void quillmoor_mls_device_release(uint64_t handle) noexcept {
    try {
        qm::DeviceTable::instance().release(handle);
    } catch (...) {
    }
}

// Every reply is one block of ours whatever element type the runtime sees it as.
#define QM_FREE_ZERO_COPY(suffix)                                                                  \
    void free_zero_copy_buffer_##suffix(void*, void* peer) noexcept {                              \
        qm::freeReplyBlock(peer);                                                                  \
    }
QM_FREE_ZERO_COPY(u8)
QM_FREE_ZERO_COPY(i8)
QM_FREE_ZERO_COPY(u16)
QM_FREE_ZERO_COPY(i16)
QM_FREE_ZERO_COPY(u32)
QM_FREE_ZERO_COPY(i32)
QM_FREE_ZERO_COPY(u64)
QM_FREE_ZERO_COPY(i64)
QM_FREE_ZERO_COPY(f32)
QM_FREE_ZERO_COPY(f64)
#undef QM_FREE_ZERO_COPY

} // extern "C"
