#pragma once

// The seats page and its seat code: who holds a seat, their devices, and what the own seat may
// change. The page keeps no seat list of its own; the controller holds the one list.

#include "business/business_api.h"
#include "l10n/catalogue.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class BusinessController;
class BusinessL10n;
class BusinessWatch;
class Clock;
class Timers;

// An agent manages nothing; an admin every seat but the owner's; the owner every seat.
bool mayManageSeat(const SeatList& list, const Seat& seat);
// The icon of a device row: a phone unless it is a linked computer or browser.
QString deviceIconName(const SeatDevice& device);
// Whole minutes, a colon and two-digit seconds: 179 s is "2:59".
QString minutesSeconds(std::chrono::seconds left);

// One seat's code to link a device, shown only as a QR code while it is valid.
class SeatCodeModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // The square, in precedence: "error", "making", "expired", "code".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString expiredText READ expiredText NOTIFY changed)
    // "Valid for 2:59" while the code is valid; empty otherwise.
    Q_PROPERTY(QString leftText READ leftText NOTIFY changed)
    Q_PROPERTY(QString steps READ steps NOTIFY changed)
    Q_PROPERTY(bool canRenew READ canRenew NOTIFY changed)
    Q_PROPERTY(QString renewText READ renewText NOTIFY changed)
    Q_PROPERTY(QString doneText READ doneText NOTIFY changed)
    // The code for the QR item alone; empty unless the state is "code".
    Q_PROPERTY(QString qrText READ qrText NOTIFY changed)
public:
    SeatCodeModel(BusinessApi& api, Seat seat, const Clock& clock, Timers& timers, BuildContext ctx,
                  QObject* parent = nullptr);

    QString title() const;
    QString state() const;
    QString errorText() const;
    QString expiredText() const;
    QString leftText() const;
    QString steps() const;
    bool canRenew() const;
    QString renewText() const;
    QString doneText() const;
    QString qrText() const;
    std::chrono::seconds left() const;
    const QString& seatId() const { return seat_.id; }

    // Clears the link and the error and asks for a new link; the old one is not withdrawn.
    Q_INVOKABLE void make();

signals:
    void changed();

private:
    const BusinessL10n& texts() const;
    bool expired() const;
    static QCoro::Task<void> fetch(QPointer<SeatCodeModel> self, BusinessApi* api, QString seat,
                                   int attempt);
    static QCoro::Task<void> tick(QPointer<SeatCodeModel> self, Timers* timers);

    BusinessApi& api_;
    Seat seat_;
    const Clock& clock_;
    Timers& timers_;
    BuildContext ctx_;
    std::optional<SeatLink> link_;
    std::optional<Time> expiry_;
    std::exception_ptr error_;
    int attempt_ = 0;
};

class SeatsScreenModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)
    // The seat log and add buttons; the read-only note otherwise.
    Q_PROPERTY(bool manage READ manage NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool hasList READ hasList NOTIFY changed)
    // The failed load's text while there is no list; empty otherwise.
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(QString organisation READ organisation NOTIFY changed)
    Q_PROPERTY(QString readOnly READ readOnly NOTIFY changed)
    // {id, key, title, role, menuKey, menu: [{value, text, danger}], noDevices,
    //  devices: [{id, title, subtitle, icon, removable}]}, in the list's order.
    Q_PROPERTY(QVariantList seats READ seats NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ textMap NOTIFY changed)
    Q_PROPERTY(QString snack READ snack NOTIFY snackChanged)
public:
    using OpenAudit = std::function<void()>;

    SeatsScreenModel(BuildContext ctx, const Clock& clock, Timers& timers, OpenAudit openAudit = {},
                     QObject* parent = nullptr);

    QString title() const;
    QString backTooltip() const;
    bool manage() const;
    bool busy() const { return busy_; }
    bool hasList() const;
    QString loadError() const;
    QString organisation() const;
    QString readOnly() const;
    QVariantList seats() const;
    // Button, tooltip and dialog words.
    QVariantMap textMap() const;
    QString snack() const { return snack_; }

    // Never fails: hands a fetched list to the controller, or keeps the failure.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void openAudit();

    // The add dialog's roles: {role, title, hint}, agent first; never owner.
    Q_INVOKABLE QVariantList addRoles() const;
    // A trimmed label of 1 to 64 characters.
    Q_INVOKABLE bool labelOk(const QString& label) const;
    Q_INVOKABLE void add(const QString& label, const QString& role);
    // Only a changed, non-empty trimmed label is sent.
    Q_INVOKABLE void rename(const QString& seatId, const QString& label);
    Q_INVOKABLE QString seatLabel(const QString& seatId) const;
    // {role, title, hint, current}: owner, admin, agent for an owner; admin, agent otherwise.
    Q_INVOKABLE QVariantList roleOptions(const QString& seatId) const;
    // What a chosen role needs: "none", "confirm" (making an owner) or "send".
    Q_INVOKABLE QString roleStep(const QString& seatId, const QString& role) const;
    Q_INVOKABLE void changeRole(const QString& seatId, const QString& role);
    // {title, body, ok} of the confirmations.
    Q_INVOKABLE QVariantMap removeSeatQuestion(const QString& seatId) const;
    Q_INVOKABLE QVariantMap removeDeviceQuestion(const QString& seatId,
                                                 const QString& deviceId) const;
    Q_INVOKABLE QVariantMap makeOwnerQuestion(const QString& seatId) const;
    Q_INVOKABLE void removeSeat(const QString& seatId);
    Q_INVOKABLE void removeDevice(const QString& seatId, const QString& deviceId);
    // A new code dialog's model, a child of the page; closing it reloads.
    Q_INVOKABLE QObject* seatCode(const QString& seatId);
    Q_INVOKABLE void codeClosed(QObject* code);

    // One action at a time: a second while busy is dropped. Reloads after success.
    // `after` runs once the reload ended, while the page lives.
    void run(std::function<QCoro::Task<void>(BusinessController&)> action, QString what,
             std::function<void()> after = {});

signals:
    void changed();
    void snackChanged();
    // After a created seat: the page opens its code at once.
    void codeAsked(QObject* code);

private:
    const BusinessL10n& texts() const;
    BusinessController* seat() const;
    const Seat* findSeat(const QString& seatId) const;
    void say(const QString& text);
    static QCoro::Task<void> reloading(QPointer<SeatsScreenModel> self,
                                       QPointer<BusinessController> controller);
    static QCoro::Task<void> running(QPointer<SeatsScreenModel> self,
                                     QPointer<BusinessController> controller,
                                     std::function<QCoro::Task<void>(BusinessController&)> action,
                                     std::function<void()> after);

    BuildContext ctx_;
    const Clock& clock_;
    Timers& timers_;
    OpenAudit openAudit_;
    BusinessWatch* watch_;
    bool busy_ = false;
    std::exception_ptr loadError_;
    QString snack_;
};
