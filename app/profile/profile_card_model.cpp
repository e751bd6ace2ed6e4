/*
 * Derives the card's texts and avatar from the profile source on each read and keeps no copy, so
 * forwarding the source's `changed` is enough to refresh them. Without a source, or once it is
 * destroyed and the QPointer turns null, the getters fall back to the placeholder name and an
 * empty account id.
 */
#include "profile/profile_card_model.h"

#include "chat/avatar.h"
#include "l10n/app_language.h"
#include "l10n/shell/shell_l10n.h"
#include "platform/base64.h"
#include "profile/profile_source.h"

namespace {

const ShellL10n& appCardTexts() {
    return inAppLanguage(&lookupShellL10n);
}

} // namespace

ProfileSource::~ProfileSource() = default;

ProfileCardModel::ProfileCardModel(ProfileSource* source, std::function<void()> open,
                                   const ShellL10n* texts, QObject* parent)
    : QObject(parent)
    , source_(source)
    , open_(std::move(open))
    , texts_(texts) {
    if (source)
        connect(source, &ProfileSource::changed, this, &ProfileCardModel::changed);
}

const ShellL10n& ProfileCardModel::texts() const {
    return texts_ ? *texts_ : appCardTexts();
}

// None without a source, a profile or a display name. nameText and nameMuted both rest on it, so
// the placeholder and its muted look go together.
std::optional<QString> ProfileCardModel::name() const {
    if (!source_)
        return std::nullopt;
    const auto profile = source_->ownProfile();
    return profile ? profile->displayName() : std::nullopt;
}

QString ProfileCardModel::nameText() const {
    return name().value_or(texts().addYourName());
}

bool ProfileCardModel::nameMuted() const {
    return !name().has_value();
}

QString ProfileCardModel::secondLine() const {
    const auto username = source_ ? source_->username() : std::nullopt;
    // The username ada gives "@ada · Edit profile" in English; an empty one counts as none.
    if (username && !username->isEmpty())
        return QStringLiteral("@") + *username + QStringLiteral(" \u00B7 ") + texts().editProfile();
    return texts().editProfile();
}

QString ProfileCardModel::accessibleName() const {
    return nameText() + QStringLiteral(", ") + texts().editProfile();
}

QString ProfileCardModel::avatarInitials() const {
    const QString seed = source_ ? source_->accountId() : QString();
    const auto profile = source_ ? source_->ownProfile() : std::nullopt;
    // The account id stands in only while there is no profile; a profile without a name hands
    // nameInitials an empty string.
    return profile ? nameInitials(profile->displayName().value_or(QString())) : initials(seed);
}

QColor ProfileCardModel::avatarFill() const {
    // The leading :: is needed, because the member of the same name hides the free function.
    return ::avatarFill(source_ ? source_->accountId() : QString());
}

QString ProfileCardModel::avatarPhoto() const {
    const auto profile = source_ ? source_->ownProfile() : std::nullopt;
    return ::avatarPhoto(profile ? &*profile : nullptr);
}

void ProfileCardModel::openEditor() {
    if (open_)
        open_();
}
