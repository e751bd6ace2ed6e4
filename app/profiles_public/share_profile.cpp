/*
 * Supplies the share card's texts and colours and carries out its actions: copying the link,
 * sending the text to a chat and saving the picture. Saving makes a round trip: tapSaveImage
 * raises saving_ and asks the view for an image, captured encodes it, and savePicture writes and
 * shares it, then lowers saving_. Clipboard, folder and sharing go through seams_, whose gaps the
 * constructor fills with defaults. The screen's coroutines check a QPointer after awaiting, since
 * the screen may be gone by then.
 */
#include "profiles_public/share_profile.h"

#include "discover/media_address.h"
#include "discover/reel_controls/reel_labels.h"
#include "l10n/discover/discover_l10n.h"
#include "media/private_temp.h"
#include "platform/detach.h"
#include "platform/share_sheet.h"
#include "profiles_public/profile_link.h"
#include "shell/app_navigator.h"
#include "shell/share_targets.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <filesystem>
#include <system_error>

namespace {

struct CardColour {
    const char* fill;
    const char* ink;
};
// The range check in setColorIndex and the loop in swatches both assume three entries, so a change
// in length must be made there too.
constexpr CardColour kCardColours[] = {
    {"#3A2160", "#FFFFFF"}, {"#FF5A3C", "#FFFFFF"}, {"#F2C14E", "#22113D"}};

bool handleCharacter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'.';
}

} // namespace

// Characters outside a-z, 0-9, underscore and dot become underscores, so "A/b" gives "__b" between
// the prefix and the extension. Different handles can share a name: "a-b" and "a_b" both give
// "a_b", and the later save replaces the earlier picture.
QString sharePictureName(const QString& handle) {
    QString safe = handle;
    for (QChar& c : safe)
        if (!handleCharacter(c))
            c = u'_';
    // A handle of dots alone would still name this folder or its parent.
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        safe = QStringLiteral("_");
    return QStringLiteral("varnok-") + safe + QStringLiteral(".png");
}

std::optional<QString> writeSharePicture(const QString& folder, const QString& handle,
                                         const QByteArray& png) {
    if (png.isEmpty())
        return std::nullopt;
    const QString path = QDir(folder).filePath(sharePictureName(handle));
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path target = fs::path(path.toStdString());
    // symlink_status looks at the entry itself, where status would follow a link and report on its
    // target.
    const fs::file_status found = fs::symlink_status(target, error);
    if (fs::exists(found)) {
        // A link is removed as a link; a folder or anything else at the name stops the save.
        if (!fs::is_symlink(found) && !fs::is_regular_file(found))
            return std::nullopt;
        if (!fs::remove(target, error))
            return std::nullopt;
    }
    QFile file(path);
    // NewOnly refuses an existing file, so anything that appears at the name after the removal
    // above makes the save fail instead of being overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return std::nullopt;
    // Access is narrowed to the owner while the file is still empty, before any picture bytes go
    // in.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write counts as failure, and the flush brings out errors that buffering would
    // otherwise hide until close.
    if (file.write(png) != png.size() || !file.flush())
        return std::nullopt;
    file.close();
    return path;
}

ShareProfileScreen::ShareProfileScreen(ProfilesEnv env, PublicProfile profile, Seams seams,
                                       QObject* parent)
    : QObject(parent)
    , env_(std::move(env))
    , profile_(std::move(profile))
    , seams_(std::move(seams)) {
    if (!seams_.copy)
        seams_.copy = [](const QString& text) { copyToClipboard(text); };
    if (!seams_.folder)
        seams_.folder = [] { return privateTempFolder(); };
    if (!seams_.shareFile)
        // This desktop's share sheet takes text; the picture stays in the private folder.
        seams_.shareFile = [](QString, QString text) -> QCoro::Task<bool> {
            // The text is the coroutine's own by-value parameter, so it does not depend on the
            // caller's string while the sheet is open.
            auto sharing = shareSheet().share(std::move(text));
            const ShareOutcome outcome = co_await std::move(sharing);
            co_return outcome.shared || outcome.copiedInstead;
        };
}

ShareProfileScreen::~ShareProfileScreen() = default;

QString ShareProfileScreen::title() const {
    return env_.texts().shareProfile();
}

QString ShareProfileScreen::handleText() const {
    return env_.handle(profile_.handle);
}

QString ShareProfileScreen::photo() const {
    if (!profile_.photoUrl)
        return {};
    // An address that loadableMediaUrl turns down gives the same empty string as a profile with no
    // photo.
    const std::optional<QUrl> url = loadableMediaUrl(*profile_.photoUrl);
    return url ? url->toString() : QString();
}

QString ShareProfileScreen::initials() const {
    // The leading colons select the free function; without them the name would find this member.
    return ::initials(profile_);
}

QString ShareProfileScreen::link() const {
    return profileLink(profile_.handle, env_.webBase).toString(QUrl::FullyEncoded);
}

QString ShareProfileScreen::linkShown() const {
    const QUrl url = profileLink(profile_.handle, env_.webBase);
    // The display form leaves out the scheme, port and query, so copying and sharing use link()
    // instead.
    return url.host() + url.path();
}

QString ShareProfileScreen::qrLabel() const {
    return env_.texts().profileQrSemantics(profile_.handle);
}

void ShareProfileScreen::setColorIndex(int index) {
    // cardFill and cardInk index the colour table with color_ unchecked, so out-of-range values
    // have to be stopped here.
    if (index < 0 || index > 2 || index == color_)
        return;
    color_ = index;
    emit changed();
}

QString ShareProfileScreen::cardFill() const {
    return QString::fromLatin1(kCardColours[color_].fill);
}

QString ShareProfileScreen::cardInk() const {
    return QString::fromLatin1(kCardColours[color_].ink);
}

QVariantList ShareProfileScreen::swatches() const {
    QVariantList out;
    // Keys count from 0 and labels from 1: the first swatch has the key "share-color-0" and a
    // label ending in 1.
    for (int i = 0; i < 3; ++i)
        out << QVariantMap{{QStringLiteral("key"), QStringLiteral("share-color-%1").arg(i)},
                           {QStringLiteral("fill"), QString::fromLatin1(kCardColours[i].fill)},
                           {QStringLiteral("label"),
                            env_.texts().cardColor() + QLatin1Char(' ') + QString::number(i + 1)},
                           {QStringLiteral("chosen"), i == color_}};
    return out;
}

bool ShareProfileScreen::showSendInChat() const {
    return shareToChatHook().installed();
}

QString ShareProfileScreen::sendText() const {
    return env_.texts().shareToChat();
}

QString ShareProfileScreen::saveText() const {
    return env_.texts().saveImage();
}

QString ShareProfileScreen::copyText() const {
    return env_.texts().copyLink();
}

QString ShareProfileScreen::shareText() const {
    return env_.texts().shareText(profile_.handle, link());
}

void ShareProfileScreen::copy() {
    seams_.copy(link());
    env_.say(env_.texts().linkCopied());
}

void ShareProfileScreen::tapSendInChat() {
    detach(this, sendInChat(), QStringLiteral("share profile to chat"));
}

QCoro::Task<void> ShareProfileScreen::sendInChat() {
    auto& hook = shareToChatHook();
    if (!hook.installed() || !hook.value())
        co_return;
    QPointer<ShareProfileScreen> self(this);
    auto sending = hook.value()(shareText());
    const bool sent = co_await std::move(sending);
    // A send that returns false shows no notice here.
    if (sent && self)
        env_.say(env_.texts().sentToChat());
}

void ShareProfileScreen::tapSaveImage() {
    // A second tap is ignored until savePicture clears the flag, so the view must answer
    // captureWanted by calling captured, with a null image if it has none.
    if (saving_)
        return;
    saving_ = true;
    emit changed();
    emit captureWanted(3);
}

// A null image or a failed encoding leaves the bytes empty. writeSharePicture rejects those, so
// both cases reach the failure notice in savePicture and the flag is still cleared.
void ShareProfileScreen::captured(const QImage& image) {
    QByteArray png;
    if (!image.isNull()) {
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        if (!image.save(&out, "PNG"))
            png.clear();
    }
    detach(this, savePicture(std::move(png)), QStringLiteral("share profile picture"));
}

QCoro::Task<void> ShareProfileScreen::savePicture(QByteArray png) {
    QPointer<ShareProfileScreen> self(this);
    // Set again because captured can be called without a tap before it.
    saving_ = true;
    bool done = false;
    try {
        const std::optional<QString> folder = seams_.folder();
        const std::optional<QString> path =
            folder ? writeSharePicture(*folder, profile_.handle, png) : std::nullopt;
        if (path) {
            auto sharing = seams_.shareFile(*path, shareText());
            co_await std::move(sharing);
            // The share's own result is not looked at: once the file is written and sharing
            // returns, the save counts as done. A missing folder, a failed write or an exception
            // leaves this false.
            done = true;
        }
    } catch (...) {
    }
    if (!self)
        co_return;
    if (!done)
        env_.say(env_.texts().loadFailed());
    saving_ = false;
    emit changed();
}

QCoro::Task<void> openShareProfile(ProfilesEnv env, PublicProfile profile) {
    // env is copied into the screen, not moved, because pushAndWait is called on it in the same
    // expression.
    auto opening = env.pushAndWait(QStringLiteral("shareProfile"),
                                   new ShareProfileScreen(env, std::move(profile)));
    co_await std::move(opening);
}
