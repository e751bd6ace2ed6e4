#pragma once

#include "discover/profile_records.h"
#include "profiles_public/profiles_env.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <functional>
#include <optional>

// One action button of a profile header's row.
struct HeaderButton {
    enum class Look { highlight, primary, outline };
    QString key;
    QString label;
    QString icon; // empty for none
    Look look = Look::outline;
    bool enabled = true;
    std::function<void()> tap;
};

// The inputs of a profile header; an absent optional hides what it drives.
struct ProfileHeaderOptions {
    std::optional<int64_t> visitsToday;
    std::function<void()> onFollowers;
    std::function<void()> onFollowing;
    std::function<void()> onHearts;
    std::optional<CallHours> callHours;
    QPointer<QObject> viewsCard;
    std::function<void()> onLibrary;
    PublicProfile profile;
    std::optional<int64_t> coins;
    std::optional<int64_t> giftsReceived;
    std::function<void()> onWallet;
    std::function<void()> onPhoto;
    // Replaces the profile's own flag when given.
    std::optional<bool> verified;
    int64_t followingCount = 0;
    int64_t followersCount = 0;
    int64_t heartsCount = 0;
    std::function<void()> onSwitchProfile;
    QList<HeaderButton> buttons;
};

// The card at the top of a public profile. It keeps no state of its own: its owner hands it new
// options whenever what it shows changes.
class ProfileHeader final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(QString handleText READ handleText NOTIFY changed)
    Q_PROPERTY(QString bio READ bio NOTIFY changed)
    Q_PROPERTY(bool showBio READ showBio NOTIFY changed)
    Q_PROPERTY(QString photoUrl READ photoUrl NOTIFY changed)
    Q_PROPERTY(QString initialsText READ initialsText NOTIFY changed)
    Q_PROPERTY(bool verified READ verified NOTIFY changed)
    Q_PROPERTY(bool showPhotoAction READ showPhotoAction NOTIFY changed)
    Q_PROPERTY(QString photoBadgeIcon READ photoBadgeIcon NOTIFY changed)
    Q_PROPERTY(QString photoLabel READ photoLabel NOTIFY changed)
    Q_PROPERTY(bool showSwitch READ showSwitch NOTIFY changed)
    Q_PROPERTY(QString switchHint READ switchHint CONSTANT)
    Q_PROPERTY(bool showCallHours READ showCallHours NOTIFY changed)
    Q_PROPERTY(bool callHoursNow READ callHoursNow NOTIFY changed)
    Q_PROPERTY(QString callHoursText READ callHoursText NOTIFY changed)
    // Per chip: key, count (short form), word.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(bool showViewsCard READ showViewsCard NOTIFY changed)
    Q_PROPERTY(QObject* viewsCard READ viewsCard NOTIFY changed)
    // Per box: key, count, word, icon, label.
    Q_PROPERTY(bool showWallet READ showWallet NOTIFY changed)
    Q_PROPERTY(QVariantList walletBoxes READ walletBoxes NOTIFY changed)
    // Per button: key, label, icon, look ("highlight", "primary", "outline"), enabled.
    Q_PROPERTY(bool showButtonsRow READ showButtonsRow NOTIFY changed)
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY changed)
    Q_PROPERTY(bool showLibrary READ showLibrary NOTIFY changed)
    Q_PROPERTY(QString libraryTooltip READ libraryTooltip CONSTANT)
    Q_PROPERTY(bool showHint READ showHint NOTIFY changed)
    Q_PROPERTY(QString hintText READ hintText CONSTANT)

public:
    ProfileHeader(ProfilesEnv env, ProfileHeaderOptions options, QObject* parent = nullptr);
    ~ProfileHeader() override;

    void setOptions(ProfileHeaderOptions options);
    const ProfileHeaderOptions& options() const { return options_; }

    QString displayName() const { return options_.profile.displayName; }
    QString handleText() const;
    QString bio() const { return options_.profile.bio; }
    bool showBio() const { return !options_.profile.bio.isEmpty(); }
    QString photoUrl() const;
    QString initialsText() const;
    bool verified() const;
    bool showPhotoAction() const { return bool(options_.onPhoto); }
    QString photoBadgeIcon() const;
    QString photoLabel() const;
    bool showSwitch() const { return bool(options_.onSwitchProfile); }
    QString switchHint() const;
    bool showCallHours() const { return options_.callHours.has_value(); }
    bool callHoursNow() const { return options_.callHours && options_.callHours->now; }
    QString callHoursText() const;
    QVariantList chips() const;
    bool showViewsCard() const { return !options_.viewsCard.isNull(); }
    QObject* viewsCard() const { return options_.viewsCard.data(); }
    bool showWallet() const { return options_.coins || options_.giftsReceived; }
    QVariantList walletBoxes() const;
    bool showButtonsRow() const { return !options_.buttons.isEmpty() || showLibrary(); }
    QVariantList buttons() const;
    bool showLibrary() const { return bool(options_.onLibrary); }
    QString libraryTooltip() const;
    bool showHint() const { return showWallet(); }
    QString hintText() const;

    // A tap on the part with this key; a key that is not shown does nothing.
    Q_INVOKABLE void tap(const QString& key);

signals:
    void changed();

private:
    ProfilesEnv env_;
    ProfileHeaderOptions options_;
};
