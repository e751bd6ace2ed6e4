#include "profile/profile_card_model.h"

#include "l10n/shell/shell_l10n.h"
#include "platform/base64.h"
#include "profile/avatar_look.h"
#include "profile/profile_source.h"

namespace {

// English until the view-models read the locale of their scope.
const ShellL10n& shellTexts() {
    static const std::unique_ptr<ShellL10n> english = lookupShellL10n(Locale(QStringLiteral("en")));
    return *english;
}

} // namespace

ProfileSource::~ProfileSource() = default;

ProfileCardModel::ProfileCardModel(ProfileSource* source, QObject* parent)
    : QObject(parent)
    , source_(source) {
    if (source)
        connect(source, &ProfileSource::changed, this, &ProfileCardModel::changed);
}

std::optional<QString> ProfileCardModel::name() const {
    if (!source_)
        return std::nullopt;
    const auto profile = source_->ownProfile();
    return profile ? profile->displayName() : std::nullopt;
}

QString ProfileCardModel::nameText() const {
    return name().value_or(shellTexts().addYourName());
}

bool ProfileCardModel::nameMuted() const {
    return !name().has_value();
}

QString ProfileCardModel::secondLine() const {
    const auto username = source_ ? source_->username() : std::nullopt;
    if (username && !username->isEmpty())
        return QStringLiteral("@") + *username + QStringLiteral(" \u00B7 ") +
               shellTexts().editProfile();
    return shellTexts().editProfile();
}

QString ProfileCardModel::accessibleName() const {
    return nameText() + QStringLiteral(", ") + shellTexts().editProfile();
}

QString ProfileCardModel::avatarInitials() const {
    return AvatarLook::initials(name().value_or(QString()));
}

QColor ProfileCardModel::avatarFill() const {
    return AvatarLook::fill(AvatarLook::fillIndex(source_ ? source_->accountId() : QString()));
}

QString ProfileCardModel::avatarPhoto() const {
    const auto profile = source_ ? source_->ownProfile() : std::nullopt;
    if (!profile || !profile->photo())
        return {};
    return QStringLiteral("data:image/jpeg;base64,") + base64Std(*profile->photo());
}

void ProfileCardModel::openEditor() {
    if (editorOpen_)
        return;
    editorOpen_ = true;
    emit editorOpenChanged();
}

void ProfileCardModel::closeEditor() {
    if (!editorOpen_)
        return;
    editorOpen_ = false;
    emit editorOpenChanged();
}
