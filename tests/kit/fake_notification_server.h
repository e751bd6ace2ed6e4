#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace kit {

// A small org.freedesktop.Notifications server for a private bus: it announces the given
// capabilities, writes down every call and sends the signals a user's clicks would.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notified {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
        uint id = 0; // what the server answered
    };

    FakeNotificationServer(QDBusConnection bus, QStringList capabilities);
    ~FakeNotificationServer() override;
    // False when the name or object could not be registered.
    bool registered() const { return registered_; }

    QList<Notified> notified;
    QList<uint> closed; // CloseNotification calls
    // Ids the server still shows.
    QList<uint> showing;

    // A click on the notice ("default") or one of its buttons.
    void invoke(uint id, const QString& key);
    // A typed reply.
    void reply(uint id, const QString& text);
    // The user dismissed it.
    void dismiss(uint id);
    // Runs inside Notify, before the answer goes out: signals sent here reach the client first.
    std::function<void(uint id)> beforeAnswer;

public slots:
    Q_SCRIPTABLE uint Notify(const QString& appName, uint replacesId, const QString& icon,
                             const QString& summary, const QString& body,
                             const QStringList& actions, const QVariantMap& hints, int timeout);
    Q_SCRIPTABLE QStringList GetCapabilities();
    Q_SCRIPTABLE void CloseNotification(uint id);
    Q_SCRIPTABLE QString GetServerInformation(QString& vendor, QString& version,
                                              QString& specVersion);

private:
    void signal(const QString& name, const QList<QVariant>& args);
    void closedBy(uint id, uint reason);

    QDBusConnection bus_;
    QStringList capabilities_;
    uint next_ = 0;
    bool registered_ = false;
};

} // namespace kit
