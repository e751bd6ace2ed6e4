/*
 * Drives the account page: it loads the account record, offers its fields as display text, and
 * runs the username and deletion dialogs. The work behind it comes in as a set of functions, which
 * depsOf() fills from the account actions. Loading, editing and deleting are coroutines started
 * with detach(), so each checks after a wait whether the model still exists. A round number
 * separates the newest load from older ones, and an answer latch carries the user's reply to the
 * waiting deletion.
 */
#include "settings/account_page.h"

#include "accounts/account_actions.h"
#include "l10n/l10n.h"
#include "l10n/shell/shell_l10n.h"
#include "platform/detach.h"
#include "platform/json.h"
#include "settings/answer_latch.h"
#include "settings/username_dialog.h"

#include <QClipboard>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QGuiApplication>

namespace {

// A missing key, a null and a value of another type all give nothing, so an odd record does not
// raise an error.
std::optional<QString> textAt(const Json& record, const char* key) {
    if (!record.is_object())
        return std::nullopt;
    const auto found = record.find(key);
    if (found == record.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

} // namespace

AccountRecord AccountRecord::fromJson(const Json& record) {
    AccountRecord r;
    r.username = textAt(record, "username");
    r.accountId = textAt(record, "account_id").value_or(QString());
    r.ageBand = textAt(record, "age_band");
    r.country = textAt(record, "country");
    r.email = textAt(record, "email");
    r.deviceKind = textAt(record, "device_kind");
    return r;
}

// The functions keep a plain pointer to the account actions, which must therefore outlive every
// copy of the result.
AccountPageModel::Deps AccountPageModel::depsOf(AccountActions& account) {
    Deps deps;
    AccountActions* actions = &account;
    deps.load = [actions]() -> QCoro::Task<AccountRecord> {
        auto asking = actions->me();
        const Json record = co_await std::move(asking);
        co_return AccountRecord::fromJson(record);
    };
    deps.setUsername = [actions](QString name) { return actions->setUsername(std::move(name)); };
    deps.deleteAccount = [actions] { return actions->deleteAccount(); };
    return deps;
}

AccountPageModel::AccountPageModel(Deps deps, const ShellL10n* texts, SettingsSay say,
                                   QObject* parent)
    : SettingsPageModel(nullptr, texts, std::move(say), parent)
    , deps_(std::move(deps))
    , dialog_(new UsernameDialogHolder(this)) {
    // The first load starts during construction, so the page begins in the "loading" state.
    load();
}

AccountPageModel::~AccountPageModel() {
    // Answering no ends a deletion that still waits for the user, so closing the page never counts
    // as consent.
    if (deleteAnswer_)
        deleteAnswer_->answer(false);
}

QString AccountPageModel::title() const {
    return texts().settingsAccount();
}

QString AccountPageModel::state() const {
    if (loading_)
        return QStringLiteral("loading");
    // No record after loading means that the load failed, since load() clears the old one first.
    return record_ ? QStringLiteral("loaded") : QStringLiteral("failed");
}

QVariantMap AccountPageModel::labels() const {
    const ShellL10n& t = texts();
    return {{"loadFailed", t.accountLoadFailed()},
            {"retry", t.retry()},
            {"username", t.username()},
            {"accountId", t.accountId()},
            {"copyAccountId", t.copyAccountId()},
            {"ageGroup", t.ageGroup()},
            {"country", t.country()},
            {"email", t.recoveryEmail()},
            {"deleteAccount", t.deleteAccount()},
            {"deleteTitle", t.deleteAccountTitle()},
            {"deleteBody", t.deleteAccountBody()},
            {"deleteConfirm", t.deleteAccountConfirm()},
            {"cancel", t.cancel()}};
}

QString AccountPageModel::usernameValue() const {
    if (!hasUsername())
        return texts().addUsername();
    BuildContext ctx;
    // The handle is laid out for the page's reading direction, which is passed in explicitly.
    ctx.direction = deps_.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    return L10nContext::handle(ctx, *username_);
}

QString AccountPageModel::accountId() const {
    return record_ ? record_->accountId : QString();
}

// A missing record, a missing band and an unknown band all fall through to the dash, because an
// empty optional equals none of the texts.
QString AccountPageModel::ageGroup() const {
    const std::optional<QString> band = record_ ? record_->ageBand : std::nullopt;
    if (band == u"13_15")
        return QStringLiteral("13–15");
    if (band == u"16_17")
        return QStringLiteral("16–17");
    if (band == u"adult")
        return texts().ageAdult();
    return QStringLiteral("—");
}

QString AccountPageModel::country() const {
    return record_ && record_->country ? *record_->country : QStringLiteral("—");
}

QString AccountPageModel::email() const {
    return record_ && record_->email ? *record_->email : texts().notAdded();
}

// False until a record has loaded. A record without a device kind allows deletion, since an empty
// optional differs from "linked".
bool AccountPageModel::canDelete() const {
    return record_ && record_->deviceKind != u"linked";
}

QObject* AccountPageModel::usernameDialog() const {
    return dialog_;
}

void AccountPageModel::load() {
    loading_ = true;
    record_.reset();
    // Each load takes a new number. If the user retries while round 1 is pending, round 2 begins
    // and the late result of round 1 is discarded.
    const int round = ++round_;
    emit changed();
    // With no load function the page goes straight to "failed", as no record is set.
    if (!deps_.load) {
        loading_ = false;
        emit changed();
        return;
    }
    QPointer<AccountPageModel> self(this);
    // The lambda captures nothing and takes everything as parameters, which are copied into the
    // coroutine's frame. Captures would vanish with the local lambda when load() returns, while
    // the coroutine may still be waiting.
    auto run = [](QPointer<AccountPageModel> self, Deps deps, int round) -> QCoro::Task<void> {
        std::optional<AccountRecord> record;
        try {
            auto loading = deps.load();
            record = co_await std::move(loading);
        } catch (...) {
        }
        // Checked before any member is touched: the model may be gone, or a newer load may own the
        // state.
        if (!self || self->round_ != round)
            co_return;
        self->loading_ = false;
        self->record_ = record;
        // The row keeps what the dialog returned over a reload.
        if (record && !self->usernameTaken_) {
            self->username_ = record->username;
            self->usernameTaken_ = true;
        }
        emit self->changed();
    };
    detach(this, run(self, deps_, round), QStringLiteral("account record"));
}

void AccountPageModel::retry() {
    load();
}

void AccountPageModel::editUsername() {
    detach(this, edit(), QStringLiteral("username"));
}

QCoro::Task<void> AccountPageModel::edit() {
    if (!deps_.setUsername)
        co_return;
    QPointer<AccountPageModel> self(this);
    // The dialog receives the current name and the function that sets a new one; its answer is
    // empty when there is no new name to show.
    auto asking = dialog_->ask(username_, deps_.setUsername, texts_);
    const std::optional<QString> name = co_await std::move(asking);
    if (!self || !name)
        co_return;
    // The row changes at once from the dialog's answer, without loading the record again.
    username_ = *name;
    emit changed();
    // Listeners are told after the page has its new value, so a slow listener does not hold back
    // the row.
    if (deps_.onUsername) {
        auto telling = deps_.onUsername(*name);
        co_await std::move(telling);
    }
}

void AccountPageModel::copyAccountId() {
    const QString id = accountId();
    if (deps_.copy)
        deps_.copy(id);
    else if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(id);
    say(texts().accountIdCopied());
}

void AccountPageModel::askDelete() {
    detach(this, deleteFlow(), QStringLiteral("account deletion"));
}

void AccountPageModel::answerDelete(bool yes) {
    // An answer counts only while the question is open, so a second click is ignored.
    if (!deleteAsked_)
        return;
    // Closed before the latch is answered, so the page no longer shows the question when the
    // deletion goes on.
    deleteAsked_ = false;
    emit changed();
    if (deleteAnswer_)
        deleteAnswer_->answer(yes);
}

// Runs the deletion in order: the user's confirmation, the device unlock if the app lock is on,
// the server call, then the return to the first page. A no or a failure at one step ends the flow
// before the next.
QCoro::Task<void> AccountPageModel::deleteFlow() {
    // This keeps a second request from opening another question, and holds back devices that may
    // not delete the account.
    if (deleteAsked_ || !canDelete())
        co_return;
    QPointer<AccountPageModel> self(this);
    deleteAsked_ = true;
    // Each question gets a new latch, so an earlier answer cannot settle it.
    deleteAnswer_ = std::make_shared<AnswerLatch>();
    emit changed();
    auto answering = AnswerLatch::wait(deleteAnswer_);
    const bool yes = co_await std::move(answering);
    if (!self || !yes)
        co_return;
    deleteAnswer_.reset();
    if (deps_.appLockOn && deps_.appLockOn()) {
        // With the app lock on but no way to unlock, the flow ends here without deleting anything.
        if (!deps_.deviceUnlock)
            co_return;
        auto unlocking = deps_.deviceUnlock(texts().deleteAccountReason());
        const bool owner = co_await std::move(unlocking);
        // Checked again because the page may have closed during the unlock; a failed unlock also
        // ends the flow.
        if (!self || !owner)
            co_return;
    }
    if (!deps_.deleteAccount)
        co_return;
    try {
        auto deleting = deps_.deleteAccount();
        co_await std::move(deleting);
    } catch (...) {
        // The message needs the model, so it is shown only if the page is still there. The failure
        // goes no further, and the user may ask again.
        if (self)
            say(texts().deleteAccountFailed());
        co_return;
    }
    if (deps_.popToFirst)
        deps_.popToFirst();
}
