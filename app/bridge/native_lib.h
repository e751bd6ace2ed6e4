#pragma once

#include "bridge/mls_records.h"
#include "bridge/reply_ports.h"
#include "bridge/wire_codec.h"
#include "platform/bytes.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class SharedLibrary;
class NativeLibApiImpl;

// The device-handle exports, looked up on first use, with counters for tests.
class NativeLibWire {
public:
    explicit NativeLibWire(std::shared_ptr<SharedLibrary> library);

    void addRef(uint64_t handle);
    void release(uint64_t handle);

    static int64_t addRefCalls() { return addRefCalls_.load(); }
    static int64_t releaseCalls() { return releaseCalls_.load(); }

private:
    using RefFn = void (*)(uint64_t);
    RefFn resolve(std::atomic<RefFn>& slot, const char* name);

    std::shared_ptr<SharedLibrary> library_;
    std::atomic<RefFn> addRef_{nullptr};
    std::atomic<RefFn> release_{nullptr};
    static inline std::atomic<int64_t> addRefCalls_{0};
    static inline std::atomic<int64_t> releaseCalls_{0};
};

// The entry point of the native library. State is per thread (each thread that calls runs its
// own event loop); the library stays loaded for the process.
class NativeLib {
public:
    // Loads, checks and starts the library on this thread. Raises NativeLibLoadError when no
    // candidate file exists or opens, NativeLibStateError when this thread already started, when
    // the library's interface shape differs from the app's, or when an export is missing.
    static QCoro::Task<void> init();
    // One start for the whole process (on the main thread): the first caller runs init, every
    // caller awaits the same result, and a failure stays for the process.
    static QCoro::Task<void> sharedStart();
    // How many times the shared start ran its init in this process (at most once).
    static int sharedStartRuns();

    static bool started();
    // This thread's calls; raises NativeLibStateError when it has not started.
    static NativeLibApiImpl& api();

    // How many operations this process handed to the library's dispatcher.
    static int64_t dispatchCount();
};

// Every native operation as a call: encode, dispatch, await the reply.
class NativeLibApiImpl {
public:
    NativeLibApiImpl(std::shared_ptr<SharedLibrary> library, std::shared_ptr<NativeLibWire> wire);
    ~NativeLibApiImpl();

    const std::shared_ptr<NativeLibWire>& wire() const { return wire_; }

    template <typename... Args> QCoro::Task<ReplyPtr> call(int32_t op, const Args&... args) {
        const int32_t length = measureArguments(args...);
        return send(op, length, [&](WireBuffer& buffer) {
            encodeArguments(
                buffer, [this](uint64_t h) { wire_->addRef(h); }, args...);
        });
    }

    // Sends an already encoded message and gives the whole reply, action byte included.
    QCoro::Task<Bytes> dispatchRaw(int32_t op, Bytes message);

private:
    QCoro::Task<ReplyPtr> send(int32_t op, int32_t length,
                               const std::function<void(WireBuffer&)>& encode);

    struct Exports;
    std::shared_ptr<SharedLibrary> library_;
    std::shared_ptr<NativeLibWire> wire_;
    std::unique_ptr<Exports> exports_;
};

// Decodes a reply: action 0 gives read(reader) with every byte consumed; 1 raises MlsFailure
// (or NativeReplyError when the operation declares no failure); 3 raises NativeInternalFailure;
// anything else raises NativeReplyError naming the action.
template <typename F>
auto decodeReply(const ReplyBuffer& reply, F read, bool failureDeclared = true)
    -> std::invoke_result_t<F&, WireReader&>;
void raiseFailureReply(const ReplyBuffer& reply, bool failureDeclared);

// The reader of a reply that is one byte string.
inline Bytes readBytes(WireReader& r) {
    return r.bytes();
}

template <typename F>
auto decodeReply(const ReplyBuffer& reply, F read, bool failureDeclared)
    -> std::invoke_result_t<F&, WireReader&> {
    WireReader reader(reply.data(), reply.size());
    if (reader.u8() != 0)
        raiseFailureReply(reply, failureDeclared);
    if constexpr (std::is_void_v<std::invoke_result_t<F&, WireReader&>>) {
        read(reader);
        reader.finish();
    } else {
        auto value = read(reader);
        reader.finish();
        return value;
    }
}

// The operations without a device.
QCoro::Task<Bytes> sealBytes(Bytes key, Bytes associatedData, Bytes plaintext);
QCoro::Task<Bytes> openBytes(Bytes key, Bytes associatedData, Bytes sealed);
QCoro::Task<Bytes> backupSealChunk(Bytes key, uint64_t index, Bytes associatedData,
                                   Bytes plaintext);
QCoro::Task<Bytes> backupOpenChunk(Bytes key, uint64_t index, Bytes associatedData, Bytes sealed);
// A reply that is one byte string, read where it lies: `bytes` is valid while `reply` is held.
struct ReplyBytes {
    ReplyPtr reply;
    QByteArrayView bytes;
};
// The chunk operations without copying the result out of the reply.
QCoro::Task<ReplyBytes> backupSealChunkInReply(Bytes key, uint64_t index, Bytes associatedData,
                                               Bytes plaintext);
QCoro::Task<ReplyBytes> backupOpenChunkInReply(Bytes key, uint64_t index, Bytes associatedData,
                                               Bytes sealed);
QCoro::Task<QString> safetyNumber(QString ownAccountId, QList<Bytes> ownKeys, QString peerAccountId,
                                  QList<Bytes> peerKeys);
QCoro::Task<SealedAttachment> encryptAttachment(Bytes plaintext);
QCoro::Task<SealedAttachmentFile> encryptAttachmentFile(QString inputPath, QString outputPath);
QCoro::Task<Bytes> decryptAttachment(Bytes key, Bytes digest, Bytes blob);
QCoro::Task<uint64_t> decryptAttachmentFile(Bytes key, Bytes digest, QString inputPath,
                                            QString outputPath);
