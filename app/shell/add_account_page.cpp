#include "shell/add_account_page.h"

#include "shell/onboarding_stand_in.h"

AddAccountPage::AddAccountPage(OnboardingStandIn* flow, QObject* parent)
    : QObject(parent)
    , flow_(flow) {}

AddAccountPage::~AddAccountPage() {
    // Whoever waits for the page must never wait for ever.
    close();
}

void AddAccountPage::setLinkScreen(QObject* screen) {
    linkScreen_ = screen;
    emit changed();
}

QObject* AddAccountPage::flow() const {
    return flow_;
}

// English until the shell catalogue carries it.
QString AddAccountPage::closeTooltip() const {
    return QStringLiteral("Cancel");
}

void AddAccountPage::finish() {
    if (closed_)
        return;
    done_ = true;
    close();
}

void AddAccountPage::close() {
    if (closed_)
        return;
    closed_ = true;
    emit closed();
}
