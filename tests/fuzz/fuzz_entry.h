#pragma once

// One fuzz target's body, shared by its libFuzzer program, the seed writer and the replay test
// of the normal build. check() returns nothing when the input behaved, otherwise what went wrong;
// seeds() gives the starting inputs, made from the same kind of values the tests use.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fuzz {

using Input = std::span<const uint8_t>;
using SeedBytes = std::vector<uint8_t>;

// A selector or mode byte (or a few) in front of a body.
inline SeedBytes joined(Input head, Input body) {
    SeedBytes out(head.size() + body.size());
    std::copy(head.begin(), head.end(), out.begin());
    std::copy(body.begin(), body.end(), out.begin() + static_cast<std::ptrdiff_t>(head.size()));
    return out;
}

using Check = std::optional<std::string> (*)(Input);

// Two-mode targets: the low bit of the first byte picks the outer check (bytes from outside as
// they come) or the inner one (real seals spoiled inside); anything but the expected failure
// is a problem.
inline std::optional<std::string> byMode(Input input, Check outer, Check inner) {
    if (input.empty())
        return std::nullopt;
    try {
        return (input[0] & 1 ? inner : outer)(input.subspan(1));
    } catch (const std::exception& e) {
        return std::string("unexpected exception: ") + e.what();
    }
}

struct Entry {
    const char* name;
    Check check;
    std::vector<SeedBytes> (*seeds)();
};

// The MLS wire structures (seeds from the vector files, see vector_structures.h).
extern const Entry mlsDecoders;
// PrivateMessageContent::decode for each content type.
extern const Entry privateContent;
// HPKE open of a fixed recipient: outside bytes, or real seals changed inside.
extern const Entry hpkeOpen;
// Native library: argument messages, device-state plaintexts, attachment blobs.
extern const Entry argumentDecoder;
extern const Entry statePlaintext;
extern const Entry attachmentBlob;
// The local server's request-body JSON reader and its CBOR reader.
extern const Entry serverJson;
extern const Entry serverCbor;
// The Discover client's caption codec and its wire records.
extern const Entry webvtt;
extern const Entry discoverRecords;
// The filter edits' JSON reader and the look tables' PNG reader.
extern const Entry filterEdits;
extern const Entry lutPng;
// The chat backup header, and the record reader over a plaintext in pieces.
extern const Entry backupHeader;
extern const Entry backupRecords;

} // namespace fuzz
