#include "shell/accounts_sheet.h"

#include "accounts/phone_accounts.h"
#include "l10n/shell/shell_l10n.h"
#include "platform/detach.h"
#include "settings/settings_blocks.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace {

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
            return rightToLeft ? QChar(0x2066) + masked + QChar(0x2069) : masked;
        }
        return texts.accountFallback(int(i + 1));
    }
    return {};
}

QString initialsOf(const QString& text) {
    QString cleaned = text;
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
        if (entry.phone && !entry.label.isEmpty()) {
            const QString masked = maskPhone(*entry.phone);
            subtitle = rightToLeft_ ? QChar(0x2066) + masked + QChar(0x2069) : masked;
        }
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
    if (!open_)
        return;
    open_ = false;
    emit changed();
    emit closed();
}

void AccountsSheetModel::dismiss() {
    confirmSlot_.clear();
    close();
}

void AccountsSheetModel::choose(const QString& slot) {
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
    confirmSlot_ = slot;
    emit changed();
}

void AccountsSheetModel::confirm(bool yes) {
    const QString slot = std::exchange(confirmSlot_, QString());
    emit changed();
    close();
    if (yes && phones_ && phones_->slot(slot))
        start(QStringLiteral("sign_out"), slot);
}

void AccountsSheetModel::start(const QString& action, const QString& slot) {
    QPointer<AccountsSheetModel> self(this);
    // The user waits for the outcome: a failure is told, never thrown at the event loop.
    detach(this, run(action, slot), QStringLiteral("accounts ") + action,
           [self](const DetachFailure&) {
               if (self && self->say)
                   self->say(self->texts_.somethingWrong());
           });
}

QCoro::Task<void> AccountsSheetModel::run(QString action, QString slot) {
    QPointer<PhoneAccounts> phones = phones_;
    if (!phones)
        co_return;
    const PhoneAccounts::SlotCallback callback =
        action == u"choose" ? phones->switchTo : phones->signOut;
    if (!callback)
        co_return;
    auto running = callback(slot);
    co_await std::move(running);
}
