/* C declarations of every export of libquillmoor_mls and of the structures that cross it.
 * The app's binding looks the functions up by name; the typedefs give it their types. */
#ifndef QUILLMOOR_MLS_ABI_H
#define QUILLMOOR_MLS_ABI_H

#include <stdbool.h>
#include <stdint.h>

#ifndef QM_ABI_EXPORT
#define QM_ABI_EXPORT
#endif

#ifdef __cplusplus
#define QM_ABI_NOEXCEPT noexcept
extern "C" {
#else
#define QM_ABI_NOEXCEPT
#endif

/* One reply handed to the runtime. The runtime owns it once the post function returned true
 * and gives it back through release(callback_data, peer). */
typedef struct QmExternalBytes {
    uint8_t* data;
    int64_t length;
    void* peer;
    void (*release)(void* callback_data, void* peer);
} QmExternalBytes;

/* Posts one reply to a port; true when the runtime took it. */
typedef bool (*QmPostFn)(int64_t port, QmExternalBytes* message);

typedef struct QmRuntimeApi {
    int32_t major;
    int32_t minor;
} QmRuntimeApi;

typedef void (*QmShutdownHook)(void);

/* Reply action bytes. */
enum { QM_REPLY_VALUE = 0, QM_REPLY_FAILURE = 1, QM_REPLY_FAILURE_TEXT = 3 };

/* Size hint sent after every new device handle. */
enum { QM_DEVICE_SIZE_HINT = 672 };

QM_ABI_EXPORT void bridge_dispatch(int32_t op, int64_t port, uint8_t* buffer, int32_t capacity,
                                   int32_t length) QM_ABI_NOEXCEPT;
QM_ABI_EXPORT uint8_t* bridge_vec_u8_new(int32_t length) QM_ABI_NOEXCEPT;
QM_ABI_EXPORT uint8_t* bridge_vec_u8_resize(uint8_t* buffer, int32_t old_length,
                                            int32_t new_length) QM_ABI_NOEXCEPT;
QM_ABI_EXPORT void bridge_vec_u8_free(uint8_t* buffer, int32_t length) QM_ABI_NOEXCEPT;
QM_ABI_EXPORT int32_t bridge_content_hash(void) QM_ABI_NOEXCEPT;
QM_ABI_EXPORT void store_post_object(QmPostFn post) QM_ABI_NOEXCEPT;
/* 0 when api->major == 1, else -1. */
QM_ABI_EXPORT int32_t bridge_init_api(const QmRuntimeApi* api) QM_ABI_NOEXCEPT;
QM_ABI_EXPORT QmShutdownHook bridge_create_shutdown_callback(void) QM_ABI_NOEXCEPT;
QM_ABI_EXPORT void quillmoor_mls_device_add_ref(uint64_t handle) QM_ABI_NOEXCEPT;
QM_ABI_EXPORT void quillmoor_mls_device_release(uint64_t handle) QM_ABI_NOEXCEPT;
QM_ABI_EXPORT void free_zero_copy_buffer_u8(void* callback_data, void* peer) QM_ABI_NOEXCEPT;
QM_ABI_EXPORT void free_zero_copy_buffer_i8(void* callback_data, void* peer) QM_ABI_NOEXCEPT;
QM_ABI_EXPORT void free_zero_copy_buffer_u16(void* callback_data, void* peer) QM_ABI_NOEXCEPT;
QM_ABI_EXPORT void free_zero_copy_buffer_i16(void* callback_data, void* peer) QM_ABI_NOEXCEPT;
QM_ABI_EXPORT void free_zero_copy_buffer_u32(void* callback_data, void* peer) QM_ABI_NOEXCEPT;
QM_ABI_EXPORT void free_zero_copy_buffer_i32(void* callback_data, void* peer) QM_ABI_NOEXCEPT;
QM_ABI_EXPORT void free_zero_copy_buffer_u64(void* callback_data, void* peer) QM_ABI_NOEXCEPT;
QM_ABI_EXPORT void free_zero_copy_buffer_i64(void* callback_data, void* peer) QM_ABI_NOEXCEPT;
QM_ABI_EXPORT void free_zero_copy_buffer_f32(void* callback_data, void* peer) QM_ABI_NOEXCEPT;
QM_ABI_EXPORT void free_zero_copy_buffer_f64(void* callback_data, void* peer) QM_ABI_NOEXCEPT;

/* Function types for lookup by name. */
typedef void (*QmBridgeDispatchFn)(int32_t, int64_t, uint8_t*, int32_t, int32_t);
typedef uint8_t* (*QmVecNewFn)(int32_t);
typedef uint8_t* (*QmVecResizeFn)(uint8_t*, int32_t, int32_t);
typedef void (*QmVecFreeFn)(uint8_t*, int32_t);
typedef int32_t (*QmContentHashFn)(void);
typedef void (*QmStorePostFn)(QmPostFn);
typedef int32_t (*QmInitApiFn)(const QmRuntimeApi*);
typedef QmShutdownHook (*QmCreateShutdownFn)(void);
typedef void (*QmDeviceRefFn)(uint64_t);
typedef void (*QmReleaseFn)(void*, void*);
/* Only in the fault-injecting test build. */
typedef void (*QmTestInjectFn)(int32_t);

#ifdef __cplusplus
}
#endif

#endif
