/*
 * Gives each install socket a token and sends wake-ups over it. The first frame must be hello,
 * which either resumes a token whose digest is in issued_ or gets a new one from issue. A wake
 * goes from device id to the digest in push_tokens, then through liveByDigest to a socket, and is
 * skipped when PushHub has a ready socket for the device. issued_ lives in memory only, so a new
 * PushService answers tokens from before with fresh ones.
 */
#include "push_service.h"

#include "core.h"
#include "push_hub.h"
#include "util.h"

#include <QWebSocket>
#include <algorithm>

namespace devsrv {

namespace {
constexpr qint64 kMessageWakeGapMs = 2000;
const QString kRoute = QStringLiteral("WS /v1/push-service");
} // namespace

struct PushService::Conn : SocketConn {
    QString digest; // of the install's token, once hello came
    // Set by the first hello; until then liveByDigest and listJson pass the connection over.
    bool ready = false;
};

PushService::PushService(Core& core, QObject* parent)
    : QObject(parent)
    , core_(core)
    , conns_(this) {}

PushService::~PushService() = default;

void PushService::accept(std::unique_ptr<QWebSocket> socket) {
    std::optional<FaultRule> fault = core_.takeFault(kRoute);
    auto conn = std::make_unique<Conn>();
    Conn* c = conn.get();
    c->ws = std::move(socket);
    if (fault && fault->closeAfterReady)
        c->closeAfterReady = fault->closeAfterReady;
    // Silence applies from the start: hello is still processed and may still issue a token, but no
    // answer is written.
    if (fault && fault->silence)
        c->silent = true;
    connect(c->ws.get(), &QWebSocket::textMessageReceived, this,
            [this, c](const QString& t) { onText(c, t); });
    // No removal callback is needed, because conns_ is the only place that keeps the connection.
    conns_.add(std::move(conn));
}

// The plain token exists only in the outgoing frame; the digest is what stays. The old digest is
// overwritten here, so a caller that wants it invalid must remove it from issued_ first, as rotate
// does.
void PushService::issue(Conn* c) {
    const QString token = newToken();
    c->digest = hexSha256(token);
    issued_.insert(c->digest, true);
    Json j = Json::object();
    j["type"] = "token";
    j["token"] = str(token);
    if (!c->silent)
        c->ws->sendTextMessage(QString::fromStdString(j.dump()));
}

void PushService::onText(Conn* c, const QString& text) {
    if (c->closing)
        return;
    Json frame;
    try {
        frame = Json::parse(text.toStdString());
    } catch (const Json::exception&) {
        closeSocket(*c, QWebSocketProtocol::CloseCodePolicyViolated);
        return;
    }
    if (!frame.is_object() || !frame.contains("type") || !frame["type"].is_string()) {
        closeSocket(*c, QWebSocketProtocol::CloseCodePolicyViolated);
        return;
    }
    const std::string type = frame["type"].get<std::string>();
    if (!c->ready) {
        if (type != "hello") {
            closeSocket(*c, QWebSocketProtocol::CloseCodePolicyViolated);
            return;
        }
        c->ready = true;
        // A token that is absent, not a string or not in issued_ is no error: the install is
        // admitted with a new one.
        const auto token = frame.find("token");
        if (token != frame.end() && token->is_string() &&
            issued_.contains(hexSha256(QString::fromStdString(token->get<std::string>())))) {
            c->digest = hexSha256(QString::fromStdString(token->get<std::string>()));
            if (!c->silent)
                c->ws->sendTextMessage(QStringLiteral(R"({"type":"ready"})"));
        } else {
            issue(c);
        }
        core_.record(QStringLiteral("WS"), kRoute, 101, {});
        if (c->closeAfterReady)
            closeSocket(*c, *c->closeAfterReady);
        return;
    }
    if (type == "delete") {
        // Once the digest is gone, a later hello with this token gets a fresh one. The push_tokens
        // rows are not touched here.
        issued_.remove(c->digest);
        closeSocket(*c, QWebSocketProtocol::CloseCodeNormal);
        return;
    }
    if (type != "hello") // a second hello is ignored
        closeSocket(*c, QWebSocketProtocol::CloseCodePolicyViolated);
}

// Scans in order of acceptance, so when two live sockets share a token the older one is returned.
PushService::Conn* PushService::liveByDigest(const QString& digest) const {
    for (const auto& c : conns_)
        if (c->ready && !c->closing && c->digest == digest)
            return c.get();
    return nullptr;
}

void PushService::wake(const QStringList& devices, const QString& kind) {
    const qint64 now = core_.now();
    for (const QString& device : devices) {
        if (core_.push && core_.push->readyCount(device) > 0)
            continue;
        const QString digest =
            core_.db
                ->scalar(QStringLiteral("SELECT token FROM push_tokens WHERE device_id = ?"),
                         {device})
                .toString();
        if (digest.isEmpty())
            continue;
        Conn* c = liveByDigest(digest);
        if (!c || c->silent)
            continue;
        // Only "m" is throttled, per device. After a wake at 10000, one at 11999 is dropped and
        // one at 12000 is sent. The time is noted only once a usable socket was found, so a missed
        // wake does not start the gap.
        if (kind == u"m") {
            const auto last = lastWake_.constFind(device);
            if (last != lastWake_.cend() && now - *last < kMessageWakeGapMs)
                continue;
            lastWake_.insert(device, now);
        }
        Json data = Json::object();
        data["t"] = str(kind);
        Json j = Json::object();
        j["type"] = "push";
        j["data"] = data;
        c->ws->sendTextMessage(QString::fromStdString(j.dump()));
    }
}

void PushService::wakeAccount(const QString& account, const QString& kind) {
    QStringList devices;
    Rows q = core_.db->run(QStringLiteral("SELECT id FROM devices WHERE account_id = ? ORDER BY "
                                          "rowid"),
                           {account});
    // The ids are collected first, so this query is read to its end before wake runs its own
    // lookups.
    while (q.next())
        devices << q.value(0).toString();
    wake(devices, kind);
}

bool PushService::rotate(const QString& device) {
    const QString digest =
        core_.db
            ->scalar(QStringLiteral("SELECT token FROM push_tokens WHERE device_id = ?"), {device})
            .toString();
    Conn* c = digest.isEmpty() ? nullptr : liveByDigest(digest);
    if (!c)
        return false;
    // push_tokens still holds the old digest after this, so wake finds no socket for the device
    // until the new token is registered.
    issued_.remove(c->digest);
    issue(c);
    return true;
}

void PushService::silenceAll() {
    for (auto& c : conns_)
        c->silent = true;
}

std::string PushService::listJson() const {
    Json list = Json::array();
    for (const auto& c : conns_) {
        if (!c->ready || c->closing)
            continue;
        Json devices = Json::array();
        Rows q = core_.db->run(
            QStringLiteral("SELECT device_id FROM push_tokens WHERE token = ? ORDER BY device_id"),
            {c->digest});
        while (q.next())
            devices.push_back(str(q.value(0).toString()));
        Json j = Json::object();
        // The list shows a 12-character prefix, while the query above matches the full digest.
        j["digest"] = str(c->digest.left(12));
        j["device_ids"] = devices;
        list.push_back(j);
    }
    Json out = Json::object();
    out["installs"] = list;
    return out.dump();
}

} // namespace devsrv
