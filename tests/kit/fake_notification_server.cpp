/*
 * Acts as a desktop notification service on the bus it is given, with the calls arriving through
 * the exported slots. `showing` is the shared state: Notify adds to it, and closing or dismissing
 * takes an id out and sends the signal. The test plays the user through invoke, reply and dismiss.
 */
#include "kit/fake_notification_server.h"

#include <QDBusMessage>

namespace kit {

namespace {
const QString kFakeNotifyName = QStringLiteral("org.freedesktop.Notifications");
const QString kFakeNotifyPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

FakeNotificationServer::FakeNotificationServer(QDBusConnection bus, QStringList capabilities)
    : bus_(std::move(bus))
    , capabilities_(std::move(capabilities)) {
    registered_ =
        bus_.registerObject(kFakeNotifyPath, this, QDBusConnection::ExportScriptableSlots) &&
        bus_.registerService(kFakeNotifyName);
}

FakeNotificationServer::~FakeNotificationServer() {
    bus_.unregisterService(kFakeNotifyName);
    bus_.unregisterObject(kFakeNotifyPath);
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesId, const QString& icon,
                                    const QString& summary, const QString& body,
                                    const QStringList& actions, const QVariantMap& hints,
                                    int timeout) {
    // An id is reused only while its notice is showing: replacing 4 after it was closed gives a
    // fresh id. Counting starts at 1, since 0 means "replaces nothing".
    const uint id = replacesId != 0 && showing.contains(replacesId) ? replacesId : ++next_;
    if (!showing.contains(id))
        showing << id;
    notified << Notified{appName, replacesId, icon, summary, body, actions, hints, timeout, id};
    if (beforeAnswer)
        beforeAnswer(id);
    return id;
}

QStringList FakeNotificationServer::GetCapabilities() {
    return capabilities_;
}

void FakeNotificationServer::CloseNotification(uint id) {
    // Logged even for an id that is not showing; the signal is sent only for one that is.
    closed << id;
    // Reason 3 in the notification specification is a close asked for by a call; 2, used by
    // dismiss, is the user's.
    closedBy(id, 3);
}

QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version,
                                                     QString& specVersion) {
    // QtDBus sends the reference parameters back as further return values after the name.
    vendor = QStringLiteral("kit");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

void FakeNotificationServer::signal(const QString& name, const QList<QVariant>& args) {
    QDBusMessage m = QDBusMessage::createSignal(kFakeNotifyPath, kFakeNotifyName, name);
    m.setArguments(args);
    bus_.send(m);
}

void FakeNotificationServer::closedBy(uint id, uint reason) {
    // Lets each notice be reported closed just once; an unknown or already closed id sends
    // nothing.
    if (!showing.removeOne(id))
        return;
    signal(QStringLiteral("NotificationClosed"), {id, reason});
}

void FakeNotificationServer::invoke(uint id, const QString& key) {
    // The id is not checked against `showing`, so a test can also send a click for a notice that
    // is gone.
    signal(QStringLiteral("ActionInvoked"), {id, key});
}

void FakeNotificationServer::reply(uint id, const QString& text) {
    signal(QStringLiteral("NotificationReplied"), {id, text});
}

void FakeNotificationServer::dismiss(uint id) {
    closedBy(id, 2);
}

} // namespace kit

#include "moc_fake_notification_server.cpp"
