/*
 * Relays a live's media and data frames between the WebSockets of one room, and can play a room's
 * host from a built-in broadcaster. A socket is accepted unauthenticated and must first send a
 * text frame with its token; the token's digest decides whether it is the host or a known viewer,
 * and only then is it admitted to the room. From there binary frames fan out to the other members
 * through one send routine that holds back lossy traffic for slow receivers, while text frames
 * announce people and tracks. Rooms are created on demand and kept in a shared map, and a
 * one-second timer ends rooms whose host stayed away and stops idle broadcasters.
 */
#include "discover_live_room.h"

#include "core.h"
#include "live_broadcaster.h"
#include "util.h"

#include <QWebSocket>
#include <QtEndian>
#include <algorithm>
#include <deque>

namespace devsrv {

namespace {

constexpr char kVideo = 'V';
constexpr char kAudio = 'A';
constexpr char kData = 'D';
constexpr int kMediaHeader = 10; // kind, flags, 8 bytes of time
// The WebSocket standard leaves codes 4000 to 4999 to applications, so these two cannot collide
// with protocol codes. 1013 is a registered code that asks the client to try again later.
constexpr int kClosedEnded = 4410;
constexpr int kClosedReplaced = 4409;
constexpr int kClosedTryLater = 1013;

} // namespace

// One socket's relay state on top of SocketConn. Until ready is set it has no identity and belongs
// to no room, so code that walks a room's members can rely on identity and tokenSha being filled
// in.
struct LiveRelay::Conn : SocketConn {
    QTimer authTimer;
    QString liveId;
    QString identity;
    QByteArray tokenSha;
    bool ready = false;
    bool needKey = true;          // video waits for a key frame: new, or after dropping
    bool dropping = false;        // lossy frames dropped until the next key frame
    qint64 sent[3] = {0, 0, 0};   // video, audio, data frames written to it
    std::deque<qint64> dataTimes; // ms of its recent data frames, for the rate limit
};

// State of one live, kept apart from its sockets: members holds plain pointers to connections that
// conns_ was given, so a pointer has to leave members when its connection goes, which leaveRoom
// does.
struct LiveRelay::Room {
    QString liveId;
    QHash<QByteArray, QString> viewers; // token digest -> identity
    std::vector<Conn*> members;         // in order of admission
    // Set when the host's last socket leaves and reset when a host is admitted again; tick ends
    // the room once it is kHostGraceMs old.
    std::optional<qint64> hostGoneAt;   // server clock
    // The serialized text is kept so that admit can replay it to viewers who arrive after the host
    // published.
    QHash<QString, std::string> tracks; // kind -> the "track" frame
    bool ended = false;
    bool broadcast = false; // the demo's own host plays while anyone watches
    std::unique_ptr<LiveBroadcaster> caster;
    // Set when the last member leaves while the broadcaster runs; the next viewer resets it,
    // otherwise tick stops the broadcaster.
    std::optional<qint64> idleSince;
    bool hasHost() const {
        return caster || std::any_of(members.begin(), members.end(), [](const Conn* m) {
                   return m->identity == QLatin1String("host");
               });
    }
};

LiveRelay::LiveRelay(Core& core, QObject* parent)
    : QObject(parent)
    , core_(core)
    , conns_(this) {
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, &LiveRelay::tick);
    ticker_.start();
}

// Defined here because Conn and Room are complete types only in this file; the header just
// declares them.
LiveRelay::~LiveRelay() = default;

// Finds or creates the room, so the result is never null. Callers that must not create a room for
// an unknown live look in rooms_ themselves. The Room sits behind a shared_ptr, so its address
// survives a rehash of the map.
LiveRelay::Room* LiveRelay::roomOf(const QString& liveId) {
    auto it = rooms_.find(liveId);
    if (it == rooms_.end()) {
        auto room = std::make_shared<Room>();
        room->liveId = liveId;
        it = rooms_.insert(liveId, room);
    }
    return it->get();
}

void LiveRelay::addBroadcast(const QString& liveId) {
    roomOf(liveId)->broadcast = true;
}

// Runs for each admitted viewer. The idle mark is cleared before the early return, so a viewer who
// comes back during the idle period keeps the running broadcaster alive.
void LiveRelay::startBroadcast(Room& room) {
    room.idleSince.reset();
    if (room.caster || !room.broadcast)
        return;
    const QString liveId = room.liveId;
    // The callback captures the live's id and looks the room up per frame instead of holding a
    // reference to it. Frames that arrive while room.caster is still unset, such as during
    // start(), are dropped.
    auto caster = std::make_unique<LiveBroadcaster>(
        this, [this, liveId](char kind, bool key, qint64 us, const QByteArray& payload) {
            const auto it = rooms_.find(liveId);
            if (it == rooms_.end() || !(*it)->caster)
                return;
            QByteArray frame;
            frame.reserve(10 + payload.size());
            frame.append(kind).append(char(key ? 1 : 0));
            char t[8];
            // Builds the same layout a real host sends: kind in byte 0, the key flag in byte 1,
            // big-endian microseconds in bytes 2 to 9, then the payload. Receivers thus need no
            // special case for the built-in host.
            qToBigEndian<qint64>(us, t);
            frame.append(t, 8).append(payload);
            forward(**it, frame, kind, key, nullptr);
        });
    const QString missing = caster->start();
    if (!missing.isEmpty()) {
        // Once: the live then stays "connecting" for its viewers.
        static bool told = false;
        if (!told && core_.log)
            core_.log(
                QStringLiteral("demo live: %1 is missing; the live shows no picture").arg(missing));
        told = true;
        // Clearing the flag keeps later viewers from trying the failed start again.
        room.broadcast = false;
        return;
    }
    room.caster = std::move(caster);
    Json video = Json::object();
    video["type"] = "track";
    video["identity"] = "host";
    video["kind"] = "video";
    video["codec"] = "VP8";
    video["width"] = LiveBroadcaster::kWidth;
    video["height"] = LiveBroadcaster::kHeight;
    Json audio = Json::object();
    audio["type"] = "track";
    audio["identity"] = "host";
    audio["kind"] = "audio";
    audio["codec"] = "opus";
    audio["rate"] = 48000;
    audio["channels"] = 1;
    // Stored as if a host had published them; admit calls this method before it replays the
    // tracks, so the viewer who triggered the start gets them too.
    room.tracks.insert(QStringLiteral("video"), video.dump());
    room.tracks.insert(QStringLiteral("audio"), audio.dump());
}

QString LiveRelay::addViewer(const QString& liveId, const QString& token) {
    // Four random bytes become eight hex digits, for example "viewer-1a2b3c4d". The 15 characters
    // matter to onBinary, which sends the length in a single byte.
    const QString identity =
        QStringLiteral("viewer-") + QString::fromLatin1(randomBytes(4).toHex());
    // Just the digest is stored, and onText hashes the presented token the same way to find it.
    // Adding the same token again replaces its identity.
    roomOf(liveId)->viewers.insert(sha256(token.toUtf8()), identity);
    return identity;
}

// Takes over the socket and starts the authentication deadline. The connection joins no room here;
// that waits for a valid "auth" frame. A pending fault rule is taken once per socket and changes
// only how this one behaves.
void LiveRelay::accept(std::unique_ptr<QWebSocket> socket, const QString& liveId) {
    std::optional<FaultRule> fault = core_.takeFault(QStringLiteral("WS /discover/v1/live-room"));
    auto conn = std::make_unique<Conn>();
    Conn* c = conn.get();
    c->ws = std::move(socket);
    c->liveId = liveId;
    if (fault) {
        c->closeAfterReady = fault->closeAfterReady;
        c->silent = fault->silence;
    }
    connect(c->ws.get(), &QWebSocket::textMessageReceived, this,
            [this, c](const QString& t) { onText(c, t); });
    connect(c->ws.get(), &QWebSocket::binaryMessageReceived, this,
            [this, c](const QByteArray& b) { onBinary(c, b); });
    c->authTimer.setSingleShot(true);
    // A socket that has not authenticated after kAuthMs, 5 seconds, is closed; admit stops the
    // timer.
    connect(&c->authTimer, &QTimer::timeout, this, [this, c] {
        if (!c->ready)
            closeSocket(*c, QWebSocketProtocol::CloseCodePolicyViolated);
    });
    c->authTimer.start(kAuthMs);
    conns_.add(std::move(conn), [this](Conn& gone) { leaveRoom(gone); });
}

void LiveRelay::onText(Conn* c, const QString& text) {
    if (c->closing)
        return;
    Json frame;
    try {
        // Text that is not JSON closes the socket at any stage, before or after authentication.
        frame = Json::parse(text.toStdString());
    } catch (const Json::exception&) {
        closeSocket(*c, QWebSocketProtocol::CloseCodePolicyViolated);
        return;
    }
    // A missing or non-string type becomes an empty string. Before authentication that closes the
    // socket, afterwards it matches no branch and is ignored.
    const std::string type =
        frame.is_object() && frame.contains("type") && frame["type"].is_string()
            ? frame["type"].get<std::string>()
            : std::string();
    if (!c->ready) {
        if (type != "auth" || !frame.contains("token") || !frame["token"].is_string()) {
            closeSocket(*c, QWebSocketProtocol::CloseCodePolicyViolated);
            return;
        }
        const QByteArray digest =
            sha256(QByteArray::fromStdString(frame["token"].get<std::string>()));
        QVariant hostSha, endedAt;
        try {
            // A live without a row leaves both variants null, so nobody can match as host, yet
            // viewers registered in the room can still be admitted.
            Rows q = core_.db->run(
                QStringLiteral("SELECT token_sha256, ended_at FROM d_lives WHERE id = ?"),
                {c->liveId});
            if (q.next()) {
                hostSha = q.value(0);
                endedAt = q.value(1);
            }
        } catch (const DbError&) {
            closeSocket(*c, QWebSocketProtocol::CloseCodeAbnormalDisconnection);
            return;
        }
        // Looks in the map without roomOf, so an unauthenticated socket cannot create a room by
        // naming an unknown live.
        Room* room = rooms_.contains(c->liveId) ? rooms_.value(c->liveId).get() : nullptr;
        QString identity;
        if (hostSha.isValid() && hostSha.toByteArray() == digest)
            identity = QStringLiteral("host");
        else if (room && room->viewers.contains(digest))
            identity = room->viewers.value(digest);
        if (identity.isEmpty()) {
            closeSocket(*c, QWebSocketProtocol::CloseCodePolicyViolated);
            return;
        }
        // Checked after the identity, so only a holder of a known token is told that the live is
        // over; an unknown token gets the policy code instead. The room's own flag also covers
        // lives whose row has no end time.
        if (!endedAt.isNull() || (room && room->ended)) {
            closeSocket(*c, kClosedEnded);
            return;
        }
        admit(c, identity, digest);
        return;
    }
    // Only the host says what it publishes; the others have nothing to say in text.
    if (c->identity != QLatin1String("host"))
        return;
    Room* room = roomOf(c->liveId);
    if (type == "publish" && frame.contains("kind") && frame["kind"].is_string()) {
        const std::string kind = frame["kind"].get<std::string>();
        // The announcement is built anew rather than passed on: from the host's frame it takes the
        // kind and the video size, and the remaining values are fixed.
        Json track = Json::object();
        track["type"] = "track";
        track["identity"] = "host";
        if (kind == "video") {
            // A missing or non-integer size becomes 0 and others are clamped: -5 gives 0 and 10000
            // gives 8192.
            const auto dimension = [&](const char* key) {
                return frame.contains(key) && frame[key].is_number_integer()
                           ? std::clamp<qint64>(frame[key].get<qint64>(), 0, 8192)
                           : qint64(0);
            };
            track["kind"] = "video";
            track["codec"] = "VP8";
            track["width"] = dimension("width");
            track["height"] = dimension("height");
        } else if (kind == "audio") {
            track["kind"] = "audio";
            track["codec"] = "opus";
            track["rate"] = 48000;
            track["channels"] = 1;
        } else {
            return;
        }
        const std::string dumped = track.dump();
        // Publishing a kind again replaces its stored frame, so latecomers see the latest size.
        room->tracks.insert(QString::fromStdString(kind), dumped);
        broadcastText(*room, dumped, c);
    } else if (type == "unpublish" && frame.contains("kind") && frame["kind"].is_string()) {
        const QString kind = QString::fromStdString(frame["kind"].get<std::string>());
        // Unpublishing a kind that was not published is ignored, so viewers get no stray
        // "untrack".
        if (!room->tracks.remove(kind))
            return;
        Json untrack = Json::object();
        untrack["type"] = "untrack";
        untrack["kind"] = kind.toStdString();
        broadcastText(*room, untrack.dump(), c);
    }
}

void LiveRelay::admit(Conn* c, const QString& identity, const QByteArray& tokenSha) {
    Room* room = roomOf(c->liveId);
    // A second socket of the same token replaces the first.
    for (Conn* other : room->members)
        if (other->tokenSha == tokenSha)
            closeSocket(*other, kClosedReplaced);
    // Taking the replaced socket out now means leaveRoom will not find it later, and the others
    // are not told that this identity left.
    room->members.erase(std::remove_if(room->members.begin(), room->members.end(),
                                       [](Conn* m) { return m->closing; }),
                        room->members.end());
    c->identity = identity;
    c->tokenSha = tokenSha;
    c->ready = true;
    c->authTimer.stop();
    const bool host = identity == QLatin1String("host");
    if (host)
        room->hostGoneAt.reset();
    room->members.push_back(c);
    // Must come before the welcome and the track replay below, which read the caster and the
    // tracks this call may set.
    if (!host)
        startBroadcast(*room);
    // Hosts move to the front while the rest keep their order: [v1, v2, host] becomes [host, v1,
    // v2]. The "welcome" list follows this order.
    std::stable_partition(room->members.begin(), room->members.end(),
                          [](Conn* m) { return m->identity == QLatin1String("host"); });
    core_.record(QStringLiteral("WS"), QStringLiteral("WS /discover/v1/live-room"), 101, {});

    Json welcome = Json::object();
    welcome["type"] = "welcome";
    welcome["identity"] = identity.toStdString();
    Json people = Json::array();
    // The built-in broadcaster has no socket and is not in members, so it is listed by hand.
    if (room->caster)
        people.push_back("host");
    for (Conn* m : room->members)
        people.push_back(m->identity.toStdString());
    welcome["participants"] = people;
    sendText(c, welcome.dump());
    Json joined = Json::object();
    joined["type"] = "joined";
    joined["identity"] = identity.toStdString();
    broadcastText(*room, joined.dump(), c);
    if (!host) {
        // Video first, in a fixed order, whatever the hash's.
        for (const char* kind : {"video", "audio"})
            if (const auto it = room->tracks.constFind(QLatin1String(kind));
                it != room->tracks.cend())
                sendText(c, *it);
        // The new viewer's needKey holds back video until a key frame, so the host is asked for
        // one now instead of leaving the picture blank until the next regular one.
        for (Conn* m : room->members)
            if (m->identity == QLatin1String("host"))
                sendText(m, R"({"type":"keyframe"})");
        if (room->caster)
            room->caster->forceKeyFrame();
    }
    if (c->closeAfterReady)
        closeSocket(*c, *c->closeAfterReady);
}

void LiveRelay::onBinary(Conn* c, const QByteArray& frame) {
    if (c->closing)
        return;
    // Two bytes are the least a frame can have, since the kind and flags are read below. Binary
    // before authentication is refused.
    if (!c->ready || frame.size() < 2) {
        closeSocket(*c, QWebSocketProtocol::CloseCodePolicyViolated);
        return;
    }
    Room* room = roomOf(c->liveId);
    const char kind = frame[0];
    if (kind == kVideo || kind == kAudio) {
        if (c->identity != QLatin1String("host") || frame.size() < kMediaHeader) {
            closeSocket(*c, QWebSocketProtocol::CloseCodePolicyViolated);
            return;
        }
        if (frame.size() > kMaxMedia) {
            closeSocket(*c, QWebSocketProtocol::CloseCodeTooMuchData);
            return;
        }
        // Media goes out unchanged, with bit 0 of the flags marking a key frame.
        forward(*room, frame, kind, (frame[1] & 1) != 0, c);
        return;
    }
    if (kind != kData) {
        closeSocket(*c, QWebSocketProtocol::CloseCodePolicyViolated);
        return;
    }
    // The limit is on the payload without its two-byte header: a frame of 1026 bytes passes and
    // one of 1027 is dropped. Unlike oversized media, this does not close the socket.
    if (frame.size() - 2 > kMaxData)
        return;
    const qint64 now = core_.now();
    // A sliding one-second window: a frame accepted at 0 ms frees its slot at 1000 ms. Frames
    // refused by the limit are not recorded, so they do not prolong the wait.
    while (!c->dataTimes.empty() && now - c->dataTimes.front() >= 1000)
        c->dataTimes.pop_front();
    if (int(c->dataTimes.size()) >= kDataPerSecond)
        return;
    c->dataTimes.push_back(now);
    const bool reliable = (frame[1] & 1) != 0;
    const QByteArray id = c->identity.toUtf8();
    QByteArray out;
    out.reserve(frame.size() + 1 + id.size());
    // The relayed frame names its sender: 'D', the reliable flag, the identity's length, the
    // identity, then the payload. For "host" the length byte is 4.
    out.append(kData).append(char(reliable ? 1 : 0)).append(char(id.size())).append(id);
    out.append(frame.constData() + 2, frame.size() - 2);
    // Walks a copy, because sendTo can close a socket and the loop must not depend on members
    // staying unchanged.
    for (Conn* m : std::vector<Conn*>(room->members))
        if (m != c)
            sendTo(m, out, kData, false, reliable);
}

void LiveRelay::forward(Room& room, const QByteArray& frame, char kind, bool key,
                        const Conn* from) {
    for (Conn* m : std::vector<Conn*>(room.members))
        if (m != from)
            sendTo(m, frame, kind, key, false);
}

// Applies back-pressure by the bytes waiting in the socket. Above 8 MiB the receiver is closed
// even for reliable frames; above 512 KiB lossy frames are dropped. With 600 KiB queued an audio
// frame is dropped, and after the queue drains to 100 KiB audio and lossy data still wait until a
// video key frame restarts them.
void LiveRelay::sendTo(Conn* c, const QByteArray& frame, char kind, bool key, bool reliable) {
    if (c->closing || !c->ready)
        return;
    const qint64 queued = c->ws->bytesToWrite();
    if (queued > kStalledBytes) {
        closeSocket(*c, kClosedTryLater);
        return;
    }
    if (!reliable) {
        if (queued > kSlowBytes) {
            c->dropping = true;
            c->needKey = true;
            return;
        }
        // A new receiver has needKey but not dropping, so its audio and data flow at once and just
        // video waits.
        if (c->dropping || (kind == kVideo && c->needKey)) {
            if (kind != kVideo || !key)
                return;
            c->dropping = false;
            c->needKey = false;
        }
    }
    // A silent connection still goes through the limits above, but its frames are neither sent nor
    // counted.
    if (c->silent)
        return;
    c->ws->sendBinaryMessage(frame);
    ++c->sent[kind == kVideo ? 0 : kind == kAudio ? 1 : 2];
}

void LiveRelay::sendText(Conn* c, const std::string& text) {
    if (c->closing || c->silent)
        return;
    c->ws->sendTextMessage(QString::fromStdString(text));
}

void LiveRelay::broadcastText(Room& room, const std::string& text, const Conn* except) {
    for (Conn* m : std::vector<Conn*>(room.members))
        if (m != except)
            sendText(m, text);
}

// Sets ended before closing anything, so that leaveRoom announces no departures. The viewers'
// digests stay, which lets onText answer a late arrival with kClosedEnded rather than as a
// stranger.
void LiveRelay::endRoom(const QString& liveId, const char* reason) {
    Room* room = roomOf(liveId);
    room->ended = true;
    Json closed = Json::object();
    closed["type"] = "closed";
    closed["reason"] = reason;
    const std::string text = closed.dump();
    for (Conn* m : std::vector<Conn*>(room->members)) {
        sendText(m, text);
        closeSocket(*m, QWebSocketProtocol::CloseCodeNormal);
    }
    room->members.clear();
    room->caster.reset();
    room->broadcast = false;
    room->tracks.clear();
    room->hostGoneAt.reset();
}

// Called when a connection is gone. One that was not admitted, or was already taken out by admit
// or endRoom, has nothing left to undo.
void LiveRelay::leaveRoom(Conn& gone) {
    if (!gone.ready)
        return;
    Room* room = roomOf(gone.liveId);
    auto& members = room->members;
    const auto at = std::find(members.begin(), members.end(), &gone);
    if (at == members.end())
        return;
    members.erase(at);
    // A replaced socket's identity is still in the room.
    const bool stays = std::any_of(members.begin(), members.end(),
                                   [&](Conn* m) { return m->identity == gone.identity; });
    if (!stays && !room->ended) {
        Json left = Json::object();
        left["type"] = "left";
        left["identity"] = gone.identity.toStdString();
        broadcastText(*room, left.dump(), nullptr);
        if (gone.identity == QLatin1String("host")) {
            // Starts the grace period. The tracks go at once, so viewers who join meanwhile are
            // not promised media; a returning host has to publish again.
            room->hostGoneAt = core_.now();
            room->tracks.clear();
        }
    }
    if (room->caster && members.empty())
        room->idleSince = core_.now();
}

void LiveRelay::tick() {
    const qint64 now = core_.now();
    // Ids are collected first and the rooms ended afterwards, so the map is not being iterated
    // while endRoom works on it.
    QStringList gone;
    for (const auto& room : std::as_const(rooms_))
        if (room->hostGoneAt && !room->ended && now - *room->hostGoneAt >= kHostGraceMs)
            gone << room->liveId;
    for (const auto& room : std::as_const(rooms_))
        if (room->caster && room->idleSince && now - *room->idleSince >= kBroadcastIdleMs) {
            // The broadcast flag stays set, so the next viewer starts a new broadcaster.
            room->caster.reset();
            room->tracks.clear();
            room->idleSince.reset();
        }
    for (const QString& id : gone) {
        try {
            // The condition keeps an end time that was already stored.
            core_.db->run(QStringLiteral("UPDATE d_lives SET ended_at = ? WHERE id = ? AND "
                                         "ended_at IS NULL"),
                          {now, id});
        } catch (const DbError&) {
            // The room still closes; the live then ends by its own route.
        }
        endRoom(id, "host_gone");
    }
}

// Reads the map without creating a room: an unknown live gives an empty list. Closing sockets and
// the built-in broadcaster are left out.
std::string LiveRelay::roomJson(const QString& liveId) const {
    Json list = Json::array();
    if (const auto room = rooms_.value(liveId)) {
        for (const Conn* m : room->members) {
            if (m->closing)
                continue;
            Json one = Json::object();
            one["identity"] = m->identity.toStdString();
            one["queued"] = m->ws->bytesToWrite();
            Json frames = Json::object();
            frames["video"] = m->sent[0];
            frames["audio"] = m->sent[1];
            frames["data"] = m->sent[2];
            one["frames"] = frames;
            list.push_back(one);
        }
    }
    Json out = Json::object();
    out["participants"] = list;
    return out.dump();
}

} // namespace devsrv
