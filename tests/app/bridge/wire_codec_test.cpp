/*
 * Pins the bytes exchanged with the native library: how arguments are encoded, how the write
 * buffer grows, what the reader refuses and how a reply is decoded by its first byte. Expected
 * bytes are written as hex, so the tables show the wire itself. Integers are little-endian, and
 * texts, byte strings and lists start with a 32-bit length or count. Replies are built with a
 * counting release, so the last test can also check that each buffer is freed.
 */
#include "bridge/native_errors.h"
#include "bridge/native_lib.h"
#include "bridge/wire_codec.h"

#include <gtest/gtest.h>

namespace {

Bytes hex(const char* h) {
    return QByteArray::fromHex(h);
}

// The empty first argument takes the place of the callback told about device handles, so the table
// can encode a DeviceArg without one.
Bytes noRef(const auto&... args) {
    return encodeArgumentBytes({}, args...);
}

TEST(WireCodecTest, ArgumentsGoInWireOrder) {
    const Bytes state = "ST";
    const Bytes key = "K";
    const Bytes ad = "AD";
    const Bytes data = "xyz";
    const struct {
        const char* name;
        Bytes got;
        const char* wire;
    } cases[] = {
        {"restore: state, then key", noRef(state, key),
         "020000005354"
         "010000004b"},
        {"seal/open: key, associated data, data", noRef(key, ad, data),
         "010000004b"
         "020000004144"
         "0300000078797a"},
        {"backup chunk: key, u64 index, associated data, data",
         noRef(key, uint64_t(0x0102030405060708), ad, data),
         "010000004b"
         "0807060504030201"
         "020000004144"
         "0300000078797a"},
        {"key packages: device, u32 count", noRef(DeviceArg{5}, uint32_t(3)),
         "0500000000000000"
         "03000000"},
        {"text as UTF-8 with a length", noRef(QString::fromUtf8("g\u00e9")), "0300000067c3a9"},
        {"list of texts", noRef(QStringList{"a", ""}),
         "02000000"
         "0100000061"
         "00000000"},
        {"list of bytes", noRef(QList<Bytes>{"\x01"}),
         "01000000"
         "0100000001"},
        {"empty byte string is four zero bytes", noRef(Bytes()), "00000000"},
        {"no arguments is the empty message", encodeArgumentBytes({}), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got.toHex(), hex(c.wire).toHex()) << c.name;
}

TEST(WireCodecTest, DeviceArgumentAddsOneCountJustBeforeItsHandle) {
    // Only device arguments reach the callback: 7 and 9 are recorded in argument order, and the
    // text between them adds nothing.
    std::vector<uint64_t> refs;
    const Bytes wire = encodeArgumentBytes([&](uint64_t h) { refs.push_back(h); }, DeviceArg{7},
                                           QString("g"), DeviceArg{9});
    EXPECT_EQ(refs, (std::vector<uint64_t>{7, 9}));
    EXPECT_EQ(wire.toHex(), hex("0700000000000000"
                                "0100000067"
                                "0900000000000000")
                                .toHex());
}

TEST(WireCodecTest, BufferStartsAtEightAndGrowsToTwiceOrWhatIsNeeded) {
    std::vector<std::pair<int32_t, int32_t>> grows;
    Bytes storage(WireBuffer::kInitialCapacity, '\0');
    WireBuffer b;
    b.data = reinterpret_cast<uint8_t*>(storage.data());
    b.capacity = WireBuffer::kInitialCapacity;
    // Resizing may move the bytes, so the new address is returned and the buffer has to go on
    // writing through it.
    b.grow = [&](uint8_t*, int32_t oldLen, int32_t newLen) {
        grows.emplace_back(oldLen, newLen);
        storage.resize(newLen);
        return reinterpret_cast<uint8_t*>(storage.data());
    };
    const Bytes chunk(6, 'a');
    b.put(chunk.constData(), 6); // 6 of 8
    b.put(chunk.constData(), 6); // 12: twice 8
    b.put(chunk.constData(), 6); // 18: twice 16 is 32
    const Bytes big(100, 'b');
    b.put(big.constData(), 100); // 118: more than twice 32
    // The last step needs 18 + 100 = 118 bytes. Doubling 32 gives only 64, so the capacity becomes
    // exactly 118.
    EXPECT_EQ(grows, (std::vector<std::pair<int32_t, int32_t>>{{8, 16}, {16, 32}, {32, 118}}));
    EXPECT_EQ(b.length, 118);
    // The first 18 bytes must survive the later moves of the storage.
    EXPECT_EQ(storage.left(18), Bytes(18, 'a'));
}

TEST(WireCodecTest, ReaderRefusesShortNegativeInvalidAndLeftoverInput) {
    // Lengths and counts are signed: ffffffff reads as -1 and feffffff as -2. In the row with a
    // length past the end, 05000000 claims five bytes where three remain. In c328 the second byte
    // is no continuation byte, and c0af spells a slash in two bytes where one is enough.
    const struct {
        const char* name;
        const char* wire;
        std::function<void(WireReader&)> read;
    } cases[] = {
        {"short i32", "010203", [](WireReader& r) { r.i32(); }},
        {"negative length", "ffffffff", [](WireReader& r) { r.bytes(); }},
        {"length past the end", "05000000616263", [](WireReader& r) { r.bytes(); }},
        {"invalid UTF-8 text", "02000000c328", [](WireReader& r) { r.text(); }},
        {"overlong UTF-8 text", "02000000c0af", [](WireReader& r) { r.text(); }},
        {"presence byte other than 0/1", "02",
         [](WireReader& r) { r.optional([&] { return r.i32(); }); }},
        {"leftover byte", "0100000061ff",
         [](WireReader& r) {
             // Takes the length 1 and the letter a, which leaves ff for finish to refuse.
             r.text();
             r.finish();
         }},
        {"negative list count", "feffffff",
         [](WireReader& r) { r.list([&] { return r.bytes(); }); }},
    };
    for (const auto& c : cases) {
        // Kept in a variable because the reader is given only a pointer into these bytes.
        const Bytes wire = hex(c.wire);
        WireReader r(reinterpret_cast<const uint8_t*>(wire.constData()), wire.size());
        EXPECT_THROW(c.read(r), NativeReplyError) << c.name;
    }
}

TEST(WireCodecTest, ReaderKeepsInvalidUtf8InByteStringsAndALeadingBom) {
    const Bytes wire = hex("02000000c328"
                           "05000000efbbbf6869");
    WireReader r(reinterpret_cast<const uint8_t*>(wire.constData()), wire.size());
    // The same two bytes are refused as text in the test above; a byte string is not checked for
    // encoding.
    EXPECT_EQ(r.bytes(), hex("c328"));
    // The text is five bytes long, and the first three, efbbbf, must come out as the character
    // U+FEFF and not be stripped.
    EXPECT_EQ(r.text(), QString(QChar(0xFEFF)) + "hi");
    // Passes only if the two reads used up the whole input: 4 + 2 and 4 + 5 bytes.
    r.finish();
}

int releases = 0;
void countRelease(void*, void* peer) {
    ++releases;
    delete static_cast<Bytes*>(peer);
}

// The buffer is built directly in the caller's variable, with no temporary copy, so the peer is
// released once, when that variable goes out of scope.
ReplyBuffer reply(const char* h) {
    auto* owned = new Bytes(hex(h));
    return ReplyBuffer(reinterpret_cast<const uint8_t*>(owned->constData()), owned->size(), owned,
                       &countRelease);
}

TEST(ReplyDecodingTest, ActionsGiveValueFailureTextOrNamedError) {
    releases = 0;
    {
        const auto r = reply("00"
                             "07000000");
        // Action 00 is success, and the rest is the value: 07000000 is 7.
        EXPECT_EQ(decodeReply(r, [](WireReader& w) { return w.i32(); }), 7);
    }
    {
        const auto r = reply("01"
                             "00000000"
                             "0300000061626300");
        // A byte left over after the message makes the failure reply itself malformed.
        EXPECT_THROW(decodeReply(r, [](WireReader& w) { return w.i32(); }), NativeReplyError);
    }
    {
        // Action 01 is a declared failure: a 32-bit kind, here 0 for unknownGroup, then the
        // message with its length.
        const auto r = reply("01"
                             "00000000"
                             "03000000616263");
        try {
            decodeReply(r, [](WireReader& w) { return w.i32(); });
            ADD_FAILURE() << "no failure";
        } catch (const MlsFailure& f) {
            EXPECT_EQ(f.kind(), MlsFailureKind::unknownGroup);
            EXPECT_EQ(f.message(), "abc");
        }
    }
    {
        // Kind 4 is state, and an empty message is allowed.
        const auto r = reply("01"
                             "04000000"
                             "00000000");
        try {
            decodeReply(r, [](WireReader&) {});
            ADD_FAILURE() << "no failure";
        } catch (const MlsFailure& f) {
            EXPECT_EQ(f.kind(), MlsFailureKind::state);
        }
    }
    {
        // Kind 5 names no known failure, so the reply counts as malformed and no MlsFailure is
        // thrown.
        const auto r = reply("01"
                             "05000000"
                             "00000000");
        EXPECT_THROW(decodeReply(r, [](WireReader&) {}), NativeReplyError);
    }
    {
        // Action 03 carries a text and no kind: length 4, then bust.
        const auto r = reply("03"
                             "0400000062757374");
        try {
            decodeReply(r, [](WireReader&) {});
            ADD_FAILURE() << "no failure";
        } catch (const NativeInternalFailure& f) {
            EXPECT_EQ(f.text(), "bust");
        }
    }
    {
        const auto r = reply("04");
        try {
            decodeReply(r, [](WireReader&) {});
            ADD_FAILURE() << "no failure";
        } catch (const NativeReplyError& e) {
            // An unknown action byte must be named in the error text.
            EXPECT_NE(std::string(e.what()).find('4'), std::string::npos) << e.what();
        }
    }
    {
        // An operation that declares no failure gets a plain error carrying the raw reply.
        const auto r = reply("01"
                             "00000000"
                             "00000000");
        // The final false says that the operation declares no failure, so the same 01 reply is not
        // turned into an MlsFailure.
        try {
            decodeReply(
                r, [](WireReader& w) { return w.text(); }, false);
            ADD_FAILURE() << "no failure";
        } catch (const NativeReplyError& e) {
            // All nine bytes are kept, the action byte included.
            EXPECT_EQ(e.raw(), hex("010000000000000000"));
        }
    }
    {
        // An empty reply has no action byte to read.
        const auto r = reply("");
        EXPECT_THROW(decodeReply(r, [](WireReader&) {}), NativeReplyError);
    }
    {
        // The callback reads nothing, so ff is left over; a success reply must be used up
        // completely too.
        const auto r = reply("00ff");
        EXPECT_THROW(decodeReply(r, [](WireReader&) {}), NativeReplyError);
    }
    // Ten blocks made one reply each, and each was freed at the end of its block, also where
    // decoding threw.
    EXPECT_EQ(releases, 10);
}

} // namespace
