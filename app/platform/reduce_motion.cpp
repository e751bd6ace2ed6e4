/*
 * Follows a desktop portal setting over the session bus. The constructor subscribes to changes and
 * then sends one asynchronous read; both results reach take, which stores the flag and signals
 * only when it flips. Until a reply arrives through the event loop, the flag stays false.
 */
#include "platform/reduce_motion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariant>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.gnome.desktop.interface");
const QString kKey = QStringLiteral("enable-animations");

} // namespace

std::optional<bool> reduceMotionFromPortal(const QVariant& value) {
    // Each round peels one wrapper: a false wrapped twice takes two rounds and returns true, since
    // animations off means reduced motion. After four rounds a value still wrapped counts as no
    // boolean.
    QVariant inner = value;
    // Read answers a variant inside a variant; SettingChanged gives one.
    for (int depth = 0; depth < 4 && inner.canConvert<QDBusVariant>() &&
                        inner.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        inner = inner.value<QDBusVariant>().variant();
    if (inner.metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return !inner.toBool();
}

PortalReduceMotion::PortalReduceMotion(QObject* parent)
    : ReduceMotion(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed before the read is sent, so a change in between is not missed.
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QDBusMessage)));
    QDBusMessage read =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kGroup << kKey;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    // With this object as parent and context, the reply handler cannot run after it is destroyed.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *call;
                if (!reply.isError())
                    take(QVariant::fromValue(reply.value()));
            });
}

void PortalReduceMotion::onSettingChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    // The signal also reports other settings, so the group and key are compared before the value
    // is used.
    if (args.size() == 3 && args[0].toString() == kGroup && args[1].toString() == kKey)
        take(args[2]);
}

void PortalReduceMotion::take(const QVariant& value) {
    // A value that is no boolean counts as not asked and can clear an earlier true.
    const bool asked = reduceMotionFromPortal(value).value_or(false);
    if (asked == asked_)
        return;
    asked_ = asked;
    emit changed();
}

#include "moc_reduce_motion.cpp"
