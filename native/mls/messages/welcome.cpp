/*
 * Reads and writes the structures that bring a new member into a group, field by field. The order
 * of the statements is the wire format: each decode must consume fields in the order the matching
 * encode writes them, so a change to one needs the same change in the other. Larger structures
 * call the codec of the ones they contain, and nothing is decrypted or verified on the way.
 */
#include "mls/messages/welcome.h"

namespace mls {

using codec::Reader;
using codec::Writer;

GroupInfoTBS GroupInfoTBS::decode(Reader& r) {
    GroupInfoTBS t;
    t.groupContext = GroupContext::decode(r);
    t.extensions = readStructs<Extension>(r);
    t.confirmationTag = r.opaque();
    t.signer = LeafIndex(r.u32());
    return t;
}

void GroupInfoTBS::encode(Writer& w) const {
    groupContext.encode(w);
    writeStructs(w, extensions);
    w.opaque(confirmationTag);
    w.u32(signer.value());
}

GroupInfo GroupInfo::decode(Reader& r) {
    GroupInfo g;
    g.tbs = GroupInfoTBS::decode(r);
    g.signature = r.opaque();
    return g;
}

// The signed part has its own encode, so the bytes under the signature can be produced without the
// signature itself.
void GroupInfo::encode(Writer& w) const {
    tbs.encode(w);
    w.opaque(signature);
}

PathSecret PathSecret::decode(Reader& r) {
    return PathSecret{r.opaque()};
}

void PathSecret::encode(Writer& w) const {
    w.opaque(pathSecret);
}

GroupSecrets GroupSecrets::decode(Reader& r) {
    GroupSecrets g;
    g.joinerSecret = r.opaque();
    // The path secret may be absent, so both directions go through the optional codec; reading it
    // as a plain field would misplace the PSK list behind it.
    g.pathSecret = r.optional([](Reader& s) { return PathSecret::decode(s); });
    g.psks = readStructs<PreSharedKeyID>(r);
    return g;
}

void GroupSecrets::encode(Writer& w) const {
    w.opaque(joinerSecret);
    w.optional(pathSecret, [](Writer& out, const PathSecret& p) { p.encode(out); });
    writeStructs(w, psks);
}

EncryptedGroupSecrets EncryptedGroupSecrets::decode(Reader& r) {
    EncryptedGroupSecrets e;
    e.newMember = r.opaque();
    e.encryptedGroupSecrets = HPKECiphertext::decode(r);
    return e;
}

void EncryptedGroupSecrets::encode(Writer& w) const {
    w.opaque(newMember);
    encryptedGroupSecrets.encode(w);
}

Welcome Welcome::decode(Reader& r) {
    Welcome wl;
    wl.cipherSuite = r.u16();
    wl.secrets = readStructs<EncryptedGroupSecrets>(r);
    wl.encryptedGroupInfo = r.opaque();
    return wl;
}

void Welcome::encode(Writer& w) const {
    w.u16(cipherSuite);
    writeStructs(w, secrets);
    w.opaque(encryptedGroupInfo);
}

} // namespace mls
