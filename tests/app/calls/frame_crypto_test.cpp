/*
 * Checks how media frames are sealed and opened: key derivation against fixed values, the byte
 * layout of a sealed frame, each reason for a drop, key changes and use from several threads. A
 * sender turns a frame into clear header, ciphertext and trailer, and a receiver finds the key
 * through the index in the last byte. Both look keys up in a ring that they may share, so a key
 * has to be set there before a frame can be sealed with it.
 */
#include "calls/media/frame_crypto.h"
#include "calls/media/frame_salts.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>

namespace {

using frames::DropReason;
using frames::FrameBytes;
using frames::FrameCryptor;
using frames::FrameKeyRing;
using frames::FrameKind;
using frames::KeyMode;
using Dir = FrameCryptor::Direction;

// Takes two digits at a time; a single digit left at the end is ignored, and a pair that does not
// start with a hex digit makes stoul throw.
FrameBytes fcHex(const std::string& hex) {
    FrameBytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string fcToHex(std::span<const uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// 32 bytes counting up from first, wrapping after 255. Different first values give different keys:
// 0 starts 00 01 02 and 1 starts 01 02 03.
FrameBytes fcCallKey(uint8_t first = 0) {
    FrameBytes k(32);
    for (size_t i = 0; i < k.size(); ++i)
        k[i] = static_cast<uint8_t>(first + i);
    return k;
}

// A frame of the kind and size whose first byte makes it a key or delta frame for VP8.
FrameBytes fcFrame(FrameKind kind, bool keyFrame, size_t size) {
    FrameBytes f(size);
    for (size_t i = 0; i < size; ++i)
        f[i] = static_cast<uint8_t>(i * 7 + 3);
    // The lowest bit of a VP8 frame's first byte is 0 for a key frame, so 0x10 is one and 0x31 is
    // a delta frame. This decides whether 10 or 3 bytes stay clear.
    if (size > 0 && kind == FrameKind::video)
        f[0] = keyFrame ? 0x10 : 0x31;
    return f;
}

// A sender and a receiver of one kind over one shared ring, both enabled.
struct FramePair {
    // Declared before the cryptors, since members are initialised in this order and both are built
    // from the ring.
    std::shared_ptr<FrameKeyRing> ring;
    FrameCryptor sender;
    FrameCryptor receiver;
    explicit FramePair(FrameKind kind, KeyMode mode = KeyMode::direct)
        : ring(std::make_shared<FrameKeyRing>(mode))
        , sender(ring, Dir::send, kind, "local-video")
        , receiver(ring, Dir::receive, kind, "remote-video") {
        sender.setEnabled(true);
        receiver.setEnabled(true);
    }
};

// A view of the text without its closing zero. It owns nothing, so the text must outlive it; here
// these are constants and literals.
std::span<const uint8_t> fcText(const char* text) {
    return {reinterpret_cast<const uint8_t*>(text), std::strlen(text)};
}

TEST(FrameKeys, DerivationsGiveTheGoldenKeys) {
    const FrameBytes key = fcCallKey();
    // Fixed values are compared because a derivation that changed on both ends would still pass a
    // round trip, yet could no longer talk to other clients.
    EXPECT_EQ(fcToHex(frames::deriveDirectKey(key, fcText(frameSalts::kDirect))),
              "5a2e8c9841ddd563bea685cea2013843");
    EXPECT_EQ(fcToHex(frames::deriveGroupKey(key, fcText(frameSalts::kGroup))),
              "59ceafef0c506bb9bd59cd1097d51398");
    // The salt is really an input: another salt, another key.
    EXPECT_EQ(fcToHex(frames::deriveDirectKey(key, fcText("YYYYYYYYYYYYYYYYY"))),
              "46404937324cd1905c942a98cbdcea61");
    EXPECT_EQ(fcToHex(frames::deriveGroupKey(key, fcText("XXXXXXXXXXXXXXXXXXXXXXX"))),
              "510a9d00e8129c337e7b1baa385d95f6");
}

TEST(FrameKeys, AnEmptyCallKeyIsRefused) {
    FrameKeyRing ring(KeyMode::direct);
    EXPECT_THROW(ring.setKey(0, {}), std::invalid_argument);
}

TEST(FrameCryptorSeal, AVp8DeltaFrameSealsToTheGoldenBytes) {
    auto ring = std::make_shared<FrameKeyRing>(KeyMode::direct);
    ring->setKey(5, fcCallKey());
    // The IV's first four bytes and the counter's start, 7, are given here so that the output is
    // the same at each run. The other tests leave them out.
    FrameCryptor sender(ring, Dir::send, FrameKind::video, "local-video", {1, 2, 3, 4}, 7);
    sender.setKeyIndex(5);
    sender.setEnabled(true);
    const auto sealed = sender.transform(fcHex("310200000102030405060708090a0b0c0d0e0f"));
    ASSERT_TRUE(sealed);
    // Read from the left: 3 clear bytes (310200), 16 of ciphertext, a 16-byte tag, the 12-byte IV
    // ending in 07, the IV length 0c and the key index 05. The 19 bytes that went in become 49.
    EXPECT_EQ(fcToHex(*sealed), "310200dbcbd7fe461cdf5664edc5d9f956fc8ad2aa0e04ba727455d89ecc92"
                                "cd213dfb0102030400000000000000070c05");
    // The counter moves on: the next frame has the next IV.
    const auto next = sender.transform(fcHex("310200000102030405060708090a0b0c0d0e0f"));
    ASSERT_TRUE(next);
    // The last 14 bytes are the IV and two single bytes, so the first 12 of them are the IV, whose
    // counter has gone from 7 to 8.
    EXPECT_EQ(fcToHex(std::span(*next).subspan(next->size() - 14, 12)), "010203040000000000000008");
}

struct RoundTripCase {
    const char* name;
    FrameKind kind;
    bool keyFrame;
    size_t size;
    // How many leading bytes stay unencrypted: 1 for Opus, 10 for a VP8 key frame and 3 for a
    // delta frame.
    size_t clear;
};

TEST(FrameCryptorRoundTrip, FramesOfEveryKindAndSizeOpenToTheirBytes) {
    const RoundTripCase cases[] = {
        {"opus toc only", FrameKind::audio, false, 1, 1},
        {"opus small", FrameKind::audio, false, 2, 1},
        {"opus typical", FrameKind::audio, false, 120, 1},
        {"vp8 key header only", FrameKind::video, true, 10, 10},
        {"vp8 key", FrameKind::video, true, 40000, 10},
        {"vp8 delta header only", FrameKind::video, false, 3, 3},
        {"vp8 delta", FrameKind::video, false, 4000, 3},
        {"vp8 delta odd size", FrameKind::video, false, 1237, 3},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        FramePair pair(c.kind);
        pair.ring->setKey(2, fcCallKey());
        // Only the sender is told the index. The receiver has to take it from the frame.
        pair.sender.setKeyIndex(2);
        const FrameBytes frame = fcFrame(c.kind, c.keyFrame, c.size);
        const auto sealed = pair.sender.transform(frame);
        ASSERT_TRUE(sealed);
        // The growth is the same for every frame, even when the frame is all header and nothing is
        // left to encrypt.
        ASSERT_EQ(sealed->size(), c.size + frames::kTrailerBytes);
        // The clear header stays readable for the payloader and depayloader.
        EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + c.clear, sealed->begin()));
        // A very short ciphertext can equal its plaintext by chance, one time in 256 for a single
        // byte, so the comparison is made only above 8 encrypted bytes.
        if (c.size > c.clear + 8) {
            EXPECT_FALSE(
                std::equal(frame.begin() + c.clear, frame.end(), sealed->begin() + c.clear));
        }
        EXPECT_EQ(sealed->back(), 2);
        const auto opened = pair.receiver.transform(*sealed);
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, frame);
        EXPECT_EQ(pair.receiver.counters().done, 1u);
    }
}

struct SenderDropCase {
    const char* name;
    FrameKind kind;
    FrameBytes frame;
    bool keyed;
    bool enabled;
    DropReason reason;
};

TEST(FrameCryptorSeal, FramesThatCannotBeSealedAreDroppedNeverPassed) {
    // The short frames are one byte below their header: 9 of 10 for a key frame and 2 of 3 for a
    // delta frame.
    const SenderDropCase cases[] = {
        {"empty opus frame", FrameKind::audio, {}, true, true, DropReason::tooShort},
        {"empty vp8 frame", FrameKind::video, {}, true, true, DropReason::tooShort},
        {"vp8 key frame shorter than its header", FrameKind::video,
         fcFrame(FrameKind::video, true, 9), true, true, DropReason::tooShort},
        {"vp8 delta frame shorter than its header", FrameKind::video,
         fcFrame(FrameKind::video, false, 2), true, true, DropReason::tooShort},
        {"no key at the sending index", FrameKind::audio, fcFrame(FrameKind::audio, false, 50),
         false, true, DropReason::noKey},
        {"not enabled", FrameKind::audio, fcFrame(FrameKind::audio, false, 50), true, false,
         DropReason::disabled},
    };
    for (const SenderDropCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto ring = std::make_shared<FrameKeyRing>(KeyMode::direct);
        if (c.keyed)
            ring->setKey(0, fcCallKey());
        FrameCryptor sender(ring, Dir::send, c.kind, "local-audio");
        sender.setEnabled(c.enabled);
        // The result is empty and never the plain frame, so a caller cannot send unencrypted media
        // by mistake.
        EXPECT_FALSE(sender.transform(c.frame));
        const auto counts = sender.counters();
        EXPECT_EQ(counts.droppedFor(c.reason), 1u);
        // With the total also at 1, the frame was counted under the expected reason and no other.
        EXPECT_EQ(counts.droppedTotal(), 1u);
        EXPECT_EQ(counts.done, 0u);
    }
}

struct ReceiverDropCase {
    const char* name;
    std::function<void(FrameBytes&)> tamper;
    DropReason reason;
};

TEST(FrameCryptorOpen, TamperedOrUnopenableFramesAreDropped) {
    // A sealed VP8 delta frame: 3 clear bytes, 40 of ciphertext, then the trailer.
    const auto at = [](FrameBytes& f, int fromEnd) -> uint8_t& { return f[f.size() - fromEnd]; };
    // Counted from the end: 1 is the key index, 2 the IV length, 3 to 14 the IV and 15 to 30 the
    // tag. Flipping the lowest bit of byte 0 turns 0x31 into 0x30, a key frame, so the clear part
    // is taken to be 10 bytes. The shortened frame keeps 3 + 29 = 32 bytes, one too few.
    const ReceiverDropCase cases[] = {
        {"tampered clear header", [](FrameBytes& f) { f[1] ^= 0x01; }, DropReason::tag},
        {"vp8 kind bit flipped", [](FrameBytes& f) { f[0] ^= 0x01; }, DropReason::tag},
        {"tampered ciphertext", [](FrameBytes& f) { f[10] ^= 0x80; }, DropReason::tag},
        {"tampered tag", [at](FrameBytes& f) { at(f, 20) ^= 0x01; }, DropReason::tag},
        {"tampered iv", [at](FrameBytes& f) { at(f, 5) ^= 0x01; }, DropReason::tag},
        {"iv length 11", [at](FrameBytes& f) { at(f, 2) = 11; }, DropReason::ivLength},
        {"key index 16", [at](FrameBytes& f) { at(f, 1) = 16; }, DropReason::keyIndex},
        {"key index of an empty slot", [at](FrameBytes& f) { at(f, 1) = 9; }, DropReason::noKey},
        {"shorter than header and trailer",
         [](FrameBytes& f) { f.erase(f.begin() + 3, f.end() - 29); }, DropReason::tooShort},
        {"empty", [](FrameBytes& f) { f.clear(); }, DropReason::tooShort},
    };
    for (const ReceiverDropCase& c : cases) {
        SCOPED_TRACE(c.name);
        FramePair pair(FrameKind::video);
        pair.ring->setKey(0, fcCallKey());
        // Each case seals a new frame with a new pair, so the counters below hold this one drop
        // only.
        auto sealed = pair.sender.transform(fcFrame(FrameKind::video, false, 43));
        ASSERT_TRUE(sealed);
        c.tamper(*sealed);
        EXPECT_FALSE(pair.receiver.transform(*sealed));
        const auto counts = pair.receiver.counters();
        EXPECT_EQ(counts.droppedFor(c.reason), 1u);
        EXPECT_EQ(counts.droppedTotal(), 1u);
    }
}

TEST(FrameCryptorOpen, AFrameUnderAnotherCallKeyFailsItsTag) {
    auto sendRing = std::make_shared<FrameKeyRing>(KeyMode::direct);
    auto openRing = std::make_shared<FrameKeyRing>(KeyMode::direct);
    // Both rings have a key in slot 0, so the receiver does find one, and only the tag shows that
    // it is the wrong one.
    sendRing->setKey(0, fcCallKey(0));
    openRing->setKey(0, fcCallKey(1));
    FrameCryptor sender(sendRing, Dir::send, FrameKind::audio, "local-a");
    FrameCryptor receiver(openRing, Dir::receive, FrameKind::audio, "remote-a");
    sender.setEnabled(true);
    receiver.setEnabled(true);
    for (int i = 0; i < 5; ++i) {
        const auto sealed = sender.transform(fcFrame(FrameKind::audio, false, 80));
        ASSERT_TRUE(sealed);
        EXPECT_FALSE(receiver.transform(*sealed));
    }
    EXPECT_EQ(receiver.counters().droppedFor(DropReason::tag), 5u);
}

TEST(FrameKeyRingRekey, FramesUnderThePreviousIndexStillOpenAfterAKeyChange) {
    FramePair pair(FrameKind::audio);
    pair.ring->setKey(16, fcCallKey(0)); // epoch 16 → slot 0
    EXPECT_EQ(pair.ring->newestIndex(), 0);
    pair.sender.setKeyIndex(pair.ring->newestIndex());
    // Kept until after the key change, like a frame still on its way when the sender moves on.
    const auto old = pair.sender.transform(fcFrame(FrameKind::audio, false, 60));
    ASSERT_TRUE(old);

    pair.ring->setKey(17, fcCallKey(9)); // epoch 17 → slot 1
    EXPECT_EQ(pair.ring->newestIndex(), 1);
    pair.sender.setKeyIndex(pair.ring->newestIndex());
    const auto fresh = pair.sender.transform(fcFrame(FrameKind::audio, false, 60));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->back(), 1);

    // The receiver goes by the index in each frame and not by the newest one, so slot 0 still
    // serves the old frame.
    EXPECT_TRUE(pair.receiver.transform(*old));
    EXPECT_TRUE(pair.receiver.transform(*fresh));

    // A later epoch on the same slot overwrites it: the oldest frames then no longer open.
    pair.ring->setKey(32, fcCallKey(20));
    // The ring has 16 slots, so epoch 32 falls on slot 0 again. The old frame finds a key there,
    // but not its own, which makes this a tag failure and not a missing key.
    EXPECT_FALSE(pair.receiver.transform(*old));
    EXPECT_EQ(pair.receiver.counters().droppedFor(DropReason::tag), 1u);
}

TEST(FrameCryptorOpen, TheRoomMarkerPassesOnlyInGroupMode) {
    FrameBytes marked = fcFrame(FrameKind::audio, false, 40);
    const FrameBytes unmarked = marked;
    for (char c : std::string("LK-ROCKS"))
        marked.push_back(static_cast<uint8_t>(c));

    // This ring holds no key at all: a marked frame is passed on without being opened, only with
    // the 8 marker bytes cut off.
    FramePair group(FrameKind::audio, KeyMode::group);
    const auto passed = group.receiver.transform(marked);
    ASSERT_TRUE(passed);
    EXPECT_EQ(*passed, unmarked);
    EXPECT_EQ(group.receiver.counters().passed, 1u);

    FramePair direct(FrameKind::audio, KeyMode::direct);
    // With a key in place, the drop cannot be blamed on an empty ring. The marker gives no way
    // past decryption in a direct call.
    direct.ring->setKey(0, fcCallKey());
    EXPECT_FALSE(direct.receiver.transform(marked));
    EXPECT_EQ(direct.receiver.counters().passed, 0u);
    EXPECT_EQ(direct.receiver.counters().droppedTotal(), 1u);
}

TEST(FrameCryptorSeal, TwoCryptorsUnderOneKeyNeverRepeatAnIv) {
    auto ring = std::make_shared<FrameKeyRing>(KeyMode::direct);
    ring->setKey(0, fcCallKey());
    // Neither sender is given a start for its IV, so they must stay apart on their own, which
    // matters because they share one key.
    FrameCryptor alice(ring, Dir::send, FrameKind::audio, "local-a");
    FrameCryptor bob(ring, Dir::send, FrameKind::audio, "local-b");
    alice.setEnabled(true);
    bob.setEnabled(true);
    std::set<std::array<uint8_t, 12>> seen;
    const FrameBytes frame = fcFrame(FrameKind::audio, false, 2);
    // One buffer serves all 200000 frames; transformInto replaces what it holds.
    FrameBytes out;
    for (int i = 0; i < 100000; ++i) {
        for (FrameCryptor* c : {&alice, &bob}) {
            ASSERT_TRUE(c->transformInto(frame, out));
            std::array<uint8_t, 12> iv{};
            std::copy(out.end() - 14, out.end() - 2, iv.begin());
            // Inserting into a set reports false when the value is already there, and that would
            // be the repeated IV.
            ASSERT_TRUE(seen.insert(iv).second) << "repeated IV at frame " << i;
        }
    }
}

TEST(FrameCryptorThreads, SealingOnSeveralThreadsWhileKeysChangeStaysOpenable) {
    FramePair pair(FrameKind::video);
    pair.ring->setKey(0, fcCallKey());
    std::atomic<bool> stop{false};
    // Workers only count failures; the main thread checks the sum after they have all ended.
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&] {
            // Each worker has its own buffers, while the sender, the receiver and the ring are
            // shared by all three.
            FrameBytes sealed, opened;
            const FrameBytes frame = fcFrame(FrameKind::video, false, 500);
            while (!stop.load()) {
                // The checks run in order and stop at the first failure, so a frame that was not
                // sealed is not opened, and one round adds at most one.
                if (!pair.sender.transformInto(frame, sealed) ||
                    !pair.receiver.transformInto(sealed, opened) || opened != frame)
                    failures.fetch_add(1);
            }
        });
    }
    // Keys change on another thread; a frame sealed under any slot still in the ring opens.
    for (uint64_t epoch = 1; epoch <= 12; ++epoch) {
        // Epochs 0 to 12 fill 13 of the 16 slots and overwrite none, so a frame sealed just before
        // a change can still be opened after it.
        pair.ring->setKey(epoch, fcCallKey(static_cast<uint8_t>(epoch)));
        // The key is stored before the sender is moved to its index. The other way round, frames
        // sealed in between would find an empty slot and be dropped.
        pair.sender.setKeyIndex(pair.ring->newestIndex());
        // Gives the workers time to seal under each key before the next one comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The workers loop until they see this, so joining them first would wait forever.
    stop.store(true);
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(failures.load(), 0);
}

// The committed script recomputes the asserted values with python3-cryptography.
TEST(FrameKeys, TheGoldenScriptReproducesTheAssertedValues) {
    // The test is skipped, not failed, where Python or its package is missing.
    if (std::system("python3 -c 'import cryptography' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-cryptography not installed";
    // VARNOK_SOURCE_DIR has to be set for this test, as the script is found through it.
    const std::string path = std::string(std::getenv("VARNOK_SOURCE_DIR")) +
                             "/tests/app/calls/goldens/frame_crypto_golden.py";
    // Error output is merged into the pipe so that a failing script's message appears in the
    // assertion below. The quotes keep a path with spaces in one piece.
    FILE* p = ::popen(("python3 '" + path + "' 2>&1").c_str(), "r");
    ASSERT_TRUE(p);
    std::string output;
    std::array<char, 512> buf{};
    while (std::fgets(buf.data(), buf.size(), p))
        output += buf.data();
    // Called only after all output is read; it waits for the script and gives its exit status.
    ASSERT_EQ(::pclose(p), 0) << output;
    // These lines repeat the values asserted in the tests above, so a changed value has to be
    // changed in both places.
    for (const char* line : {
             "direct key: 5a2e8c9841ddd563bea685cea2013843",
             "group key: 59ceafef0c506bb9bd59cd1097d51398",
             "direct key, salt Y*17: 46404937324cd1905c942a98cbdcea61",
             "group key, salt X*23: 510a9d00e8129c337e7b1baa385d95f6",
             "sealed delta: 310200dbcbd7fe461cdf5664edc5d9f956fc8ad2aa0e04ba727455d89ecc92cd213dfb"
             "0102030400000000000000070c05",
         })
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
}

} // namespace
