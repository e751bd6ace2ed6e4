/*
 * Maps the names of MLS wire structures to functions that decode and re-encode them, so callers
 * can pick a structure at run time by a string. One template supplies the functions, one instance
 * per type, and a lookup hands out pointers into the shared table.
 */
#include "mls/tools/structures.h"

#include "mls/messages/extensions.h"
#include "mls/messages/framing.h"

namespace mls::vectors {

namespace {

// decodeAll must consume the whole input, so trailing bytes are an error and are not dropped. The
// result is not compared with the input here; a caller that wants byte equality must do that
// itself.
template <class T> Bytes roundTrip(BytesView in) {
    return codec::encodeToBytes(codec::decodeAll<T>(in));
}

} // namespace

const std::vector<StructureCodec>& structureCodecs() {
    // Built once, on first use, and never changed afterwards, so references and pointers to its
    // entries hold for the rest of the program.
    static const std::vector<StructureCodec> table = {
        {"MLSMessage", &roundTrip<MLSMessage>},
        {"KeyPackage", &roundTrip<KeyPackage>},
        {"LeafNode", &roundTrip<LeafNode>},
        {"RatchetTree", &roundTrip<RatchetTree>},
        {"Welcome", &roundTrip<Welcome>},
        {"GroupInfo", &roundTrip<GroupInfo>},
        {"GroupSecrets", &roundTrip<GroupSecrets>},
        {"Proposal", &roundTrip<Proposal>},
        {"Commit", &roundTrip<Commit>},
        {"UpdatePath", &roundTrip<UpdatePath>},
        {"ExternalSenders", &roundTrip<ExternalSenders>},
        {"RequiredCapabilities", &roundTrip<RequiredCapabilities>},
        {"ExternalPub", &roundTrip<ExternalPub>},
        {"ApplicationId", &roundTrip<ApplicationId>},
        {"Add", &roundTrip<Add>},
        {"Update", &roundTrip<Update>},
        {"Remove", &roundTrip<Remove>},
        {"PreSharedKey", &roundTrip<PreSharedKey>},
        {"ReInit", &roundTrip<ReInit>},
        {"ExternalInit", &roundTrip<ExternalInit>},
        {"GroupContextExtensions", &roundTrip<GroupContextExtensions>},
        {"PublicMessage", &roundTrip<PublicMessage>},
        {"PrivateMessage", &roundTrip<PrivateMessage>},
        {"AuthenticatedContent", &roundTrip<AuthenticatedContent>},
        {"FramedContent", &roundTrip<FramedContent>},
        {"FramedContentTBS", &roundTrip<FramedContentTBS>},
        {"GroupContext", &roundTrip<GroupContext>},
        {"KeyPackageTBS", &roundTrip<KeyPackageTBS>},
        {"LeafNodeTBS", &roundTrip<LeafNodeTBS>},
        {"GroupInfoTBS", &roundTrip<GroupInfoTBS>},
        {"Credential", &roundTrip<Credential>},
        {"PreSharedKeyID", &roundTrip<PreSharedKeyID>},
        {"SenderData", &roundTrip<SenderData>},
        {"TreeHashInput", &roundTrip<TreeHashInput>},
    };
    return table;
}

// Compares names exactly, including case: "Commit" is found, "commit" gives null.
const StructureCodec* findStructure(std::string_view name) {
    for (const auto& s : structureCodecs()) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

} // namespace mls::vectors
