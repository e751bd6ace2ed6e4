/*
 * Builds the server's shared state and takes it down again. The constructor makes one Core with
 * the settings and a log; start() then fills it step by step, from the bind address to the demo
 * data, and stops at the first failure with a reason in *error. The getters only read what start()
 * left in Core. The log sink has to be set before start(), and the destructor takes the parts down
 * in an order fixed by their links to each other.
 */
#include "dev_server.h"

#include "core.h"
#include "discover_live_room.h"
#include "http_layer.h"
#include "push_hub.h"
#include "push_service.h"
#include "send_stage.h"
#include "tls.h"
#include "util.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QWebSocket>
#include <cstdio>
#include <sqlite3.h>

namespace devsrv {

void prepareProcess() {
    // SQLite counts every allocation under a global lock unless told not to, and nothing here
    // reads the count. Only possible before SQLite starts.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

DevServer::DevServer(Config config, QObject* parent)
    : QObject(parent)
    , core_(std::make_unique<Core>()) {
    core_->cfg = std::move(config);
    core_->log = [](const QString& line) {
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
    };
}

DevServer::~DevServer() {
    // The storage stage first: its answers would go to the layer and the sockets below.
    core_->sends.reset();
    // Null when start() never got as far as the database. Both hooks call back into Core, so they
    // are emptied before the objects below are deleted.
    if (core_->db) {
        core_->db->setBeforeUse({});
        core_->db->setChangeHooks({}, {});
    }
    // Push sockets go before the layer whose WebSocket server made them.
    delete core_->pushService;
    // Cleared as well as deleted, because addNotice() tests this pointer before using it.
    core_->pushService = nullptr;
    delete core_->push;
    core_->push = nullptr;
    delete core_->liveRelay;
    core_->liveRelay = nullptr;
    delete core_->http;
    core_->http = nullptr;
}

void DevServer::setLogSink(std::function<void(const QString&)> sink) {
    core_->log = std::move(sink);
}

namespace {

// Where the certificate goes unless told: beside a database file, else a private temp folder.
QString tlsCertPathFor(Core& c, QString* error) {
    if (!c.cfg.tlsCertOut.isEmpty())
        return c.cfg.tlsCertOut;
    if (c.cfg.db != QLatin1String(":memory:"))
        return QFileInfo(c.cfg.db).absoluteDir().filePath(QStringLiteral("devserver-tls.pem"));
    // Core keeps the QTemporaryDir, which removes its folder when destroyed, so the certificate
    // stays readable as long as Core lives.
    c.tempTls =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/varnok-tls-XXXXXX"));
    if (!c.tempTls->isValid()) {
        *error = QStringLiteral("cannot make a folder for the certificate");
        return {};
    }
    return c.tempTls->filePath(QStringLiteral("devserver-tls.pem"));
}

// Makes a new identity on each call. Only the certificate goes to disk, for clients to trust; the
// private key is passed to the listener in memory.
bool startTls(Core& c, const QHostAddress& address, QString* error) {
    const std::optional<TlsIdentity> identity = makeSelfSignedIdentity();
    if (!identity) {
        *error = QStringLiteral("cannot make the TLS certificate");
        return false;
    }
    const QString path = tlsCertPathFor(c, error);
    if (path.isEmpty())
        return false;
    // QSaveFile swaps the finished file in at commit(), so a reader never meets half a certificate
    // and a failed write leaves an earlier file as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(identity->certificatePem) != identity->certificatePem.size() || !out.commit()) {
        *error = QStringLiteral("cannot write the TLS certificate to %1").arg(path);
        return false;
    }
    c.tlsPort =
        c.http->listenTls(address, c.cfg.tlsPort, identity->certificatePem, identity->keyPem);
    // Zero means no listener. The path is recorded only after this check, so tlsCertPath() stays
    // empty when TLS failed.
    if (c.tlsPort == 0) {
        *error =
            QStringLiteral("cannot listen over TLS on %1:%2").arg(c.cfg.bind).arg(c.cfg.tlsPort);
        return false;
    }
    c.tlsCertPath = path;
    return true;
}

} // namespace

// error must point to a string, as failures write through it. What was built before a failure
// stays in Core until the destructor.
bool DevServer::start(QString* error) {
    Core& c = *core_;
    const QHostAddress address(c.cfg.bind);
    // QHostAddress reads literal addresses and looks up no host names, so "localhost" ends here.
    if (address.isNull()) {
        *error = QStringLiteral("cannot read the bind address %1").arg(c.cfg.bind);
        return false;
    }
    if (!address.isLoopback()) {
        if (!c.cfg.allowRemote) {
            *error = QStringLiteral("refusing to bind %1: not a loopback address (plain HTTP); "
                                    "pass --allow-remote to insist")
                         .arg(c.cfg.bind);
            return false;
        }
        if (c.log)
            c.log(QStringLiteral("warning: listening beyond loopback over plain HTTP"));
    }
    c.devKey = c.cfg.devKey;
    if (c.devKey.isEmpty()) {
        c.devKey = newToken();
        c.devKeyGenerated = true;
    }
    if (c.cfg.mediaDir.isEmpty()) {
        // Held by Core, so the folder and the media in it vanish with the server.
        c.tempMedia = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                      QStringLiteral("/varnok-media-XXXXXX"));
        if (!c.tempMedia->isValid()) {
            *error = QStringLiteral("cannot make a media folder");
            return false;
        }
        c.mediaDir = c.tempMedia->path();
    } else {
        c.mediaDir = c.cfg.mediaDir;
        if (!QDir().mkpath(c.mediaDir)) {
            *error = QStringLiteral("cannot make the media folder");
            return false;
        }
        // Narrows the folder to its owner, also when it existed before.
        QFile::setPermissions(c.mediaDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    try {
        c.db = std::make_unique<Db>(c.cfg.db);
    } catch (const DbError& e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    c.sends = std::make_unique<SendStage>(c);
    // Any statement outside the stage first stores the posts waiting in it, so it sees them.
    c.db->setBeforeUse([&c] { c.settle(); });
    c.db->setChangeHooks([&c](const char* table) { c.rosterChanged(table); },
                         [&c] { c.rolledBack(); });
    // New on each start. Media addresses are signed with a key derived from it, so those handed
    // out before a restart stop opening.
    c.secret = randomBytes(32);
    // In a demo, a reel in screening is approved about three seconds after it was submitted,
    // unless the setting was given explicitly.
    if (c.cfg.demo && !c.cfg.discoverReviewSet)
        c.cfg.discoverReviewAfterS = 3;
    addDevRoutes(c);
    addIdentityRoutes(c);
    addMessagingRoutes(c);
    addMediaRoutes(c);
    addPasskeyRoutes(c);
    addDiscoverRoutes(c);
    addBusinessRoutes(c);
    addDownloadRoutes(c);
    addCallsRoutes(c);
    addBackupRoutes(c);

    // Core holds these as raw pointers; the destructor deletes pushService first and http last.
    c.push = new PushHub(c);
    c.liveRelay = new LiveRelay(c);
    c.pushService = new PushService(c);
    c.http = new HttpLayer(c);
    c.port = c.http->listen(address, c.cfg.port);
    if (c.port == 0) {
        *error = QStringLiteral("cannot listen on %1:%2").arg(c.cfg.bind).arg(c.cfg.port);
        return false;
    }
    // A TLS failure fails the whole start, even though the plain listener is already up.
    if (c.cfg.tls && !startTls(c, address, error))
        return false;
    if (c.cfg.demo) {
        try {
            seedDemo(c);
            // The demo's build is the newest: no update prompt shows.
            c.downloadManifest = QByteArrayLiteral(R"({"windows": {"build": 29}})");
        } catch (const DbError& e) {
            *error = QString::fromUtf8(e.what());
            return false;
        }
    }
    return true;
}

quint16 DevServer::port() const {
    return core_->port;
}
quint16 DevServer::tlsPort() const {
    return core_->tlsPort;
}
QString DevServer::tlsCertPath() const {
    return core_->tlsCertPath;
}
QString DevServer::baseUrl() const {
    return core_->baseUrl();
}
QString DevServer::devKey() const {
    return core_->devKey;
}
bool DevServer::devKeyGenerated() const {
    return core_->devKeyGenerated;
}
QStringList DevServer::demoLines() const {
    return core_->demoLines;
}

} // namespace devsrv
