/*
 * Loads the native library, starts it once per thread and turns each native operation into a
 * coroutine. A call encodes its arguments into a buffer allocated by the library, opens a reply
 * port and dispatches; the library answers through postFromLibrary, which posts to the port, and
 * the waiting coroutine resumes on its own thread's event loop to decode the reply.
 * NativeLib::init must succeed on a thread before the operations work there. The thread state is
 * thread-local, while the counters and the shutdown hook are shared by the process.
 */
#include "bridge/native_lib.h"

#include "bridge/library_location.h"
#include "bridge/native_errors.h"
#include "bridge_generated/op_table.h"
#include "bridge_generated/quillmoor_mls_abi.h"
#include "platform/paths.h"
#include "platform/shared_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <coroutine>
#include <mutex>
#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// The opened library file. Never unloaded: replies and device releases may come at any time.
class SharedLibrary {
public:
    SharedLibrary(void* handle, QString description)
        : handle_(handle)
        , description_(std::move(description)) {}

    const QString& description() const { return description_; }

    // Gives null when the export does not exist; require turns that into an error.
    void* symbol(const char* name) const {
#ifdef Q_OS_WIN
        return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
        return ::dlsym(handle_, name);
#endif
    }

    // Raises the missing-export error naming the symbol and how the library was opened.
    template <typename Fn> Fn require(const char* name) const {
        void* p = symbol(name);
        if (p == nullptr)
            throw NativeLibStateError(
                QStringLiteral("native library export %1 is missing; this often means the "
                               "library was not loaded correctly (%2)")
                    .arg(QString::fromLatin1(name), description_));
        return reinterpret_cast<Fn>(p);
    }

private:
    void* handle_;
    QString description_;
};

namespace {

// Only ever counts up, unlike running, which falls again with each reply.
std::atomic<int64_t> dispatched{0};
// Operations handed to the library whose reply has not come back yet.
std::atomic<int64_t> running{0};
// Null until the first successful registration; shutDownLibrary is registered only when this is
// set, so it calls it unchecked.
QmShutdownHook libraryShutdown = nullptr;

// What one started thread holds. Members are destroyed in reverse order, so api goes before the
// wire and library it was built from.
struct NativeThreadState {
    std::shared_ptr<SharedLibrary> library;
    std::shared_ptr<NativeLibWire> wire;
    std::unique_ptr<NativeLibApiImpl> api;
};

thread_local std::unique_ptr<NativeThreadState> threadState;
// Set while this thread's init runs, so a second init refuses at once.
thread_local bool starting = false;

void* openLibraryFile(const QString& path, QString* error) {
#ifdef Q_OS_WIN
    // The flags limit the search for the library's own dependencies to its directory and System32,
    // leaving out the current directory and PATH.
    HMODULE h = ::LoadLibraryExW(reinterpret_cast<LPCWSTR>(path.utf16()), nullptr,
                                 LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (h == nullptr)
        *error = QStringLiteral("error %1").arg(::GetLastError());
    return h;
#else
    // RTLD_NOW makes unresolved functions fail here, where the error can be reported, and not at a
    // later call. RTLD_LOCAL keeps the library's symbols out of the lookup for libraries loaded
    // afterwards.
    void* h = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr)
        *error = QString::fromLocal8Bit(::dlerror());
    return h;
#endif
}

// Opens the first candidate that exists as a file. If that file does not open, the search ends
// with an error and later candidates are not tried, so a broken library is not hidden by another
// copy.
std::shared_ptr<SharedLibrary> openLibrary() {
    const LibraryLoadMode mode = currentLibraryLoadMode();
    std::optional<QString> overrideDir;
    if (qEnvironmentVariableIsSet(kMlsLibraryDirVariable))
        overrideDir = qEnvironmentVariable(kMlsLibraryDirVariable);
    // applicationDirPath needs an application object, so without one the current directory stands
    // in.
    const QString programDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    const QStringList candidates =
        libraryCandidates(mode, overrideDir, QDir::currentPath(), programDir,
                          sharedLibraryFileName(QStringLiteral("quillmoor_mls")));
    for (const QString& path : candidates) {
        if (!QFileInfo(path).isFile())
            continue;
        QString error;
        void* handle = openLibraryFile(path, &error);
        if (handle == nullptr)
            throw NativeLibLoadError(
                QStringLiteral("native library %1 could not be opened: %2").arg(path, error));
        return std::make_shared<SharedLibrary>(
            handle, QStringLiteral("opened by full path %1; first candidate %2")
                        .arg(path, candidates.front()));
    }
    throw NativeLibLoadError(QStringLiteral("native library not found; tried: %1")
                                 .arg(candidates.join(QStringLiteral(", "))));
}

// The callback through which the library delivers each reply. It counts the operation as finished
// even if its port has since closed, and hands the data to a ReplyBuffer, whose destructor calls
// the release function.
bool postFromLibrary(int64_t port, QmExternalBytes* message) {
    --running;
    auto reply = std::make_shared<ReplyBuffer>(message->data, message->length, message->peer,
                                               message->release);
    return ReplyPorts::post(port, std::move(reply));
}

// At exit, first waits a little for operations still running: one that is still using the
// crypto library when the process tears it down crashes the process. A caller may leave an
// operation running, as a backup reader gone while it read ahead does.
void shutDownLibrary() {
    // The steady clock keeps the two-second limit unaffected by changes to the system time. When
    // the limit passes, shutdown goes ahead with operations still running.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (running.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    libraryShutdown();
}

void registerShutdownHookOnce(const SharedLibrary& library) {
    static std::once_flag once;
    // Looked up on each call, outside call_once, so a missing export raises on whichever thread is
    // starting; the hook itself is created once per process.
    const auto create = library.require<QmCreateShutdownFn>("bridge_create_shutdown_callback");
    std::call_once(once, [create] {
        // Replies that arrive once the app's runtime is gone are dropped by the library.
        libraryShutdown = create();
        if (libraryShutdown)
            qAddPostRoutine(&shutDownLibrary);
    });
}

// Meeting point of one send and its port. Both hold it through a shared pointer, so it lasts as
// long as either needs it.
struct PortWait {
    ReplyPtr reply;
    std::coroutine_handle<> waiter;
};

struct PortAwaiter {
    std::shared_ptr<PortWait> wait;
    // A reply that is already there skips the suspension, as there would be nobody left to resume
    // the coroutine.
    bool await_ready() const { return bool(wait->reply); }
    void await_suspend(std::coroutine_handle<> h) { wait->waiter = h; }
    // Gives nothing back; send takes the reply out of the shared PortWait itself.
    void await_resume() const {}
};

} // namespace

// Defined here so that the generated ABI function types stay out of the header.
struct NativeLibApiImpl::Exports {
    QmBridgeDispatchFn dispatch;
    QmVecNewFn vecNew;
    QmVecResizeFn vecResize;
};

NativeLibWire::NativeLibWire(std::shared_ptr<SharedLibrary> library)
    : library_(std::move(library)) {}

// Looks the export up once and keeps the pointer. Threads that race here each find the same
// address, so no lock is needed. A missing export throws before the store, so the slot stays null
// and the next call looks again.
NativeLibWire::RefFn NativeLibWire::resolve(std::atomic<RefFn>& slot, const char* name) {
    RefFn fn = slot.load();
    if (fn == nullptr) {
        fn = library_->require<RefFn>(name);
        slot.store(fn);
    }
    return fn;
}

// Also runs during encoding: call passes it to encodeArguments as the callback for device handles.
// The counter rises only after the export is found, so a failed lookup is not counted.
void NativeLibWire::addRef(uint64_t handle) {
    const RefFn fn = resolve(addRef_, "quillmoor_mls_device_add_ref");
    ++addRefCalls_;
    fn(handle);
}

void NativeLibWire::release(uint64_t handle) {
    const RefFn fn = resolve(release_, "quillmoor_mls_device_release");
    ++releaseCalls_;
    fn(handle);
}

NativeLibApiImpl::NativeLibApiImpl(std::shared_ptr<SharedLibrary> library,
                                   std::shared_ptr<NativeLibWire> wire)
    : library_(std::move(library))
    , wire_(std::move(wire))
    , exports_(std::make_unique<Exports>()) {
    // Unlike the device exports, these are looked up at once, so a library without them fails in
    // init, before the thread counts as started.
    exports_->dispatch = library_->require<QmBridgeDispatchFn>("bridge_dispatch");
    exports_->vecNew = library_->require<QmVecNewFn>("bridge_vec_u8_new");
    exports_->vecResize = library_->require<QmVecResizeFn>("bridge_vec_u8_resize");
}

// Defined here because destroying the unique_ptr needs the complete Exports type, which the header
// only declares.
NativeLibApiImpl::~NativeLibApiImpl() = default;

// Common path of all operations: open a port, encode, dispatch, then suspend until the reply is
// posted. It returns the reply undecoded, so failure replies come back as ordinary values for
// decodeReply to judge.
QCoro::Task<ReplyPtr> NativeLibApiImpl::send(int32_t op, int32_t length,
                                             const std::function<void(WireBuffer&)>& encode) {
    // Everything up to the dispatch runs before the first suspension, while the caller's
    // arguments are still alive.
    auto wait = std::make_shared<PortWait>();
    // The port must exist before the dispatch, since a reply to an unknown port is dropped and
    // this coroutine would then wait forever.
    const int64_t port = ReplyPorts::open([wait](ReplyPtr reply) {
        wait->reply = std::move(reply);
        // The handle is cleared before resuming, so it cannot be resumed twice. With no waiter
        // yet, the stored reply is found by await_ready.
        if (const auto h = std::exchange(wait->waiter, {}))
            h.resume();
    });
    WireBuffer buffer;
    // The measured length is the whole message, so the buffer is taken once at that size and
    // a chunk of a backup is not copied again while it grows.
    const int32_t first = std::max(length, WireBuffer::kInitialCapacity);
    // The memory comes from the library's own allocator because the library receives the buffer at
    // dispatch; it is not freed on this side.
    buffer.data = exports_->vecNew(first);
    if (buffer.data == nullptr) {
        // No reply will come for this port, so its entry must be removed by hand.
        ReplyPorts::close(port);
        throw std::bad_alloc();
    }
    buffer.capacity = first;
    const QmVecResizeFn resize = exports_->vecResize;
    // Growth also goes through the library, as the block is its allocation. The lambda copies the
    // function pointer and so does not depend on this object.
    buffer.grow = [resize](uint8_t* data, int32_t oldLength, int32_t newLength) {
        return resize(data, oldLength, newLength);
    };
    encode(buffer);
    ++dispatched;
    // Raised before the dispatch: a reply arriving at once on another thread would otherwise take
    // the count below zero, and shutDownLibrary would stop waiting too early.
    ++running;
    // Capacity and length are read after encoding, which may have grown the buffer.
    exports_->dispatch(op, port, buffer.data, buffer.capacity, buffer.length);
    PortAwaiter awaiter{wait};
    co_await awaiter;
    co_return std::move(wait->reply);
}

// Does no decoding, so a failure reply is returned as bytes and not raised. The message lives in
// this coroutine's frame, which keeps the reference captured by encode valid.
QCoro::Task<Bytes> NativeLibApiImpl::dispatchRaw(int32_t op, Bytes message) {
    const auto length = int32_t(message.size());
    const std::function<void(WireBuffer&)> encode = [&message](WireBuffer& buffer) {
        buffer.put(message.constData(), int32_t(message.size()));
    };
    const ReplyPtr reply = co_await send(op, length, encode);
    // Copies the bytes, because the reply buffer may be released when this coroutine ends.
    co_return Bytes(reinterpret_cast<const char*>(reply->data()), qsizetype(reply->size()));
}

// Throws on every path, which decodeReply relies on: it would otherwise go on to read a failure as
// a result. It reads from the first byte again with a reader of its own.
void raiseFailureReply(const ReplyBuffer& reply, bool failureDeclared) {
    WireReader reader(reply.data(), reply.size());
    const uint8_t action = reader.u8();
    // A copy, since the exception can outlive the reply buffer.
    const Bytes raw(reinterpret_cast<const char*>(reply.data()), qsizetype(reply.size()));
    if (action == QM_REPLY_FAILURE) {
        if (!failureDeclared)
            throw NativeReplyError("native failure reply to an operation that declares none", raw);
        const int32_t kind = reader.i32();
        QString message = reader.text();
        reader.finish();
        // Kinds follow the enum order from 0 to 4: 2 becomes rejected and 4 state, while 5 or -1
        // raises NativeReplyError, so no value outside the enum is cast.
        if (kind < 0 || kind > int32_t(MlsFailureKind::state))
            throw NativeReplyError("native failure reply with an unknown kind", raw);
        throw MlsFailure(MlsFailureKind(kind), std::move(message));
    }
    // Raised whatever failureDeclared says, as an internal fault can stop any operation.
    if (action == QM_REPLY_FAILURE_TEXT) {
        QString text = reader.text();
        reader.finish();
        throw NativeInternalFailure(std::move(text));
    }
    throw NativeReplyError("unexpected native reply action " + std::to_string(action), raw);
}

QCoro::Task<void> NativeLib::init() {
    // Two flags are needed: starting covers an init still in progress, threadState one that has
    // finished. A failed init clears both, so init may be called again on this thread.
    if (threadState || starting)
        throw NativeLibStateError(
            QStringLiteral("the native library is already started on this thread"));
    starting = true;
    // Lives in the coroutine frame, so the flag is cleared on a normal return and on each throw.
    struct Reset {
        ~Reset() { starting = false; }
    } reset;

    auto state = std::make_unique<NativeThreadState>();
    state->library = openLibrary();
    const auto contentHash = state->library->require<QmContentHashFn>("bridge_content_hash");
    // Compared before any other export is called, since with a different shape the two sides would
    // not agree on the messages.
    const int32_t theirs = contentHash();
    if (theirs != qm_abi::kShapeNumber)
        throw NativeLibStateError(
            QStringLiteral("the app and the native library are out of step: the app's interface "
                           "shape is %1, the library's is %2")
                .arg(qm_abi::kShapeNumber)
                .arg(theirs));
    const auto storePost = state->library->require<QmStorePostFn>("store_post_object");
    const auto initApi = state->library->require<QmInitApiFn>("bridge_init_api");
    // Must be stored before the init_app call below, whose reply arrives through this callback.
    storePost(&postFromLibrary);
    const QmRuntimeApi runtime{1, 0};
    if (const int32_t status = initApi(&runtime); status != 0)
        throw NativeLibStateError(
            QStringLiteral("the native library refused the runtime interface (%1)").arg(status));
    registerShutdownHookOnce(*state->library);
    state->wire = std::make_shared<NativeLibWire>(state->library);
    state->api = std::make_unique<NativeLibApiImpl>(state->library, state->wire);
    // Published before init_app, which is sent through it. started() therefore already gives true
    // while that call is in flight.
    threadState = std::move(state);

    try {
        const ReplyPtr reply = co_await threadState->api->call(QM_OP_init_app);
        // Success carries no payload; the empty reader still lets decodeReply raise a failure
        // reply.
        decodeReply(*reply, [](WireReader&) {});
    } catch (...) {
        // A library that cannot start takes no calls on this thread.
        threadState.reset();
        throw;
    }
}

namespace {
int sharedStartCount = 0;
}

int NativeLib::sharedStartRuns() {
    return sharedStartCount;
}

QCoro::Task<void> NativeLib::sharedStart() {
    static SharedTask<void> start;
    if (!start.valid()) {
        // Counted before init runs, so a start that fails is counted too.
        ++sharedStartCount;
        start = SharedTask<void>(init());
    }
    co_await start.result();
}

bool NativeLib::started() {
    return bool(threadState);
}

// The reference points into this thread's state, so it must not be kept for use on another thread.
NativeLibApiImpl& NativeLib::api() {
    if (!threadState)
        throw NativeLibStateError(QStringLiteral(
            "the native library has not been started; await its start before calling it"));
    return *threadState->api;
}

int64_t NativeLib::dispatchCount() {
    return dispatched.load();
}

// The pattern of the operations below: parameters are taken by value so that they live in the
// coroutine frame, and api() is called inside the body, so an unstarted thread shows up as an
// exception from the awaited task.
QCoro::Task<Bytes> sealBytes(Bytes key, Bytes associatedData, Bytes plaintext) {
    auto& api = NativeLib::api();
    const ReplyPtr reply = co_await api.call(QM_OP_seal_bytes, key, associatedData, plaintext);
    co_return decodeReply(*reply, readBytes);
}

QCoro::Task<Bytes> openBytes(Bytes key, Bytes associatedData, Bytes sealed) {
    auto& api = NativeLib::api();
    const ReplyPtr reply = co_await api.call(QM_OP_open_bytes, key, associatedData, sealed);
    co_return decodeReply(*reply, readBytes);
}

QCoro::Task<Bytes> backupSealChunk(Bytes key, uint64_t index, Bytes associatedData,
                                   Bytes plaintext) {
    auto& api = NativeLib::api();
    // Arguments are encoded in the order given, so this order must match what the library reads.
    const ReplyPtr reply =
        co_await api.call(QM_OP_backup_seal_chunk, key, index, associatedData, plaintext);
    co_return decodeReply(*reply, readBytes);
}

QCoro::Task<Bytes> backupOpenChunk(Bytes key, uint64_t index, Bytes associatedData, Bytes sealed) {
    auto& api = NativeLib::api();
    const ReplyPtr reply =
        co_await api.call(QM_OP_backup_open_chunk, key, index, associatedData, sealed);
    co_return decodeReply(*reply, readBytes);
}

// Sends the same operation as backupSealChunk, but returns a view into the reply buffer with the
// reply that owns it.
QCoro::Task<ReplyBytes> backupSealChunkInReply(Bytes key, uint64_t index, Bytes associatedData,
                                               Bytes plaintext) {
    auto& api = NativeLib::api();
    ReplyPtr reply =
        co_await api.call(QM_OP_backup_seal_chunk, key, index, associatedData, plaintext);
    const QByteArrayView bytes = decodeReply(*reply, [](WireReader& r) { return r.view(); });
    // Moving the pointer leaves the buffer where it is, so the view taken above stays valid.
    co_return ReplyBytes{std::move(reply), bytes};
}

QCoro::Task<ReplyBytes> backupOpenChunkInReply(Bytes key, uint64_t index, Bytes associatedData,
                                               Bytes sealed) {
    auto& api = NativeLib::api();
    ReplyPtr reply = co_await api.call(QM_OP_backup_open_chunk, key, index, associatedData, sealed);
    const QByteArrayView bytes = decodeReply(*reply, [](WireReader& r) { return r.view(); });
    co_return ReplyBytes{std::move(reply), bytes};
}

QCoro::Task<QString> safetyNumber(QString ownAccountId, QList<Bytes> ownKeys, QString peerAccountId,
                                  QList<Bytes> peerKeys) {
    auto& api = NativeLib::api();
    const ReplyPtr reply =
        co_await api.call(QM_OP_safety_number, ownAccountId, ownKeys, peerAccountId, peerKeys);
    // The false says this operation declares no failure: an action 1 reply raises NativeReplyError
    // and not MlsFailure.
    co_return decodeReply(
        *reply, [](WireReader& r) { return r.text(); }, false);
}

QCoro::Task<SealedAttachment> encryptAttachment(Bytes plaintext) {
    auto& api = NativeLib::api();
    const ReplyPtr reply = co_await api.call(QM_OP_encrypt_attachment, plaintext);
    co_return decodeReply(*reply, [](WireReader& r) {
        // Each read advances the reader, so these statements must stay in wire order.
        SealedAttachment s;
        s.key = r.bytes();
        s.digest = r.bytes();
        s.blob = r.bytes();
        return s;
    });
}

// Only the two paths are sent, so the file's content is not held in the message or the reply.
QCoro::Task<SealedAttachmentFile> encryptAttachmentFile(QString inputPath, QString outputPath) {
    auto& api = NativeLib::api();
    const ReplyPtr reply = co_await api.call(QM_OP_encrypt_attachment_file, inputPath, outputPath);
    co_return decodeReply(*reply, [](WireReader& r) {
        SealedAttachmentFile s;
        s.key = r.bytes();
        s.digest = r.bytes();
        s.size = r.u64();
        return s;
    });
}

QCoro::Task<Bytes> decryptAttachment(Bytes key, Bytes digest, Bytes blob) {
    auto& api = NativeLib::api();
    const ReplyPtr reply = co_await api.call(QM_OP_decrypt_attachment, key, digest, blob);
    co_return decodeReply(*reply, readBytes);
}

QCoro::Task<uint64_t> decryptAttachmentFile(Bytes key, Bytes digest, QString inputPath,
                                            QString outputPath) {
    auto& api = NativeLib::api();
    const ReplyPtr reply =
        co_await api.call(QM_OP_decrypt_attachment_file, key, digest, inputPath, outputPath);
    co_return decodeReply(*reply, [](WireReader& r) { return r.u64(); });
}
