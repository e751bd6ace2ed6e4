/*
 * Cleans display texts and converts a profile to and from JSON. fromJson ends in the constructor,
 * which passes name and about through cleanText, so text read from JSON obeys the same limits as
 * typed text. Reading is all or nothing: one bad field refuses the whole object.
 */
#include "profile/profile.h"

#include "platform/base64.h"
#include "platform/text.h"

#include <QHash>

namespace {

// Tab and line feed pass here because cleanText turns them into spaces; a carriage return goes, so
// CR LF between words still gives one space.
bool dropped(char32_t c) {
    if (c < 0x20)
        return c != 0x09 && c != 0x0A;
    if (c == 0x7F || (c >= 0x80 && c <= 0x9F))
        return true;
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

} // namespace

std::optional<QString> cleanText(const std::optional<QString>& text, qsizetype limit) {
    if (!text)
        return std::nullopt;
    // One pass: drop, map tabs and line feeds, collapse white space.
    QString out;
    out.reserve(text->size());
    bool pendingSpace = false;
    const QList<uint> codePoints = text->toUcs4();
    for (const uint raw : codePoints) {
        char32_t c = raw;
        if (dropped(c))
            continue;
        if (c == 0x09 || c == 0x0A)
            c = 0x20;
        if (ecmaSpace(c)) {
            // A space is written only before a later kept character, so leading and trailing runs
            // vanish: "  a   b " becomes "a b".
            pendingSpace = true;
            continue;
        }
        if (pendingSpace && !out.isEmpty())
            out += u' ';
        pendingSpace = false;
        out += QString::fromUcs4(&c, 1);
    }
    if (out.isEmpty())
        return std::nullopt;
    if (codePointLength(out) <= limit)
        return out;
    // The cut can fall right after a space: "ab cd" at limit 3 gives "ab ", then "ab".
    QString cut = truncateCodePoints(out, limit);
    while (cut.endsWith(u' '))
        cut.chop(1);
    return cut;
}

Profile::Profile(Time at, std::optional<QString> displayName, std::optional<Bytes> photo,
                 std::optional<QString> about)
    : displayName_(cleanText(displayName, kNameLimit))
    , about_(cleanText(about, kAboutLimit))
    , photo_(std::move(photo))
    , at_(at) {}

Json Profile::toJson() const {
    Json j = Json::object();
    if (displayName_)
        j["display_name"] = *displayName_;
    if (about_)
        j["about"] = *about_;
    if (photo_)
        j["photo"] = base64Std(*photo_);
    j["at"] = isoUtc(at_);
    return j;
}

std::optional<Profile> Profile::fromJson(const Json& obj) {
    if (!obj.is_object())
        return std::nullopt;
    const auto atText = getString(obj, "at");
    if (!atText)
        return std::nullopt;
    const auto at = parseIso(*atText);
    if (!at)
        return std::nullopt;
    // Missing and null pass and leave `out` empty. The caps count UTF-16 units before cleaning,
    // which then cuts to the code point limits.
    const auto optionalText = [&obj](const char* key, qsizetype maxUnits,
                                     std::optional<QString>& out) {
        if (!obj.contains(key) || obj[key].is_null())
            return true;
        const auto text = getString(obj, key);
        if (!text || text->size() > maxUnits)
            return false;
        out = text;
        return true;
    };
    std::optional<QString> name;
    std::optional<QString> about;
    if (!optionalText("display_name", 160, name) || !optionalText("about", 560, about))
        return std::nullopt;
    std::optional<Bytes> photo;
    if (obj.contains("photo") && !obj["photo"].is_null()) {
        const auto text = getString(obj, "photo");
        // 36,864 bytes make 49,152 base64 characters, so far longer text is refused before
        // decoding; the exact byte limit is checked afterwards, with the three bytes a JPEG starts
        // with.
        if (!text || text->size() > 49156)
            return std::nullopt;
        photo = fromBase64Std(*text);
        if (!photo || photo->size() < 4 || photo->size() > kMaxPhotoBytes ||
            !photo->startsWith(QByteArray("\xFF\xD8\xFF", 3)))
            return std::nullopt;
    }
    return Profile(*at, name, photo, about);
}

size_t qHash(const Profile& p, size_t seed) {
    // The photo counts by its size only; different photos of one size may collide, and operator==
    // tells them apart.
    return qHashMulti(seed, p.displayName().value_or(QString()), p.about().value_or(QString()),
                      p.at().micros, p.photo() ? p.photo()->size() : -1);
}
