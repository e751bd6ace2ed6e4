#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class IdentityDevice;
class Timers;
class OnboardingController;

// The new slot's device and slot id, for the business-join entry of the add-account page.
class NewSlotDevice : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString slot READ slot CONSTANT)

public:
    NewSlotDevice(IdentityDevice& device, QString slot, QObject* parent = nullptr);
    IdentityDevice& device() const { return device_; }
    QString slot() const { return slot_; }
    // The identity server a seat code is claimed at; joining needs both.
    void setServer(QString identityBase, Timers* timers);
    const QString& identityBase() const { return identityBase_; }
    Timers* timers() const { return timers_; }

private:
    IdentityDevice& device_;
    QString slot_;
    QString identityBase_;
    Timers* timers_ = nullptr;
};

// The page that signs a new slot in above the running account: the link screen, or the
// onboarding flow under the harness, and a close button that leaves the flow not done.
class AddAccountPage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* linkScreen READ linkScreen NOTIFY changed)
    Q_PROPERTY(QObject* flow READ flow CONSTANT)
    // The onboarding flow fills the page when there is no link screen.
    Q_PROPERTY(bool showsFlow READ showsFlow NOTIFY changed)
    Q_PROPERTY(QString closeTooltip READ closeTooltip CONSTANT)
    // The new slot's device for the business-join entry; null until set.
    Q_PROPERTY(QObject* device READ device NOTIFY changed)

public:
    // The page disposes of the flow's controller when it goes.
    AddAccountPage(OnboardingController* flow, QObject* parent = nullptr);
    ~AddAccountPage() override;

    QObject* linkScreen() const { return linkScreen_; }
    void setLinkScreen(QObject* screen);
    QObject* flow() const;
    bool showsFlow() const;
    QString closeTooltip() const;
    QObject* device() const { return device_; }
    // The page takes the handle over.
    void setDevice(NewSlotDevice* device);

    // The flow signed in: the page closes as done.
    Q_INVOKABLE void finish();
    // The close button: the page closes, the flow not done.
    Q_INVOKABLE void close();
    bool done() const { return done_; }
    bool isClosed() const { return closed_; }

signals:
    void changed();
    // Once, when the page leaves the navigator (also when it is destroyed first).
    void closed();

private:
    QPointer<OnboardingController> flow_;
    QPointer<QObject> linkScreen_;
    QPointer<NewSlotDevice> device_;
    bool done_ = false;
    bool closed_ = false;
};
