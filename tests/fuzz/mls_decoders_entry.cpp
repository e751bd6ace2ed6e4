/*
 * Picks a structure by the first byte, passes the rest through its decoder and encoder, and
 * compares the result with what went in. DecodeError is the one accepted failure; anything else
 * comes back as a message naming the structure.
 */
#include "mls_decoders_entry.h"

#include "fuzz_entry.h"
#include "mls/codec/tls_codec.h"
#include "mls_structures.h"

#include <exception>

namespace fuzz {

std::optional<std::string> checkDecoders(mls::BytesView input) {
    if (input.empty())
        return std::nullopt;
    const auto& table = fuzzedStructures();
    // The modulo gives every selector a structure: in a table of 10, selector 23 picks index 3.
    const auto& structure = table[input[0] % table.size()];
    const mls::BytesView body = input.subspan(1);
    try {
        if (structure.roundTrip(body) != mls::Bytes(body.begin(), body.end()))
            return std::string(structure.name) + ": re-encoding differs from the input";
    } catch (const mls::DecodeError&) {
    } catch (const std::exception& e) {
        return std::string(structure.name) + ": unexpected exception: " + e.what();
    } catch (...) {
        return std::string(structure.name) + ": unexpected non-standard exception";
    }
    return std::nullopt;
}

// Its seeds come from the vector files (vector_structures.h), read where they are found.
const Entry mlsDecoders{"mls_decoders", [](Input in) { return checkDecoders(in); },
                        [] { return std::vector<SeedBytes>{}; }};

} // namespace fuzz
