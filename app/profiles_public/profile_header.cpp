/*
 * Turns the options a profile header holds into strings and lists of maps for QML, and turns taps
 * back into the actions stored in those options. The getters cache nothing, so the one changed
 * signal after setOptions is enough to refresh what is shown. Keys tie the two directions
 * together: chips, wallet boxes and buttons publish a key, and tap looks up the action by it, so a
 * key has to be changed in both places.
 */
#include "profiles_public/profile_header.h"

#include "discover/media_address.h"
#include "discover/reel_controls/reel_labels.h"
#include "l10n/discover/discover_l10n.h"

#include <QUrl>
#include <QVariantMap>

namespace {

// There is no default case, so a compiler that checks enum switches can point out a new Look;
// until it is handled, it would be drawn as an outline.
QString lookWord(HeaderButton::Look look) {
    switch (look) {
    case HeaderButton::Look::highlight:
        return QStringLiteral("highlight");
    case HeaderButton::Look::primary:
        return QStringLiteral("primary");
    case HeaderButton::Look::outline:
        break;
    }
    return QStringLiteral("outline");
}

} // namespace

ProfileHeader::ProfileHeader(ProfilesEnv env, ProfileHeaderOptions options, QObject* parent)
    : QObject(parent)
    , env_(std::move(env))
    , options_(std::move(options)) {}

ProfileHeader::~ProfileHeader() = default;

// Replaces the whole set: a caller that changes one count passes all the other fields again, or
// they fall back to their defaults.
void ProfileHeader::setOptions(ProfileHeaderOptions options) {
    options_ = std::move(options);
    emit changed();
}

QString ProfileHeader::handleText() const {
    return env_.handle(options_.profile.handle);
}

QString ProfileHeader::photoUrl() const {
    if (!options_.profile.photoUrl)
        return {};
    // An address that loadableMediaUrl turns down gives an empty string, the same as having no
    // photo.
    const std::optional<QUrl> url = loadableMediaUrl(*options_.profile.photoUrl);
    return url ? url->toString() : QString();
}

QString ProfileHeader::initialsText() const {
    return initials(options_.profile);
}

bool ProfileHeader::verified() const {
    // The override works both ways: a given false hides the mark of a profile whose own flag is
    // true.
    return options_.verified.value_or(options_.profile.verified);
}

QString ProfileHeader::photoBadgeIcon() const {
    return options_.profile.photoUrl ? QStringLiteral("camera") : QStringLiteral("add-photo");
}

QString ProfileHeader::photoLabel() const {
    return options_.profile.photoUrl ? env_.texts().changePhoto() : env_.texts().addPhoto();
}

QString ProfileHeader::switchHint() const {
    return env_.texts().switchProfile();
}

QString ProfileHeader::callHoursText() const {
    if (!options_.callHours)
        return {};
    // Being reachable now wins over the hours' label.
    if (options_.callHours->now)
        return env_.texts().canCallNow();
    return env_.texts().answersCalls(options_.callHours->label());
}

QVariantList ProfileHeader::chips() const {
    const DiscoverL10n& t = env_.texts();
    auto chip = [](const char* key, int64_t count, const QString& word) {
        return QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)},
                           {QStringLiteral("count"), shortCount(count)},
                           {QStringLiteral("word"), word}};
    };
    // The word's form follows the exact count, while the number shown beside it is the shortened
    // one.
    return {
        chip("chip-followers", options_.followersCount,
             t.chipFollowers(countForm(options_.followersCount))),
        chip("chip-following", options_.followingCount,
             t.chipFollowing(countForm(options_.followingCount))),
        chip("chip-hearts", options_.heartsCount, t.chipHearts(countForm(options_.heartsCount)))};
}

QVariantList ProfileHeader::walletBoxes() const {
    QVariantList out;
    // Visits alone do not open the wallet: with visitsToday = 5 and neither coins nor gifts the
    // list stays empty. Coins of 0 do open it, because presence is tested and not the amount.
    if (!showWallet())
        return out;
    const DiscoverL10n& t = env_.texts();
    auto box = [&out](const char* key, int64_t count, const QString& word, const char* icon) {
        const QString shortText = shortCount(count);
        out << QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)},
                           {QStringLiteral("count"), shortText},
                           {QStringLiteral("word"), word},
                           {QStringLiteral("icon"), QString::fromLatin1(icon)},
                           {QStringLiteral("label"), shortText + QLatin1Char(' ') + word}};
    };
    if (options_.visitsToday)
        box("chip-visits", *options_.visitsToday, t.visitsTodayWord(), "eye");
    if (options_.coins)
        box("chip-coins", *options_.coins, t.chipCoins(countForm(*options_.coins)), "coin");
    if (options_.giftsReceived)
        box("chip-gifts", *options_.giftsReceived, t.chipGifts(countForm(*options_.giftsReceived)),
            "gift");
    return out;
}

QVariantList ProfileHeader::buttons() const {
    QVariantList out;
    // A button without an action is still listed, but as disabled, whatever its own flag says.
    for (const HeaderButton& b : options_.buttons)
        out << QVariantMap{{QStringLiteral("key"), b.key},
                           {QStringLiteral("label"), b.label},
                           {QStringLiteral("icon"), b.icon},
                           {QStringLiteral("look"), lookWord(b.look)},
                           {QStringLiteral("enabled"), b.enabled && bool(b.tap)}};
    return out;
}

QString ProfileHeader::libraryTooltip() const {
    return env_.texts().myLibrary();
}

QString ProfileHeader::hintText() const {
    return env_.texts().walletPrivateHint();
}

// The fixed keys are compared first, so a button that reused one of them would not be reached.
// Among enabled buttons that share a key, the last one's action is taken.
void ProfileHeader::tap(const QString& key) {
    // Copy the action first: it may hand this header new options.
    std::function<void()> action;
    if (key == QLatin1String("chip-followers"))
        action = options_.onFollowers;
    else if (key == QLatin1String("chip-following"))
        action = options_.onFollowing;
    else if (key == QLatin1String("chip-hearts"))
        action = options_.onHearts;
    else if (key == QLatin1String("chip-coins") || key == QLatin1String("chip-gifts") ||
             key == QLatin1String("chip-visits")) {
        // The three boxes share one action, and the search through walletBoxes() lets only a box
        // now shown trigger it: "chip-visits" does nothing while visitsToday is absent.
        for (const QVariant& b : walletBoxes())
            if (b.toMap().value(QStringLiteral("key")).toString() == key)
                action = options_.onWallet;
    } else if (key == QLatin1String("open-library"))
        action = options_.onLibrary;
    else if (key == QLatin1String("profile-photo"))
        action = options_.onPhoto;
    else if (key == QLatin1String("profile-switch"))
        action = options_.onSwitchProfile;
    else
        for (const HeaderButton& b : options_.buttons)
            if (b.key == key && b.enabled)
                action = b.tap;
    // Calling an empty std::function would throw, so a part without an action ignores the tap.
    if (action)
        action();
}
