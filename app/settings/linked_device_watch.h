#pragma once

#include "api/identity_records.h"
#include "settings/secure_seen_store.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class ShellL10n;

// One link approved on this device: when, and which computer the preview named.
struct LinkApproval {
    Time at;
    QString name;
    QString platform;
};

// The platform word's icon: "macos", "linux", "web", else a Windows laptop.
QString computerIconName(const QString& platform);
// "Windows", "macOS", "Linux" or "Web" for the four words, another word unchanged.
QString platformLabel(const QString& platform);

// Tells about computers newly linked to the account, so that a link made behind the user's back
// is noticed: on every check the linked computers not seen before are shown one dialog at a
// time, except those this device approved a moment ago.
class LinkedDeviceWatch : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dialogShown READ dialogShown NOTIFY changed)
    Q_PROPERTY(QString dialogIcon READ dialogIcon NOTIFY changed)
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY changed)
    Q_PROPERTY(QString dialogBody READ dialogBody NOTIFY changed)
    Q_PROPERTY(QString dismissText READ dismissText NOTIFY changed)
    Q_PROPERTY(QString seeText READ seeText NOTIFY changed)

public:
    using DeviceLoader = std::function<QCoro::Task<QList<AccountDevice>>()>;
    using Texts = std::function<const ShellL10n&()>;

    LinkedDeviceWatch(DeviceLoader loader, SecureSeenStore seen, QString slot, const Clock& clock,
                      Texts texts = {}, QObject* parent = nullptr);
    ~LinkedDeviceWatch() override;

    // The linked computers to tell about; the seen set becomes every linked computer now.
    QCoro::Task<QList<AccountDevice>> fresh();
    // Finds and shows, one dialog at a time, until the user asks to see the devices; one check at
    // a time, and none once `context` is gone. Failures end it silently.
    QCoro::Task<void> check(QObject* context, std::function<void()> openDevices);
    // The dialog's buttons: dismiss, or see the devices.
    Q_INVOKABLE void answer(bool seeDevices);

    bool busy() const { return busy_; }
    bool dialogShown() const { return shown_.has_value(); }
    QString dialogIcon() const;
    QString dialogTitle() const;
    QString dialogBody() const;
    QString dismissText() const;
    QString seeText() const;

    int checks() const { return checks_; }
    const std::function<void()>& openDevices() const { return openDevices_; }

    // Records a link approved on this device for the slot, with the computer its preview named.
    static void approvedHere(const QString& slot, LinkApproval approval);
    // The approvals of the slot still recorded; the test's and the process's.
    static QList<LinkApproval> approvalsOf(const QString& slot);
    static void forgetApprovals();

signals:
    void changed();
    void answered(bool seeDevices);

private:
    DeviceLoader loader_;
    SecureSeenStore seen_;
    QString slot_;
    const Clock& clock_;
    Texts texts_;
    bool running_ = false;
    bool busy_ = false;
    int checks_ = 0;
    std::function<void()> openDevices_;
    std::optional<AccountDevice> shown_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Which new computers to report: those not in `seen`, less at most one per approval made within
// 600 s of `now`: created no earlier than 60 s before it, preferring the one whose name and
// platform match the approval's preview, else the earliest created.
QList<AccountDevice> reportedComputers(const QList<AccountDevice>& candidates,
                                       const QStringList& seen,
                                       const QList<LinkApproval>& approvals, Time now);
