// The live room relay: admission by room token, control frames, media and data forwarding, the
// slow-receiver rules and the ways a room ends.
#include "discover_fixture.h"

#include <QTcpSocket>
#include <QWebSocket>
#include <QtEndian>

namespace {

using namespace discover_fixture;

// A room socket that keeps every text and binary frame and its close code.
struct RoomSocket {
    // The signal handlers below capture this, so a RoomSocket must stay at one address while its
    // socket lives; that is why enter() hands it out in a unique_ptr.
    std::unique_ptr<QWebSocket> ws = std::make_unique<QWebSocket>();
    std::vector<Json> texts;
    std::vector<QByteArray> binaries;
    std::optional<int> closed;

    // The handlers are connected before open(), so a frame sent right after the handshake is not
    // missed. The wait also ends on a close, so a refused connection returns at once instead of
    // running out the time.
    explicit RoomSocket(const QString& url) {
        QObject::connect(ws.get(), &QWebSocket::textMessageReceived, [this](const QString& t) {
            // With exceptions turned off, text that is not JSON is stored as a discarded value,
            // which waitFor() passes over through its is_object() test.
            texts.push_back(Json::parse(t.toStdString(), nullptr, false));
        });
        QObject::connect(ws.get(), &QWebSocket::binaryMessageReceived,
                         [this](const QByteArray& b) { binaries.push_back(b); });
        QObject::connect(ws.get(), &QWebSocket::disconnected,
                         [this] { closed = int(ws->closeCode()); });
        ws->open(QUrl(url));
        spinUntil([this] { return ws->state() == QAbstractSocket::ConnectedState || closed; });
    }
    void auth(const std::string& token) {
        ws->sendTextMessage(
            QString::fromStdString(Json{{"type", "auth"}, {"token", token}}.dump()));
    }
    // The first text frame of that type, waiting for it.
    std::optional<Json> waitFor(const std::string& type, int boundMs = 5000) {
        // Each poll scans texts from the start and removes nothing, so a frame that came before
        // the call matches at once. A second frame of the same type can't be awaited this way; the
        // test of the returning host counts "left" frames for that reason.
        std::optional<Json> found;
        spinUntil(
            [&] {
                for (const Json& t : texts)
                    if (t.is_object() && t.value("type", "") == type) {
                        found = t;
                        return true;
                    }
                return false;
            },
            boundMs);
        return found;
    }
    // Gives an empty optional when the time runs out, and that compares unequal to any code, so a
    // socket left open fails the callers' EXPECT_EQ.
    std::optional<int> waitClosed(int boundMs = 5000) {
        spinUntil([this] { return closed.has_value(); }, boundMs);
        return closed;
    }
    size_t count(char kind) const {
        return size_t(std::count_if(binaries.begin(), binaries.end(),
                                    [kind](const QByteArray& b) { return b.startsWith(kind); }));
    }
};

// Builds the ten-byte header and the payload: the kind, a key flag of 1 or 0, then the time in
// microseconds as eight big-endian bytes. For example media('V', true, 2000, "key") is 'V', 0x01,
// six zero bytes, 0x07, 0xD0 and "key", 13 bytes in all.
QByteArray media(char kind, bool key, qint64 ptsUs, const QByteArray& payload) {
    QByteArray out;
    out.append(kind).append(char(key ? 1 : 0));
    char t[8];
    qToBigEndian<qint64>(ptsUs, t);
    return out.append(t, 8).append(payload);
}

// The form a sender uses: 'D', the reliable flag and the payload. It names no sender; the relay
// adds the identity when it forwards the frame.
QByteArray data(bool reliable, const QByteArray& payload) {
    return QByteArray(1, 'D').append(char(reliable ? 1 : 0)).append(payload);
}

struct LiveRelay : DiscoverServer {
    Person alice = person("+15554300001", "alice_relay");
    Person bob = person("+15554300002", "bob_relay");
    Person carol = person("+15554300003", "carol_relay");
    // These describe the live under test. viewerToken(), enter() and room() read them on each
    // call, so a test that moves on to another live must set id and url first.
    QString id;
    std::string url, hostToken;

    void SetUp() override {
        ASSERT_EQ(c.dev("POST", "/dev/discover/live/applications",
                        Json{{"handle", alice.handle}, {"decision", "approved"}})
                      .status,
                  204);
        // Missing fields become empty strings here, so a live that failed to start shows up later
        // as a failed url or welcome check.
        const Json live = as(alice, "POST", "/v1/live", Json{{"title", "Relay"}}).json();
        id = QString::fromStdString(live.value("id", ""));
        url = live.value("url", "");
        hostToken = live.value("token", "");
    }
    // Joins over HTTP and returns the token that the room socket must then present. The join has
    // to name the same relay address the host was given.
    std::string viewerToken(const Person& p) {
        const Json joined = as(p, "POST", "/v1/live/" + id + "/join").json();
        EXPECT_EQ(joined.value("url", ""), url);
        return joined.value("token", "");
    }
    // Returns only after the welcome has come, so tests can read the socket's identity and the
    // participants from texts[0]. The check is EXPECT because a fatal gtest assertion can't be
    // used in a function that returns a value.
    std::unique_ptr<RoomSocket> enter(const std::string& token) {
        auto s = std::make_unique<RoomSocket>(QString::fromStdString(url));
        s->auth(token);
        EXPECT_TRUE(s->waitFor("welcome")) << "welcome";
        return s;
    }
    // The server's own view of the room: its participants in order, each with the frames forwarded
    // to it and the bytes still queued. It shows what a client that isn't reading can't report.
    Json room() { return c.dev("GET", "/dev/discover/live/" + id + "/room").json(); }
};

TEST_F(LiveRelay, TheRoomAddressIsTheServersOwnRelay) {
    EXPECT_EQ(url, QString(c.base + QStringLiteral("/discover/v1/live-room/") + id)
                       .replace(QStringLiteral("http://"), QStringLiteral("ws://"))
                       .toStdString());
}

TEST_F(LiveRelay, HostAndViewersGetIdentitiesTracksAndEachOthersComings) {
    auto host = enter(hostToken);
    EXPECT_EQ(host->texts[0]["identity"], "host");
    EXPECT_EQ(host->texts[0]["participants"], Json::array({"host"}));
    host->ws->sendTextMessage(
        QStringLiteral(R"({"type":"publish","kind":"video","width":640,"height":360})"));
    host->ws->sendTextMessage(QStringLiteral(R"({"type":"publish","kind":"audio"})"));

    auto bob = enter(viewerToken(this->bob));
    const std::string bobId = bob->texts[0].value("identity", "");
    // "viewer-" is 7 characters, which leaves 8 for the part that tells viewers apart.
    EXPECT_EQ(bobId.size(), 15u);
    EXPECT_EQ(bobId.rfind("viewer-", 0), 0u);
    // The list already holds the newcomer itself, with the host first.
    EXPECT_EQ(bob->texts[0]["participants"], Json::array({"host", bobId}));
    const auto video = bob->waitFor("track");
    ASSERT_TRUE(video);
    EXPECT_EQ(*video, Json::parse(R"({"type":"track","identity":"host","kind":"video",)"
                                  R"("codec":"VP8","width":640,"height":360})"));
    // The three texts are the welcome, the video track and the audio track, in the order the host
    // published them.
    EXPECT_TRUE(spinUntil([&] { return bob->texts.size() >= 3; }));
    EXPECT_EQ(bob->texts[2].value("codec", ""), "opus");
    EXPECT_EQ(bob->texts[2].value("rate", 0), 48000);
    EXPECT_TRUE(host->waitFor("joined")) << "the host hears of the viewer";
    // Video for a new viewer is held back until a key frame, so the host is asked for one rather
    // than the viewer waiting for the next by chance.
    EXPECT_TRUE(host->waitFor("keyframe")) << "and is asked for a key frame";

    auto carol = enter(viewerToken(this->carol));
    EXPECT_EQ(carol->texts[0]["participants"].size(), 3u);
    EXPECT_EQ(carol->texts[0]["participants"][0], "host");
    EXPECT_TRUE(bob->waitFor("joined"));

    carol->ws->close();
    const auto left = bob->waitFor("left");
    ASSERT_TRUE(left);
    EXPECT_EQ(left->value("identity", ""), carol->texts[0].value("identity", ""));
    EXPECT_EQ(room()["participants"].size(), 2u);
}

TEST_F(LiveRelay, BadTokensAndLateOrWrongFirstFramesAreRefused) {
    const struct {
        const char* what;
        std::string first;
    } cases[] = {
        {"an unknown token", R"({"type":"auth","token":"nope"})"},
        {"a token of another live's host", "other"},
        {"no auth first", R"({"type":"publish","kind":"video"})"},
        {"not JSON", "hello"},
    };
    // Bob's own live gives a token that is not this room's.
    ASSERT_EQ(c.dev("POST", "/dev/discover/live/applications",
                    Json{{"handle", bob.handle}, {"decision", "approved"}})
                  .status,
              204);
    // Started after the approval above, which the live application needs, so this is a real host
    // token whose only fault is belonging to another room.
    const std::string other =
        as(bob, "POST", "/v1/live", Json{{"title", "x"}}).json().value("token", "");
    for (const auto& k : cases) {
        RoomSocket s(QString::fromStdString(url));
        // "other" is a marker, not a frame: it is swapped for an auth frame with the token from
        // Bob's live, which isn't known when the table is written.
        s.ws->sendTextMessage(QString::fromStdString(
            k.first == "other" ? Json{{"type", "auth"}, {"token", other}}.dump() : k.first));
        EXPECT_EQ(s.waitClosed(), 1008) << k.what;
    }
}

TEST_F(LiveRelay, MediaGoesFromTheHostOnlyAndNewViewersStartAtAKeyFrame) {
    auto host = enter(hostToken);
    auto bob = enter(viewerToken(this->bob));
    // Four frames go out but three are expected: this delta comes before any key frame and is left
    // out, while the sound after it passes at once.
    host->ws->sendBinaryMessage(media('V', false, 1000, "delta"));
    host->ws->sendBinaryMessage(media('A', false, 1000, "sound"));
    host->ws->sendBinaryMessage(media('V', true, 2000, "key"));
    host->ws->sendBinaryMessage(media('V', false, 3000, "delta2"));
    ASSERT_TRUE(spinUntil([&] { return bob->binaries.size() >= 3; }));
    EXPECT_EQ(bob->binaries[0], media('A', false, 1000, "sound")) << "unchanged, sound at once";
    EXPECT_EQ(bob->binaries[1], media('V', true, 2000, "key")) << "video from the key frame";
    EXPECT_EQ(bob->binaries[2], media('V', false, 3000, "delta2"));
    const Json counted = room()["participants"];
    ASSERT_EQ(counted.size(), 2u);
    // Index 1 is Bob, after the host. The counts cover forwarded frames only: the key frame and
    // "delta2" make 2, and the first delta is not counted.
    EXPECT_EQ(counted[1]["frames"], Json::parse(R"({"video":2,"audio":1,"data":0})"));

    // A viewer's media frame is refused.
    bob->ws->sendBinaryMessage(media('V', true, 0, "mine"));
    EXPECT_EQ(bob->waitClosed(), 1008);
    // Too big a frame from the host.
    host->ws->sendBinaryMessage(media('V', true, 0, QByteArray(1024 * 1024, 'x')));
    EXPECT_EQ(host->waitClosed(), 1009);
}

TEST_F(LiveRelay, DataReachesEveryoneElseWithItsSenderAndFloodsAndBigFramesAreDropped) {
    auto host = enter(hostToken);
    auto bob = enter(viewerToken(this->bob));
    auto carol = enter(viewerToken(this->carol));
    const QByteArray bobId = QByteArray::fromStdString(bob->texts[0].value("identity", ""));
    bob->ws->sendBinaryMessage(data(false, "h"));
    bob->ws->sendBinaryMessage(data(true, "g:rose"));
    bob->ws->sendBinaryMessage(data(false, QByteArray(2048, 'x')));
    // The forwarded form puts a length byte and the sender's identity between the flag and the
    // payload. With a 15-character identity the heart is 2 + 1 + 15 + 1 = 19 bytes. The explicit
    // length 2 keeps the zero flag, which would otherwise end the string.
    const QByteArray heart = QByteArray("D\0", 2) + char(bobId.size()) + bobId + "h";
    const QByteArray rose = QByteArray("D\1", 2) + char(bobId.size()) + bobId + "g:rose";
    for (RoomSocket* other : {host.get(), carol.get()}) {
        ASSERT_TRUE(spinUntil([&] { return other->binaries.size() >= 2; }));
        EXPECT_EQ(other->binaries[0], heart);
        EXPECT_EQ(other->binaries[1], rose);
    }
    // The large frame was sent last on Bob's socket, so it could only arrive after the two already
    // seen. An absence can't be awaited, so the test gives it 300 ms to turn up.
    EXPECT_TRUE(carol->binaries.size() == 2 &&
                !spinUntil([&] { return carol->binaries.size() > 2; }, 300))
        << "the 2 KiB frame went nowhere";
    EXPECT_TRUE(bob->binaries.empty()) << "nobody hears their own";

    for (int i = 0; i < 100; ++i)
        carol->ws->sendBinaryMessage(data(false, "h"));
    // The condition is never true, so this simply runs the event loop for 500 ms while the burst
    // is delivered.
    spinUntil([&] { return false; }, 500);
    // Bob has had no data frame before, as his own are not echoed to him, so the 30 are all
    // Carol's and the other 70 of her burst were dropped.
    EXPECT_EQ(bob->count('D'), 30u) << "at most 30 a second per sender";
}

TEST_F(LiveRelay, ASecondSocketOfTheSameTokenReplacesTheFirst) {
    // Fetched once and used for both sockets, since the rule is about one token being presented
    // twice.
    const std::string token = viewerToken(bob);
    auto first = enter(token);
    auto second = enter(token);
    EXPECT_EQ(first->waitClosed(), 4409);
    // The welcome kept by the closed first socket is still readable, which lets the two identities
    // be compared: the viewer stays the same participant.
    EXPECT_EQ(second->texts[0]["identity"], first->texts[0]["identity"]);
    EXPECT_FALSE(second->closed);
}

TEST_F(LiveRelay, EndingOrAReportClosesEverySocketAndALateEntryGets4410) {
    auto host = enter(hostToken);
    auto bob = enter(viewerToken(this->bob));
    // Taken while the live still runs, so the later refusal comes from the room having ended and
    // not from a bad token.
    const std::string carolToken = viewerToken(carol);
    ASSERT_EQ(as(alice, "POST", "/v1/live/" + id + "/end").status, 204);
    for (RoomSocket* s : {host.get(), bob.get()}) {
        // The reason arrives as a text frame before the socket closes with the normal code 1000,
        // so a client can tell why the room ended.
        const auto closed = s->waitFor("closed");
        ASSERT_TRUE(closed);
        EXPECT_EQ(closed->value("reason", ""), "ended");
        EXPECT_EQ(s->waitClosed(), 1000);
    }
    RoomSocket late(QString::fromStdString(url));
    late.auth(carolToken);
    // A token that was good gets 4410 once the live is over, distinct from the 1008 given for a
    // token that never fitted.
    EXPECT_EQ(late.waitClosed(), 4410);

    // A report that ends the next live says so.
    const Json again = as(alice, "POST", "/v1/live", Json{{"title", "Again"}}).json();
    // id and url must change before viewerToken() runs, because it joins by id and compares the
    // address with url.
    id = QString::fromStdString(again.value("id", ""));
    url = again.value("url", "");
    auto host2 = enter(again.value("token", ""));
    auto bob2 = enter(viewerToken(this->bob));
    ASSERT_TRUE(as(this->bob, "POST", "/v1/live/" + id + "/report", Json{{"reason", "R1.2"}})
                    .json()
                    .value("ended", false));
    const auto closed = bob2->waitFor("closed");
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->value("reason", ""), "reported");
}

TEST_F(LiveRelay, AHostGoneForThirtySecondsEndsTheRoomUnlessItComesBack) {
    auto host = enter(hostToken);
    auto bob = enter(viewerToken(this->bob));
    host->ws->close();
    const auto left = bob->waitFor("left");
    ASSERT_TRUE(left);
    EXPECT_EQ(left->value("identity", ""), "host");
    // Moves the server's clock rather than waiting. The two steps add up to 40 seconds, more than
    // the 30 allowed, so the room survives only if the host's return at 20 cancels the countdown.
    c.advance(20);
    auto back = enter(hostToken);
    EXPECT_EQ(back->texts[0]["identity"], "host") << "a host back in time stays the host";
    c.advance(20);
    EXPECT_FALSE(bob->waitFor("closed", 1500));

    back->ws->close();
    // waitFor("left") would match the first departure again, so this counts to two. The clock may
    // move only after the server has noticed the second departure, or the countdown would start
    // after the jump.
    ASSERT_TRUE(spinUntil([&] {
        return std::count_if(bob->texts.begin(), bob->texts.end(),
                             [](const Json& t) { return t.value("type", "") == "left"; }) == 2;
    }));
    c.advance(31);
    const auto closed = bob->waitFor("closed", 3000);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->value("reason", ""), "host_gone");
    EXPECT_EQ(as(this->bob, "GET", "/v1/live").json()["streams"].size(), 0u) << "the live ended";
}

TEST_F(LiveRelay, FaultRulesActOnTheRoomSocketAndTheJournalHoldsNoToken) {
    // The rule has times 1, so it is spent on the next room socket and the one after that is not
    // rejected.
    c.dev("POST", "/dev/faults",
          Json{{"route", "WS /discover/v1/live-room"}, {"times", 1}, {"reject", true}});
    RoomSocket refused(QString::fromStdString(url));
    EXPECT_TRUE(refused.waitClosed().has_value());
    EXPECT_FALSE(refused.waitFor("welcome", 300));

    c.dev("POST", "/dev/faults",
          Json{{"route", "WS /discover/v1/live-room"}, {"times", 1}, {"close_after_ready", 4000}});
    // enter() still sees its welcome here, because this rule closes the socket only after
    // admission.
    auto closing = enter(hostToken);
    EXPECT_EQ(closing->waitClosed(), 4000);

    const QByteArray journal = c.dev("GET", "/dev/requests").body;
    EXPECT_TRUE(journal.contains("WS /discover/v1/live-room"));
    // The token travels inside the auth frame and not in the address, and the journal must not
    // record it from there either.
    EXPECT_FALSE(journal.contains(QByteArray::fromStdString(hostToken)));
}

TEST_F(LiveRelay, AStalledReceiverLosesVideoUntilTheNextKeyFrame) {
    auto host = enter(hostToken);
    // A viewer whose socket stops reading: its bytes pile up at the server.
    const std::string token = viewerToken(bob);
    // QWebSocket reads whatever arrives, so a stalled viewer needs a plain TCP socket with the
    // handshake and framing written by hand.
    QTcpSocket raw;
    const QUrl u(QString::fromStdString(url));
    raw.connectToHost(u.host(), quint16(u.port()));
    ASSERT_TRUE(raw.waitForConnected(3000));
    raw.write("GET " + u.path().toUtf8() +
              " HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    ASSERT_TRUE(spinUntil([&] { return raw.bytesAvailable() > 0; }));
    raw.readAll();
    // One masked text frame with the auth.
    const QByteArray auth =
        QByteArray::fromStdString(Json{{"type", "auth"}, {"token", token}}.dump());
    QByteArray frame;
    // 0x81 marks a final frame holding text.
    frame.append(char(0x81));
    // The high bit says the frame is masked, as client frames must be. Lengths up to 125 fit in
    // the same byte; above that, 126 announces a 16-bit big-endian length, so 200 bytes would be
    // written as 0xFE 0x00 0xC8.
    if (auth.size() < 126)
        frame.append(char(0x80 | auth.size()));
    else
        frame.append(char(0x80 | 126))
            .append(char(auth.size() >> 8))
            .append(char(auth.size() & 0xff));
    const char mask[4] = {1, 2, 3, 4};
    frame.append(mask, 4);
    for (int i = 0; i < auth.size(); ++i)
        frame.append(char(auth[i] ^ mask[i % 4]));
    raw.write(frame);
    // Qt now takes in no more than one byte until it is read, so the system's buffers fill up and
    // the rest waits at the server. The welcome isn't read either, which is why admission is
    // checked through room().
    raw.setReadBufferSize(1);
    ASSERT_TRUE(spinUntil([&] { return room()["participants"].size() == 2; }));

    const QByteArray big(1000 * 1000, 'v');
    int sent = 0;
    bool dropped = false;
    while (sent < 40 && raw.state() == QAbstractSocket::ConnectedState) {
        // Only the first frame is a key frame. Once a delta has been dropped, nothing in this loop
        // can start the video again.
        host->ws->sendBinaryMessage(media('V', sent == 0, sent, big));
        ++sent;
        spinUntil([&] { return false; }, 50);
        const Json p = room()["participants"];
        // Fewer frames forwarded than sent shows the drop. The size test comes first because p[1]
        // exists only while the viewer is in the room.
        if (p.size() == 2 && p[1]["frames"]["video"].get<qint64>() < sent)
            dropped = true;
    }
    ASSERT_TRUE(dropped) << "frames were left out once it fell behind";

    // It reads again: deltas still wait for a key frame.
    raw.setReadBufferSize(0);
    // Zero lifts the limit, and the handler keeps draining what comes. The direct readAll() below
    // takes what is already buffered, for which no new signal need come.
    QObject::connect(&raw, &QTcpSocket::readyRead, [&raw] { raw.readAll(); });
    raw.readAll();
    // With the queue empty, a delta that is left out afterwards can't be put down to backlog; only
    // the missing key frame explains it.
    ASSERT_TRUE(spinUntil([&] { return room()["participants"][1]["queued"] == 0; }, 10000));
    const qint64 before = room()["participants"][1]["frames"]["video"].get<qint64>();
    host->ws->sendBinaryMessage(media('V', false, 100, "delta"));
    spinUntil([&] { return false; }, 300);
    EXPECT_EQ(room()["participants"][1]["frames"]["video"], before);
    host->ws->sendBinaryMessage(media('V', true, 101, "key"));
    EXPECT_TRUE(spinUntil(
        [&] { return room()["participants"][1]["frames"]["video"].get<qint64>() == before + 1; }));
}

} // namespace
