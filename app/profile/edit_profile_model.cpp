/*
 * Holds the edits to the own profile and runs the steps from picking a photo to saving. The
 * constructor fills in missing file and photo functions and copies the start profile into the
 * editable fields. Choosing a photo asks for a path, then reads and prepares the file on a worker
 * while `busy_` blocks a new pick, a removal and a save. Saving builds a Profile from the fields,
 * hands it over without waiting and leaves through `back`, which closes the editor at most once.
 */
#include "profile/edit_profile_model.h"

#include "chat/avatar.h"
#include "l10n/app_language.h"
#include "l10n/shell/shell_l10n.h"
#include "media/open_file_request.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "profile/photo.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const ShellL10n& appShellTexts() {
    return inAppLanguage(&lookupShellL10n);
}

} // namespace

EditProfileModel::EditProfileModel(Inputs inputs, QObject* parent)
    : QObject(parent)
    , in_(std::move(inputs))
    , picker_(std::make_unique<OpenFileRequest>()) {
    // pickPhoto calls these three functions without checking them, so each must be set here.
    if (!in_.sizeOf)
        in_.sizeOf = [](const QString& path) { return QFileInfo(path).size(); };
    if (!in_.read)
        in_.read = [](const QString& path) {
            // A file that does not open gives empty bytes, which preparePhoto refuses, so the pick
            // ends in the unusable-photo error.
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : Bytes();
        };
    if (!in_.prepare)
        in_.prepare = [](Bytes bytes) { return preparePhoto(std::move(bytes)); };
    if (in_.start) {
        name_ = in_.start->displayName().value_or(QString());
        about_ = in_.start->about().value_or(QString());
        photo_ = in_.start->photo();
    }
}

EditProfileModel::~EditProfileModel() = default;

const ShellL10n& EditProfileModel::texts() const {
    return in_.texts ? *in_.texts : appShellTexts();
}

QString EditProfileModel::title() const {
    return texts().editProfile();
}

QString EditProfileModel::saveText() const {
    return texts().save();
}

QString EditProfileModel::nameLabel() const {
    return texts().profileName();
}

QString EditProfileModel::aboutLabel() const {
    return texts().about();
}

QString EditProfileModel::choosePhotoTip() const {
    return texts().choosePhoto();
}

QString EditProfileModel::removePhotoText() const {
    return texts().removePhoto();
}

QString EditProfileModel::privacyText() const {
    return texts().profilePrivacy();
}

QString EditProfileModel::backLabel() const {
    return texts().settingsBack();
}

QObject* EditProfileModel::picker() const {
    return picker_.get();
}

void EditProfileModel::setName(const QString& name) {
    // The field refuses more; a longer text handed in is cut the same way.
    const QString cut = name.left(Profile::kNameLimit);
    if (cut == name_)
        return;
    name_ = cut;
    emit changed();
}

void EditProfileModel::setAbout(const QString& about) {
    const QString cut = about.left(Profile::kAboutLimit);
    if (cut == about_)
        return;
    about_ = cut;
    emit changed();
}

QString EditProfileModel::nameCounter() const {
    return QStringLiteral("%1/%2").arg(name_.size()).arg(Profile::kNameLimit);
}

QString EditProfileModel::aboutCounter() const {
    return QStringLiteral("%1/%2").arg(about_.size()).arg(Profile::kAboutLimit);
}

// Goes through the Profile constructor so that the preview uses the cleaned name: a name of spaces
// only counts as none.
Profile EditProfileModel::preview() const {
    return Profile(Time{}, name_, photo_);
}

QString EditProfileModel::previewInitials() const {
    const Profile profile = preview();
    return avatarLetters(in_.accountId, &profile);
}

QColor EditProfileModel::previewFill() const {
    return avatarFill(in_.accountId);
}

QString EditProfileModel::previewPhoto() const {
    const Profile profile = preview();
    return avatarPhoto(&profile);
}

void EditProfileModel::removePhoto() {
    // A running preparation would set photo_ again when it ends, so a removal meanwhile is
    // ignored.
    if (busy_ || !photo_)
        return;
    photo_.reset();
    emit changed();
}

void EditProfileModel::choosePhoto() {
    if (busy_)
        return;
    detach(this, pickPhoto(), QStringLiteral("profile photo"));
}

QCoro::Task<void> EditProfileModel::pickPhoto() {
    // The model may be destroyed during either wait, so members are touched afterwards only once
    // `self` is checked.
    QPointer<EditProfileModel> self(this);
    auto asking = picker_->ask(OpenFileRequest::imageFilters());
    const std::optional<QString> path = co_await std::move(asking);
    if (!self || !path)
        co_return;
    // The size comes from the file's metadata: an oversized file is never read.
    const bool tooLarge = in_.sizeOf(*path) > kMaxPickedBytes;
    busy_ = true;
    emit changed();
    auto read = in_.read;
    auto prepare = in_.prepare;
    const QString file = *path;
    // The worker gets copies and never the model. A file of 31,457,281 bytes is one over the
    // limit: prepare then gets empty bytes, and the default one answers none, as for a broken
    // picture.
    QFuture<std::optional<Bytes>> work = QtConcurrent::run(
        [tooLarge, read, prepare, file] { return prepare(tooLarge ? Bytes() : read(file)); });
    std::optional<Bytes> prepared;
    try {
        prepared = co_await std::move(work);
    } catch (...) {
        // A throw on the worker counts as an unusable photo; uncaught, it would leave busy_ set
        // and the editor blocked.
        prepared.reset();
    }
    if (!self)
        co_return;
    busy_ = false;
    if (prepared) {
        photo_ = std::move(prepared);
        error_.clear();
    } else {
        // A photo chosen earlier stays in place.
        error_ = texts().photoUnusable();
    }
    emit changed();
}

void EditProfileModel::save() {
    if (busy_ || closed_)
        return;
    busy_ = true;
    emit changed();
    const Time now = in_.clock ? in_.clock->now() : Time{};
    Profile profile(now, name_, photo_, about_);
    if (in_.setMyProfile) {
        // The editor closes at once; a failure later is still told in the window's bar.
        const auto say = in_.say;
        // Taken now and captured by value, because the model may be gone when the failure arrives.
        const QString wrong = texts().somethingWrong();
        detach(nullptr, in_.setMyProfile(std::move(profile)), QStringLiteral("profile save"),
               [say, wrong](const DetachFailure& failure) {
                   qDebug().noquote() << "profile not saved (" + failure.type + ")";
                   if (say)
                       say(wrong);
               });
    }
    back();
}

void EditProfileModel::back() {
    if (closed_)
        return;
    // Set before the callbacks, so that a second call, even one made from in_.close, stops at the
    // check above.
    closed_ = true;
    picker_->cancel();
    if (in_.close)
        in_.close();
}
