/*
 * Reads and writes the bodies that travel inside extension_data. Each decode takes just its own
 * fields from the Reader; leftover bytes are rejected by parseExtension, so calling decode
 * directly skips that check.
 */
#include "mls/messages/extensions.h"

namespace mls {

using codec::Reader;
using codec::Writer;

ExternalSender ExternalSender::decode(Reader& r) {
    ExternalSender s;
    s.signatureKey = r.opaque();
    // An unsupported credential type throws here, so one such sender makes the whole
    // external_senders list fail to decode.
    s.credential = Credential::decode(r);
    return s;
}

void ExternalSender::encode(Writer& w) const {
    w.opaque(signatureKey);
    credential.encode(w);
}

ExternalSenders ExternalSenders::decode(Reader& r) {
    return ExternalSenders{readStructs<ExternalSender>(r)};
}

void ExternalSenders::encode(Writer& w) const {
    writeStructs(w, senders);
}

// Unlike Capabilities there are no versions or suites, and the order is extensions, proposals,
// credentials.
RequiredCapabilities RequiredCapabilities::decode(Reader& r) {
    RequiredCapabilities c;
    c.extensionTypes = readU16s(r);
    c.proposalTypes = readU16s(r);
    c.credentialTypes = readU16s(r);
    return c;
}

void RequiredCapabilities::encode(Writer& w) const {
    writeU16s(w, extensionTypes);
    writeU16s(w, proposalTypes);
    writeU16s(w, credentialTypes);
}

ExternalPub ExternalPub::decode(Reader& r) {
    return ExternalPub{r.opaque()};
}

void ExternalPub::encode(Writer& w) const {
    w.opaque(externalPub);
}

ApplicationId ApplicationId::decode(Reader& r) {
    return ApplicationId{r.opaque()};
}

void ApplicationId::encode(Writer& w) const {
    w.opaque(applicationId);
}

} // namespace mls
