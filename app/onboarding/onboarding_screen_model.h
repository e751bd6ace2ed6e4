#pragma once

#include "onboarding/screen_plan.h"

#include <QObject>
#include <QPointer>

// The screen plan of the controller's current step as properties for the onboarding QML. It
// follows every change of the controller; the QML binds to it and calls goBack.
class OnboardingScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasBack READ hasBack NOTIFY changed)
    Q_PROPERTY(int stepNumber READ stepNumber NOTIFY changed)
    Q_PROPERTY(QString titleKey READ titleKey NOTIFY changed)
    Q_PROPERTY(QString subtitleKey READ subtitleKey NOTIFY changed)
    Q_PROPERTY(bool hasPrimary READ hasPrimary NOTIFY changed)
    Q_PROPERTY(QString primaryKey READ primaryKey NOTIFY changed)
    Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY changed)
    Q_PROPERTY(bool primaryBusy READ primaryBusy NOTIFY changed)
    Q_PROPERTY(bool hasSecondary READ hasSecondary NOTIFY changed)
    Q_PROPERTY(QString secondaryKey READ secondaryKey NOTIFY changed)
    Q_PROPERTY(bool secondaryEnabled READ secondaryEnabled NOTIFY changed)
    Q_PROPERTY(QString resendBodyKey READ resendBodyKey NOTIFY changed)
    Q_PROPERTY(int resendSeconds READ resendSeconds NOTIFY changed)
    Q_PROPERTY(bool cardsEnabled READ cardsEnabled NOTIFY changed)
    Q_PROPERTY(bool authenticatorSection READ authenticatorSection NOTIFY changed)

public:
    explicit OnboardingScreenModel(OnboardingController& controller, QObject* parent = nullptr);

    bool hasBack() const { return plan_.back.has_value(); }
    int stepNumber() const { return plan_.stepNumber; }
    QString titleKey() const { return plan_.title; }
    QString subtitleKey() const { return plan_.subtitle; }
    bool hasPrimary() const { return plan_.primary.has_value(); }
    QString primaryKey() const { return plan_.primary ? plan_.primary->label : QString(); }
    bool primaryEnabled() const { return plan_.primary && plan_.primary->enabled; }
    bool primaryBusy() const { return plan_.primary && plan_.primary->busy; }
    bool hasSecondary() const { return plan_.secondary.has_value(); }
    QString secondaryKey() const { return plan_.secondary ? plan_.secondary->label : QString(); }
    bool secondaryEnabled() const { return plan_.secondary && plan_.secondary->enabled; }
    QString resendBodyKey() const { return plan_.resendBody; }
    // The countdown of the resend card, 0 when a new code may be asked for.
    int resendSeconds() const { return plan_.resendSeconds.value_or(0); }
    bool cardsEnabled() const { return plan_.cardsEnabled; }
    bool authenticatorSection() const { return plan_.authenticatorSection; }

    // The screen's back action: the step the plan names; nothing on screens without one.
    Q_INVOKABLE void goBack();

signals:
    void changed();

private:
    void refresh();

    QPointer<OnboardingController> controller_;
    ScreenPlan plan_;
};
