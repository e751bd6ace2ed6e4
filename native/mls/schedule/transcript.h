#pragma once

// The confirmed and interim transcript hashes that a commit moves forward.

#include "mls/common/bytes.h"

namespace mls {

class CipherSuite;
struct AuthenticatedContent;

// Hash(interim_before || ConfirmedTranscriptHashInput(wire_format, content, signature)).
Bytes confirmedTranscriptHash(const CipherSuite& suite, BytesView interimBefore,
                              const AuthenticatedContent& commit);
// Hash(confirmed || InterimTranscriptHashInput(confirmation_tag)).
Bytes interimTranscriptHash(const CipherSuite& suite, BytesView confirmed,
                            BytesView confirmationTag);

struct TranscriptHashes {
    Bytes confirmed;
    Bytes interim;
};

// Both hashes after a commit; ProtocolError unless the content is a commit with its tag.
TranscriptHashes advanceTranscript(const CipherSuite& suite, BytesView interimBefore,
                                   const AuthenticatedContent& commit);

} // namespace mls
