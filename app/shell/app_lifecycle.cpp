/*
 * Joins window visibility, application state and a system-away flag into a single hidden state and
 * signals its changes. Each setter reads the state, stores its input and lets update compare, so
 * hide or show is emitted only when the joined result flips.
 */
#include "shell/app_lifecycle.h"

#include <QGuiApplication>

bool appHidden(QWindow::Visibility window, Qt::ApplicationState application) {
    // Either side is enough to hide. An application that is merely inactive, with its window still
    // visible, does not count as hidden.
    const bool windowGone = window == QWindow::Hidden || window == QWindow::Minimized;
    const bool appGone =
        application == Qt::ApplicationSuspended || application == Qt::ApplicationHidden;
    return windowGone || appGone;
}

AppLifecycle::AppLifecycle(QObject* parent)
    : QObject(parent) {}

void AppLifecycle::watch(QWindow& window) {
    // The starting values are stored directly, without a signal; only later changes go through the
    // setters.
    window_ = window.visibility();
    connect(&window, &QWindow::visibilityChanged, this, &AppLifecycle::setWindowVisibility);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        application_ = app->applicationState();
        connect(app, &QGuiApplication::applicationStateChanged, this,
                &AppLifecycle::setApplicationState);
    }
}

void AppLifecycle::setWindowVisibility(QWindow::Visibility visibility) {
    const bool was = isHidden();
    window_ = visibility;
    update(was);
}

void AppLifecycle::setApplicationState(Qt::ApplicationState state) {
    const bool was = isHidden();
    application_ = state;
    update(was);
}

void AppLifecycle::setSystemAway(bool away) {
    const bool was = isHidden();
    systemAway_ = away;
    update(was);
}

void AppLifecycle::update(bool wasHidden) {
    const bool now = isHidden();
    if (now == wasHidden)
        return;
    if (now)
        emit hide();
    else
        emit show();
}
