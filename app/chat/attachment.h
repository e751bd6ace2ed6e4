#pragma once

#include "platform/bytes.h"
#include "platform/json_fwd.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

enum class AttachmentKind { voice, videoNote, sticker, gif };

// The word that stands for a kind in JSON, and back; an unknown word gives none.
QString attachmentKindWord(AttachmentKind kind);
std::optional<AttachmentKind> attachmentKindFromWord(const QString& word);

// One end-to-end encrypted media object as the engine and the payloads carry it.
struct Attachment {
    QString mediaId;
    Bytes key;
    Bytes sha256;
    int64_t size = 0;
    QString mime;
    QString name;
    std::optional<AttachmentKind> kind;
    std::optional<std::chrono::milliseconds> duration;
    std::optional<Bytes> waveform;

    bool isImage() const;
    // The one-line text of an attachment message.
    QString label() const;

    // Keys at the top level of the object; the payload writer splices them in.
    void writeInto(Json& obj) const;
    Json toJson() const;
    // None when a required key is missing or mistyped, or key or digest is not base64; optional
    // keys that fail their checks are dropped. Never throws. Key and digest lengths are the
    // caller's to check.
    static std::optional<Attachment> fromJson(const Json& obj);

    friend bool operator==(const Attachment&, const Attachment&) = default;
};
