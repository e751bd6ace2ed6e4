#pragma once

// The business operations of the identity and messaging servers, and the seat codes.

#include "business/business_storage.h"
#include "platform/time.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ApiPath;
class HttpExchange;
class Timers;

struct BusinessReach {
    // None when the account is no business.
    std::optional<QString> name;
};

struct SeatDevice {
    QString id;
    QString name;
    std::optional<QString> platform;
    bool linked = false;
    bool current = false;
    std::optional<Time> lastSeen; // local time
};

struct Seat {
    QString id;
    QString label;
    SeatRole role = SeatRole::agent;
    QList<SeatDevice> devices;
};

struct Organisation {
    QString name;
};

struct SeatList {
    QString mySeatId;
    SeatRole myRole = SeatRole::agent;
    Organisation organisation;
    QList<Seat> seats;
};

// The link's secret is a credential: it is shown once, as the code, and never logged.
struct SeatLink {
    QString linkId;
    QString linkSecret;
    QString code;
    std::chrono::seconds expiresIn{180};
};

struct AuditEntry {
    QString seatId;
    QString action;
    QString actor = QStringLiteral("system");
    std::optional<QString> actorSeatId;
    std::optional<SeatRole> oldRole;
    std::optional<SeatRole> newRole;
    std::optional<Time> at; // local time
};

struct SeatClaim {
    QString accountId;
    QString enrollmentToken;
};

struct SeatCode {
    QString linkId; // lower case
    QString secret;
    friend bool operator==(const SeatCode&, const SeatCode&) = default;
};

// "varnok-seat:1:<uuid>:<secret>", trimmed; the prefix and the id in any case.
std::optional<SeatCode> parseSeatCode(const QString& text);

// Refusals are ApiError; a reply that cannot be read is JsonFormatError.
class BusinessApi {
public:
    virtual ~BusinessApi();
    // The signed-in device's seat; none when it holds no seat.
    virtual QCoro::Task<std::optional<BusinessInfo>> me() = 0;
    virtual QCoro::Task<SeatList> seats() = 0;
    virtual QCoro::Task<Seat> addSeat(QString label, SeatRole role) = 0;
    virtual QCoro::Task<Seat> changeSeat(QString seat, std::optional<QString> label,
                                         std::optional<SeatRole> role) = 0;
    // The ids of the devices the removal revoked.
    virtual QCoro::Task<QStringList> removeSeat(QString seat) = 0;
    virtual QCoro::Task<void> removeSeatDevice(QString seat, QString device) = 0;
    virtual QCoro::Task<SeatLink> createSeatLink(QString seat) = 0;
    // Needs no token: the link's secret is the credential. keyDigest is SHA-256 of the
    // joining device's public signing key.
    virtual QCoro::Task<SeatClaim> claimSeatLink(QString deviceName, Bytes keyDigest,
                                                 QString linkId, QString platform,
                                                 QString secret) = 0;
    virtual QCoro::Task<QList<AuditEntry>> audit() = 0;
    virtual QCoro::Task<BusinessReach> reach(QString account) = 0;
    virtual QCoro::Task<QStringList> deviceRemovals() = 0;
};

class HttpBusinessApi final : public BusinessApi {
public:
    using Tokens = std::function<QCoro::Task<std::optional<QString>>()>;

    // Throws InsecureAddressError for an address that may not carry tokens.
    HttpBusinessApi(const QString& identityBase, const QString& messagingBase, Tokens tokens,
                    Timers& timers);
    ~HttpBusinessApi() override;

    QCoro::Task<std::optional<BusinessInfo>> me() override;
    QCoro::Task<SeatList> seats() override;
    QCoro::Task<Seat> addSeat(QString label, SeatRole role) override;
    QCoro::Task<Seat> changeSeat(QString seat, std::optional<QString> label,
                                 std::optional<SeatRole> role) override;
    QCoro::Task<QStringList> removeSeat(QString seat) override;
    QCoro::Task<void> removeSeatDevice(QString seat, QString device) override;
    QCoro::Task<SeatLink> createSeatLink(QString seat) override;
    QCoro::Task<SeatClaim> claimSeatLink(QString deviceName, Bytes keyDigest, QString linkId,
                                         QString platform, QString secret) override;
    QCoro::Task<QList<AuditEntry>> audit() override;
    QCoro::Task<BusinessReach> reach(QString account) override;
    QCoro::Task<QStringList> deviceRemovals() override;

    // Reading the replies, apart for tests.
    static BusinessReach readReach(const Json& j);
    static Seat readSeat(const Json& j);
    static SeatList readSeatList(const Json& j);
    static SeatLink readSeatLink(const Json& j);
    static AuditEntry readAuditEntry(const Json& j);

private:
    enum class Server { identity, messaging };
    QCoro::Task<Json> send(Server server, QByteArray method, ApiPath path, int accepted,
                           std::optional<Json> body, bool withToken);

    Tokens tokens_;
    std::unique_ptr<HttpExchange> identity_;
    std::unique_ptr<HttpExchange> messaging_;
};
