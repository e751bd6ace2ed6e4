// PrivateMessageContent::decode, the plaintext of a private message once opened: the first
// byte picks the content type, the rest is the plaintext. Whatever decodes, zero padding
// included, must encode back to the same bytes, and only DecodeError may be thrown.
#include "fuzz_entry.h"
#include "mls/codec/tls_codec.h"
#include "mls/messages/framing.h"

#include <exception>

namespace {

using mls::Bytes;
using mls::ContentType;

// Returns a description of the broken rule, or nothing when the input either passed or was refused
// with DecodeError.
std::optional<std::string> check(fuzz::Input input) {
    if (input.empty())
        return std::nullopt;
    // The remainder maps every byte to one of the types 1 to 3: byte 5 gives 5 % 3 + 1 = 3.
    const auto type = static_cast<ContentType>(input[0] % 3 + 1);
    const mls::BytesView body = input.subspan(1);
    try {
        mls::codec::Reader r(body);
        const auto content = mls::PrivateMessageContent::decode(r, type);
        // Reported as a string because a thrown DecodeError would be swallowed below as a normal
        // refusal.
        if (!r.empty())
            return std::string("left bytes unread");
        if (content.body.type() != type)
            return std::string("decoded another content type");
        // paddingLength has to come out of decoding exactly, or the re-encoded message would be
        // shorter or longer than the input.
        if (mls::codec::encodeToBytes(content) != Bytes(body.begin(), body.end()))
            return std::string("re-encoding differs from the input");
    } catch (const mls::DecodeError&) {
    } catch (const std::exception& e) {
        return std::string("unexpected exception: ") + e.what();
    }
    return std::nullopt;
}

fuzz::SeedBytes seed(mls::ContentBody body, size_t padding) {
    mls::PrivateMessageContent c;
    c.body = std::move(body);
    // Signature and tag are filler of fixed bytes, since the check only decodes and never verifies
    // them.
    c.auth.signature = Bytes(64, 0x51);
    // Only a commit gets a confirmation tag.
    if (c.body.type() == ContentType::Commit)
        c.auth.confirmationTag = Bytes(32, 0x52);
    c.paddingLength = padding;
    // Undoes the mapping in check: type 3 is stored as 2, and 2 % 3 + 1 is 3 again.
    const Bytes selector{static_cast<uint8_t>(static_cast<uint8_t>(c.body.type()) - 1)};
    return fuzz::joined(selector, mls::codec::encodeToBytes(c));
}

std::vector<fuzz::SeedBytes> seeds() {
    mls::Commit byReference;
    byReference.proposals.push_back({mls::ProposalRef{Bytes(32, 0x53)}});
    const mls::ContentBody bodies[] = {
        {mls::ApplicationData{Bytes{'h', 'e', 'l', 'l', 'o'}}},
        {mls::Proposal{mls::Remove{mls::LeafIndex(3)}}},
        {mls::Proposal{mls::ExternalInit{Bytes(32, 0x54)}}},
        {mls::Commit{}},
        {byReference},
    };
    // Five bodies, each without padding and with seven bytes of it, make ten seeds.
    std::vector<fuzz::SeedBytes> out;
    for (const auto& body : bodies)
        for (size_t padding : {0, 7})
            out.push_back(seed(body, padding));
    return out;
}

} // namespace

const fuzz::Entry fuzz::privateContent{"private_content", &check, &seeds};
