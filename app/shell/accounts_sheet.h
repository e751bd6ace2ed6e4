#pragma once

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>

class AppNavigator;
class PhoneAccounts;
class ShellL10n;

// What the accounts sheet, its row and the switch message name a slot by: its label, else its
// masked phone (isolated left to right in a right-to-left layout), else its place from 1. Empty
// for a slot the registry does not hold.
QString accountName(const PhoneAccounts& phones, const QString& slot, const ShellL10n& texts,
                    bool rightToLeft);

// One or two upper-cased first characters (whole graphemes) of the first two words, without any
// "@"; "?" when nothing is left.
QString initialsOf(const QString& text);

// What the accounts sheet shows of the registry, rebuilt on each of its changes, and the choice
// the user makes there: switch (another slot), add, or sign out after a confirmation.
class AccountsSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    // Per slot: slot, key, name, initials, subtitle, active, unread (the badge text, empty for
    // none), unreadLabel, inUse, signOutKey, signOutTooltip.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool showAdd READ showAdd NOTIFY changed)
    Q_PROPERTY(QString addText READ addText CONSTANT)
    Q_PROPERTY(QString fullText READ fullText CONSTANT)
    // The sign-out confirmation while it is asked; empty otherwise.
    Q_PROPERTY(QString confirmSlot READ confirmSlot NOTIFY changed)
    Q_PROPERTY(QString confirmTitle READ confirmTitle CONSTANT)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)
    Q_PROPERTY(QString confirmNo READ confirmNo CONSTANT)
    // How long the panel takes to rise from the bottom edge; 0 shows it in place.
    Q_PROPERTY(int slideMs MEMBER slideMs CONSTANT)

public:
    AccountsSheetModel(PhoneAccounts& phones, const ShellL10n& texts, bool rightToLeft,
                       QObject* parent = nullptr);

    QString title() const;
    QVariantList rows() const;
    bool showAdd() const;
    QString addText() const;
    QString fullText() const;
    QString confirmSlot() const { return confirmSlot_; }
    QString confirmTitle() const;
    QString confirmText() const;
    QString confirmNo() const;

    // A row: another slot switches and waits; the active one does nothing. The sheet closes.
    Q_INVOKABLE void choose(const QString& slot);
    Q_INVOKABLE void add();
    // Asks first; `confirm` answers.
    Q_INVOKABLE void signOut(const QString& slot);
    Q_INVOKABLE void confirm(bool yes);
    Q_INVOKABLE void dismiss();
    bool open() const { return open_; }
    // Where a failed switch or sign-out is told; nothing when unset.
    std::function<void(const QString&)> say;
    int slideMs = 0;
    // The rise of a sheet shown while animations play.
    static constexpr int kSlideMs = 250;

signals:
    void changed();
    // The sheet leaves the window.
    void closed();

private:
    void close();
    void start(const QString& action, const QString& slot);

    QPointer<PhoneAccounts> phones_;
    const ShellL10n& texts_;
    bool rightToLeft_;
    QString confirmSlot_;
    bool open_ = true;
};

// Presents the sheet of `phones` as a window-level overlay of `navigator`; it leaves once the user
// chose or dismissed it. `say` tells a failed switch or sign-out; `slide` makes it rise.
AccountsSheetModel* showAccountsSheet(AppNavigator& navigator, PhoneAccounts& phones,
                                      const ShellL10n& texts, bool rightToLeft,
                                      std::function<void(const QString&)> say, bool slide = false);

// The settings row naming the account in use, with the other slots' unread sum; shown only with
// at least two slots and an active one the registry holds. A tap opens the accounts sheet.
class AccountRowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    // The badge text; empty without unread messages in the other slots.
    Q_PROPERTY(QString badge READ badge NOTIFY changed)
    Q_PROPERTY(QString activeSlot READ activeSlot NOTIFY changed)

public:
    AccountRowModel(PhoneAccounts& phones, const ShellL10n& texts, bool rightToLeft,
                    std::function<void()> showSheet, QObject* parent = nullptr);

    bool shown() const;
    QString name() const;
    QString initials() const { return initialsOf(name()); }
    QString subtitle() const;
    QString badge() const;
    QString activeSlot() const;
    Q_INVOKABLE void open();

signals:
    void changed();

private:
    QPointer<PhoneAccounts> phones_;
    const ShellL10n& texts_;
    bool rightToLeft_;
    std::function<void()> showSheet_;
};
