/*
 * Holds the state of the page that adds an account and reports its end once. A link screen, while
 * set, takes the place of the onboarding flow. Both finish and the destructor end in close, whose
 * flag lets closed out a single time; done tells the two outcomes apart.
 */
#include "shell/add_account_page.h"

#include "l10n/shell/shell_l10n.h"
#include "onboarding/onboarding_controller.h"
#include "shell/shell_texts.h"

NewSlotDevice::NewSlotDevice(IdentityDevice& device, QString slot, QObject* parent)
    : QObject(parent)
    , device_(device)
    , slot_(std::move(slot)) {}

void NewSlotDevice::setServer(QString identityBase, Timers* timers) {
    identityBase_ = std::move(identityBase);
    timers_ = timers;
}

AddAccountPage::AddAccountPage(OnboardingController* flow, QObject* parent)
    : QObject(parent)
    , flow_(flow) {}

AddAccountPage::~AddAccountPage() {
    // Whoever waits for the page must never wait for ever.
    close();
    if (flow_)
        flow_->dispose();
}

void AddAccountPage::setDevice(NewSlotDevice* device) {
    // Parenting ties the handle's life to the page; null just clears the property.
    if (device)
        device->setParent(this);
    device_ = device;
    emit changed();
}

void AddAccountPage::setLinkScreen(QObject* screen) {
    linkScreen_ = screen;
    emit changed();
}

QObject* AddAccountPage::flow() const {
    return flow_;
}

bool AddAccountPage::showsFlow() const {
    return flow_ && !linkScreen_;
}

QString AddAccountPage::closeTooltip() const {
    return shellTexts().cancel();
}

void AddAccountPage::finish() {
    if (closed_)
        return;
    // Set before close, so that a listener to closed already reads done as true.
    done_ = true;
    close();
}

void AddAccountPage::close() {
    if (closed_)
        return;
    closed_ = true;
    emit closed();
}
