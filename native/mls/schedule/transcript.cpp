/*
 * Chains two hashes across commits: the old interim hash and the commit give the confirmed hash,
 * and that with the commit's confirmation tag gives the new interim hash, which is the input for
 * the next commit.
 */
#include "mls/schedule/transcript.h"

#include "mls/crypto/cipher_suite.h"
#include "mls/messages/framing.h"

namespace mls {

Bytes confirmedTranscriptHash(const CipherSuite& suite, BytesView interimBefore,
                              const AuthenticatedContent& commit) {
    if (commit.content.contentType() != ContentType::Commit)
        throw ProtocolError("only a commit moves the transcript");
    ConfirmedTranscriptHashInput input;
    input.wireFormat = commit.wireFormat;
    input.content = commit.content;
    // Only the signature is taken from auth here. The confirmation tag is itself a MAC over the
    // confirmed hash, so it can enter no earlier than the interim hash.
    input.signature = commit.auth.signature;
    codec::Writer w;
    w.raw(interimBefore);
    input.encode(w);
    return suite.hash(w.bytes());
}

Bytes interimTranscriptHash(const CipherSuite& suite, BytesView confirmed,
                            BytesView confirmationTag) {
    InterimTranscriptHashInput input;
    input.confirmationTag.assign(confirmationTag.begin(), confirmationTag.end());
    codec::Writer w;
    w.raw(confirmed);
    input.encode(w);
    return suite.hash(w.bytes());
}

TranscriptHashes advanceTranscript(const CipherSuite& suite, BytesView interimBefore,
                                   const AuthenticatedContent& commit) {
    // Must precede the dereference below. The content type is checked afterwards, in
    // confirmedTranscriptHash, so a non-commit without a tag is reported as lacking the tag.
    if (!commit.auth.confirmationTag)
        throw ProtocolError("commit without a confirmation tag");
    Bytes confirmed = confirmedTranscriptHash(suite, interimBefore, commit);
    Bytes interim = interimTranscriptHash(suite, confirmed, *commit.auth.confirmationTag);
    return TranscriptHashes{std::move(confirmed), std::move(interim)};
}

} // namespace mls
