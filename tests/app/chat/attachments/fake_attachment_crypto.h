#pragma once

#include "chat/attachments/attachment_store.h"
#include "platform/bytes.h"

namespace attachment_test {

Bytes sha(const Bytes& bytes);

// A transparent stand-in for the native sealing: the blob is a tag and the flipped plaintext,
// and opening checks the digest like the real one. `opens` (may be null) counts decryptions.
AttachmentCrypto fakeCrypto(int* opens);

} // namespace attachment_test
