/*
 * Builds the table of round-trip functions, each of which decodes a byte string as one structure
 * and encodes the result again. The vector checks' codecs come first and the nested structures are
 * appended to them. A caller picks an entry by its position and compares the returned bytes with
 * its input. Positions double as selector bytes in the seeds, so reordering the table changes what
 * an existing corpus file decodes as.
 */
#include "mls_structures.h"

#include "mls/codec/tls_codec.h"
#include "mls/messages/extensions.h"
#include "mls/messages/framing.h"

namespace fuzz {

namespace {

using mls::Bytes;
using mls::BytesView;
using mls::ContentType;

// Bytes that are no valid T leave as a mls::DecodeError, which callers take as a refusal and not
// as a fault.
template <class T> Bytes roundTrip(BytesView in) {
    return mls::codec::encodeToBytes(mls::codec::decodeAll<T>(in));
}

// Authentication data is read as the content type of its message says.
template <ContentType type> Bytes authDataRoundTrip(BytesView in) {
    mls::codec::Reader r(in);
    const auto auth = mls::FramedContentAuthData::decode(r, type);
    r.finish();
    mls::codec::Writer w;
    auth.encode(w, type);
    return w.take();
}

} // namespace

const std::vector<mls::vectors::StructureCodec>& fuzzedStructures() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const auto table = [] {
        auto t = mls::vectors::structureCodecs();
        // Appending leaves the positions of the shared codecs as they were. Selectors are one
        // byte, so the whole table has to stay within 256 entries.
        t.insert(
            t.end(),
            {
                {"Extension", &roundTrip<mls::Extension>},
                {"Capabilities", &roundTrip<mls::Capabilities>},
                {"Lifetime", &roundTrip<mls::Lifetime>},
                {"HPKECiphertext", &roundTrip<mls::HPKECiphertext>},
                {"EncryptedGroupSecrets", &roundTrip<mls::EncryptedGroupSecrets>},
                {"PathSecret", &roundTrip<mls::PathSecret>},
                {"UpdatePathNode", &roundTrip<mls::UpdatePathNode>},
                {"ParentNode", &roundTrip<mls::ParentNode>},
                {"Node", &roundTrip<mls::Node>},
                {"ExternalSender", &roundTrip<mls::ExternalSender>},
                {"Sender", &roundTrip<mls::Sender>},
                {"ProposalOrRef", &roundTrip<mls::ProposalOrRef>},
                {"EncryptContext", &roundTrip<mls::EncryptContext>},
                {"PrivateContentAAD", &roundTrip<mls::PrivateContentAAD>},
                {"SenderDataAAD", &roundTrip<mls::SenderDataAAD>},
                {"AuthenticatedContentTBM", &roundTrip<mls::AuthenticatedContentTBM>},
                {"ConfirmedTranscriptHashInput", &roundTrip<mls::ConfirmedTranscriptHashInput>},
                {"InterimTranscriptHashInput", &roundTrip<mls::InterimTranscriptHashInput>},
                {"FramedContentAuthData/application", &authDataRoundTrip<ContentType::Application>},
                {"FramedContentAuthData/proposal", &authDataRoundTrip<ContentType::Proposal>},
                {"FramedContentAuthData/commit", &authDataRoundTrip<ContentType::Commit>},
            });
        return t;
    }();
    return table;
}

} // namespace fuzz
