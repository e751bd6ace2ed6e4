/*
 * Creates businesses and seats on a test server and builds a business controller for a chat
 * device. Making seats touches only the server, while building a controller wires it to the
 * device's store, vault, secret values and session. The access token lives in that session, where
 * the API reads it and the refresh callback replaces it. A controller must be built before it can
 * be started, and it stays owned by the world.
 */
#include "business_world.h"

#include "api/api_error.h"
#include "business/business_chat.h"
#include "kit/await.h"
#include "kit/chat_world.h"
#include "kit/failure.h"
#include "storage/local_store.h"

#include <nlohmann/json.hpp>

namespace businesstest {

namespace {

// A reply that is no object or has no seat_id stops the test here with a clear failure. A seat_id
// that is not a string throws from the JSON library instead.
QString seatIdOf(const nlohmann::ordered_json& reply) {
    if (!reply.is_object() || !reply.contains("seat_id"))
        throw kit::Failure("the server made no seat");
    return QString::fromStdString(reply["seat_id"].get<std::string>());
}

} // namespace

BusinessDevice::BusinessDevice(kit::ChatDevice& d)
    : device(d)
    , directory(d.values) {}

// Disposes of the controller while the directory it was given still exists. The check covers a
// device whose controller was never built.
BusinessDevice::~BusinessDevice() {
    if (controller)
        controller->dispose();
}

BusinessWorld::BusinessWorld(kit::ChatWorld& world)
    : world_(world) {}

BusinessWorld::~BusinessWorld() = default;

QString BusinessWorld::makeBusiness(const QString& account, const QString& name,
                                    kit::ChatDevice& owner) {
    const nlohmann::ordered_json body = {{"account_id", account.toStdString()},
                                         {"name", name.toStdString()},
                                         {"owner_label", "Owner"},
                                         {"owner_device_id", owner.deviceId().toStdString()}};
    return seatIdOf(world_.server.dev("POST", QStringLiteral("/dev/business"), &body));
}

QString BusinessWorld::addSeat(const QString& account, const QString& label, const QString& role,
                               kit::ChatDevice& device) {
    const nlohmann::ordered_json body = {{"account_id", account.toStdString()},
                                         {"label", label.toStdString()},
                                         {"role", role.toStdString()},
                                         {"device_id", device.deviceId().toStdString()}};
    return seatIdOf(world_.server.dev("POST", QStringLiteral("/dev/business/seats"), &body));
}

BusinessDevice& BusinessWorld::business(kit::ChatDevice& d) {
    auto b = std::make_unique<BusinessDevice>(d);
    // Stays valid after b moves into devices_, since the move passes on ownership and leaves the
    // object at its address.
    BusinessDevice* self = b.get();
    // The callbacks keep these pointers, so the chat device and the world's server must outlive
    // the controller.
    kit::ChatDevice* device = &d;
    kit::DevServerProcess* server = &world_.server;
    auto api = std::make_unique<HttpBusinessApi>(
        world_.proxy.url(), world_.proxy.url(),
        [device]() -> QCoro::Task<std::optional<QString>> {
            // Reads the token at the time of the call, so a request made after a refresh carries
            // the new one.
            co_return std::optional<QString>(device->session.accessToken);
        },
        world_.systemTimers);
    auto vault = deviceBusinessVault(d.store, std::make_shared<VaultSealer>(d.vault));
    // Must be taken before the vault is moved into the controller, which owns it from then on.
    self->vault = vault.get();
    // The session's forced refresh, as the account's sign-in does it: a refused refresh token is
    // the server's "invalid_refresh".
    auto refresh = [self, device, server]() -> QCoro::Task<void> {
        // Counted before the request goes out, so refused refreshes are included.
        ++self->refreshes;
        const nlohmann::ordered_json body = {
            {"refresh_token", device->session.refreshToken.toStdString()}};
        const auto reply = server->request("POST", QStringLiteral("/v1/auth/refresh"),
                                           QByteArray::fromStdString(body.dump()),
                                           {{"Content-Type", "application/json"}});
        if (reply.status != 200) {
            // Parses without exceptions, because an error body need not be JSON. A 401 with
            // {"error":"invalid_refresh"} becomes ApiError 401 with that code; a body that does
            // not parse gives the code "network".
            const auto j = nlohmann::ordered_json::parse(reply.body.toStdString(), nullptr, false);
            const std::string code =
                j.is_object() && j.contains("error") ? j["error"].get<std::string>() : "network";
            throw ApiError(reply.status, QString::fromStdString(code));
        }
        const auto j = nlohmann::ordered_json::parse(reply.body.toStdString());
        // Both tokens are replaced together, so the next refresh sends the refresh token from this
        // reply.
        device->session.accessToken = QString::fromStdString(j["access_token"].get<std::string>());
        device->session.refreshToken =
            QString::fromStdString(j["refresh_token"].get<std::string>());
        co_return;
    };
    // The callback that takes a name only records it in removedNames, where a test can look it up.
    self->controller = std::make_unique<BusinessController>(
        std::move(api), std::make_unique<EngineBusinessChat>(d.chat()), self->directory,
        [self](QString name) -> QCoro::Task<void> {
            self->removedNames << name;
            co_return;
        },
        QStringLiteral("slot-") + d.deviceId(), std::move(vault), d.clock, d.clock,
        BusinessTimings{}, refresh);
    devices_.push_back(std::move(b));
    return *self;
}

void BusinessWorld::start(BusinessDevice& b) {
    kit::await(b.controller->start(), std::chrono::seconds(30));
    // An owner makes the team group in the background of its start; wait for it.
    const auto& seat = b.controller->business();
    // A device without a seat, or with an admin or agent seat, returns at once; only an owner
    // waits, for at most 30 more seconds.
    if (seat && seat->role == SeatRole::owner &&
        !kit::eventually([&] { return b.controller->teamGroupId().has_value(); },
                         std::chrono::seconds(30)))
        throw kit::Failure("the owner made no team group");
}

} // namespace businesstest
