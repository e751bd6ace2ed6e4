/*
 * Plain value types that hand the results of native operations to the app. Two values are equal
 * when each of their fields is equal. The two attachment records are filled field by field by the
 * reply decoders in native_lib.cpp.
 */
#pragma once

#include "platform/bytes.h"

#include <QString>
#include <cstdint>
#include <optional>

// Values built from native replies; field order is wire order.

enum class MlsReceivedKind { application, commit, proposal, ownEcho, removed };

struct MlsReceived {
    MlsReceivedKind kind = MlsReceivedKind::application;
    // An absent optional and one that holds an empty value compare as different.
    std::optional<QString> sender;
    std::optional<Bytes> plaintext;
    std::optional<int32_t> epoch;
    friend bool operator==(const MlsReceived&, const MlsReceived&) = default;
};

struct MlsOutgoing {
    Bytes commit;
    std::optional<Bytes> welcome;
    friend bool operator==(const MlsOutgoing&, const MlsOutgoing&) = default;
};

struct MlsMember {
    QString identity;
    Bytes signatureKey;
    friend bool operator==(const MlsMember&, const MlsMember&) = default;
};

struct CallKey {
    Bytes key;
    int32_t epoch = 0;
    friend bool operator==(const CallKey&, const CallKey&) = default;
};

struct SealedAttachment {
    Bytes key;
    Bytes digest;
    Bytes blob;
    friend bool operator==(const SealedAttachment&, const SealedAttachment&) = default;
};

// Result of encrypting by file path: it reports a size where SealedAttachment has the blob, so the
// sealed content does not pass through the reply.
struct SealedAttachmentFile {
    Bytes key;
    Bytes digest;
    uint64_t size = 0;
    friend bool operator==(const SealedAttachmentFile&, const SealedAttachmentFile&) = default;
};
