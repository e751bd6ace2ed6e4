/*
 * Implements the device handle as calls into the native library. Each operation sends an op code,
 * the handle and its arguments, waits for the reply and decodes it with a small reader function.
 * create and restore have no handle to send; they get one from the reply and wrap it in a
 * MlsDeviceImpl, whose destructor releases it.
 */
#include "bridge/mls_device.h"

#include "bridge/native_lib.h"
#include "bridge_generated/op_table.h"

// Each call reads `this` only before its first suspension: the handle may be dropped while the
// call is in flight.

namespace {

// The wire carries no field names here, so the reads must keep the order of the reply: the commit,
// then the optional welcome. Adding and removing members share this layout.
MlsOutgoing readOutgoing(WireReader& r) {
    MlsOutgoing o;
    o.commit = r.bytes();
    o.welcome = r.optional([&] { return r.bytes(); });
    return o;
}

int32_t readI32(WireReader& r) {
    return r.i32();
}

QString readText(WireReader& r) {
    return r.text();
}

// For operations without a result; their reply still passes through decodeReply, so one that it
// rejects raises instead of passing for success.
void readNone(WireReader&) {}

// The reply holds the handle as 64 bits, then the size hint as 32 bits.
std::shared_ptr<MlsDevice> deviceFrom(const ReplyBuffer& reply) {
    auto& api = NativeLib::api();
    return decodeReply(reply, [&api](WireReader& r) -> std::shared_ptr<MlsDevice> {
        const uint64_t handle = r.u64();
        // Wrapped before anything else is read, so a bad tail still drops the count.
        auto device = std::make_shared<MlsDeviceImpl>(api.wire(), handle, 0);
        device->setSizeHint(r.i32());
        return device;
    });
}

} // namespace

MlsDevice::~MlsDevice() = default;

QCoro::Task<std::shared_ptr<MlsDevice>> MlsDevice::create(QString identity) {
    auto& api = NativeLib::api();
    const ReplyPtr reply = co_await api.call(QM_OP_MlsDevice_create, identity);
    co_return deviceFrom(*reply);
}

QCoro::Task<std::shared_ptr<MlsDevice>> MlsDevice::restore(Bytes state, Bytes key) {
    auto& api = NativeLib::api();
    const ReplyPtr reply = co_await api.call(QM_OP_MlsDevice_restore, state, key);
    co_return deviceFrom(*reply);
}

MlsDeviceImpl::MlsDeviceImpl(std::shared_ptr<NativeLibWire> wire, uint64_t handle, int32_t sizeHint)
    : wire_(std::move(wire))
    , handle_(handle)
    , sizeHint_(sizeHint) {}

// wire_ is shared, so the wire still exists here even if this device is its last user.
MlsDeviceImpl::~MlsDeviceImpl() {
    wire_->release(handle_);
}

// Declares `api`, `device` and `reply` in the calling method, so it fits once per method, and the
// method must be a coroutine because it awaits. The handle is copied into `device` before the
// wait. __VA_OPT__ drops the comma for operations without arguments, such as groupIds. Arguments
// go out in the order written, after the handle.
#define DEVICE_CALL(op, ...)                                                                       \
    auto& api = NativeLib::api();                                                                  \
    const DeviceArg device{handle_};                                                               \
    const ReplyPtr reply = co_await api.call(op, device __VA_OPT__(, ) __VA_ARGS__)

QCoro::Task<MlsOutgoing> MlsDeviceImpl::addMembers(QString groupId, QList<Bytes> keyPackages) {
    DEVICE_CALL(QM_OP_MlsDevice_add_members, groupId, keyPackages);
    co_return decodeReply(*reply, readOutgoing);
}

QCoro::Task<CallKey> MlsDeviceImpl::callKey(QString groupId, QString callId) {
    DEVICE_CALL(QM_OP_MlsDevice_call_key, groupId, callId);
    // The key comes first in the reply, then its epoch.
    co_return decodeReply(*reply, [](WireReader& r) {
        CallKey k;
        k.key = r.bytes();
        k.epoch = r.i32();
        return k;
    });
}

QCoro::Task<int32_t> MlsDeviceImpl::confirmCommit(QString groupId) {
    DEVICE_CALL(QM_OP_MlsDevice_confirm_commit, groupId);
    co_return decodeReply(*reply, readI32);
}

// Nothing is returned, but the co_await inside the macro still makes this a coroutine; the same
// holds for discardCommit and forgetGroup.
QCoro::Task<void> MlsDeviceImpl::createGroup(QString groupId) {
    DEVICE_CALL(QM_OP_MlsDevice_create_group, groupId);
    decodeReply(*reply, readNone);
}

QCoro::Task<void> MlsDeviceImpl::discardCommit(QString groupId) {
    DEVICE_CALL(QM_OP_MlsDevice_discard_commit, groupId);
    decodeReply(*reply, readNone);
}

QCoro::Task<Bytes> MlsDeviceImpl::encrypt(QString groupId, Bytes plaintext) {
    DEVICE_CALL(QM_OP_MlsDevice_encrypt, groupId, plaintext);
    co_return decodeReply(*reply, readBytes);
}

QCoro::Task<int32_t> MlsDeviceImpl::epoch(QString groupId) {
    DEVICE_CALL(QM_OP_MlsDevice_epoch, groupId);
    co_return decodeReply(*reply, readI32);
}

QCoro::Task<Bytes> MlsDeviceImpl::exportState(Bytes key) {
    DEVICE_CALL(QM_OP_MlsDevice_export_state, key);
    co_return decodeReply(*reply, readBytes);
}

QCoro::Task<void> MlsDeviceImpl::forgetGroup(QString groupId) {
    DEVICE_CALL(QM_OP_MlsDevice_forget_group, groupId);
    decodeReply(*reply, readNone);
}

QCoro::Task<QStringList> MlsDeviceImpl::groupIds() {
    DEVICE_CALL(QM_OP_MlsDevice_group_ids);
    co_return decodeReply(
        *reply, [](WireReader& r) { return QStringList(r.list([&] { return r.text(); })); });
}

QCoro::Task<QString> MlsDeviceImpl::identity() {
    DEVICE_CALL(QM_OP_MlsDevice_identity);
    co_return decodeReply(*reply, readText);
}

QCoro::Task<QString> MlsDeviceImpl::join(Bytes welcome) {
    DEVICE_CALL(QM_OP_MlsDevice_join, welcome);
    co_return decodeReply(*reply, readText);
}

// Returns as many packages as the reply lists; the number is not compared with `count`.
QCoro::Task<QList<Bytes>> MlsDeviceImpl::keyPackages(uint32_t count) {
    DEVICE_CALL(QM_OP_MlsDevice_key_packages, count);
    co_return decodeReply(*reply, [](WireReader& r) { return r.list([&] { return r.bytes(); }); });
}

QCoro::Task<Bytes> MlsDeviceImpl::lastResortKeyPackage() {
    DEVICE_CALL(QM_OP_MlsDevice_last_resort_key_package);
    co_return decodeReply(*reply, readBytes);
}

QCoro::Task<QList<MlsMember>> MlsDeviceImpl::members(QString groupId) {
    DEVICE_CALL(QM_OP_MlsDevice_members, groupId);
    // Each list entry is an identity followed by its signature key, read in that order.
    co_return decodeReply(*reply, [](WireReader& r) {
        return r.list([&] {
            MlsMember m;
            m.identity = r.text();
            m.signatureKey = r.bytes();
            return m;
        });
    });
}

QCoro::Task<MlsReceived> MlsDeviceImpl::process(QString groupId, Bytes message) {
    DEVICE_CALL(QM_OP_MlsDevice_process, groupId, message);
    co_return decodeReply(*reply, [](WireReader& r) {
        MlsReceived m;
        const int32_t kind = r.i32();
        // Checked before the cast, so an unknown number never becomes an enum value. The test
        // takes `removed` as the highest kind: a kind added after it is refused here until this
        // bound moves too.
        if (kind < 0 || kind > int32_t(MlsReceivedKind::removed))
            throw NativeReplyError("unknown received kind");
        m.kind = MlsReceivedKind(kind);
        // Sender, plaintext and epoch are each optional on their own, so callers must test every
        // field before use. All three are read whatever the kind is, to stay in step with the
        // wire.
        m.sender = r.optional([&] { return r.text(); });
        m.plaintext = r.optional([&] { return r.bytes(); });
        m.epoch = r.optional([&] { return r.i32(); });
        return m;
    });
}

QCoro::Task<MlsOutgoing> MlsDeviceImpl::removeMembers(QString groupId, QStringList identities) {
    DEVICE_CALL(QM_OP_MlsDevice_remove_members, groupId, identities);
    co_return decodeReply(*reply, readOutgoing);
}

QCoro::Task<Bytes> MlsDeviceImpl::signaturePublicKey() {
    DEVICE_CALL(QM_OP_MlsDevice_signature_public_key);
    co_return decodeReply(*reply, readBytes);
}
