/*
 * Sends calls through the library's C boundary and compares the reply bytes with hand-built ones.
 * Arguments are encoded with Msg, dispatched together with a fresh port, and answered from a pool
 * thread through Runtime::post; a value reply starts with a zero byte, followed by the encoded
 * value. A message that carries a live handle also hands over one count on that device, so tests
 * that build such messages by hand must call addRef first. The tests share process-wide state,
 * such as the stored post function and the environment, and put the accepting flag and the post
 * function back after changing them.
 */
#include "abi_fixture.h"
#include "bridge_generated/op_table.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <openssl/sha.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace qmabi;

const Bytes kKey = counting(32);
// A wrong key, label, version or length gives this one text, so the caller cannot tell which input
// was at fault.
const std::string kUnreadable = "saved state unreadable";

// Computed with OpenSSL directly, so the digests in replies are checked against a value that did
// not come through the boundary.
Bytes sha256(const Bytes& b) {
    Bytes out(32);
    SHA256(b.data(), b.size(), out.data());
    return out;
}

class Boundary : public AbiTest {};

// A message is refused when it is shorter or longer than its operation's arguments, and the
// refusal must still give back a device count that came with it.
TEST_F(Boundary, MessageLengthMustMatchTheArgumentsExactly) {
    const uint64_t h = create("a1:d1");
    // 12 bytes are a key-package call; it reaches the device.
    EXPECT_EQ(call(kKeyPackages, device(h).u32(0)), valueReply(Msg().i32(0)));
    // 8 handle bytes and 4 count bytes make 12; dropping the last one gives the 11-byte row and
    // appending a zero the 13-byte row.
    const Bytes full = Msg().u64(h).u32(3).data();
    // The list row claims 2^31-1 entries with only 4 bytes left after the count. A decoder that
    // reserved space by the count before comparing it with the remaining bytes would ask for
    // gigabytes.
    struct Row {
        const char* name;
        int32_t op;
        Bytes message;
    } rows[] = {
        {"11-byte key packages", kKeyPackages, Bytes(full.begin(), full.end() - 1)},
        {"13-byte key packages", kKeyPackages, concat({full, {0}})},
        {"init_app with a byte", kInitApp, Bytes{0}},
        {"identity without a handle", kIdentity, Bytes{}},
        {"length prefix -1", kSealBytes, Msg().i32(-1).data()},
        {"bytes cut short", kSealBytes, Msg().i32(32).raw(counting(31)).data()},
        {"list count 2^31-1 in 12 bytes", kSafetyNumber,
         Msg().text("").i32(INT32_MAX).i32(0).data()},
        {"operation 0", 0, Bytes{}},
        {"operation 31", 31, Bytes{}},
        {"operation -5", -5, Bytes{}},
    };
    for (const Row& r : rows) {
        // Both key-package rows still hold the complete 8-byte handle, so each needs a count of
        // its own for the library to take over.
        if (r.op == kKeyPackages)
            lib.addRef(h);
        const Bytes reply = call(r.op, Msg().raw(r.message));
        EXPECT_TRUE(isFailureText(reply)) << r.name;
        failureText(reply);
    }
    EXPECT_NE(failureText(call(31)).find("unknown operation 31"), std::string::npos);
    // The refused calls dropped the counts they carried: one release ends the device.
    lib.release(h);
    // The bare handle is sent without a new count. If a refused call had kept its count, the
    // device would still be alive here and the identity call would succeed.
    EXPECT_TRUE(isFailureText(call(kIdentity, Msg().u64(h))));
}

TEST_F(Boundary, TextArgumentsAreStrictUtf8ButByteStringsAreNot) {
    // The invalid rows each break a different UTF-8 rule: 0xED 0xA0 0x80 would be U+D800, a
    // surrogate, and 0xF4 0x90 0x80 0x80 would be U+110000, one past the last code point. A zero
    // byte inside the text is valid, since lengths are explicit and nothing ends at a nul.
    struct Row {
        const char* name;
        Bytes text;
        bool valid;
    } rows[] = {
        {"empty", {}, true},
        {"no colon", {'d', 'e', 'v'}, true},
        {"ascii with nul", {'a', 0, 'b'}, true},
        {"four-byte", {0xF0, 0x9F, 0x98, 0x80}, true},
        {"overlong", {0xC0, 0xAF}, false},
        {"surrogate", {0xED, 0xA0, 0x80}, false},
        {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, false},
        {"truncated", {'x', 0xE2, 0x82}, false},
        {"lone continuation", {0x80}, false},
    };
    for (const Row& r : rows) {
        const Bytes reply = call(kCreate, Msg().bytes(r.text));
        if (!r.valid) {
            EXPECT_TRUE(isFailureText(reply)) << r.name;
            continue;
        }
        // 1 status byte, 8 handle bytes and a 4-byte size hint.
        ASSERT_EQ(reply.size(), 13u) << r.name;
        ReplyReader in(reply);
        in.u8();
        const uint64_t handle = in.u64();
        // Text and byte strings share one encoding, a 4-byte length and then the bytes, so the
        // identity can be compared with bytes().
        EXPECT_EQ(value(call(kIdentity, device(handle))), Msg().bytes(r.text).data()) << r.name;
        lib.release(handle);
        // The same bytes as a byte string are accepted.
        const Bytes sealed = call(kSealBytes, Msg().bytes(kKey).bytes(r.text).bytes({}));
        EXPECT_EQ(sealed[0], 0) << r.name;
    }
    // The loop seals only the valid rows, so this covers bytes that a text argument would refuse.
    EXPECT_EQ(call(kSealBytes, Msg().bytes(kKey).bytes({0xED, 0xA0, 0x80}).bytes({}))[0], 0);
}

TEST_F(Boundary, ValueRepliesHaveTheirExactShape) {
    EXPECT_EQ(call(kInitApp), Bytes{0});
    const Bytes sealed = call(kSealBytes, Msg().bytes(kKey).bytes({}).bytes({}));
    // Status byte, 4-byte length, then the sealed blob. Sealing adds 29 bytes, which is the whole
    // blob when the plaintext is empty.
    ASSERT_EQ(sealed.size(), 1u + 4 + 29);
    // The length 29 is little-endian, and the 0x01 after it is the blob's version byte.
    EXPECT_EQ(Bytes(sealed.begin(), sealed.begin() + 6), (Bytes{0, 29, 0, 0, 0, 0x01}));
    // An empty byte string comes back as four zero bytes.
    const Bytes sealedBytes(sealed.begin() + 5, sealed.end());
    // The first of the five zeros is the status byte; the other four are the length.
    EXPECT_EQ(call(kOpenBytes, Msg().bytes(kKey).bytes({}).bytes(sealedBytes)),
              (Bytes{0, 0, 0, 0, 0}));
    EXPECT_EQ(lib.contentHash(), lib.contentHash());
}

// The buffer is filled with 0xAB before it grows, so that kept bytes can be told from zero-filled
// ones. Each resize may move the buffer, so the returned pointer replaces the old one, and both
// resize and free are given the current length: 4, then 10, then 2.
TEST_F(Boundary, ArgumentBufferResizeKeepsBytesAndZeroFillsGrowth) {
    uint8_t* b = lib.vecNew(4);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Bytes(b, b + 4), Bytes(4, 0));
    std::fill(b, b + 4, 0xAB);
    b = lib.vecResize(b, 4, 10);
    EXPECT_EQ(Bytes(b, b + 10), concat({Bytes(4, 0xAB), Bytes(6, 0)}));
    b = lib.vecResize(b, 10, 2);
    EXPECT_EQ(Bytes(b, b + 2), Bytes(2, 0xAB));
    lib.vecFree(b, 2);
    EXPECT_EQ(lib.vecNew(-1), nullptr);
    // A zero-length buffer is a real pointer, unlike the null for a negative length, and is freed
    // like the others.
    uint8_t* empty = lib.vecNew(0);
    EXPECT_NE(empty, nullptr);
    lib.vecFree(empty, 0);
}

// Each row passes a buffer that was allocated with 4 bytes. The second row's 100 and 50 agree with
// each other, so comparing length with capacity is not enough; it is refused only if the true
// allocation size is known. The test does not free the buffers itself after handing them to
// dispatch.
TEST_F(Boundary, StatedLengthBeyondTheBufferIsRefused) {
    struct Row {
        const char* name;
        int32_t capacity, length;
    } rows[] = {{"length above capacity", 4, 5},
                {"capacity and length above the allocation", 100, 50},
                {"negative length", 4, -1}};
    for (const Row& r : rows) {
        const int64_t port = rt().newPort();
        lib.dispatch(kInitApp, port, lib.vecNew(4), r.capacity, r.length);
        EXPECT_TRUE(isFailureText(reply(port))) << r.name;
    }
}

// With accepting off, Runtime::post returns false and neither queues nor counts the reply, so the
// library has to dispose of it itself. The capture starts before the send, or the warning could
// slip out unseen.
TEST_F(Boundary, RefusedPostIsFreedWithOneWarningLine) {
    rt().setAccepting(false);
    ::testing::internal::CaptureStdout();
    const int64_t port = send(kInitApp, Msg());
    // Accepting stays off through this wait, which gives the pool thread time to try its post.
    // Switching it back earlier could let the reply through.
    EXPECT_TRUE(rt().silent(port, std::chrono::milliseconds(500)));
    rt().setAccepting(true);
    // The warning comes from a pool thread; a later reply shows that it has been written.
    call(kInitApp);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("quillmoor_mls"), std::string::npos) << out;
}

// The stored post function is dropped when the last of the created hooks has run, not the first.
// Two hooks are made so that the state between them can be observed.
TEST_F(Boundary, RepliesAreDiscardedOnlyAfterEveryShutdownHookRan) {
    QmShutdownHook first = lib.createShutdown();
    QmShutdownHook second = lib.createShutdown();
    first();
    EXPECT_EQ(call(kInitApp), Bytes{0}); // one hook left: still posted
    second();
    // Taken after both hooks ran and the previous call was answered, so any increase would come
    // from the call below.
    const int64_t before = rt().posted();
    const int64_t port = send(kInitApp, Msg());
    EXPECT_TRUE(rt().silent(port, std::chrono::milliseconds(500)));
    EXPECT_EQ(rt().posted(), before);
    // The pool still runs: with a post function stored again, calls are answered.
    lib.storePost(&Runtime::post);
    EXPECT_EQ(call(kInitApp), Bytes{0});
}

// The variable is removed first because an earlier init_app in this process may have defined it.
// The second half sets "0" to show that a value already present is kept rather than replaced by
// "1".
TEST_F(Boundary, InitAppDefinesTheBacktraceSettingOnlyWhenAbsent) {
    ::unsetenv("QUILLMOOR_MLS_BACKTRACE");
    EXPECT_EQ(call(kInitApp), Bytes{0});
    ASSERT_NE(std::getenv("QUILLMOOR_MLS_BACKTRACE"), nullptr);
    EXPECT_STREQ(std::getenv("QUILLMOOR_MLS_BACKTRACE"), "1");
    ::setenv("QUILLMOOR_MLS_BACKTRACE", "0", 1);
    EXPECT_EQ(call(kInitApp), Bytes{0});
    EXPECT_STREQ(std::getenv("QUILLMOOR_MLS_BACKTRACE"), "0");
}

class Handles : public AbiTest {};

// The handle numbers are literal, so these two have to be the first creates that the library's
// numbering sees.
TEST_F(Handles, FirstHandlesCountFromOneWithTheSizeHint) {
    EXPECT_EQ(call(kCreate, Msg().text("a")), valueReply(Msg().u64(1).i32(672)));
    EXPECT_EQ(call(kCreate, Msg().text("b")), valueReply(Msg().u64(2).i32(672)));
}

// Each message carries its own count, so the app's release leaves two, and the device ends when
// the second call finishes. The last check depends on a call giving its count back before its
// reply is posted; otherwise the device could still be found for a moment.
TEST_F(Handles, OverlappingCallsKeepTheDeviceUntilTheLastOneEnded) {
    const uint64_t h = create("a1:d1");
    const int64_t p1 = send(kIdentity, device(h));
    const int64_t p2 = send(kSignatureKey, device(h));
    lib.release(h); // the app's handle goes while both calls are in flight
    EXPECT_EQ(reply(p1), valueReply(Msg().text("a1:d1")));
    const Bytes key = value(reply(p2));
    // 4 length bytes and a 32-byte key; value has already removed the status byte.
    EXPECT_EQ(key.size(), 4u + 32);
    EXPECT_TRUE(isFailureText(call(kIdentity, Msg().u64(h))));
}

// Covers a handle that was released, one that was never given out, and 0, which is below the first
// handle. They are sent as bare numbers because there is no live device to take a count on.
TEST_F(Handles, DeadOrUnknownHandlesGetFailureTexts) {
    const uint64_t h = create("a");
    lib.release(h);
    EXPECT_TRUE(isFailureText(call(kIdentity, Msg().u64(h))));
    EXPECT_TRUE(isFailureText(call(kIdentity, Msg().u64(77))));
    EXPECT_TRUE(isFailureText(call(kExportState, Msg().u64(0).bytes(kKey))));
}

TEST_F(Handles, RefusedKeyPackageCallWithReleasedHandleLeaksNothing) {
    const uint64_t h = create("a1:d1");
    EXPECT_TRUE(isFailureText(call(kKeyPackages, device(h).u32(1).u8(0)))); // 13 bytes
    lib.release(h);
    EXPECT_TRUE(isFailureText(call(kIdentity, Msg().u64(h))));
    // wait counts each reply it hands back, and this call counts any that are still queued, so the
    // two totals match only when every accepted reply was released exactly once.
    rt().releaseAll();
    EXPECT_EQ(rt().released(), rt().posted());
}

// Pins which failure kind wins when the group does not exist: malformed input is reported before
// the missing group by the operations that decode first. Forgetting an unknown group is no error
// and returns an empty value.
TEST_F(Handles, GroupOperationsWithoutTheGroupFailWithTheirKinds) {
    const uint64_t h = create("a1:d1");
    const Bytes unknown = failureReply(unknownGroup, "unknown conversation");
    const Bytes malformedReply = failureReply(malformed, "malformed message");
    struct Row {
        int32_t op;
        Msg args;
        Bytes expected;
    } rows[] = {
        // Key packages are decoded before the group is looked up.
        {kAddMembers, Msg().text("g").bytesList({{1, 2}}), malformedReply},
        {kCallKey, Msg().text("g").text("call-1"), unknown},
        {kConfirmCommit, Msg().text("g"), unknown},
        {kDiscardCommit, Msg().text("g"), unknown},
        {kEncrypt, Msg().text("g").bytes({1}), unknown},
        {kEpoch, Msg().text("g"), unknown},
        {kForgetGroup, Msg().text("g"), valueReply(Msg())},
        {kJoin, Msg().bytes({0, 1}), malformedReply},
        {kMembers, Msg().text("g"), unknown},
        {kProcess, Msg().text("g").bytes({0, 0, 0, 0, 0}), malformedReply},
        {kRemoveMembers, Msg().text("g").textList({"b1:d1"}), unknown},
    };
    // The rows hold only what follows the handle; device(h) is built anew for each call, since one
    // count pays for one call.
    for (const Row& r : rows)
        EXPECT_EQ(call(r.op, device(h).raw(r.args.data())), r.expected) << "operation " << r.op;
    // None of the failed calls may have left a group behind.
    EXPECT_EQ(call(kGroupIds, device(h)), valueReply(Msg().i32(0)));
}

// Four threads send 250 calls each and start waiting only after all of their own are sent, so
// replies for many ports are outstanding together. Every call has its own port, which is how a
// reply is matched to what was expected of it.
TEST_F(Handles, ThousandOverlappingCallsAreEachAnsweredOnce) {
    const std::string kXx = "703664027473407300839411638176703664027473407300839411638176";
    const uint64_t a = create("a1:d1");
    const uint64_t b = create("b1:d1");
    const int64_t postedBefore = rt().posted();
    std::vector<std::thread> threads;
    std::atomic<int> answered{0}, wrong{0};
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            std::vector<std::pair<int64_t, Bytes>> sent;
            for (int i = 0; i < 250; ++i) {
                // The offset by t makes the threads start on different operations, so unlike calls
                // overlap.
                switch ((i + t) % 4) {
                case 0:
                    sent.emplace_back(send(kIdentity, device(a)), valueReply(Msg().text("a1:d1")));
                    break;
                case 1:
                    sent.emplace_back(send(kIdentity, device(b)), valueReply(Msg().text("b1:d1")));
                    break;
                case 2:
                    sent.emplace_back(
                        send(kSafetyNumber, Msg().text("x").bytesList({}).text("x").bytesList({})),
                        valueReply(Msg().text(kXx)));
                    break;
                default:
                    // Sealing the same input gives different bytes each time, so an empty
                    // expectation marks this reply for a check of its status and size only.
                    sent.emplace_back(send(kSealBytes, Msg().bytes(kKey).bytes({}).bytes({1})),
                                      Bytes{});
                }
            }
            for (auto& [port, expected] : sent) {
                const auto r = rt().wait(port);
                // A reply that timed out is not counted, and the total below then falls short of
                // 1000.
                if (!r)
                    continue;
                ++answered;
                // For a seal the size is 1 status byte, 4 length bytes and 30 blob bytes, that is
                // 29 added to the one byte sealed.
                if (!expected.empty() ? *r != expected : (r->size() != 1 + 4 + 30 || (*r)[0] != 0))
                    ++wrong;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(answered.load(), 1000);
    EXPECT_EQ(wrong.load(), 0);
    // The answered count shows that no port was left without a reply; this one shows that no port
    // got a second.
    EXPECT_EQ(rt().posted() - postedBefore, 1000);
}

class Sealing : public AbiTest {};

TEST_F(Sealing, SealedBytesAndBackupChunksThroughTheBoundary) {
    const Bytes label = bytesOf("vault/calls");
    const Bytes sealed =
        value(call(kSealBytes, Msg().bytes(kKey).bytes(label).bytes(bytesOf("hi"))));
    ReplyReader in(sealed);
    const Bytes blob = in.bytes();
    // 2 bytes of plaintext and the 29 that sealing adds.
    EXPECT_EQ(blob.size(), 31u);
    EXPECT_EQ(call(kOpenBytes, Msg().bytes(kKey).bytes(label).bytes(blob)),
              valueReply(Msg().bytes(bytesOf("hi"))));
    Bytes otherLabel = label;
    otherLabel[0] ^= 1;
    Bytes v2 = blob;
    v2[0] = 2;
    // An empty expected value marks a row whose reply is checked by size alone. The oversized
    // backup row also has a 31-byte key and must report the size, which fixes the order of the two
    // checks: size first, then key.
    struct Row {
        const char* name;
        int32_t op;
        Msg args;
        Bytes expected;
    } rows[] = {
        {"other label", kOpenBytes, Msg().bytes(kKey).bytes(otherLabel).bytes(blob),
         failureReply(state, kUnreadable)},
        {"empty label", kOpenBytes, Msg().bytes(kKey).bytes({}).bytes(blob),
         failureReply(state, kUnreadable)},
        {"version 2", kOpenBytes, Msg().bytes(kKey).bytes(label).bytes(v2),
         failureReply(state, kUnreadable)},
        {"20 bytes", kOpenBytes,
         Msg().bytes(kKey).bytes(label).bytes(Bytes(blob.begin(), blob.begin() + 20)),
         failureReply(state, kUnreadable)},
        {"33-byte key seal", kSealBytes, Msg().bytes(counting(33)).bytes({}).bytes({}),
         failureReply(state, kUnreadable)},
        {"31-byte key open", kOpenBytes, Msg().bytes(counting(31)).bytes(label).bytes(blob),
         failureReply(state, kUnreadable)},
        {"backup too large with a bad key", kBackupSeal,
         Msg().bytes(counting(31)).u64(0).bytes({}).bytes(Bytes(1'048'593)),
         failureReply(rejected, "rejected: backup chunk too large")},
        {"backup 15 bytes", kBackupOpen, Msg().bytes(kKey).u64(0).bytes({}).bytes(Bytes(15)),
         failureReply(state, kUnreadable)},
        {"empty backup chunk", kBackupSeal, Msg().bytes(kKey).u64(0).bytes({}).bytes({}), {}},
    };
    for (const Row& r : rows) {
        const Bytes got = call(r.op, r.args);
        // A backup chunk grows by 16 bytes, not 29, so an empty one gives 21 bytes in all. The
        // 15-byte row above is therefore too short to be any sealed chunk.
        if (r.expected.empty())
            EXPECT_EQ(got.size(), 1u + 4 + 16) << r.name;
        else
            EXPECT_EQ(got, r.expected) << r.name;
    }
    const Bytes chunk =
        ReplyReader(
            value(call(kBackupSeal, Msg().bytes(kKey).u64(9).bytes(label).bytes(bytesOf("c")))))
            .bytes();
    EXPECT_EQ(call(kBackupOpen, Msg().bytes(kKey).u64(9).bytes(label).bytes(chunk)),
              valueReply(Msg().bytes(bytesOf("c"))));
    // The number given when sealing has to be given again when opening: a chunk sealed with 9 does
    // not open with 8, so chunks cannot trade places unnoticed.
    EXPECT_EQ(call(kBackupOpen, Msg().bytes(kKey).u64(8).bytes(label).bytes(chunk)),
              failureReply(state, kUnreadable));
}

// A fixed blob guards the stored format: a change to the layout, the label or the key handling
// would stop earlier state from opening. Its 35 bytes are the 6 characters of the text and the 29
// that sealing adds.
TEST_F(Sealing, GoldenStateHeaderOpens) {
    const Bytes sealed = {0x01, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a,
                          0x0b, 0x16, 0x4f, 0x9b, 0x57, 0x96, 0xd4, 0xdb, 0xd2, 0x82, 0x97, 0xe2,
                          0xf0, 0x19, 0x45, 0x69, 0xe1, 0x10, 0xff, 0xeb, 0xd1, 0x3a, 0xd5};
    EXPECT_EQ(call(kOpenBytes, Msg().bytes(kKey).text(std::string(kStateLabel)).bytes(sealed)),
              valueReply(Msg().text("QMMLS1")));
}

class Attachments : public AbiTest {};

// The members stand in the order of the reply, which the braced initialiser below relies on.
struct Sealed {
    Bytes key, sha, blob;
};

TEST_F(Attachments, InMemoryPairThroughTheBoundary) {
    // Plaintexts of 0, 1 and 533 bytes all give 562, so the blob size does not reveal the exact
    // length. One byte more moves to the next size, 589, and the last two rows sit on either side
    // of a later step.
    struct Row {
        std::size_t plaintext, blob;
    } rows[] = {{0, 562}, {1, 562}, {533, 562}, {534, 589}, {64'520, 64'549}, {64'521, 67'791}};
    for (const Row& r : rows) {
        const Bytes plain = counting(r.plaintext, 5);
        const Bytes v = value(call(kEncryptAttachment, Msg().bytes(plain)));
        ReplyReader in(v);
        // Braces evaluate their initialisers from left to right, so the reads follow the reply; as
        // arguments in a plain function call their order would not be fixed.
        Sealed s{in.bytes(), in.bytes(), in.bytes()};
        EXPECT_TRUE(in.atEnd());
        EXPECT_EQ(s.key.size(), 32u);
        EXPECT_EQ(s.blob.size(), r.blob) << r.plaintext;
        EXPECT_EQ(s.sha, sha256(s.blob));
        EXPECT_EQ(call(kDecryptAttachment, Msg().bytes(s.key).bytes(s.sha).bytes(s.blob)),
                  valueReply(Msg().bytes(plain)));
        // The blob and key stay correct here, so the refusal comes from the digest alone.
        Bytes flipped = s.sha;
        flipped[31] ^= 1;
        EXPECT_EQ(call(kDecryptAttachment, Msg().bytes(s.key).bytes(flipped).bytes(s.blob)),
                  failureReply(rejected, "rejected: attachment"));
    }
    // One byte above the limit of 104,857,600, which is 100 MiB.
    EXPECT_EQ(call(kEncryptAttachment, Msg().bytes(Bytes(104'857'601))),
              failureReply(rejected, "rejected: attachment too large"));
}

TEST_F(Attachments, FilePairCrossOpensWithTheInMemoryPair) {
    // The process id keeps test processes that run at the same time out of each other's directory.
    const auto dir =
        std::filesystem::temp_directory_path() / ("qm-abi-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string in = (dir / "in").string(), out = (dir / "out").string();
    const Bytes plain = counting(100'000, 1);
    {
        // The block ends the stream's life, which flushes and closes the file before the library
        // reads it.
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(plain.data()), plain.size());
    }
    ReplyReader r(value(call(kEncryptAttachmentFile, Msg().text(in).text(out))));
    const Bytes key = r.bytes(), sha = r.bytes();
    const uint64_t size = r.u64();
    EXPECT_EQ(size, std::filesystem::file_size(out));
    std::ifstream f(out, std::ios::binary);
    const Bytes blob((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(sha, sha256(blob));
    // The file operation's output is opened by the in-memory one, so both must use the same blob
    // format, key and digest.
    EXPECT_EQ(call(kDecryptAttachment, Msg().bytes(key).bytes(sha).bytes(blob)),
              valueReply(Msg().bytes(plain)));
    const std::string back = (dir / "back").string();
    // The reply is the plaintext length, 100,000, and not the size of the encrypted input.
    EXPECT_EQ(call(kDecryptAttachmentFile, Msg().bytes(key).bytes(sha).text(out).text(back)),
              valueReply(Msg().u64(plain.size())));
    Bytes wrong = sha;
    wrong[0] ^= 1;
    EXPECT_EQ(call(kDecryptAttachmentFile, Msg().bytes(key).bytes(wrong).text(out).text(back)),
              failureReply(rejected, "rejected: attachment file: digest"));
    EXPECT_EQ(call(kEncryptAttachmentFile, Msg().text((dir / "none").string()).text(back)),
              failureReply(rejected, "rejected: attachment file: open input"));
    std::filesystem::remove_all(dir);
}

class StateBlobs : public AbiTest {};

// Two exports of the same device differ as bytes because each is sealed afresh, so the test
// compares what they contain. Restoring must bring back the identity, the signature key and the
// group list under a new handle.
TEST_F(StateBlobs, ExportRestoreExportKeepsThePlaintext) {
    const uint64_t h = create("a1:d1");
    const Bytes key = counting(32, 0x70);
    auto exportOf = [&](uint64_t d) {
        return ReplyReader(value(call(kExportState, device(d).bytes(key)))).bytes();
    };
    // An exported state is an ordinary sealed blob under kStateLabel, so the general open call can
    // read it.
    auto plaintextOf = [&](const Bytes& blob) {
        return value(call(kOpenBytes, Msg().bytes(key).text(std::string(kStateLabel)).bytes(blob)));
    };
    const Bytes first = exportOf(h), again = exportOf(h);
    EXPECT_NE(first, again);
    EXPECT_EQ(plaintextOf(first), plaintextOf(again));
    const Bytes restored = call(kRestore, Msg().bytes(first).bytes(key));
    ASSERT_EQ(restored.size(), 13u);
    ReplyReader rr(restored);
    rr.u8();
    const uint64_t h2 = rr.u64();
    EXPECT_EQ(plaintextOf(exportOf(h2)), plaintextOf(first));
    EXPECT_EQ(call(kIdentity, device(h2)), valueReply(Msg().text("a1:d1")));
    EXPECT_EQ(call(kSignatureKey, device(h2)), call(kSignatureKey, device(h)));
    EXPECT_EQ(call(kGroupIds, device(h2)), valueReply(Msg().i32(0)));
    // The first row swaps the two arguments: both are byte strings, so the message decodes well
    // and only the unsealing can notice.
    struct Row {
        const char* name;
        Msg args;
    } rows[] = {
        {"key first, blob second", Msg().bytes(key).bytes(first)},
        {"another key", Msg().bytes(first).bytes(counting(32, 0x71))},
        {"sealed under another label",
         Msg()
             .bytes(ReplyReader(
                        value(call(kSealBytes,
                                   Msg().bytes(key).bytes(bytesOf("x")).bytes(plaintextOf(first)))))
                        .bytes())
             .bytes(key)},
        {"31-byte key", Msg().bytes(first).bytes(counting(31))},
    };
    for (const Row& r : rows)
        EXPECT_EQ(call(kRestore, r.args), failureReply(state, kUnreadable)) << r.name;
    EXPECT_EQ(call(kExportState, device(h).bytes(counting(33))), failureReply(state, kUnreadable));
}

class Safety : public AbiTest {};

// The number depends neither on which side comes first nor on how keys are listed: keysARepeated
// holds the same two keys as keysA in another order with one doubled. With equal ids and no keys,
// both 30-digit halves are the same.
TEST_F(Safety, ReferenceValuesInEitherOrder) {
    const std::string idA = "11111111-2222-4333-8444-555555555555";
    const std::string idB = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
    const std::vector<Bytes> keysA = {counting(32), Bytes(32, 0xFF)};
    const std::vector<Bytes> keysARepeated = {Bytes(32, 0xFF), counting(32), Bytes(32, 0xFF)};
    const std::vector<Bytes> keysB = {Bytes(32, 0x42)};
    const Bytes expected =
        valueReply(Msg().text("148062340106134319001036128621309151954590562862027000732290"));
    EXPECT_EQ(call(kSafetyNumber, Msg().text(idA).bytesList(keysA).text(idB).bytesList(keysB)),
              expected);
    EXPECT_EQ(
        call(kSafetyNumber, Msg().text(idB).bytesList(keysB).text(idA).bytesList(keysARepeated)),
        expected);
    EXPECT_EQ(
        call(kSafetyNumber, Msg().text("x").bytesList({}).text("x").bytesList({})),
        valueReply(Msg().text("703664027473407300839411638176703664027473407300839411638176")));
}

} // namespace

namespace {

using namespace qmabi;

class EveryOperation : public AbiTest {
protected:
    // Builds a message from the operation's argument list. For "device, x: text" the first pass
    // takes "device" and writes the handle, and the second cuts "x: " away and writes "t". A type
    // without a branch here fails the test, so a new one in the table cannot go unnoticed.
    Msg valid(const qm_abi::OpEntry& op, uint64_t handle) {
        Msg m;
        std::string_view rest = op.args;
        while (!rest.empty()) {
            const auto comma = rest.find(", ");
            std::string_view type = rest.substr(0, comma);
            if (auto colon = type.find(": "); colon != std::string_view::npos)
                type = type.substr(colon + 2);
            if (type == "device")
                m.u64(handle);
            else if (type == "text")
                m.text("t");
            else if (type == "bytes")
                m.bytes(Bytes(32, 1));
            else if (type == "u32")
                m.u32(1);
            else if (type == "u64")
                m.u64(1);
            else if (type == "list<bytes>")
                m.bytesList({{1}, {2}});
            else if (type == "list<text>")
                m.textList({"a"});
            else
                ADD_FAILURE() << "unknown type " << type;
            // The last argument has no comma after it; skipping past npos would be wrong, so the
            // rest is emptied instead.
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 2);
        }
        return m;
    }
};

// Sends every prefix of every operation's message, from nothing up to the whole, and then the
// whole with one byte too many. An operation without arguments has just the empty prefix, which is
// already its whole message.
TEST_F(EveryOperation, TruncatedOrExtendedMessagesAreRefusedBeforeTheOperationRuns) {
    const uint64_t h = create("a1:d1");
    for (const qm_abi::OpEntry& op : qm_abi::kOps) {
        const bool hasDevice = op.args.starts_with("device");
        const Bytes full = valid(op, h).data();
        for (std::size_t cut = 0; cut <= full.size(); ++cut) {
            // From 8 bytes on, the handle is complete and its count passes to the library. A
            // shorter prefix names no device, so a count added for it would never be given back.
            if (hasDevice && cut >= 8)
                lib.addRef(h);
            const Bytes reply = call(op.id, Msg().raw(Bytes(full.begin(), full.begin() + cut)));
            // The dummy values need not succeed; the whole message must only get past decoding,
            // and a failure of the operation itself is no failure text.
            if (cut == full.size())
                EXPECT_FALSE(isFailureText(reply)) << op.name << " whole message";
            else
                EXPECT_TRUE(isFailureText(reply)) << op.name << " cut at " << cut;
        }
        if (hasDevice)
            lib.addRef(h);
        EXPECT_TRUE(isFailureText(call(op.id, Msg().raw(full).u8(0)))) << op.name << " extended";
    }
    // Every refused call gave its count back: the device lives on the app's one count alone.
    EXPECT_EQ(call(kIdentity, device(h)), valueReply(Msg().text("a1:d1")));
    lib.release(h);
    EXPECT_TRUE(isFailureText(call(kIdentity, Msg().u64(h))));
}

TEST_F(Attachments, LimitsHoldThroughTheBoundary) {
    const Bytes largest(104'857'600, 0x21);
    ReplyReader r(value(call(kEncryptAttachment, Msg().bytes(largest))));
    r.bytes();
    r.bytes();
    // 16 times 1637 is 26,192, so the blob has 107,307,004 bytes for 104,857,600 of plaintext.
    EXPECT_EQ(r.bytes().size(), 107'280'807u + 16u * 1637 + 5);

    const auto dir =
        std::filesystem::temp_directory_path() / ("qm-abi-limit-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string in = (dir / "big").string();
    const int fd = ::open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Sets the length to 4,294,967,297 bytes, one more than 4 GiB, without writing data. A size
    // kept in 32 bits would wrap to 1 and pass the limit.
    ASSERT_EQ(::ftruncate(fd, (off_t(1) << 32) + 1), 0);
    ::close(fd);
    EXPECT_EQ(call(kEncryptAttachmentFile, Msg().text(in).text((dir / "out").string())),
              failureReply(rejected, "rejected: attachment too large"));
    // A refused input must leave no output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    std::filesystem::remove_all(dir);
}

TEST_F(Sealing, LargestBackupChunkAndRepeatedSealsThroughTheBoundary) {
    const Bytes big(1'048'592, 0x3C);
    const Bytes sealed =
        ReplyReader(value(call(kBackupSeal, Msg().bytes(kKey).u64(2).bytes({}).bytes(big))))
            .bytes();
    // 1,048,592 bytes is the largest chunk accepted, and the 16 added ones make 1,048,608. The
    // open below gets one byte more and fails as unreadable state, whereas an oversized seal is
    // reported as rejected.
    EXPECT_EQ(sealed.size(), 1'048'608u);
    EXPECT_EQ(call(kBackupOpen, Msg().bytes(kKey).u64(2).bytes({}).bytes(sealed)),
              valueReply(Msg().bytes(big)));
    EXPECT_EQ(call(kBackupOpen, Msg().bytes(kKey).u64(2).bytes({}).bytes(Bytes(1'048'609))),
              failureReply(state, kUnreadable));
    const Msg same = Msg().bytes(kKey).bytes(bytesOf("l")).bytes(bytesOf("p"));
    EXPECT_NE(call(kSealBytes, same), call(kSealBytes, same));
}

} // namespace
