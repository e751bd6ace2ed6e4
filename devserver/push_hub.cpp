/*
 * Routes upgraded sockets by path, binds each device socket to a session through its auth frame,
 * then writes live frames to it and deletes the queue rows it acks. A connection is in conns_ from
 * accept until it has disconnected; after auth it is also in ready_ and readyByNumber_, which hold
 * plain pointers that the callback given to conns_.add takes out. Closing sets a flag well before
 * the connection is removed, so code that writes to indexed or listed sockets tests that flag
 * first. A one-second ticker handles session expiry.
 */
#include "push_hub.h"

#include "core.h"
#include "push_service.h"
#include "util.h"

#include <QWebSocket>
#include <algorithm>

namespace devsrv {

struct PushHub::Conn : SocketConn {
    QTimer authTimer;
    QString device;
    QString account;
    qint64 number = 0; // the device's queue number
    // Server time in milliseconds, replaced by each accepted auth frame.
    qint64 expiresAt = 0;
    bool ready = false;
    bool expiringSent = false;
};

PushHub::PushHub(Core& core, QObject* parent)
    : QObject(parent)
    , core_(core)
    , conns_(this) {
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, &PushHub::checkTokens);
    ticker_.start();
}

PushHub::~PushHub() = default;

void PushHub::accept(std::unique_ptr<QWebSocket> socket) {
    core_.settle();
    const QString path = socket->requestUrl().path();
    // Without a push service this path falls through to the unmatched branch and is closed there.
    if (path == QLatin1String("/v1/push-service") && core_.pushService) {
        core_.pushService->accept(std::move(socket));
        return;
    }
    if (path != QLatin1String("/v1/ws")) {
        core_.record(QStringLiteral("WS"), QStringLiteral("unmatched"), 404, {});
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
        // This socket never enters conns_, so ownership ends here and the event loop deletes it
        // later instead of the unique_ptr destroying it straight after close.
        socket.release()->deleteLater();
        return;
    }
    std::optional<FaultRule> fault = core_.takeFault(QStringLiteral("WS /v1/ws"));
    auto conn = std::make_unique<Conn>();
    // The state stays at this heap address when the unique_ptr moves into the set, so the handlers
    // below can capture the plain pointer.
    Conn* c = conn.get();
    c->ws = std::move(socket);
    if (fault && fault->closeAfterReady)
        c->closeAfterReady = fault->closeAfterReady;
    connect(c->ws.get(), &QWebSocket::textMessageReceived, this,
            [this, c](const QString& t) { onText(c, t); });
    c->authTimer.setSingleShot(true);
    connect(&c->authTimer, &QTimer::timeout, this, [this, c] {
        if (!c->ready)
            closeSocket(*c, QWebSocketProtocol::CloseCodePolicyViolated);
    });
    c->authTimer.start(10000);
    conns_.add(std::move(conn), [this](Conn& gone) {
        // Only a ready connection was indexed. Removal names the pointer as well as the key,
        // because a device may have several sockets and the others must stay.
        if (gone.ready) {
            ready_.remove(gone.device, &gone);
            readyByNumber_.remove(gone.number, &gone);
        }
    });
}

void PushHub::onText(Conn* c, const QString& text) {
    if (c->closing)
        return;
    core_.settle(); // acks and auth see every post that came before them
    Json frame;
    try {
        const std::string utf8 = text.toStdString();
        frame = Json::parse(utf8);
    } catch (const Json::exception&) {
        closeSocket(*c, QWebSocketProtocol::CloseCodePolicyViolated);
        return;
    }
    if (!frame.is_object() || !frame.contains("type") || !frame["type"].is_string()) {
        closeSocket(*c, QWebSocketProtocol::CloseCodePolicyViolated);
        return;
    }
    const std::string type = frame["type"].get<std::string>();
    if (type == "auth") {
        if (!frame.contains("token") || !frame["token"].is_string()) {
            closeSocket(*c, QWebSocketProtocol::CloseCodePolicyViolated);
            return;
        }
        SessionInfo s;
        qint64 number = 0;
        try {
            s = core_.lookupSession(QString::fromStdString(frame["token"].get<std::string>()));
            // A renewal skips this lookup, since the number from the first auth stays in the
            // connection.
            if (s.found && !c->ready)
                number = core_.db
                             ->scalar(QStringLiteral("SELECT queue_no FROM devices WHERE id = ?"),
                                      {s.device})
                             .toLongLong();
        } catch (const DbError&) {
            closeSocket(*c, QWebSocketProtocol::CloseCodeAbnormalDisconnection);
            return;
        }
        // Tested before the general refusal, so a revoked device gets 4403 even when its session
        // is also revoked or expired.
        if (s.found && s.deviceRevoked) {
            closeSocket(*c, 4403);
            return;
        }
        // A ready socket stays bound to its device: a valid token of another device closes it
        // instead of switching it over.
        if (!s.found || s.revoked || s.expired || (c->ready && s.device != c->device)) {
            closeSocket(*c, QWebSocketProtocol::CloseCodePolicyViolated);
            return;
        }
        c->expiresAt = s.expiresAt;
        c->expiringSent = false;
        if (c->ready)
            return; // a renewal keeps the socket as it is
        c->device = s.device;
        c->account = s.account;
        c->number = number;
        // The removal callback relies on this flag to know that both index entries exist, so the
        // flag and the two inserts belong together.
        c->ready = true;
        ready_.insert(c->device, c);
        readyByNumber_.insert(number, c);
        c->authTimer.stop();
        core_.record(QStringLiteral("WS"), QStringLiteral("WS /v1/ws"), 101, {s.account, s.device});
        c->ws->sendTextMessage(QStringLiteral(R"({"type":"ready"})"));
        if (c->closeAfterReady)
            closeSocket(*c, *c->closeAfterReady);
        return;
    }
    if (!c->ready) {
        closeSocket(*c, QWebSocketProtocol::CloseCodePolicyViolated);
        return;
    }
    if (type == "ack") {
        if (!frame.contains("message_ids") || !frame["message_ids"].is_array())
            return;
        int n = 0;
        for (const Json& id : frame["message_ids"]) {
            // Of 250 string ids the first 200 are processed and the 201st ends the loop. A value
            // that is not a string ends it too, and rows already deleted stay deleted.
            if (!id.is_string() || ++n > 200)
                break;
            try {
                // The device comes from the connection and not from the frame, so an ack reaches
                // only its own device's queue; an id with no row there deletes nothing.
                core_.db->run(QStringLiteral("DELETE FROM queue WHERE device_no = (SELECT "
                                             "queue_no FROM devices WHERE id = ?) AND "
                                             "message_id = ?"),
                              {c->device, QString::fromStdString(id.get<std::string>())});
            } catch (const DbError&) {
                return;
            }
        }
    }
    // Other frame types are ignored.
}

void PushHub::deliver(const QString& device, const QString& frame) {
    // Entries with equal keys are adjacent in a QMultiHash, so the walk ends at the first
    // different key.
    for (auto it = ready_.constFind(device); it != ready_.cend() && it.key() == device; ++it)
        if (!(*it)->closing && !(*it)->silent)
            (*it)->ws->sendTextMessage(frame);
}

void PushHub::deliverEntry(qint64 deviceNumber, const QString& head, qint64 cursor,
                           const QString& tail) {
    // The frame is built at the first socket that takes it and reused for the others, so a device
    // with none costs only the hash lookup.
    bool made = false;
    for (auto it = readyByNumber_.constFind(deviceNumber);
         it != readyByNumber_.cend() && it.key() == deviceNumber; ++it) {
        if ((*it)->closing || (*it)->silent)
            continue;
        if (!made) {
            frame_.clear();
            frame_ += head;
            frame_ += QString::number(cursor);
            frame_ += tail;
            made = true;
        }
        (*it)->ws->sendTextMessage(frame_);
    }
}

void PushHub::closeDevice(const QString& device, int code) {
    // closeSocket cannot shrink conns_ during this loop, because the set removes a connection
    // through a queued call.
    for (auto& c : conns_)
        if (c->device == device)
            closeSocket(*c, code);
}

void PushHub::closeAccount(const QString& account, int code) {
    for (auto& c : conns_)
        if (c->account == account)
            closeSocket(*c, code);
}

// Affects the sockets held now; one accepted later starts unsilenced.
void PushHub::silenceAll() {
    for (auto& c : conns_)
        c->silent = true;
}

void PushHub::checkTokens() {
    const qint64 now = core_.now();
    for (auto& c : conns_) {
        if (!c->ready || c->closing)
            continue;
        // With expiresAt at 600000, the warning goes out at the first tick from 540000 on and the
        // close follows at the first tick from 600000 on. A renewal in between moves expiresAt and
        // allows a new warning.
        if (now >= c->expiresAt) {
            closeSocket(*c, QWebSocketProtocol::CloseCodePolicyViolated);
        } else if (now >= c->expiresAt - 60000 && !c->expiringSent) {
            c->expiringSent = true;
            if (!c->silent)
                c->ws->sendTextMessage(QStringLiteral(R"({"type":"token_expiring"})"));
        }
    }
}

std::string PushHub::listJson() const {
    Json list = Json::array();
    for (const auto& c : conns_) {
        if (c->closing)
            continue;
        Json j = Json::object();
        j["device_id"] = c->ready ? str(c->device) : Json(nullptr);
        j["account_id"] = c->ready ? str(c->account) : Json(nullptr);
        j["ready"] = c->ready;
        list.push_back(j);
    }
    Json out = Json::object();
    out["sockets"] = list;
    return out.dump();
}

// Silent sockets count as ready here, so PushService::wake also passes over a device whose only
// socket is silenced.
int PushHub::readyCount(const QString& device) const {
    return static_cast<int>(std::count_if(conns_.begin(), conns_.end(), [&](const auto& c) {
        return c->ready && !c->closing && c->device == device;
    }));
}

} // namespace devsrv
