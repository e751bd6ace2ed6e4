#include "mls/codec/tls_codec.h"
#include "mls/messages/proposals.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <new>

namespace {

// Counts the largest single allocation while armed, so a test can show that a declared length
// never turns into a reservation the input cannot back.
std::atomic<bool> gArmed{false};
std::atomic<size_t> gLargest{0};
std::atomic<size_t> gTotal{0};

} // namespace

void* operator new(size_t n) {
    if (gArmed.load(std::memory_order_relaxed)) {
        gTotal.fetch_add(n, std::memory_order_relaxed);
        if (n > gLargest.load(std::memory_order_relaxed))
            gLargest.store(n, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

using mls::Bytes;
using mls::DecodeError;
using mls::codec::Reader;
using mls::codec::Writer;

Bytes hex(std::string_view h) {
    Bytes out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}

TEST(TlsCodec, VarintBoundariesUseTheShortestHeaderBothWays) {
    struct Case {
        uint32_t value;
        const char* header;
    };
    const Case cases[] = {
        {0, "00"},       {63, "3f"},          {64, "4040"},
        {16383, "7fff"}, {16384, "80004000"}, {(1u << 30) - 1, "bfffffff"},
    };
    for (const auto& c : cases) {
        Writer w;
        w.varint(c.value);
        EXPECT_EQ(w.bytes(), hex(c.header)) << c.value;
        const Bytes h = hex(c.header);
        Reader r(h);
        EXPECT_EQ(r.varint(), c.value) << c.header;
        EXPECT_TRUE(r.empty()) << c.header;
    }
}

TEST(TlsCodec, LengthAboveThirtyBitsIsNotEncoded) {
    Writer w;
    EXPECT_THROW(w.varint(size_t{1} << 30), mls::ProtocolError);
}

TEST(TlsCodec, MalformedHeadersAreRefused) {
    const char* cases[] = {
        "403f",             // 63 in two bytes
        "8000003f",         // 63 in four bytes
        "80003fff",         // 16383 in four bytes
        "c000000000000000", // reserved prefix 11
        "40",               // two-byte header cut short
        "800000",           // four-byte header cut short
        "",                 // nothing at all
    };
    for (const char* c : cases) {
        const Bytes b = hex(c);
        Reader r(b);
        EXPECT_THROW(r.varint(), DecodeError) << c;
    }
}

TEST(TlsCodec, OpaqueLongerThanInputIsRefused) {
    const Bytes b = hex("05010203");
    Reader r(b);
    EXPECT_THROW(r.opaque(), DecodeError);
}

TEST(TlsCodec, DeclaredGigabyteOpaqueAllocatesNothingLarge) {
    // 2^30 - 1 declared, six bytes behind it.
    const Bytes b = hex("bfffffff010203040506");
    gLargest = 0;
    gArmed = true;
    bool threw = false;
    try {
        Reader r(b);
        (void)r.opaque();
    } catch (const DecodeError&) {
        threw = true;
    }
    gArmed = false;
    EXPECT_TRUE(threw);
    EXPECT_LT(gLargest.load(), size_t{4096});
}

TEST(TlsCodec, PresenceByteOtherThanZeroOrOneIsRefused) {
    for (uint8_t b : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{0xff}}) {
        const Bytes in{b};
        Reader r(in);
        if (b <= 1)
            EXPECT_EQ(r.presence(), b == 1);
        else
            EXPECT_THROW(r.presence(), DecodeError) << int(b);
    }
}

uint16_t readU16(Reader& r) {
    return r.u16();
}

TEST(TlsCodec, VectorItemStraddlingItsLengthIsRefused) {
    // Length 3 holds one uint16 and half of another.
    const Bytes b = hex("03000100020003");
    Reader r(b);
    EXPECT_THROW(r.vector(readU16), DecodeError);
}

TEST(TlsCodec, VectorReadsItemsUpToItsLengthOnly) {
    const Bytes b = hex("04000100027f");
    Reader r(b);
    EXPECT_EQ(r.vector(readU16), (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(r.u8(), 0x7f);
    EXPECT_TRUE(r.empty());
}

TEST(TlsCodec, IntegersAreBigEndianAndBoundsChecked) {
    Writer w;
    w.u8(0x01);
    w.u16(0x0203);
    w.u32(0x04050607);
    w.u64(0x08090a0b0c0d0e0fULL);
    const Bytes b = w.take();
    EXPECT_EQ(b, hex("0102030405060708090a0b0c0d0e0f"));
    Reader r(b);
    EXPECT_EQ(r.u8(), 0x01);
    EXPECT_EQ(r.u16(), 0x0203);
    EXPECT_EQ(r.u32(), 0x04050607u);
    EXPECT_EQ(r.u64(), 0x08090a0b0c0d0e0fULL);
    EXPECT_THROW(r.u8(), DecodeError);
    for (size_t cut = 0; cut < 8; ++cut) {
        Reader shortR(mls::BytesView(b).first(cut));
        EXPECT_THROW(shortR.u64(), DecodeError) << cut;
    }
}

TEST(TlsCodec, NestedLengthGrowsHeaderWhenBodyPassesBoundary) {
    // A body of 64 bytes needs a two-byte header; the writer must not assume one byte.
    Writer w;
    w.withLength([](Writer& inner) { inner.raw(Bytes(64, 0xaa)); });
    ASSERT_EQ(w.size(), 66u);
    Reader r(w.bytes());
    EXPECT_EQ(r.opaque(), Bytes(64, 0xaa));
    r.finish();
}

TEST(TlsCodec, FinishRefusesTrailingBytes) {
    const Bytes b = hex("0001");
    Reader r(b);
    r.u8();
    EXPECT_THROW(r.finish(), DecodeError);
}

// Items of one or two bytes (blank tree nodes, empty proposal references) must not each cost
// hundreds of bytes of memory, or a hostile message grows far beyond its own size once decoded.
TEST(TlsCodec, DecodedSizeStaysProportionalToInput) {
    struct Case {
        const char* what;
        std::function<void(const Bytes&)> decode;
        Bytes item;
        Bytes suffix;
    };
    const Case cases[] = {
        {"ratchet tree of blanks",
         [](const Bytes& b) { (void)mls::codec::decodeAll<mls::RatchetTree>(b); },
         hex("00"),
         {}},
        {"commit of empty references",
         [](const Bytes& b) { (void)mls::codec::decodeAll<mls::Commit>(b); }, hex("0200"),
         hex("00")},
    };
    for (const auto& c : cases) {
        Bytes items;
        while (items.size() < 60000)
            items.insert(items.end(), c.item.begin(), c.item.end());
        Writer w;
        w.opaque(items);
        w.raw(c.suffix);
        const Bytes input = w.take();
        gTotal = 0;
        gArmed = true;
        c.decode(input);
        gArmed = false;
        // Inline structures cost several hundred bytes per item; boxed ones a few dozen.
        EXPECT_LT(gTotal.load(), 64 * input.size()) << c.what;
    }
}

} // namespace
