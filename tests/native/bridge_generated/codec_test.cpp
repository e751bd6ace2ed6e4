/*
 * Checks the UTF-8 helpers, the Reader and Writer for little-endian, length-prefixed messages, and
 * the reusable blocks behind takeBlock and giveBlock. Expected messages are assembled by hand with
 * le32 and cat instead of with Writer, so a mistake shared by both directions cannot cancel itself
 * out. A Reader moves forward as it is read, so calls must follow the field order, and finish()
 * passes only once nothing is left.
 */
#include "bridge_generated/codec.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using qm::Bytes;
using qm::CodecError;
using qm::Reader;

Bytes le32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    // Each cast keeps the low eight bits, so -2, which is 0xFFFFFFFE unsigned, becomes FE FF FF
    // FF.
    return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(Utf8, StrictValidationRefusesEveryMalformedForm) {
    // Several rows sit on either side of a limit: ED 9F BF is U+D7FF and passes, while ED A0 80
    // would be U+D800, the first surrogate.
    struct Row {
        const char* name;
        std::string text;
        bool valid;
    } rows[] = {
        {"empty", "", true},
        {"ascii", "a1:d1", true},
        {"nul is a character", std::string("a\0b", 3), true},
        {"two-byte", "\xC3\xA9", true},
        {"three-byte", "\xE2\x82\xAC", true},
        {"four-byte max", "\xF4\x8F\xBF\xBF", true},
        {"last before surrogates", "\xED\x9F\xBF", true},
        {"overlong two-byte slash", "\xC0\xAF", false},
        {"overlong C1", "\xC1\xBF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"overlong four-byte", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"lone continuation", "\x80", false},
        {"truncated two-byte", "\xC3", false},
        {"truncated three-byte", "\xE2\x82", false},
        {"truncated four-byte at end", "ok\xF0\x9F\x98", false},
        {"bad continuation", "\xE2\x28\xA1", false},
        {"FF byte", "\xFF", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(qm::isValidUtf8(r.text), r.valid) << r.name;
}

TEST(Utf8, LossyDecodingReplacesEachBadSequenceOnce) {
    struct Row {
        std::string in;
        std::string out;
    } rows[] = {
        {"plain", "plain"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"}, // one cut sequence, one replacement
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate: each byte
        {"\xC3\xA9\x80", "\xC3\xA9\xEF\xBF\xBD"},
    };
    // ED allows only 80 to 9F as its second byte, so ED A0 80 fails at once and costs three
    // replacements; E2 82 is a good start that merely ends early, so it costs one.
    for (const Row& r : rows) {
        const std::string got = qm::lossyUtf8(qm::asBytes(r.in));
        EXPECT_EQ(got, r.out);
        EXPECT_TRUE(qm::isValidUtf8(got));
    }
}

TEST(Reader, ReadsLittleEndianValuesAndRefusesLeftoverOrShortMessages) {
    // Eleven bytes: four for the integer, one boolean, then length 2 and the two letters.
    const Bytes msg = cat({{0x01, 0x02, 0x03, 0x04}, {1}, le32(2), {'h', 'i'}});
    Reader r(msg);
    EXPECT_EQ(r.u32(), 0x04030201u);
    EXPECT_TRUE(r.boolean());
    EXPECT_EQ(r.text(), "hi");
    EXPECT_NO_THROW(r.finish());

    Reader leftover(msg);
    // Seven bytes stay unread after this, which finish() must refuse.
    leftover.u32();
    EXPECT_THROW(leftover.finish(), CodecError);

    Reader shortOne(Bytes{1, 2, 3});
    EXPECT_THROW(shortOne.u32(), CodecError);
}

TEST(Reader, RefusesNegativeLengthsCountsAndBadBooleans) {
    EXPECT_THROW(Reader(le32(-1)).bytes(), CodecError);
    EXPECT_THROW(Reader(le32(-1)).listOfBytes(), CodecError);
    EXPECT_THROW(Reader(Bytes{2}).boolean(), CodecError);
    // Five bytes are declared but only two follow.
    EXPECT_THROW(Reader(cat({le32(5), {1, 2}})).bytes(), CodecError);
}

TEST(Reader, TextArgumentRefusesInvalidUtf8ThatBytesAccept) {
    const Bytes msg = cat({le32(1), {0xFF}});
    EXPECT_THROW(Reader(msg).text(), CodecError);
    EXPECT_EQ(Reader(msg).bytes(), Bytes{0xFF});
}

TEST(Reader, HugeListCountFailsWithoutReservingForIt) {
    // A count of 2^31-1 in a tiny message must fail on the missing items, not on allocation.
    const Bytes msg = cat({le32(INT32_MAX), le32(0), le32(0)});
    EXPECT_THROW(Reader(msg).listOfBytes(), CodecError);
    EXPECT_THROW(Reader(msg).listOfText(), CodecError);
}

TEST(Writer, EncodesLikeTheReaderDecodes) {
    qm::Writer w;
    w.u8(0);
    w.i32(-2);
    w.u64(0x0102030405060708ull);
    w.bytes(Bytes{});
    w.listOfText({"a", "bc"});
    // The bytes are copied while the writer still holds them, because release() below hands its
    // block over.
    const Bytes got(w.data(), w.data() + w.size());
    // The u64 appears lowest byte first, and the list is its item count followed by a length and
    // the bytes of each item.
    const Bytes want = cat({{0},
                            le32(-2),
                            {8, 7, 6, 5, 4, 3, 2, 1},
                            le32(0),
                            le32(2),
                            le32(1),
                            {'a'},
                            le32(2),
                            {'b', 'c'}});
    EXPECT_EQ(got, want);
    auto released = w.release();
    EXPECT_EQ(released.length, static_cast<int64_t>(want.size()));
    // After release() the caller owns the block and has to give it back.
    qm::freeReplyBlock(released.peer);
}

// Freed large blocks are kept for reuse: one handed out again must hold none of its earlier
// bytes (it may have carried a key or plaintext) and be as zeroed as fresh memory, and a small
// request must not take a block far larger than it asked for.
TEST(Blocks, AReusedBlockIsZeroedAndSizedForItsRequest) {
    struct Row {
        const char* name;
        std::size_t first, second;
        bool reuseAllowed;
    };
    // In the third row 102,400 bytes are wanted and a 1,048,576-byte block was just returned; the
    // bound of twice the request, 204,800, rules that block out.
    const Row rows[] = {
        {"same size again", 1 << 20, 1 << 20, true},
        {"a little smaller", (1 << 20) + 64, 1 << 20, true},
        {"less than half", 1 << 20, 100 * 1024, false},
        {"small blocks", 100, 100, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        uint8_t* a = qm::takeBlock(r.first);
        ASSERT_NE(a, nullptr);
        // Fills the block's whole capacity, which may exceed the request, so a leftover byte
        // anywhere would show up as nonzero below.
        std::memset(a + qm::kBlockHeader, 0xA5, qm::blockSize(a));
        qm::giveBlock(a);
        uint8_t* b = qm::takeBlock(r.second);
        ASSERT_NE(b, nullptr);
        // The flag permits reuse but does not demand it: those rows pass with a fresh block too.
        if (!r.reuseAllowed)
            EXPECT_LE(qm::blockSize(b), 2 * r.second);
        EXPECT_GE(qm::blockSize(b), r.second);
        const uint8_t* bytes = b + qm::kBlockHeader;
        EXPECT_TRUE(std::all_of(bytes, bytes + qm::blockSize(b), [](uint8_t v) { return v == 0; }));
        qm::giveBlock(b);
    }
}

} // namespace
