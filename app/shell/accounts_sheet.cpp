/*
 * Turns the registry of account slots into what the accounts sheet and the settings row show, and
 * carries the user's choice back to it. The models keep no copy of the slots: a registry change is
 * passed on as their own changed signal, and the getters then read the registry afresh. The sheet
 * closes first and then starts a switch or sign-out as a detached task on the registry, so the
 * work does not depend on the sheet. Both models hold the registry weakly and act as if it had no
 * slots once it is gone.
 */
#include "shell/accounts_sheet.h"

#include "accounts/phone_accounts.h"
#include "l10n/shell/shell_l10n.h"
#include "platform/detach.h"
#include "settings/settings_blocks.h"
#include "shell/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace {

// Cuts at the first grapheme boundary, so a letter with combining marks or a joined emoji stays
// whole. The finder gives -1 for an empty word, and the result is then empty too.
QString firstGrapheme(const QString& word) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    const qsizetype end = finder.toNextBoundary();
    return word.left(end > 0 ? end : word.size());
}

} // namespace

QString accountName(const PhoneAccounts& phones, const QString& slot, const ShellL10n& texts,
                    bool rightToLeft) {
    const QList<AccountSlot> all = phones.all();
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all[i].slot != slot)
            continue;
        if (!all[i].label.isEmpty())
            return all[i].label;
        if (all[i].phone) {
            const QString masked = maskPhone(*all[i].phone);
            // U+2066 and U+2069 open and close a left-to-right isolate, which keeps the number's
            // signs and digits in order inside right-to-left text.
            return rightToLeft ? QChar(0x2066) + masked + QChar(0x2069) : masked;
        }
        // The index is counted from 0 and the shown place from 1: a third slot with neither label
        // nor phone asks for the fallback text with 3.
        return texts.accountFallback(int(i + 1));
    }
    return {};
}

QString initialsOf(const QString& text) {
    QString cleaned = text;
    // Removed before the split, so a lone "@" does not count as a word: "@ bob" gives "B", and
    // "@anna maria lee" gives "AM".
    cleaned.remove(u'@');
    static const QRegularExpression spaces(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    const QStringList parts = cleaned.trimmed().split(spaces, Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QStringLiteral("?");
    QString initials = firstGrapheme(parts[0]);
    if (parts.size() > 1)
        initials += firstGrapheme(parts[1]);
    return initials.toUpper();
}

AccountsSheetModel::AccountsSheetModel(PhoneAccounts& phones, const ShellL10n& texts,
                                       bool rightToLeft, QObject* parent)
    : QObject(parent)
    , phones_(&phones)
    , texts_(texts)
    , rightToLeft_(rightToLeft) {
    connect(&phones, &PhoneAccounts::changed, this, &AccountsSheetModel::changed);
}

QString AccountsSheetModel::title() const {
    return texts_.accountsTitle();
}

// Builds the whole list anew on each read, in the registry's order. The name comes from
// accountName, so the initials may be taken from a masked phone or the fallback text.
QVariantList AccountsSheetModel::rows() const {
    QVariantList rows;
    if (!phones_)
        return rows;
    const std::optional<QString> active = phones_->active();
    for (const AccountSlot& entry : phones_->all()) {
        const QString name = accountName(*phones_, entry.slot, texts_, rightToLeft_);
        const bool isActive = active == entry.slot;
        const int unread = phones_->unread(entry.slot);
        QString subtitle;
        // Without a label the phone already serves as the name, so a subtitle would show it twice.
        if (entry.phone && !entry.label.isEmpty()) {
            const QString masked = maskPhone(*entry.phone);
            subtitle = rightToLeft_ ? QChar(0x2066) + masked + QChar(0x2069) : masked;
        }
        // The active slot gets no badge, whatever its unread count; its row carries the in-use
        // text instead.
        const bool badge = !isActive && unread > 0;
        rows << QVariantMap{
            {"slot", entry.slot},
            {"key", "account-" + entry.slot},
            {"name", name},
            {"initials", initialsOf(name)},
            {"subtitle", subtitle},
            {"active", isActive},
            {"unread", badge ? badgeCount(unread) : QString()},
            {"unreadKey", "account-unread-" + entry.slot},
            {"unreadLabel", badge ? texts_.accountUnread(unread) : QString()},
            {"inUseKey", "account-in-use-" + entry.slot},
            {"inUse", isActive ? texts_.accountInUse() : QString()},
            {"signOutKey", "account-sign-out-" + entry.slot},
            {"signOutTooltip", texts_.accountSignOut()},
        };
    }
    return rows;
}

// False when the slots are used up, and also when the registry is gone.
bool AccountsSheetModel::showAdd() const {
    return phones_ && phones_->all().size() < PhoneAccounts::kMaxSlots;
}

QString AccountsSheetModel::addText() const {
    return texts_.accountAdd();
}

QString AccountsSheetModel::fullText() const {
    return texts_.accountsFull(PhoneAccounts::kMaxSlots);
}

QString AccountsSheetModel::confirmTitle() const {
    return texts_.accountSignOut();
}

QString AccountsSheetModel::confirmText() const {
    if (confirmSlot_.isEmpty() || !phones_)
        return {};
    return texts_.accountSignOutConfirm(accountName(*phones_, confirmSlot_, texts_, rightToLeft_));
}

QString AccountsSheetModel::confirmNo() const {
    return texts_.cancel();
}

void AccountsSheetModel::close() {
    // Several paths end here, and a second call must not emit closed again.
    if (!open_)
        return;
    open_ = false;
    // Emitted before closed, because closed makes the navigator dismiss the sheet.
    emit changed();
    emit closed();
}

void AccountsSheetModel::dismiss() {
    // Cleared before close, so the changed signal sent there already finds no pending
    // confirmation.
    confirmSlot_.clear();
    close();
}

void AccountsSheetModel::choose(const QString& slot) {
    // The sheet leaves on any choice, including the active slot or one the registry no longer
    // holds; only the checks below decide whether a switch starts.
    close();
    if (!phones_ || phones_->active() == slot || !phones_->slot(slot))
        return;
    start(QStringLiteral("choose"), slot);
}

void AccountsSheetModel::add() {
    close();
    if (phones_ && phones_->addAccount)
        detach(this, phones_->addAccount(), QStringLiteral("account add"));
}

void AccountsSheetModel::signOut(const QString& slot) {
    if (!phones_ || !phones_->slot(slot))
        return;
    // Only remembers the slot and shows the question. Nothing is signed out until confirm(true),
    // and the sheet stays open until then.
    confirmSlot_ = slot;
    emit changed();
}

void AccountsSheetModel::confirm(bool yes) {
    // Takes the slot and clears the question in one step, so the signals below already show it as
    // answered.
    const QString slot = std::exchange(confirmSlot_, QString());
    emit changed();
    close();
    // Looked up again because the registry may have changed while the question was open.
    if (yes && phones_ && phones_->slot(slot))
        start(QStringLiteral("sign_out"), slot);
}

namespace {

// Free of the sheet, which leaves the window as soon as the choice is made.
QCoro::Task<void> runChoice(QPointer<PhoneAccounts> phones, QString action, QString slot) {
    // The arguments are taken by value and so live in the coroutine's frame; the weak pointer is
    // null if the registry went before the task ran.
    if (!phones)
        co_return;
    // Any action but "choose" takes the sign-out callback. The local copy lives through the await,
    // which matters when the callback is a lambda coroutine: its captures live in the callable,
    // not in the coroutine frame.
    const PhoneAccounts::SlotCallback callback =
        action == u"choose" ? phones->switchTo : phones->signOut;
    if (!callback)
        co_return;
    auto running = callback(slot);
    co_await std::move(running);
}

} // namespace

void AccountsSheetModel::start(const QString& action, const QString& slot) {
    // The user waits for the outcome: a failure is told, never thrown at the event loop. The
    // registry outlives the sheet, so the failure is still told after the sheet has gone.
    const QString wrong = texts_.somethingWrong();
    // The failure handler owns copies of say and the text, since by then the sheet's members may
    // no longer exist.
    detach(phones_, runChoice(phones_, action, slot), QStringLiteral("accounts ") + action,
           [say = say, wrong](const DetachFailure&) {
               if (say)
                   say(wrong);
           });
}

AccountsSheetModel* showAccountsSheet(AppNavigator& navigator, PhoneAccounts& phones,
                                      const ShellL10n& texts, bool rightToLeft,
                                      std::function<void(const QString&)> say, bool slide) {
    auto* sheet = new AccountsSheetModel(phones, texts, rightToLeft);
    // Both are set before present: slideMs is a CONSTANT property, so QML bindings would not
    // follow a later change.
    sheet->say = std::move(say);
    sheet->slideMs = slide ? AccountsSheetModel::kSlideMs : 0;
    // Weak, as the navigator may be gone by the time the sheet emits closed.
    QPointer<AppNavigator> shown(&navigator);
    QObject::connect(sheet, &AccountsSheetModel::closed, sheet, [shown, sheet] {
        if (shown)
            shown->dismiss(sheet);
    });
    navigator.present(QStringLiteral("accountsSheet"), sheet, true);
    return sheet;
}

AccountRowModel::AccountRowModel(PhoneAccounts& phones, const ShellL10n& texts, bool rightToLeft,
                                 std::function<void()> showSheet, QObject* parent)
    : QObject(parent)
    , phones_(&phones)
    , texts_(texts)
    , rightToLeft_(rightToLeft)
    , showSheet_(std::move(showSheet)) {
    connect(&phones, &PhoneAccounts::changed, this, &AccountRowModel::changed);
}

QString AccountRowModel::activeSlot() const {
    if (!phones_)
        return {};
    const std::optional<QString> active = phones_->active();
    // An active id that the registry does not hold counts as none, which hides the row.
    return active && phones_->slot(*active) ? *active : QString();
}

bool AccountRowModel::shown() const {
    // A non-empty activeSlot implies that the registry is still there, so the check must come
    // before phones_ is used.
    return !activeSlot().isEmpty() && phones_->all().size() >= 2;
}

QString AccountRowModel::name() const {
    return shown() ? accountName(*phones_, activeSlot(), texts_, rightToLeft_) : QString();
}

QString AccountRowModel::subtitle() const {
    return texts_.accountSwitch();
}

QString AccountRowModel::badge() const {
    if (!shown())
        return {};
    const QString active = activeSlot();
    // Sums the slots not in use: with 5 unread in the active slot and 3 and 4 in two others, the
    // badge is made from 7. A sum of 0 gives an empty text.
    int others = 0;
    for (const AccountSlot& entry : phones_->all())
        if (entry.slot != active)
            others += phones_->unread(entry.slot);
    return others > 0 ? badgeCount(others) : QString();
}

void AccountRowModel::open() {
    // A tap that arrives after the row stopped being shown does nothing.
    if (shown() && showSheet_)
        showSheet_();
}
