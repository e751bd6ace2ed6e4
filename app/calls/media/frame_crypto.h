#pragma once

// End-to-end encryption of single encoded audio and video frames (AES-128-GCM), below the RTP
// payloader and above the decoder. Keys are set on the UI thread; frames are sealed and opened
// on streaming threads.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace frames {

using FrameBytes = std::vector<uint8_t>;

// One-to-one calls derive with HKDF under one shared key; group calls with PBKDF2 and accept the
// room service's marked frames.
enum class KeyMode { direct, group };
// Decides the clear header: the Opus TOC byte, or the VP8 payload header.
enum class FrameKind { audio, video };

inline constexpr int kKeySlots = 16;
inline constexpr size_t kTagBytes = 16;
inline constexpr size_t kIvBytes = 12;
// Tag, IV, IV length byte and key index byte.
inline constexpr size_t kTrailerBytes = kTagBytes + kIvBytes + 2;

// The 16-byte AES key that one call key gives, per mode and salt.
std::array<uint8_t, 16> deriveDirectKey(std::span<const uint8_t> callKey,
                                        std::span<const uint8_t> salt);
std::array<uint8_t, 16> deriveGroupKey(std::span<const uint8_t> callKey,
                                       std::span<const uint8_t> salt);

// Bytes left in the clear at the front of a frame; 0 for an empty frame.
size_t clearHeaderBytes(FrameKind kind, std::span<const uint8_t> frame);

// The key ring of a call: 16 slots of derived keys shared by all cryptors of the call.
class FrameKeyRing {
public:
    struct Key {
        std::array<uint8_t, 16> aes{};
        // Distinct for every derived key in the process, so a cached cipher context can tell
        // whether it already holds this key.
        uint64_t serial = 0;
    };
    using Slots = std::array<std::shared_ptr<const Key>, kKeySlots>;

    explicit FrameKeyRing(KeyMode mode);
    ~FrameKeyRing();

    KeyMode mode() const { return mode_; }
    // Derives the key for the epoch into slot epoch & 15 and makes that the newest index. Older
    // slots stay until a later epoch overwrites them. Throws std::invalid_argument on an empty
    // key.
    void setKey(uint64_t epoch, std::span<const uint8_t> callKey);
    // The slot the last setKey filled; 0 before any.
    int newestIndex() const { return newest_.load(); }
    std::shared_ptr<const Slots> keys() const;

private:
    KeyMode mode_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Slots> slots_;
    std::atomic<int> newest_{0};
};

enum class DropReason {
    disabled, // the cryptor is not enabled
    noKey,    // no key at the sending index, or in the frame's slot
    tooShort, // shorter than its clear header (sender) or header plus trailer (receiver)
    ivLength, // the IV length byte is not 12
    keyIndex, // the key index byte is above 15
    tag,      // the tag does not verify
};
inline constexpr int kDropReasons = 6;

struct FrameCounters {
    uint64_t done = 0;   // frames sealed or opened
    uint64_t passed = 0; // marked frames passed unopened (group receivers)
    std::array<uint64_t, kDropReasons> dropped{};
    uint64_t droppedTotal() const;
    uint64_t droppedFor(DropReason r) const { return dropped[static_cast<int>(r)]; }
};

// Seals (a sender) or opens (a receiver) the frames of one track. A frame that cannot be
// sealed or opened is dropped, never passed on.
class FrameCryptor {
public:
    enum class Direction { send, receive };
    using IvPrefix = std::array<uint8_t, 4>;

    FrameCryptor(std::shared_ptr<FrameKeyRing> ring, Direction direction, FrameKind kind,
                 std::string participant);
    // With a chosen IV prefix and first counter, to pin sealed bytes.
    FrameCryptor(std::shared_ptr<FrameKeyRing> ring, Direction direction, FrameKind kind,
                 std::string participant, IvPrefix prefix, uint64_t firstCounter);
    ~FrameCryptor();
    FrameCryptor(const FrameCryptor&) = delete;
    FrameCryptor& operator=(const FrameCryptor&) = delete;

    const std::string& participant() const { return participant_; }
    Direction direction() const { return direction_; }
    FrameKind kind() const { return kind_; }

    void setKeyIndex(int index) { keyIndex_.store(index & (kKeySlots - 1)); }
    int keyIndex() const { return keyIndex_.load(); }
    void setEnabled(bool on) { enabled_.store(on); }
    bool enabled() const { return enabled_.load(); }

    // The transformed frame, or none when it is dropped. Senders seal, receivers open.
    std::optional<FrameBytes> transform(std::span<const uint8_t> frame);
    // Same, into out (reused between frames); false when dropped.
    bool transformInto(std::span<const uint8_t> frame, FrameBytes& out);

    FrameCounters counters() const;

private:
    bool seal(std::span<const uint8_t> frame, FrameBytes& out);
    bool open(std::span<const uint8_t> frame, FrameBytes& out);
    bool drop(DropReason reason);

    std::shared_ptr<FrameKeyRing> ring_;
    Direction direction_;
    FrameKind kind_;
    std::string participant_;
    IvPrefix prefix_{};
    std::atomic<uint64_t> counter_{0};
    std::atomic<int> keyIndex_{0};
    std::atomic<bool> enabled_{false};
    std::atomic<uint64_t> done_{0};
    std::atomic<uint64_t> passed_{0};
    std::array<std::atomic<uint64_t>, kDropReasons> dropped_{};
};

} // namespace frames
