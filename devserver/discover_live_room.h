#pragma once

// The live room relay: a host's encoded media and everybody's data frames, forwarded over
// WebSockets to the other participants of a live, each socket admitted by its room token.
#include "socket_set.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

namespace devsrv {

struct Core;

class LiveRelay : public QObject {
public:
    explicit LiveRelay(Core& core, QObject* parent = nullptr);
    ~LiveRelay() override;

    // A socket upgraded on /discover/v1/live-room/{id}.
    void accept(std::unique_ptr<QWebSocket> socket, const QString& liveId);
    // A viewer's token, given out at join; the identity it will carry in the room.
    QString addViewer(const QString& liveId, const QString& token);
    // Tells every socket of the room why it ends and closes them.
    void endRoom(const QString& liveId, const char* reason);
    // The demo's live: a broadcaster of the server's own plays its host while anyone watches.
    void addBroadcast(const QString& liveId);
    // The room as the tests' dev route shows it.
    std::string roomJson(const QString& liveId) const;

    // The first frame's deadline, the slow-receiver limits and the host's grace period.
    static constexpr int kAuthMs = 5000;
    static constexpr qint64 kSlowBytes = 512 * 1024;
    static constexpr qint64 kStalledBytes = 8 * 1024 * 1024;
    static constexpr qint64 kHostGraceMs = 30000;
    static constexpr qint64 kMaxMedia = 1024 * 1024;
    static constexpr int kMaxData = 1024;
    static constexpr int kDataPerSecond = 30;
    static constexpr qint64 kBroadcastIdleMs = 10000;

private:
    struct Conn;
    struct Room;
    void onText(Conn* c, const QString& text);
    void onBinary(Conn* c, const QByteArray& frame);
    void admit(Conn* c, const QString& identity, const QByteArray& tokenSha);
    void sendTo(Conn* c, const QByteArray& frame, char kind, bool key, bool reliable);
    void sendText(Conn* c, const std::string& text);
    void broadcastText(Room& room, const std::string& text, const Conn* except);
    // A socket gone: out of its room, whose others learn of it when its identity left.
    void leaveRoom(Conn& gone);
    void tick();
    Room* roomOf(const QString& liveId);
    void startBroadcast(Room& room);
    void forward(Room& room, const QByteArray& frame, char kind, bool key, const Conn* from);
    Core& core_;
    SocketSet<Conn> conns_;
    QHash<QString, std::shared_ptr<Room>> rooms_;
    QTimer ticker_;
};

} // namespace devsrv
