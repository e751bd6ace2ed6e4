/*
 * Checks the codec against test vectors. One check decodes a variable-length size header, the
 * other decodes whole structures from a table, and both encode the result again and require the
 * bytes they started from. An empty Verdict means success; otherwise it holds a text naming the
 * first field that failed.
 */
#include "mls/messages/framing.h"
#include "mls/tools/check_support.h"
#include "mls/tools/structures.h"

#include <nlohmann/json.hpp>

namespace mls::vectors {

namespace {

Verdict verifyDeserialization(const Json& testCase) {
    const Bytes header = hexField(testCase, "vlbytes_header");
    const uint64_t length = uintField(testCase, "length");
    uint32_t decoded = 0;
    try {
        codec::Reader r(header);
        decoded = r.varint();
        // Inside the try, so a DecodeError raised here also counts as a header that does not
        // decode.
        r.finish();
    } catch (const DecodeError& e) {
        return std::string("vlbytes_header: does not decode (") + e.what() + ")";
    }
    // The vector's length is 64-bit and the decoded value is widened to match, so a length of 2^32
    // + 5 is not mistaken for 5.
    if (decoded != length)
        return "length: expected " + std::to_string(length) + ", decoded " +
               std::to_string(decoded);
    // Encoding again catches a header that gives the right value but is not in the form our writer
    // produces.
    codec::Writer w;
    w.varint(decoded);
    return compareBytes("vlbytes_header", w.bytes(), header);
}

struct MessageField {
    const char* name;
    const char* structure;
    // For MLSMessage fields, the wire format the message must carry.
    std::optional<WireFormat> wireFormat;
};

// Each row pairs a test case field with the structure name given to findStructure. Rows are
// checked in this order, and the first failure ends the case.
const MessageField kMessageFields[] = {
    {"mls_welcome", "MLSMessage", WireFormat::Welcome},
    {"mls_group_info", "MLSMessage", WireFormat::GroupInfo},
    {"mls_key_package", "MLSMessage", WireFormat::KeyPackage},
    {"ratchet_tree", "RatchetTree", std::nullopt},
    {"group_secrets", "GroupSecrets", std::nullopt},
    {"add_proposal", "Add", std::nullopt},
    {"update_proposal", "Update", std::nullopt},
    {"remove_proposal", "Remove", std::nullopt},
    {"pre_shared_key_proposal", "PreSharedKey", std::nullopt},
    {"re_init_proposal", "ReInit", std::nullopt},
    {"external_init_proposal", "ExternalInit", std::nullopt},
    {"group_context_extensions_proposal", "GroupContextExtensions", std::nullopt},
    {"commit", "Commit", std::nullopt},
    {"public_message_application", "MLSMessage", WireFormat::PublicMessage},
    {"public_message_proposal", "MLSMessage", WireFormat::PublicMessage},
    {"public_message_commit", "MLSMessage", WireFormat::PublicMessage},
    {"private_message", "MLSMessage", WireFormat::PrivateMessage},
};

Verdict verifyMessages(const Json& testCase) {
    for (const auto& f : kMessageFields) {
        const Bytes in = hexField(testCase, f.name);
        Bytes out;
        try {
            out = findStructure(f.structure)->roundTrip(in);
            // The round trip alone cannot see this: a GroupInfo stored under mls_welcome would
            // re-encode to the same bytes and pass. The input is decoded a second time because
            // roundTrip hands back only bytes.
            if (f.wireFormat && codec::decodeAll<MLSMessage>(in).wireFormat() != *f.wireFormat)
                return std::string(f.name) + ": MLSMessage of the wrong wire format";
        } catch (const DecodeError& e) {
            return std::string(f.name) + ": does not decode as " + f.structure + " (" + e.what() +
                   ")";
        }
        if (Verdict v = compareBytes(std::string(f.name) + " re-encoded", out, in))
            return v;
    }
    return std::nullopt;
}

} // namespace

MLS_VECTOR_KIND({"deserialization", {}, {"vlbytes_header", "length"}, &verifyDeserialization});
MLS_VECTOR_KIND({"messages",
                 {},
                 {"mls_welcome", "mls_group_info", "mls_key_package", "commit"},
                 &verifyMessages});

} // namespace mls::vectors
