/*
 * Drives the library through its C boundary the way the app does. SetUp loads it, stores the post
 * callback and starts the API, and must finish before any call. A call packs its arguments into a
 * Msg, dispatches them with a fresh port and waits for the reply on that port. The first byte of a
 * reply tells its form: 0 for a value, 1 for a failure with kind and message, and a tag of its own
 * for a plain failure text.
 */
#pragma once

#include "abi_harness.h"

#include <gtest/gtest.h>
#include <string>

namespace qmabi {

inline Bytes bytesOf(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// Test bytes that count upwards and wrap after 255: counting(32, 0x30) runs from 0x30 to 0x4F.
inline Bytes counting(std::size_t n, uint8_t first = 0) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(first + i);
    return b;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The exact bytes of a failure reply.
inline Bytes failureReply(int32_t kind, const std::string& message) {
    return concat({{1}, Msg().i32(kind).text(message).data()});
}

inline Bytes valueReply(const Msg& value) {
    return concat({{0}, value.data()});
}

// The number that follows tag 1 in a failure reply. Tests compare it as sent, so the values have
// to match the library's.
enum Kind { unknownGroup = 0, malformed = 1, rejected = 2, internal = 3, state = 4 };
// The numbers go to dispatch unchanged. Names are sorted within 1 to 20 and again within 21 to 30,
// so a new name put in its alphabetical place must not shift the numbers of the others.
enum Op {
    kAddMembers = 1,
    kCallKey = 2,
    kConfirmCommit = 3,
    kCreate = 4,
    kCreateGroup = 5,
    kDiscardCommit = 6,
    kEncrypt = 7,
    kEpoch = 8,
    kExportState = 9,
    kForgetGroup = 10,
    kGroupIds = 11,
    kIdentity = 12,
    kJoin = 13,
    kKeyPackages = 14,
    kLastResort = 15,
    kMembers = 16,
    kProcess = 17,
    kRemoveMembers = 18,
    kRestore = 19,
    kSignatureKey = 20,
    kBackupOpen = 21,
    kBackupSeal = 22,
    kDecryptAttachment = 23,
    kDecryptAttachmentFile = 24,
    kEncryptAttachment = 25,
    kEncryptAttachmentFile = 26,
    kInitApp = 27,
    kOpenBytes = 28,
    kSafetyNumber = 29,
    kSealBytes = 30,
};

// Exported state is sealed under this label, so opening an exported blob by hand needs exactly the
// same text.
inline constexpr std::string_view kStateLabel = "quillmoor-mls-state-v1";

class AbiTest : public ::testing::Test {
protected:
    virtual const char* libraryVariable() const { return "QUILLMOOR_MLS_PATH"; }

    void SetUp() override {
        const std::string error = lib.load(libraryVariable());
        ASSERT_EQ(error, "");
        lib.storePost(&Runtime::post);
        const QmRuntimeApi api{1, 0};
        ASSERT_EQ(lib.initApi(&api), 0);
    }

    // Writes the message into a library buffer the way the app does (start at 8 bytes, grow
    // to twice or to what is needed) and dispatches it; returns the reply port.
    int64_t send(int32_t op, const Msg& m) {
        const int64_t port = rt().newPort();
        const Bytes& data = m.data();
        int32_t capacity = 8;
        uint8_t* buffer = lib.vecNew(capacity);
        // One pass is enough, as the new size is never below what is needed: 10 bytes grow the
        // buffer from 8 to 16, and 20 bytes grow it from 8 to 20.
        while (capacity < static_cast<int32_t>(data.size())) {
            const int32_t grown = std::max(capacity * 2, static_cast<int32_t>(data.size()));
            buffer = lib.vecResize(buffer, capacity, grown);
            capacity = grown;
        }
        std::copy(data.begin(), data.end(), buffer);
        // Capacity and length are passed separately because they can differ: 10 bytes of arguments
        // sit in a buffer of 16.
        lib.dispatch(op, port, buffer, capacity, static_cast<int32_t>(data.size()));
        return port;
    }

    // A timeout is recorded as a test failure and answered with empty bytes. A real reply has at
    // least its tag, so the readers of replies test for empty first.
    Bytes reply(int64_t port) {
        auto r = rt().wait(port);
        if (!r) {
            ADD_FAILURE() << "no reply on port " << port << " within 30 s";
            return {};
        }
        return *r;
    }

    Bytes call(int32_t op, const Msg& m = Msg()) { return reply(send(op, m)); }

    // A device argument: one count added for the call, as the app does.
    Msg device(uint64_t handle) {
        // The call uses up this count and the handle keeps its own. Each result of device()
        // therefore belongs in one call; building one without sending it would leave the device
        // held.
        lib.addRef(handle);
        return Msg().u64(handle);
    }

    uint64_t create(const std::string& identity) {
        const Bytes r = call(kCreate, Msg().text(identity));
        ReplyReader in(r);
        EXPECT_EQ(in.u8(), 0);
        const uint64_t handle = in.u64();
        EXPECT_EQ(in.i32(), QM_DEVICE_SIZE_HINT);
        EXPECT_TRUE(in.atEnd());
        return handle;
    }

    // Action 3 with one well-formed text; returns the text.
    static std::string failureText(const Bytes& r) {
        ReplyReader in(r);
        EXPECT_EQ(in.u8(), QM_REPLY_FAILURE_TEXT);
        const std::string text = in.text();
        EXPECT_TRUE(in.ok() && in.atEnd());
        return text;
    }

    static bool isFailureText(const Bytes& r) {
        return !r.empty() && r[0] == QM_REPLY_FAILURE_TEXT;
    }

    // The value part of a value reply.
    static Bytes value(const Bytes& r) {
        EXPECT_FALSE(r.empty());
        EXPECT_EQ(r.empty() ? -1 : r[0], 0) << "not a value reply";
        return r.empty() ? Bytes{} : Bytes(r.begin() + 1, r.end());
    }

    static Runtime& rt() { return Runtime::instance(); }

    Library lib;
};

} // namespace qmabi
