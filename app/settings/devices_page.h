#pragma once

#include "api/identity_records.h"
#include "settings/settings_pages.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class AccountActions;
class AnswerLatch;

// One row of the devices page as QML shows it.
struct DeviceRow {
    QString id;
    QString key;
    QString icon;
    // Drawn in the this-device colour.
    bool current = false;
    QString title;
    QString subtitle;
    // Empty for the device in use, which cannot be signed out here.
    QString signOutKey;
    QString signOutText;
    QVariantMap toMap() const;
};

// The devices page: phones first, then the linked computers with the link row; any device but
// this one can be signed out or unlinked, and the list is read again after every change.
class DevicesPage : public SettingsPageModel {
    Q_OBJECT
    // "loading", "failed" or "loaded".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QVariantMap labels READ labels NOTIFY changed)
    Q_PROPERTY(QVariantList phones READ phoneRows NOTIFY changed)
    Q_PROPERTY(QVariantList computers READ computerRows NOTIFY changed)
    Q_PROPERTY(bool showLink READ showLink NOTIFY changed)
    Q_PROPERTY(bool confirmShown READ confirmShown NOTIFY changed)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)
    Q_PROPERTY(QString confirmButton READ confirmButton NOTIFY changed)

public:
    struct Deps {
        std::function<QCoro::Task<QList<AccountDevice>>()> devices;
        std::function<QCoro::Task<void>(QString id)> revoke;
        // Shows the link screen and returns once it has closed.
        std::function<QCoro::Task<void>()> openLink;
        QString localeName = QStringLiteral("en");
    };
    // The account's own list and revoke calls; the link screen stays unset.
    static Deps depsOf(AccountActions& account);

    DevicesPage(Deps deps, const ShellL10n* texts, SettingsSay say, QObject* parent = nullptr);
    ~DevicesPage() override;

    QString title() const override;
    QString state() const;
    QVariantMap labels() const;
    // The loaded list in its shown order: the current device first, the rest as the server
    // sent them.
    QList<AccountDevice> ordered() const;
    QList<DeviceRow> phones() const;
    QList<DeviceRow> computers() const;
    QVariantList phoneRows() const;
    QVariantList computerRows() const;
    // Not on a linked computer.
    bool showLink() const;
    bool confirmShown() const { return asking_.has_value(); }
    QString confirmText() const;
    QString confirmButton() const;
    // The shown name: the device's own, or the fallback of its kind.
    QString shownName(const AccountDevice& device) const;

    Q_INVOKABLE void retry();
    Q_INVOKABLE void signOut(const QString& id);
    Q_INVOKABLE void answer(bool yes);
    Q_INVOKABLE void link();

    QCoro::Task<void> signOutFlow(QString id);
    QCoro::Task<void> linkFlow();

private:
    void reload();
    DeviceRow rowOf(const AccountDevice& device) const;

    Deps deps_;
    bool loading_ = true;
    std::optional<QList<AccountDevice>> devices_;
    int round_ = 0;
    std::optional<AccountDevice> asking_;
    std::shared_ptr<AnswerLatch> answer_;
};
