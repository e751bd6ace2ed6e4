/*
 * Turns an argument message into a reply posted to the caller's port. dispatch() checks the buffer
 * and has decodeCall() read it into a Call, following type lists parsed from the operation table;
 * a pool thread then passes the Call to runCall(), which switches on the operation and writes a
 * value or a failure. Operations on a device run under the shared record lock and then the device
 * lock, the rest without either. The Call's byte strings point into the message, so the buffer
 * must live until the operation has finished. Decoding failures are answered at once on the
 * calling thread.
 */
#include "bridge_generated/dispatch.h"

#include "api/attachment_file/attachment_file.h"
#include "api/mls/attachment.h"
#include "api/mls/device.h"
#include "api/mls/failure.h"
#include "api/mls/safety_number.h"
#include "api/mls/sealing.h"
#include "bridge_generated/codec.h"
#include "bridge_generated/fault.h"
#include "bridge_generated/op_table.h"
#include "bridge_generated/platform.h"
#include "bridge_generated/pool.h"
#include "bridge_generated/posting.h"
#include "bridge_generated/wire_records.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

namespace qm {

namespace {

// Drops an optional "name: " prefix, so "count: u32" and "u32" both give ArgType::u32. An unknown
// type gives nullopt, which the static_assert below turns into a build error.
constexpr std::optional<ArgType> parseType(std::string_view spec) {
    if (auto colon = spec.find(": "); colon != std::string_view::npos)
        spec = spec.substr(colon + 2);
    if (spec == "device")
        return ArgType::device;
    if (spec == "text")
        return ArgType::text;
    if (spec == "bytes")
        return ArgType::bytes;
    if (spec == "u32")
        return ArgType::u32;
    if (spec == "u64")
        return ArgType::u64;
    if (spec == "list<bytes>")
        return ArgType::listOfBytes;
    if (spec == "list<text>")
        return ArgType::listOfText;
    return std::nullopt;
}

// Calls f(id, type text) for every argument of the table, in wire order.
template <class F> constexpr void forEachArgument(F&& f) {
    for (const qm_abi::OpEntry& op : qm_abi::kOps) {
        std::string_view rest = op.args;
        while (!rest.empty()) {
            // For "a: text, b: u32" the first comma is at 7, so f gets "a: text" and rest becomes
            // "b: u32". Then comma is npos, substr passes the whole remainder, and rest is emptied
            // to end the loop. An empty argument string makes no calls.
            const auto comma = rest.find(", ");
            f(op.id, rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 2);
        }
    }
}

constexpr bool decoderKnowsEveryArgumentType() {
    bool ok = true;
    forEachArgument(
        [&](int32_t, std::string_view type) { ok = ok && parseType(type).has_value(); });
    return ok;
}

static_assert(decoderKnowsEveryArgumentType(), "the table names an argument type with no decoder");

// Indexed directly by operation id, so slot 0 stays empty and ids 1 to 30 fill the rest.
// Dereferencing parseType() without a check relies on the static_assert above.
const std::array<std::vector<ArgType>, 31>& typeTable() {
    static const auto table = [] {
        std::array<std::vector<ArgType>, 31> t;
        forEachArgument(
            [&](int32_t id, std::string_view type) { t[id].push_back(*parseType(type)); });
        return t;
    }();
    return table;
}

WorkerPool& pool() {
    // Made once on the first dispatch and never destroyed: exit never joins a running job.
    static WorkerPool* p = new WorkerPool(platform::processorCount());
    return *p;
}

// The new handle starts with count 1, which stands for the reference the app receives with this
// reply.
void writeDevice(Writer& out, std::unique_ptr<Device> device) {
    const uint64_t handle = DeviceTable::instance().enter(std::move(device));
    out.u64(handle);
    out.i32(QM_DEVICE_SIZE_HINT);
}

// A byte string written in place at the end of the reply: its length, then room for the caller.
// A failure after this clears the reply, cleansing what was written.
ChunkPlace bytesInReply(Writer& out) {
    // With just the action byte written, size is 1: the length fills bytes 1 to 4 and `at` is 5.
    // The returned pointer holds only until the reply grows again, and the function must not
    // outlive `out`, which it captures by reference.
    return [&out](std::size_t n) {
        if (n > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
            throw std::length_error("byte string too long for the codec");
        out.reserve(4 + n);
        out.u32(static_cast<uint32_t>(n));
        const std::size_t at = out.size();
        out.extend(n);
        return out.mutableData() + at;
    };
}

void writeSecret(Writer& out, SecretBytes&& secret) {
    out.bytes(secret.view());
}

// The value of an operation on a device, with the device lock held.
void deviceOperation(Call& c, Device& d, Writer& out) {
    // Comes before any device method, so an armed point fails with the device lock held but the
    // operation not yet begun.
    checkFaultPoint(c.op);
    // The device is not in `values`, so index 0 is the first argument after it. Indices and
    // accessors must match the table's argument order; an accessor of the wrong type throws from
    // std::get and ends as a failure text. Cases that write nothing reply with the action byte
    // alone.
    switch (c.op) {
    case QM_OP_MlsDevice_add_members:
        write(out, d.addMembers(c.text(0), c.byteList(1)));
        return;
    case QM_OP_MlsDevice_call_key:
        write(out, d.callKey(c.text(0), c.text(1)));
        return;
    case QM_OP_MlsDevice_confirm_commit:
        out.i32(d.confirmCommit(c.text(0)));
        return;
    case QM_OP_MlsDevice_create_group:
        d.createGroup(c.text(0));
        return;
    case QM_OP_MlsDevice_discard_commit:
        d.discardCommit(c.text(0));
        return;
    case QM_OP_MlsDevice_encrypt:
        out.bytes(d.encrypt(c.text(0), c.bytes(1)));
        return;
    case QM_OP_MlsDevice_epoch:
        out.i32(d.epoch(c.text(0)));
        return;
    case QM_OP_MlsDevice_export_state:
        out.bytes(d.exportState(c.bytes(0)));
        return;
    case QM_OP_MlsDevice_forget_group:
        d.forgetGroup(c.text(0));
        return;
    case QM_OP_MlsDevice_group_ids:
        out.listOfText(d.groupIds());
        return;
    case QM_OP_MlsDevice_identity:
        out.text(d.identity());
        return;
    case QM_OP_MlsDevice_join:
        out.text(d.join(c.bytes(0)));
        return;
    case QM_OP_MlsDevice_key_packages:
        out.listOfBytes(d.keyPackages(static_cast<uint32_t>(c.number(0))));
        return;
    case QM_OP_MlsDevice_last_resort_key_package:
        out.bytes(d.lastResortKeyPackage());
        return;
    case QM_OP_MlsDevice_members:
        write(out, d.members(c.text(0)));
        return;
    case QM_OP_MlsDevice_process:
        write(out, d.process(c.text(0), c.bytes(1)));
        return;
    case QM_OP_MlsDevice_remove_members:
        write(out, d.removeMembers(c.text(0), c.textList(1)));
        return;
    case QM_OP_MlsDevice_signature_public_key:
        out.bytes(d.signaturePublicKey());
        return;
    default:
        raiseFault("operation " + std::to_string(c.op) + " is not a device operation");
    }
}

// Seals straight into the reply, so the blob is not built elsewhere and copied. The digest
// precedes the blob on the wire but can be computed only afterwards, so zeros hold its place until
// the end.
void attachmentToReply(Writer& out, ByteView plaintext) {
    namespace at = attachment;
    if (plaintext.size() > at::kMaxInMemory)
        failRejected("attachment too large");
    SecretBytes key(kKeySize);
    randomBytes(key.data(), key.size());
    at::NoncePrefix prefix;
    randomBytes(prefix.data(), prefix.size());
    const auto blobLength = static_cast<std::size_t>(at::blobSize(plaintext.size()));
    // Three 4-byte lengths, 32 bytes each for key and digest, then the blob. After the action byte
    // and a 32-byte key, shaAt is 41 and blobAt is 77. Both are kept as offsets and the pointer is
    // fetched anew at each use, so they stay valid even if the block moves.
    out.reserve(3 * 4 + 2 * 32 + blobLength);
    out.bytes(key.view());
    out.u32(32);
    const std::size_t shaAt = out.size();
    out.raw(std::array<uint8_t, 32>{});
    out.u32(static_cast<uint32_t>(blobLength));
    const std::size_t blobAt = out.size();
    out.extend(blobLength);
    uint8_t* blob = out.mutableData() + blobAt;
    at::sealInto(plaintext, key.view(), prefix, blob);
    // The digest covers the sealed blob, not the plaintext, so it must follow sealInto().
    const Sha256 digest = sha256(ByteView(blob, blobLength));
    std::memcpy(out.mutableData() + shaAt, digest.data(), digest.size());
}

// The value of an operation without a device.
void plainOperation(Call& c, Writer& out) {
    switch (c.op) {
    case QM_OP_MlsDevice_create:
        writeDevice(out, Device::create(c.text(0)));
        return;
    case QM_OP_MlsDevice_restore:
        writeDevice(out, Device::restore(c.bytes(0), c.bytes(1)));
        return;
    case QM_OP_backup_open_chunk:
        // The chunk functions receive a callback that makes room in the reply, so their result can
        // be written there without a separate buffer.
        backupOpenChunkInto(c.bytes(0), c.number(1), c.bytes(2), c.bytes(3), bytesInReply(out));
        return;
    case QM_OP_backup_seal_chunk:
        backupSealChunkInto(c.bytes(0), c.number(1), c.bytes(2), c.bytes(3), bytesInReply(out));
        return;
    case QM_OP_decrypt_attachment:
        writeSecret(out, attachment::decrypt(c.bytes(0), c.bytes(1), c.bytes(2)));
        return;
    case QM_OP_decrypt_attachment_file:
        out.u64(attachment_file::decryptFile(c.bytes(0), c.bytes(1), c.text(2), c.text(3)));
        return;
    case QM_OP_encrypt_attachment:
        attachmentToReply(out, c.bytes(0));
        return;
    case QM_OP_encrypt_attachment_file: {
        const auto sealed = attachment_file::encryptFile(c.text(0), c.text(1));
        out.bytes(sealed.key.view());
        out.bytes(sealed.sha256);
        out.u64(sealed.size);
        return;
    }
    case QM_OP_init_app:
        initApp();
        return;
    case QM_OP_open_bytes:
        writeSecret(out, openBytes(c.bytes(0), c.bytes(1), c.bytes(2)));
        return;
    case QM_OP_safety_number:
        out.text(safetyNumber(c.text(0), c.byteList(1), c.text(2), c.byteList(3)));
        return;
    case QM_OP_seal_bytes:
        out.bytes(sealBytes(c.bytes(0), c.bytes(1), c.bytes(2)));
        return;
    // decodeCall() has already bounded the id, so this catches an operation in range that has no
    // case here.
    default:
        raiseFault("operation " + std::to_string(c.op) + " has no implementation");
    }
}

void writeFailure(Writer& out, const MlsFailure& f) {
    // The operation may have failed after writing part of its value, so the reply restarts with a
    // different action byte.
    out.clear();
    out.u8(QM_REPLY_FAILURE);
    out.i32(static_cast<int32_t>(f.kind()));
    out.text(f.what());
}

} // namespace

// Texts are cleansed whole and lists item by item; numbers need nothing, and the bytes behind
// views are cleansed when `message` is freed. A moved-from Call has handle 0, so destroying it
// does not drop the count a second time.
Call::~Call() {
    for (Value& v : values) {
        std::visit(
            [](auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    cleanse(x);
                } else if constexpr (!std::is_same_v<T, uint64_t> && !std::is_same_v<T, ByteView>) {
                    for (auto& item : x)
                        cleanse(item);
                }
            },
            v);
    }
    DeviceTable::instance().drop(device);
}

void Call::FreeArguments::operator()(uint8_t* buffer) const {
    freeArgumentBuffer(buffer);
}

const std::vector<ArgType>& argumentTypes(int32_t op) {
    // at() throws for an id outside the table, though decodeCall() checks the range first.
    return typeTable().at(static_cast<std::size_t>(op));
}

Call decodeCall(int32_t op, int64_t port, ByteView message) {
    if (op < 1 || op > QM_OP_COUNT)
        throw CodecError("unknown operation " + std::to_string(op));
    Call call;
    call.op = op;
    call.port = port;
    Reader in(message);
    // A failure below drops the device count with the call, as the job would have.
    for (ArgType t : argumentTypes(op)) {
        switch (t) {
        case ArgType::device:
            call.device = DeviceTable::instance().resolve(in.u64());
            break;
        case ArgType::text:
            call.values.emplace_back(in.text());
            break;
        case ArgType::bytes:
            // Not copied: the view is valid only while the message is, which is why dispatch()
            // later ties the buffer to the call.
            call.values.emplace_back(in.view());
            break;
        case ArgType::u32:
            // Widened so that number() can serve both u32 and u64 arguments.
            call.values.emplace_back(uint64_t{in.u32()});
            break;
        case ArgType::u64:
            call.values.emplace_back(in.u64());
            break;
        case ArgType::listOfBytes:
            call.values.emplace_back(in.listOfBytes());
            break;
        case ArgType::listOfText:
            call.values.emplace_back(in.listOfText());
            break;
        }
    }
    // Leftover bytes are refused too: a 12-byte message for a single u64 argument leaves 4 unread
    // and fails.
    in.finish();
    return call;
}

void writeFailureText(Writer& reply, std::string_view message, std::string_view stack) {
    reply.clear();
    reply.u8(QM_REPLY_FAILURE_TEXT);
    // The app decodes texts strictly; a stack line is not guaranteed to be UTF-8.
    reply.text(lossyUtf8(asBytes(failureText(message, stack))));
}

void runCall(Call& call, Writer& reply) {
    try {
        reply.clear();
        reply.u8(QM_REPLY_VALUE);
        // A record is present only if decoding met a device argument, and that alone selects the
        // path. The record lock is taken before the device lock, as the lock order requires.
        if (call.device.record) {
            std::shared_lock recordLock(call.device.record->recordLock);
            Device& d = *call.device.record->device;
            d.locked([&] { deviceOperation(call, d, reply); });
        } else {
            plainOperation(call, reply);
        }
    } catch (const MlsFailure& f) {
        writeFailure(reply, f);
    } catch (const Fault& f) {
        writeFailureText(reply, f.what(), f.stack());
    } catch (const std::exception& e) {
        writeFailureText(reply, e.what());
    } catch (...) {
        // The empty message makes failureText() supply its placeholder.
        writeFailureText(reply, {});
    }
    // Count and record reference go after the record lock was released.
    DeviceTable::instance().drop(call.device);
}

// Returns the address 16 bytes past the block's start; the two functions below subtract the same
// 16 to reach the header. They therefore accept only pointers made here, and argumentBufferSize()
// must not get null. Length 0 still asks for a block.
uint8_t* newArgumentBuffer(int32_t length) {
    if (length < 0)
        return nullptr;
    uint8_t* block = takeBlock(static_cast<std::size_t>(length));
    return block ? block + kBlockHeader : nullptr;
}

std::size_t argumentBufferSize(const uint8_t* buffer) {
    return blockSize(buffer - kBlockHeader);
}

void freeArgumentBuffer(uint8_t* buffer) {
    if (buffer)
        giveBlock(buffer - kBlockHeader);
}

void dispatch(int32_t op, int64_t port, uint8_t* buffer, int32_t capacity, int32_t length) {
    Call call;
    try {
        // A null buffer is accepted with length 0, for operations without arguments. The stated
        // capacity is not enough: length 40 with capacity 64 is still refused if the header
        // records 32 usable bytes. The null test must come first because argumentBufferSize()
        // reads that header.
        if (length < 0 || length > capacity || (buffer == nullptr && length > 0) ||
            (buffer != nullptr && static_cast<std::size_t>(length) > argumentBufferSize(buffer)))
            throw CodecError("argument buffer out of range");
        call = decodeCall(op, port, ByteView(buffer, static_cast<std::size_t>(length)));
    } catch (const std::exception& e) {
        // `call.message` is not set yet, so no destructor would free the buffer.
        freeArgumentBuffer(buffer);
        Writer reply;
        writeFailureText(reply, e.what());
        postReply(port, reply);
        return;
    }
    // From here the call owns the buffer, so the later catch must not free it: unwinding does that
    // and returns the device count.
    call.message.reset(buffer);
    try {
        WorkerPool& workers = pool();
        // A Call cannot be copied; holding it through shared_ptr keeps the job lambda copyable.
        auto job = std::make_shared<Call>(std::move(call));
        workers.post([job]() mutable {
            Writer reply;
            runCall(*job, reply);
            // The port is copied out because the job is let go before posting. If this was the
            // last reference, the arguments are cleansed and their buffer freed before the app can
            // see the reply.
            const int64_t replyPort = job->port;
            job.reset();
            postReply(replyPort, reply);
        });
    } catch (const std::exception& e) {
        Writer reply;
        writeFailureText(reply, e.what());
        postReply(port, reply);
    }
}

} // namespace qm
