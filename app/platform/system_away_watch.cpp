/*
 * Merges two facts from logind, the machine going to sleep and the session being locked, into one
 * away state, and signals only when the combined value flips. watchLogind() subscribes to sleep at
 * once and asks which session this process belongs to; the lock signals are connected when that
 * answer arrives. The D-Bus slots feed setSleeping and setSessionLocked, which share update() to
 * compare the state before and after.
 */
#include "platform/system_away_watch.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

SystemAwayWatch::SystemAwayWatch(QObject* parent)
    : QObject(parent) {}

void SystemAwayWatch::watchLogind() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    bus.connect(kService, kManagerPath, kManager, QStringLiteral("PrepareForSleep"), this,
                SLOT(onPrepareForSleep(bool)));
    QDBusMessage find = QDBusMessage::createMethodCall(kService, kManagerPath, kManager,
                                                       QStringLiteral("GetSessionByPID"));
    find << quint32(QCoreApplication::applicationPid());
    // The call is asynchronous, so a slow bus does not block the event loop. The watcher is a
    // child of this object and goes away with it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(find), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *call;
                // On an error, such as a process outside any session, lock changes stay unwatched
                // while sleep is still followed.
                if (!reply.isError())
                    connectSession(reply.value().path());
            });
}

void SystemAwayWatch::connectSession(const QString& path) {
    QDBusConnection bus = QDBusConnection::systemBus();
    bus.connect(kService, path, kSession, QStringLiteral("Lock"), this, SLOT(onLock()));
    bus.connect(kService, path, kSession, QStringLiteral("Unlock"), this, SLOT(onUnlock()));
    bus.connect(kService, path, kProperties, QStringLiteral("PropertiesChanged"), this,
                SLOT(onPropertiesChanged(QDBusMessage)));
}

void SystemAwayWatch::setSleeping(bool sleeping) {
    const bool was = away();
    sleeping_ = sleeping;
    update(was);
}

void SystemAwayWatch::setSessionLocked(bool locked) {
    const bool was = away();
    sessionLocked_ = locked;
    update(was);
}

// `was` has to be taken before the field changes. If the session locks and the machine then
// sleeps, away() is true both times and nothing is emitted; the next signal comes once both are
// false.
void SystemAwayWatch::update(bool was) {
    if (away() != was)
        emit awayChanged(away());
}

void SystemAwayWatch::onPrepareForSleep(bool sleeping) {
    setSleeping(sleeping);
}

void SystemAwayWatch::onLock() {
    setSessionLocked(true);
}

void SystemAwayWatch::onUnlock() {
    setSessionLocked(false);
}

void SystemAwayWatch::onPropertiesChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    // The first argument names the interface whose properties changed, the second maps property
    // names to new values.
    if (args.size() < 2 || args[0].toString() != kSession)
        return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(args[1]);
    const auto hint = changed.constFind(QStringLiteral("LockedHint"));
    if (hint != changed.constEnd() && hint->metaType() == QMetaType::fromType<bool>())
        setSessionLocked(hint->toBool());
}
