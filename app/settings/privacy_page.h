#pragma once

#include "settings/settings_blocks.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <optional>

class ChatL10n;
class DiscoverL10n;
class SettingsAccount;
class SettingsDiscover;
class SettingsEngine;
class ShellL10n;

using SettingsSay = std::function<void(const QString&)>;

// The findability switch: "findable" of the account record, written to the identity server.
class FindableTileModel : public ServerSwitchModel {
    Q_OBJECT
public:
    FindableTileModel(SettingsAccount* account, const ShellL10n* texts, QObject* parent = nullptr);
    QString title() const override;
    QString hint() const override;

protected:
    QCoro::Task<Loaded> load() override;
    QCoro::Task<void> send(bool value) override;

private:
    SettingsAccount* account_;
};

// The text of a reach level on the messages row or on the calls and groups rows.
QString reachText(const ShellL10n& texts, const QString& level, bool messagesRow);

// The privacy page: who can reach me, findability, contacts, the public profile's entries, the
// two switches, the default timer and the blocked list. It rebuilds whenever the engine notifies.
class PrivacyPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backLabel READ backLabel CONSTANT)
    Q_PROPERTY(bool hasEngine READ hasEngine CONSTANT)
    Q_PROPERTY(QVariantMap labels READ labels CONSTANT)
    // Each reach row: key, title, value, active.
    Q_PROPERTY(QVariantList reachRows READ reachRows NOTIFY changed)
    Q_PROPERTY(QString reachNote READ reachNote NOTIFY changed)
    Q_PROPERTY(QString contactsSubtitle READ contactsSubtitle NOTIFY changed)
    Q_PROPERTY(QString blockedSubtitle READ blockedSubtitle NOTIFY changed)
    Q_PROPERTY(bool readReceipts READ readReceipts NOTIFY changed)
    Q_PROPERTY(bool typing READ typing NOTIFY changed)
    Q_PROPERTY(QString timerSubtitle READ timerSubtitle NOTIFY changed)
    Q_PROPERTY(QObject* findable READ findable CONSTANT)
    Q_PROPERTY(QObject* searchable READ searchable CONSTANT)
    // The open picker: "" (none), "reach" or "timer"; its title and rows (key, label, selected).
    Q_PROPERTY(QString picker READ picker NOTIFY changed)
    Q_PROPERTY(QString pickerTitle READ pickerTitle NOTIFY changed)
    Q_PROPERTY(QVariantList pickerRows READ pickerRows NOTIFY changed)
public:
    struct Opens {
        std::function<void()> contacts;
        std::function<void()> blocked;
        std::function<void()> communityRules;
        std::function<void()> ads;
    };

    // A null engine shows only the load-failed note. Texts may be null for English.
    PrivacyPageModel(SettingsEngine* engine, SettingsDiscover* discover, SettingsAccount* account,
                     const ShellL10n* texts, const ChatL10n* chat,
                     const DiscoverL10n* discoverTexts, SettingsSay say, Opens opens,
                     QObject* parent = nullptr);
    ~PrivacyPageModel() override;

    QString title() const;
    QString backLabel() const;
    bool hasEngine() const { return engine_ != nullptr; }
    QVariantMap labels() const;
    QVariantList reachRows() const;
    QString reachNote() const;
    QString contactsSubtitle() const;
    QString blockedSubtitle() const;
    bool readReceipts() const;
    bool typing() const;
    QString timerSubtitle() const;
    QObject* findable() const { return findable_; }
    QObject* searchable() const { return searchable_; }
    QString picker() const { return picker_; }
    QString pickerTitle() const;
    QVariantList pickerRows() const;

    // "messages", "calls" or "groups"; inert until the reach is loaded and for a minor.
    Q_INVOKABLE void openReach(const QString& field);
    Q_INVOKABLE void openTimer();
    // A row's key of the open picker.
    Q_INVOKABLE void choose(const QString& key);
    Q_INVOKABLE void dismiss();
    Q_INVOKABLE void setReadReceipts(bool on);
    Q_INVOKABLE void setTyping(bool on);
    Q_INVOKABLE void openContacts();
    Q_INVOKABLE void openBlocked();
    Q_INVOKABLE void openCommunityRules();
    Q_INVOKABLE void openAds();

signals:
    void changed();

private:
    QString levelOf(const QString& field) const;
    void chooseReach(const QString& level);
    void chooseTimer(std::optional<std::chrono::seconds> timer);
    const ShellL10n& texts() const;
    const ChatL10n& chat() const;
    const DiscoverL10n& discoverTexts() const;

    SettingsEngine* engine_;
    const ShellL10n* texts_;
    const ChatL10n* chat_;
    const DiscoverL10n* discoverTexts_;
    SettingsSay say_;
    Opens opens_;
    FindableTileModel* findable_ = nullptr;
    SearchableTileModel* searchable_ = nullptr;
    QString picker_;
    QString pickerField_;
};

// The order of contact and blocked rows: by the shown name without bidi isolates and marks,
// lower-cased, in UTF-16 code units; equal keys keep the engine's order.
QString nameSortKey(const QString& shownName);

// The contacts page or the blocked page: one row per account, sorted by name, each with its one
// action (remove or unblock), done at once without asking.
class PeopleListModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backLabel READ backLabel CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QString actionLabel READ actionLabel CONSTANT)
    // Each row: id, name, actionKey, initials.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    enum class Kind { contacts, blocked };
    PeopleListModel(Kind kind, SettingsEngine* engine, const ShellL10n* texts, SettingsSay say,
                    QObject* parent = nullptr);
    ~PeopleListModel() override;

    QString title() const;
    QString backLabel() const;
    QString emptyText() const;
    QString actionLabel() const;
    QVariantList rows() const;
    Q_INVOKABLE void act(const QString& accountId);

signals:
    void changed();

private:
    Kind kind_;
    SettingsEngine* engine_;
    const ShellL10n* texts_;
    SettingsSay say_;
};
