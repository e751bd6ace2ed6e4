#pragma once

#include "platform/json_fwd.h"
#include "platform/time.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// The public card of a profile: authors, hosts, actors and requesters.
struct PublicProfile {
    QString handle;
    QString displayName;
    QString bio;
    std::optional<QString> photoUrl;
    bool verified = false;

    static PublicProfile fromJson(const Json& object);
    friend bool operator==(const PublicProfile&, const PublicProfile&) = default;
};

// "contacts" or "everyone"; any other value is "everyone".
struct ReelAudience {
    static QString parse(const Json* value);
    static QString parse(const QString& text);
};

// A timed text over a video reel.
struct ReelOverlay {
    QString text;
    double x = 0.5;
    double y = 0.5;
    double size = 28;
    uint32_t color = 0xFFFFFFFF; // ARGB
    int64_t startMs = 0;
    int64_t endMs = 0;

    static ReelOverlay fromJson(const Json& object);
    // Items that are not objects are skipped; a value that is no array gives none.
    static QList<ReelOverlay> listFrom(const Json* value);
    // The form the app writes: clamped and rounded positions, a size word and "#RRGGBB".
    Json toJson() const;
    friend bool operator==(const ReelOverlay&, const ReelOverlay&) = default;
};

// The advertisement of a sponsored reel or search card.
struct Ad {
    QString id;
    QString advertiserId;
    QString advertiserName;
    QString button; // "message", "website" or "profile"
    std::optional<QString> url;
    std::optional<QString> handle;
    std::optional<QString> accountId;
    QString media; // "image" or "video"
    QString whyToken;
    // Set once the impression went out, so that one ad object reports one impression.
    bool impressionSent = false;

    static std::optional<Ad> tryParse(const Json* value);
};

struct Reel {
    QString id;
    PublicProfile author;
    QString caption;
    QString category;
    QString videoUrl;
    std::optional<QString> coverUrl;
    int64_t likes = 0;
    bool liked = false;
    bool following = false;
    bool mine = false;
    bool sensitive = false;
    std::optional<int64_t> comments;
    int64_t saves = 0;
    int64_t shares = 0;
    bool saved = false;
    bool canDownload = false;
    int64_t reposts = 0;
    bool reposted = false;
    bool pinned = false;
    QStringList photoUrls;
    bool commentsOff = false;
    bool likesOff = false;
    QString audience;
    std::optional<Time> expiresAt;
    QList<ReelOverlay> overlays;
    bool captionsReady = false;
    bool sponsored = false;
    std::optional<Ad> ad;

    bool isPhotos() const { return !photoUrls.isEmpty(); }
    static Reel fromJson(const Json& object);
};

struct ReelDecision {
    QString status;
    bool byPerson = false;
    QStringList rules;
    bool appealable = false;
    std::optional<QString> appeal;

    static ReelDecision fromJson(const Json& object);
};

// One reel of the acting profile with its review state.
struct MyReel {
    QString id;
    QString caption;
    QString status;
    QString reason;
    std::optional<QString> coverUrl;
    int64_t likes = 0;
    int64_t views = 0;
    std::optional<ReelDecision> decision;
    bool onlyMe = false;
    bool commentsOff = false;
    bool likesOff = false;
    QString audience;
    std::optional<Time> expiresAt;

    static MyReel fromJson(const Json& object);
};

struct FeedPage {
    std::optional<int64_t> nextOffset;
    QList<Reel> reels;

    // "reels" and "next_offset" of an answer.
    static FeedPage fromJson(const Json& object);
};

struct SearchResult {
    QList<PublicProfile> profiles;
    QList<Reel> reels;
    std::optional<Reel> sponsored;

    static SearchResult fromJson(const Json& object);
};

// What the owner's comment and like choices are after a change.
struct ReelChoices {
    std::optional<bool> commentsOff;
    std::optional<bool> likesOff;
};

QList<Reel> reelsFrom(const Json& object, const char* key);
