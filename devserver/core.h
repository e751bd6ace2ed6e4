#pragma once

// Internals shared by the server's route files. Included only by devserver sources.
#include "config.h"
#include "db.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

class QTemporaryDir;

namespace devsrv {

using Json = nlohmann::ordered_json;
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

class HttpLayer;
class LiveRelay;
class PushHub;
class PushService;
class SendStage;
struct Core;

// A refusal: becomes {"error": code, ...extra} with the status.
struct Fail {
    int status;
    std::string code;
    Json extra = Json::object();
    HeaderList headers = {};
};

struct Request {
    QString method;
    QStringList segments; // percent-decoded one by one after splitting
    QUrlQuery query;
    HeaderList headers;
    QByteArray body;
    // A route that takes its body as a file: where the whole body now lies. Whatever is still
    // there once the answer is written is removed, so a handler keeps it by moving it away.
    QString bodyPath;
    QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
};

struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray contentType;
    HeaderList headers;
    // An answer from a file: its first fileSize bytes go out in pieces as the socket drains,
    // and Content-Length is fileSize (also for HEAD, which sends no body).
    QString file;
    qint64 fileSize = 0;
    static Reply json(int status, const Json& body);
    static Reply none(int status);
    static Reply error(int status, const std::string& code, const Json& extra = Json::object());
};

struct Auth {
    QString account;
    QString device;
    qint64 session = 0;
};

struct Ctx {
    Core& core;
    const Request& req;
    Json body;
    Auth auth;
    QMap<QString, QString> params;
    QString param(const char* name) const { return params.value(QString::fromLatin1(name)); }
};

enum class Guard { None, Bearer, Dev };

// Answers a request whose handler finishes later. nested: the connection must not go on to its
// next request from inside the call (the stage answers several posts in a row, or from inside
// another request).
using Answer = std::function<void(const Reply&, const Auth&, bool nested)>;

struct Route {
    QString method;
    QStringList pattern; // segments; "{name}" takes one segment
    QString name;        // "POST /v1/conversations/{id}/messages"
    Guard guard;
    bool jsonBody;
    std::function<Reply(Ctx&)> handler;
    // Instead of handler: passes the request on, after the guard, to a stage that answers it.
    std::function<void(Ctx&, Answer)> staged;
    // A route whose body is streamed into a file instead of memory (and not held to the general
    // body limit). Called after the head, with the announced length: a refusal, given once the
    // body has been drained and dropped, or nothing with *path set to a fresh file to fill.
    std::function<std::optional<Reply>(Ctx&, qint64 length, QString* path)> bodyFile;
};

// The body of a JSON route: an empty body stays an empty object. A refusal when it is too large
// or not an object; malformed JSON throws Json::exception.
std::optional<Reply> readJsonBody(const QByteArray& raw, Json* out);

// Deterministic fault rules: counts only, matched in the order they were added.
struct FaultRule {
    QString route;
    int times = 0;
    std::optional<int> status;
    std::optional<Json> body;
    // Bytes a JSON body cannot give (empty, an HTML page, not UTF-8), with their own type.
    std::optional<QByteArray> rawBody;
    QByteArray rawType;
    HeaderList headers;
    std::optional<int> delayMs; // present, even at 0, makes the rule a delay
    bool drop = false;
    bool reject = false;
    std::optional<int> closeAfterReady;
    bool silence = false;
    std::optional<qint64> cutAfterBytes; // the connection closes after n bytes of answer body
    std::optional<int> stallMs;          // the answer pauses once, after its first piece
    Json asJson() const;
};

struct JournalEntry {
    qint64 seq;
    QString method;
    QString route;
    int status;
    QString account;
    QString device;
};

struct SessionInfo {
    bool found = false;
    bool revoked = false;
    bool deviceRevoked = false;
    bool expired = false;
    qint64 id = 0;
    QString account;
    QString device;
    qint64 expiresAt = 0;
};

struct Core {
    Config cfg;
    std::unique_ptr<Db> db;
    std::unique_ptr<QTemporaryDir> tempMedia;
    // Holds the TLS certificate of an in-memory database's server.
    std::unique_ptr<QTemporaryDir> tempTls;
    quint16 tlsPort = 0;
    QString tlsCertPath;
    QString mediaDir;
    QString devKey;
    bool devKeyGenerated = false;
    QByteArray secret;  // HMAC key of contact proofs
    QByteArray roomKey; // signs room tokens of group calls; never logged
    qint64 clockOffsetMs = 0;
    quint16 port = 0;
    std::vector<Route> routes;
    std::vector<FaultRule> faults;
    // The newest requests only: a long run would otherwise keep every request it ever served.
    // Sequence numbers go on counting, so "since" reads stay right after old entries went.
    static constexpr size_t kJournalKeep = 100000;
    std::deque<JournalEntry> journal;
    qint64 journalSeq = 0;
    HttpLayer* http = nullptr;
    PushHub* push = nullptr;
    LiveRelay* liveRelay = nullptr;
    PushService* pushService = nullptr;
    std::function<void(const QString&)> log;
    QStringList demoLines;
    // The download site's manifest as stored by the dev route, bytes as given; none until set.
    std::optional<QByteArray> downloadManifest;

    qint64 now() const; // server clock, ms since the epoch
    QString baseUrl() const;
    // Where live rooms are: --live-room-url, else this server's own relay.
    QString liveRoomBase() const;
    void add(const char* method, const char* path, Guard guard, std::function<Reply(Ctx&)> h,
             bool jsonBody = true);
    void addStaged(const char* method, const char* path, Guard guard,
                   std::function<void(Ctx&, Answer)> h);
    // A route whose body goes to a file (see Route::bodyFile); a chunked or unannounced body is
    // 411 "length_required".
    void addFileBody(const char* method, const char* path, Guard guard,
                     std::function<std::optional<Reply>(Ctx&, qint64, QString*)> open,
                     std::function<Reply(Ctx&)> h);
    // Message posts are stored by this stage; settle() makes every post handed to it stored and
    // answered. The server thread settles before it handles anything else, so requests keep the
    // order in which they came.
    std::unique_ptr<SendStage> sends;
    void settle();
    // The first rule for this route (or "*") with times left, counted down; dev routes never.
    std::optional<FaultRule> takeFault(const QString& route);
    // Consumes a rule of the socket route ("WS /v1/ws" or "WS /v1/push-service") that refuses
    // the upgrade, when one is next in line.
    bool rejectUpgrade(const QString& route = QStringLiteral("WS /v1/ws"));
    void record(const QString& method, const QString& route, int status, const Auth& auth);

    // Live sessions are remembered by token digest; every write that ends or replaces a session
    // or revokes a device calls forgetSessions() before it answers, so a revoked token stops at
    // once.
    SessionInfo lookupSession(const QString& token);
    void forgetSessions() { sessionCache.clear(); }
    QHash<QString, SessionInfo> sessionCache;
    // What a message post reads of its conversation and its sender, kept between posts. Any row
    // change in devices, members or conversations, by whatever statement, and any rollback drop
    // it all (the database's change hooks call rosterChanged).
    struct Roster {
        qint64 epoch = 0;
        qint64 nextSeq = 1;
        QSet<QString> accounts; // members
        QStringList devices;    // registered devices of the members, oldest first
        QList<qint64> numbers;  // their queue numbers, in the same order
    };
    QHash<QString, Roster> rosters;      // by conversation
    QHash<QString, bool> sendingDevices; // registered and not revoked
    void rosterChanged(const char* table);
    void forgetRosters();
    void rolledBack(); // drops the rosters and what a transaction kept unsaved
    // The counters posts move, kept here while their transaction is open and stored once before
    // it commits (saveSendCounters): the queue's last cursor, and each conversation's sequence
    // and epoch.
    struct Counters {
        qint64 storedSeq = 0, storedEpoch = 0; // as the database holds them
        qint64 nextSeq = 0, epoch = 0;
    };
    QHash<QString, Counters> unsavedCounters; // by conversation
    qint64 lastCursor = -1;                   // -1: read it before use
    qint64 savedCursor = -1;                  // as the database holds it
    bool savingCounters = false;              // the database's change is our own
    // Every transaction that stores posts calls it before its commit.
    void saveSendCounters();
    Json issueSession(const QString& account, const QString& device);
    void revokeDevice(const QString& device);
    bool sharesConversation(const QString& a, const QString& b);
    QString approveLink(const QString& linkId, const QString& account); // "" or an error code
    QString makeAccount(const QString& phone, const QString& country, const QString& birthMonth,
                        const QString& ageBand);
    void advanceClock(qint64 ms);
};

// Typed reads of request JSON; a missing key or a wrong type is 400 "bad_request".
QString reqStr(const Json& o, const char* key);
std::optional<QString> optStr(const Json& o, const char* key); // absent or null: nothing
qint64 reqInt(const Json& o, const char* key);
bool reqBool(const Json& o, const char* key);
QStringList reqStrList(const Json& o, const char* key);
QByteArray reqB64(const Json& o, const char* key); // standard base64
Json str(const QString& s);
Json strOrNull(const QVariant& v);
[[noreturn]] void badRequest();

void addIdentityRoutes(Core& core);
void addMessagingRoutes(Core& core);
void addMediaRoutes(Core& core);
void addPasskeyRoutes(Core& core);
void addDevRoutes(Core& core);
void addDiscoverRoutes(Core& core);
void addBusinessRoutes(Core& core);
void addDownloadRoutes(Core& core);
void addCallsRoutes(Core& core);
void addBackupRoutes(Core& core);
// The demo's server copy of Alice's chats (a group with Bob), written by the server's own backup
// writer under the fixed demo recovery code; once, while she has no copy.
void seedDemoBackup(Core& core, const QString& alice, const QString& bob);
void seedDemo(Core& core);

// The business seat a device sits on, when it is not revoked and its account is a business.
struct SeatOf {
    QString seat;
    QString role;
    QString account;
    QString name; // the business's
};
std::optional<SeatOf> seatOfDevice(Core& core, const QString& device);
std::optional<QString> businessName(Core& core, const QString& account); // none: no business
QString ownerSeat(Core& core, const QString& account);                   // "" when none
bool seatHasRoom(Core& core, const QString& seat); // the seat exists and holds under two devices
void placeOnSeat(Core& core, const QString& seat, const QString& device);
// The demo's Discover profiles for the demo accounts (Alice's first).
void seedDiscoverDemo(Core& core, const QStringList& accounts);
// Age band for a birth month "YYYY-MM" at the given time, or nothing when it does not parse;
// age is set to the age in whole years.
std::optional<QString> ageBand(const QString& birthMonth, qint64 nowMs, int* age);

} // namespace devsrv
