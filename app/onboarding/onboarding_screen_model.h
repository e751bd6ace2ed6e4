#pragma once

#include "onboarding/screen_plan.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <memory>

class OnboardingL10n;
class OnboardingL10nQml;

// The screen of the controller's current step as the onboarding QML sees it: texts already in the
// interface language, visibility, enablement and what each button does. It follows every change
// of the controller; the QML only lays out, binds and calls these operations.
class OnboardingScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setControllerObject NOTIFY changed)
    Q_PROPERTY(QString localeName READ localeName WRITE setLocaleName NOTIFY changed)
    Q_PROPERTY(bool rightToLeft READ rightToLeft WRITE setRightToLeft NOTIFY changed)
    // The screen file of the step ("Phone" for OnboardingPhoneScreen.qml); deviceSetup and done
    // share one. `stepKey` changes on every step change, so the flow builds a fresh screen.
    Q_PROPERTY(QString screen READ screen NOTIFY changed)
    Q_PROPERTY(int stepKey READ stepKey NOTIFY stepChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool hasBack READ hasBack NOTIFY changed)
    Q_PROPERTY(QString stepLabel READ stepLabel NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool hasPrimary READ hasPrimary NOTIFY changed)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
    Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY changed)
    Q_PROPERTY(bool primaryBusy READ primaryBusy NOTIFY changed)
    Q_PROPERTY(bool hasSecondary READ hasSecondary NOTIFY changed)
    Q_PROPERTY(QString secondaryLabel READ secondaryLabel NOTIFY changed)
    Q_PROPERTY(bool secondaryEnabled READ secondaryEnabled NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString resendBody READ resendBody NOTIFY changed)
    Q_PROPERTY(bool cardsEnabled READ cardsEnabled NOTIFY changed)
    Q_PROPERTY(bool authenticatorSection READ authenticatorSection NOTIFY changed)
    Q_PROPERTY(bool agreed READ agreed NOTIFY changed)
    Q_PROPERTY(QString phone READ phone NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    // Birth and phone screens: entries as {value, text}, the current choice's index (-1 none).
    Q_PROPERTY(QVariantList countries READ countries NOTIFY changed)
    Q_PROPERTY(int countryIndex READ countryIndex NOTIFY changed)
    Q_PROPERTY(QVariantList dialEntries READ dialEntries NOTIFY changed)
    Q_PROPERTY(QString dialField READ dialField NOTIFY changed)
    Q_PROPERTY(QVariantList months READ months NOTIFY changed)
    Q_PROPERTY(int monthIndex READ monthIndex NOTIFY changed)
    Q_PROPERTY(QVariantList years READ years NOTIFY changed)
    Q_PROPERTY(int yearIndex READ yearIndex NOTIFY changed)

public:
    explicit OnboardingScreenModel(QObject* parent = nullptr);
    explicit OnboardingScreenModel(OnboardingController& controller, QObject* parent = nullptr);
    ~OnboardingScreenModel() override;

    QObject* controllerObject() const;
    void setControllerObject(QObject* controller);
    QString localeName() const { return localeName_; }
    void setLocaleName(const QString& name);
    bool rightToLeft() const { return rightToLeft_; }
    void setRightToLeft(bool rtl);

    QString screen() const;
    int stepKey() const { return stepKey_; }
    bool busy() const { return controller_ && controller_->busy(); }
    bool hasBack() const { return plan_.back.has_value(); }
    int stepNumber() const { return plan_.stepNumber; }
    QString stepLabel() const;
    QString titleKey() const { return plan_.title; }
    QString subtitleKey() const { return plan_.subtitle; }
    QString title() const;
    QString subtitle() const;
    bool hasPrimary() const { return plan_.primary.has_value(); }
    QString primaryKey() const { return plan_.primary ? plan_.primary->label : QString(); }
    QString primaryLabel() const { return text(primaryKey()); }
    bool primaryEnabled() const { return plan_.primary && plan_.primary->enabled; }
    bool primaryBusy() const { return plan_.primary && plan_.primary->busy; }
    bool hasSecondary() const { return plan_.secondary.has_value(); }
    QString secondaryKey() const { return plan_.secondary ? plan_.secondary->label : QString(); }
    QString secondaryLabel() const { return text(secondaryKey()); }
    bool secondaryEnabled() const { return plan_.secondary && plan_.secondary->enabled; }
    QString errorText() const;
    QString resendBodyKey() const { return plan_.resendBody; }
    QString resendBody() const;
    // The countdown of the resend card, 0 when a new code may be asked for.
    int resendSeconds() const { return plan_.resendSeconds.value_or(0); }
    bool cardsEnabled() const { return plan_.cardsEnabled; }
    bool authenticatorSection() const { return plan_.authenticatorSection; }
    bool agreed() const;
    QString phone() const;
    QString email() const;
    QVariantList countries() const;
    int countryIndex() const;
    QVariantList dialEntries() const;
    QString dialField() const;
    QVariantList months() const;
    int monthIndex() const;
    QVariantList years() const;
    int yearIndex() const;

    // The welcome header uses smaller gaps when the height available is under 640.
    Q_INVOKABLE bool compactHeader(double availableHeight) const { return availableHeight < 640; }
    // The screen's back action: the step the plan names; nothing on screens without one.
    Q_INVOKABLE void goBack();
    // The bottom buttons; `field` is the text of the screen's code field, where it has one.
    Q_INVOKABLE void primary(const QString& field = QString());
    Q_INVOKABLE void secondary();
    // The keyboard's submit of a field: the same as the primary action, even while busy.
    Q_INVOKABLE void submit(const QString& field = QString()) { primary(field); }
    Q_INVOKABLE void tapSplash();
    Q_INVOKABLE void resend();
    Q_INVOKABLE void changeNumber();
    Q_INVOKABLE void confirmWithEmail();
    Q_INVOKABLE void smsOnly();
    Q_INVOKABLE void useAuthenticatorCode(const QString& code);
    Q_INVOKABLE void chooseBirthCountry(const QString& code);
    Q_INVOKABLE void chooseDial(const QString& code);
    Q_INVOKABLE void chooseMonth(int month);
    Q_INVOKABLE void chooseYear(int year);
    Q_INVOKABLE void setAgreed(bool agreed);
    Q_INVOKABLE void setPhone(const QString& phone);
    Q_INVOKABLE void setEmail(const QString& email);
    // True once, the first time it is asked while the step is done: the owner's completion
    // action runs once however often the flow is rebuilt.
    Q_INVOKABLE bool takeDone();

signals:
    void changed();
    void stepChanged();

private:
    void refresh();
    void run(QCoro::Task<void> task, const QString& what);
    QString text(const QString& key) const;
    QString ltr(const QString& s) const;

    QPointer<OnboardingController> controller_;
    ScreenPlan plan_;
    QString localeName_ = QStringLiteral("en");
    bool rightToLeft_ = false;
    std::unique_ptr<OnboardingL10n> catalogue_;
    std::unique_ptr<OnboardingL10nQml> l10n_;
    int stepKey_ = 0;
    std::optional<OnboardingController::Step> shownStep_;
    bool doneTaken_ = false;
};
