/*
 * Turns the shared MLS structures into wire bytes and back. Each decode reads its fields in the
 * order the matching encode writes them, with no field names on the wire, so the two must change
 * together. Closed enumerations and variant tags are checked while reading, and an unknown one
 * throws DecodeError. On writing, a variant's tag is derived from the alternative it holds, so tag
 * and body cannot disagree. Length prefixes and bounds are left to the Reader and Writer.
 */
#include "mls/messages/common.h"

namespace mls {

using codec::Reader;
using codec::Writer;

// The range check before the cast keeps unnamed values out of the enum: 5 gives KeyPackage, while
// 0 and 6 throw. The bounds repeat the enum's first and last values, so a new format needs a new
// upper bound here.
WireFormat readWireFormat(Reader& r) {
    const uint16_t v = r.u16();
    if (v < 1 || v > 5)
        throw DecodeError("unknown wire format");
    return static_cast<WireFormat>(v);
}

ContentType readContentType(Reader& r) {
    const uint8_t v = r.u8();
    if (v < 1 || v > 3)
        throw DecodeError("unknown content type");
    return static_cast<ContentType>(v);
}

NodeType readNodeType(Reader& r) {
    const uint8_t v = r.u8();
    if (v < 1 || v > 2)
        throw DecodeError("unknown node type");
    return static_cast<NodeType>(v);
}

// Numbers are not compared with the known ones. Unknown values, duplicates and order all survive,
// so a list from a peer with newer features encodes back to the same items.
std::vector<uint16_t> readU16s(Reader& r) {
    return r.vector([](Reader& s) { return s.u16(); });
}

void writeU16s(Writer& w, const std::vector<uint16_t>& items) {
    w.vector(items, [](Writer& out, uint16_t v) { out.u16(v); });
}

std::vector<Bytes> readOpaques(Reader& r) {
    return r.vector([](Reader& s) { return s.opaque(); });
}

void writeOpaques(Writer& w, const std::vector<Bytes>& items) {
    w.vector(items, [](Writer& out, const Bytes& b) { out.opaque(b); });
}

// Accepts any type number and leaves the body as raw bytes; a malformed body only shows up when
// parseExtension reads it.
Extension Extension::decode(Reader& r) {
    Extension e;
    e.type = r.u16();
    e.data = r.opaque();
    return e;
}

void Extension::encode(Writer& w) const {
    w.u16(type);
    w.opaque(data);
}

// Anything that is not a BasicCredential counts as X.509, which holds while the variant has two
// alternatives. A third one needs its own case here, in decode and in encode.
CredentialType Credential::type() const {
    return std::holds_alternative<BasicCredential>(content) ? credential_type::kBasic
                                                            : credential_type::kX509;
}

Credential Credential::decode(Reader& r) {
    Credential c;
    switch (r.u16()) {
    case credential_type::kBasic:
        c.content = BasicCredential{r.opaque()};
        break;
    case credential_type::kX509:
        // The certificates are kept as opaque byte strings; nothing here parses them or checks the
        // chain.
        c.content = X509Credential{readOpaques(r)};
        break;
    default:
        // The body of any other type has no length of its own, so it cannot be skipped.
        throw DecodeError("unsupported credential type");
    }
    return c;
}

void Credential::encode(Writer& w) const {
    w.u16(type());
    if (const auto* basic = std::get_if<BasicCredential>(&content))
        w.opaque(basic->identity);
    else
        writeOpaques(w, std::get<X509Credential>(content).certificates);
}

// The five lists have the same wire form, so reading them in another order would still decode but
// put the numbers in the wrong fields.
Capabilities Capabilities::decode(Reader& r) {
    Capabilities c;
    c.versions = readU16s(r);
    c.cipherSuites = readU16s(r);
    c.extensions = readU16s(r);
    c.proposals = readU16s(r);
    c.credentials = readU16s(r);
    return c;
}

void Capabilities::encode(Writer& w) const {
    writeU16s(w, versions);
    writeU16s(w, cipherSuites);
    writeU16s(w, extensions);
    writeU16s(w, proposals);
    writeU16s(w, credentials);
}

// The bounds are not compared here. validateKeyPackage does that, and only when it is given a
// lifetime check.
Lifetime Lifetime::decode(Reader& r) {
    Lifetime l;
    l.notBefore = r.u64();
    l.notAfter = r.u64();
    return l;
}

void Lifetime::encode(Writer& w) const {
    w.u64(notBefore);
    w.u64(notAfter);
}

HPKECiphertext HPKECiphertext::decode(Reader& r) {
    HPKECiphertext c;
    c.kemOutput = r.opaque();
    c.ciphertext = r.opaque();
    return c;
}

void HPKECiphertext::encode(Writer& w) const {
    w.opaque(kemOutput);
    w.opaque(ciphertext);
}

PskType PreSharedKeyID::type() const {
    return std::holds_alternative<ExternalPskId>(content) ? PskType::External : PskType::Resumption;
}

PreSharedKeyID PreSharedKeyID::decode(Reader& r) {
    PreSharedKeyID id;
    switch (r.u8()) {
    case static_cast<uint8_t>(PskType::External):
        id.content = ExternalPskId{r.opaque()};
        break;
    case static_cast<uint8_t>(PskType::Resumption): {
        ResumptionPskId res;
        const uint8_t usage = r.u8();
        // Checked before the cast, as with the other closed enumerations: 1 to 3 pass, 0 and 4
        // throw.
        if (usage < 1 || usage > 3)
            throw DecodeError("unknown resumption PSK usage");
        res.usage = static_cast<ResumptionPskUsage>(usage);
        res.pskGroupId = r.opaque();
        res.pskEpoch = r.u64();
        id.content = std::move(res);
        break;
    }
    default:
        throw DecodeError("unknown PSK type");
    }
    // The nonce follows the body of either kind, so it is read after the switch. An external id is
    // thus tag 1, pskId, nonce; a resumption id is tag 2, usage, group id, epoch, nonce.
    id.pskNonce = r.opaque();
    return id;
}

void PreSharedKeyID::encode(Writer& w) const {
    w.u8(static_cast<uint8_t>(type()));
    if (const auto* ext = std::get_if<ExternalPskId>(&content)) {
        w.opaque(ext->pskId);
    } else {
        const auto& res = std::get<ResumptionPskId>(content);
        w.u8(static_cast<uint8_t>(res.usage));
        w.opaque(res.pskGroupId);
        w.u64(res.pskEpoch);
    }
    w.opaque(pskNonce);
}

PSKLabel PSKLabel::decode(Reader& r) {
    PSKLabel l;
    l.id = PreSharedKeyID::decode(r);
    l.index = r.u16();
    l.count = r.u16();
    return l;
}

void PSKLabel::encode(Writer& w) const {
    id.encode(w);
    w.u16(index);
    w.u16(count);
}

// Version and suite are read as plain numbers, so a context for an unsupported suite still
// decodes; comparing them is up to the caller.
GroupContext GroupContext::decode(Reader& r) {
    GroupContext g;
    g.version = r.u16();
    g.cipherSuite = r.u16();
    g.groupId = r.opaque();
    g.epoch = r.u64();
    g.treeHash = r.opaque();
    g.confirmedTranscriptHash = r.opaque();
    g.extensions = readStructs<Extension>(r);
    return g;
}

void GroupContext::encode(Writer& w) const {
    w.u16(version);
    w.u16(cipherSuite);
    w.opaque(groupId);
    w.u64(epoch);
    w.opaque(treeHash);
    w.opaque(confirmedTranscriptHash);
    writeStructs(w, extensions);
}

KDFLabel KDFLabel::decode(Reader& r) {
    KDFLabel l;
    l.length = r.u16();
    l.label = r.opaque();
    l.context = r.opaque();
    return l;
}

// The label is written as it stands, so any prefix it needs must already be in it.
void KDFLabel::encode(Writer& w) const {
    w.u16(length);
    w.opaque(label);
    w.opaque(context);
}

EncryptContext EncryptContext::decode(Reader& r) {
    EncryptContext c;
    c.label = r.opaque();
    c.context = r.opaque();
    return c;
}

void EncryptContext::encode(Writer& w) const {
    w.opaque(label);
    w.opaque(context);
}

SignContent SignContent::decode(Reader& r) {
    SignContent c;
    c.label = r.opaque();
    c.content = r.opaque();
    return c;
}

// Each field carries its own length, so the boundary between them is part of the signed bytes:
// "ab" with "c" encodes differently from "a" with "bc".
void SignContent::encode(Writer& w) const {
    w.opaque(label);
    w.opaque(content);
}

RefHashInput RefHashInput::decode(Reader& r) {
    RefHashInput c;
    c.label = r.opaque();
    c.value = r.opaque();
    return c;
}

// Has the same layout as EncryptContext and SignContent, so equal field contents give equal bytes.
// Only the label text keeps the uses apart.
void RefHashInput::encode(Writer& w) const {
    w.opaque(label);
    w.opaque(value);
}

} // namespace mls
