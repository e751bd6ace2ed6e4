/*
 * Drives a screen that shows the user's own invite link as a code. Loading fetches the account
 * record and ends in one of three states: failed, code, or needsUsername. The link, label and
 * handle are derived from the loaded username and are empty without one. Choosing a username runs
 * the supplied callbacks and then loads again, so the shown name always comes from the account
 * record.
 */
#include "contacts/my_qr_model.h"

#include "contacts/invite_links.h"
#include "l10n/l10n.h"
#include "l10n/locale_scope.h"
#include "l10n/shell/shell_l10n.h"
#include "l10n/toolkit/toolkit_l10n.h"
#include "platform/detach.h"
#include "platform/share_sheet.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <nlohmann/json.hpp>
#include <stdexcept>

MyQrModel::MyQrModel(BuildContext ctx, QString webBase, LoadMe loadMe, ChooseUsername choose,
                     OnUsername onUsername, QObject* parent)
    : QObject(parent)
    , ctx_(ctx)
    , webBase_(std::move(webBase))
    , loadMe_(std::move(loadMe))
    , choose_(std::move(choose))
    , onUsername_(std::move(onUsername)) {}

// Separates a broken record from a missing name. A record that is no object, or a username such as
// 5, throws and load() ends in failed. A missing, null or unfit name, such as "ab" with fewer than
// 3 characters, gives nullopt and load() ends in needsUsername.
std::optional<QString> MyQrModel::usernameOf(const Json& me) {
    if (!me.is_object())
        throw std::runtime_error("account record is no object");
    const auto it = me.find("username");
    if (it == me.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::runtime_error("username is no string");
    const QString name = QString::fromStdString(it->get<std::string>());
    if (!isUsername(name))
        return std::nullopt;
    return name;
}

QString MyQrModel::stateName() const {
    switch (state_) {
    case State::loading:
        return QStringLiteral("loading");
    case State::failed:
        return QStringLiteral("failed");
    case State::code:
        return QStringLiteral("code");
    case State::needsUsername:
        return QStringLiteral("needsUsername");
    }
    // Reached only by a value outside the enum, as the switch covers each state.
    return {};
}

QString MyQrModel::title() const {
    return L10nContext::shellL10n(ctx_).myQrTitle();
}
QString MyQrModel::backTooltip() const {
    return toolkitTexts(ctx_).back();
}
QString MyQrModel::failedText() const {
    return L10nContext::shellL10n(ctx_).loadFailed();
}
QString MyQrModel::link() const {
    return username_ ? inviteLink(*username_, webBase_) : QString();
}
QString MyQrModel::codeLabel() const {
    return username_ ? L10nContext::shellL10n(ctx_).myQrSemantics(*username_) : QString();
}
QString MyQrModel::handle() const {
    return username_ ? L10nContext::handle(ctx_, *username_) : QString();
}
QString MyQrModel::hint() const {
    return L10nContext::shellL10n(ctx_).myQrHint();
}
QString MyQrModel::shareText() const {
    return L10nContext::shellL10n(ctx_).shareInvite();
}
QString MyQrModel::copyText() const {
    return L10nContext::shellL10n(ctx_).copyLink();
}
QString MyQrModel::privacyText() const {
    return L10nContext::shellL10n(ctx_).myQrPrivacy();
}
QString MyQrModel::needsUsernameText() const {
    return L10nContext::shellL10n(ctx_).myQrNeedsUsername();
}
QString MyQrModel::chooseText() const {
    return L10nContext::shellL10n(ctx_).myQrChooseUsername();
}

void MyQrModel::say(const QString& text) {
    snack_ = text;
    emit snackChanged();
}

QCoro::Task<void> MyQrModel::load() {
    QPointer<MyQrModel> self(this);
    // Announced before the request starts, so a reload shows as loading too. The earlier username
    // stays in place until the answer is in.
    state_ = State::loading;
    emit changed();
    // The copy keeps the callback and its captures alive in this frame if the model is destroyed
    // during the wait.
    const LoadMe loadMe = loadMe_;
    std::optional<QString> name;
    bool failed = false;
    try {
        auto loading = loadMe();
        const Json me = co_await std::move(loading);
        name = usernameOf(me);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    // After a failure `name` is empty, so an earlier username is cleared and no old link remains.
    username_ = name;
    // The failure is tested first: without a name alone, a failed load would look like an account
    // that has no username.
    state_ = failed ? State::failed : name ? State::code : State::needsUsername;
    emit changed();
}

QCoro::Task<void> MyQrModel::shareNow() {
    if (!username_)
        co_return;
    QPointer<MyQrModel> self(this);
    // Read before the wait, along with the link, so that both belong to the username held when
    // sharing began.
    const QString copied = L10nContext::shellL10n(ctx_).copied();
    auto sharing = shareSheet().share(L10nContext::shellL10n(ctx_).inviteText(link()));
    const ShareOutcome outcome = co_await std::move(sharing);
    if (outcome.copiedInstead && self)
        say(copied);
}

// Asks for a name, runs the follow-up and reloads, in that order. Without a chooser, or when no
// name comes back, nothing changes.
QCoro::Task<void> MyQrModel::chooseNow() {
    if (!choose_)
        co_return;
    QPointer<MyQrModel> self(this);
    const ChooseUsername choose = choose_;
    // Copied because the follow-up runs before `self` is checked: a chosen name is passed on even
    // if the screen has closed.
    const OnUsername onUsername = onUsername_;
    auto asking = choose();
    const std::optional<QString> chosen = co_await std::move(asking);
    if (!chosen)
        co_return;
    // The server holds the name already: the screen reloads even when the chat's follow-up
    // fails, and that failure goes to the log.
    if (onUsername) {
        try {
            auto storing = onUsername(*chosen);
            co_await std::move(storing);
        } catch (...) {
            qDebug().noquote() << "own username follow-up failed (" + currentExceptionTypeName() +
                                      ")";
        }
    }
    if (!self)
        co_return;
    // The chosen name is not put into the model directly; this load reads it back and moves the
    // state on.
    auto reloading = self->load();
    co_await std::move(reloading);
}

void MyQrModel::reload() {
    detach(this, load(), QStringLiteral("my qr load"));
}
void MyQrModel::share() {
    detach(this, shareNow(), QStringLiteral("share invite"));
}
void MyQrModel::copy() {
    // Without a username link() is empty, and copying would overwrite the clipboard with nothing.
    if (!username_)
        return;
    copyToClipboard(link());
    say(L10nContext::shellL10n(ctx_).copied());
}
void MyQrModel::chooseUsername() {
    detach(this, chooseNow(), QStringLiteral("choose username"));
}
