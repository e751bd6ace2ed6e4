/*
 * Receives links over the session bus and emits them as signals. Creation claims the service name,
 * then exports the object whose adaptor forwards calls to the source; if either step fails, the
 * source is discarded. An Open call raises the window, filters its URIs and emits one signal for
 * each accepted link.
 */
#include "platform/dbus_link_source.h"

#include <QCoro/QCoroTask>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDebug>
#include <QVariantMap>

LinkSource::~LinkSource() = default;

namespace {

// org.freedesktop.Application on the app's object; the calls go to the source.
class ApplicationAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    // The source is the QObject parent: that is how the bus finds the adaptor, and the adaptor is
    // deleted with the source.
    explicit ApplicationAdaptor(DBusLinkSource* source)
        : QDBusAbstractAdaptor(source)
        , source_(source) {}

public slots:
    void Activate(const QVariantMap&) { source_->activate(); }
    void Open(const QStringList& uris, const QVariantMap&) { source_->open(uris); }
    // The interface requires this method, but the app offers no actions, so the call is accepted
    // and ignored.
    void ActivateAction(const QString&, const QVariantList&, const QVariantMap&) {}

private:
    DBusLinkSource* source_;
};

} // namespace

QList<QUrl> acceptedLinks(const QStringList& uris) {
    QList<QUrl> links;
    for (const QString& text : uris) {
        // Counts accepted links, not URIs, so refused entries do not use up the limit.
        if (links.size() == DBusLinkSource::kMaxLinks)
            break;
        // Measured before parsing, so an overlong text never reaches QUrl.
        if (text.size() > DBusLinkSource::kMaxLength)
            continue;
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid() && url.scheme() == u"https" && !url.host().isEmpty())
            links << url;
    }
    return links;
}

DBusLinkSource::DBusLinkSource(std::function<void()> raise, QDBusConnection bus)
    : raise_(std::move(raise))
    , bus_(std::move(bus)) {}

DBusLinkSource::~DBusLinkSource() {
    // owned_ is set only at the end of create, so a source discarded halfway gives nothing back
    // here.
    if (owned_ && bus_.isConnected()) {
        bus_.unregisterObject(QString::fromLatin1(kPath));
        bus_.unregisterService(QString::fromLatin1(kService));
    }
}

std::unique_ptr<DBusLinkSource> DBusLinkSource::create(std::function<void()> raise) {
    return create(std::move(raise), QDBusConnection::sessionBus());
}

std::unique_ptr<DBusLinkSource> DBusLinkSource::create(std::function<void()> raise,
                                                       QDBusConnection bus) {
    if (!bus.isConnected()) {
        qDebug().noquote() << "links: no session bus";
        return nullptr;
    }
    std::unique_ptr<DBusLinkSource> source(new DBusLinkSource(std::move(raise), bus));
    new ApplicationAdaptor(source.get());
    // Not queued behind another owner: a second instance on the same bus gets no links.
    const auto owned = bus.interface()->registerService(
        QString::fromLatin1(kService), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (!owned.isValid() || owned.value() != QDBusConnectionInterface::ServiceRegistered) {
        qDebug().noquote() << "links: bus name taken";
        return nullptr;
    }
    if (!bus.registerObject(QString::fromLatin1(kPath), source.get(),
                            QDBusConnection::ExportAdaptors)) {
        // The name is already claimed at this point, and with owned_ still false the destructor
        // would not release it.
        bus.unregisterService(QString::fromLatin1(kService));
        qDebug().noquote() << "links: object not exported";
        return nullptr;
    }
    source->owned_ = true;
    return source;
}

QCoro::Task<std::optional<QUrl>> DBusLinkSource::initialLink() {
    co_return std::nullopt;
}

void DBusLinkSource::activate() {
    if (raise_)
        raise_();
}

void DBusLinkSource::open(const QStringList& uris) {
    // The window comes forward even when no URI passes the filter.
    activate();
    for (const QUrl& url : acceptedLinks(uris))
        emit link(url);
}

#include "dbus_link_source.moc"
