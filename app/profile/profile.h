#pragma once

#include "platform/bytes.h"
#include "platform/json.h"
#include "platform/time.h"

#include <QString>
#include <optional>

// Cleans a display text: control and bidirectional formatting characters out, tabs and line
// feeds to spaces, white-space runs to one space, trimmed; at most `limit` code points, trimmed
// again after the cut. None for none and for an empty result.
std::optional<QString> cleanText(const std::optional<QString>& text, qsizetype limit);

// An account's chat profile. Made only through the constructor, so the name and about text are
// always cleaned and within their limits.
class Profile {
public:
    static constexpr qsizetype kNameLimit = 40;
    static constexpr qsizetype kAboutLimit = 140;
    static constexpr qsizetype kMaxPhotoBytes = 36864;

    Profile(Time at, std::optional<QString> displayName, std::optional<Bytes> photo,
            std::optional<QString> about = std::nullopt);

    const std::optional<QString>& displayName() const { return displayName_; }
    const std::optional<QString>& about() const { return about_; }
    const std::optional<Bytes>& photo() const { return photo_; }
    Time at() const { return at_; }

    Json toJson() const;
    // None unless every reading rule holds: a whole profile or nothing.
    static std::optional<Profile> fromJson(const Json& obj);

    // The time's UTC flag counts: the same instant in local time is another profile.
    friend bool operator==(const Profile&, const Profile&) = default;

private:
    std::optional<QString> displayName_;
    std::optional<QString> about_;
    std::optional<Bytes> photo_;
    Time at_;
};

size_t qHash(const Profile& profile, size_t seed = 0);
