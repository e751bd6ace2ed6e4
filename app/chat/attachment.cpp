/*
 * Describes one media attachment and carries it to and from JSON. writeInto and fromJson are the
 * two halves of one format, so a key changed in one must change in the other. Binary fields travel
 * as base64 text, and optional fields are written only when set. Reading is stricter than writing:
 * it caps the duration and drops a waveform of the wrong size.
 */
#include "chat/attachment.h"

#include "platform/base64.h"
#include "platform/json.h"

namespace {
// One day: 24 * 60 * 60 * 1000 ms.
constexpr int64_t kMaxDurationMs = 86'400'000;
constexpr qsizetype kMaxWaveform = 64;
} // namespace

QString attachmentKindWord(AttachmentKind kind) {
    switch (kind) {
    case AttachmentKind::voice:
        return QStringLiteral("voice");
    case AttachmentKind::videoNote:
        return QStringLiteral("video_note");
    case AttachmentKind::sticker:
        return QStringLiteral("sticker");
    case AttachmentKind::gif:
        return QStringLiteral("gif");
    }
    return {};
}

std::optional<AttachmentKind> attachmentKindFromWord(const QString& word) {
    // Searches through attachmentKindWord, so each word is spelled in one place. A new kind must
    // be added to this list too, or its word will not be read back.
    for (const auto kind : {AttachmentKind::voice, AttachmentKind::videoNote,
                            AttachmentKind::sticker, AttachmentKind::gif}) {
        if (attachmentKindWord(kind) == word)
            return kind;
    }
    return std::nullopt;
}

bool Attachment::isImage() const {
    // The kind wins over the MIME type: a sticker stored as image/webp is no image here and is
    // labelled "Sticker", not "Photo".
    return !kind && mime.startsWith(QLatin1String("image/"));
}

QString Attachment::label() const {
    if (kind) {
        switch (*kind) {
        case AttachmentKind::voice:
            return QStringLiteral("Voice message");
        case AttachmentKind::videoNote:
            return QStringLiteral("Video message");
        case AttachmentKind::sticker:
            return QStringLiteral("Sticker");
        case AttachmentKind::gif:
            return QStringLiteral("GIF");
        }
    }
    if (isImage())
        return QStringLiteral("Photo");
    return name;
}

// Adds to or overwrites keys in obj and leaves its other keys alone, so it can fill an object that
// already holds more.
void Attachment::writeInto(Json& obj) const {
    obj["media_id"] = mediaId;
    obj["key"] = base64Std(key);
    obj["sha256"] = base64Std(sha256);
    obj["size"] = size;
    obj["mime"] = mime;
    obj["name"] = name;
    if (kind)
        obj["kind"] = attachmentKindWord(*kind);
    if (duration)
        obj["duration_ms"] = int64_t(duration->count());
    if (waveform)
        obj["waveform"] = base64Std(*waveform);
}

Json Attachment::toJson() const {
    Json obj = Json::object();
    writeInto(obj);
    return obj;
}

std::optional<Attachment> Attachment::fromJson(const Json& obj) {
    try {
        if (!obj.is_object())
            return std::nullopt;
        const auto mediaId = getString(obj, "media_id");
        const auto keyText = getString(obj, "key");
        const auto digestText = getString(obj, "sha256");
        const auto size = getInt64(obj, "size");
        const auto mime = getString(obj, "mime");
        const auto name = getString(obj, "name");
        if (!mediaId || !keyText || !digestText || !size || !mime || !name)
            return std::nullopt;
        auto key = fromBase64Std(*keyText);
        auto digest = fromBase64Std(*digestText);
        if (!key || !digest)
            return std::nullopt;
        Attachment a;
        a.mediaId = *mediaId;
        a.key = std::move(*key);
        a.sha256 = std::move(*digest);
        a.size = *size;
        a.mime = *mime;
        a.name = *name;
        // An unknown word leaves kind empty and the attachment still loads; it is then labelled by
        // MIME type or name.
        if (const auto word = getString(obj, "kind"))
            a.kind = attachmentKindFromWord(*word);
        // A negative duration is dropped, a long one cut: 90,000,000 ms becomes 86,400,000.
        if (const auto ms = getInt64(obj, "duration_ms"); ms && *ms >= 0)
            a.duration = std::chrono::milliseconds(std::min(*ms, kMaxDurationMs));
        if (const auto text = getString(obj, "waveform")) {
            auto bars = fromBase64Std(*text);
            // A waveform of 65 bytes is dropped whole, not shortened to 64.
            if (bars && !bars->isEmpty() && bars->size() <= kMaxWaveform)
                a.waveform = std::move(*bars);
        }
        return a;
    } catch (...) {
        // Whatever the JSON helpers or the copies throw ends as no attachment, which keeps the
        // promise not to throw.
        return std::nullopt;
    }
}
