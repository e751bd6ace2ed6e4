// Business service of the local server: seats, seat devices, seat links and their claim, the
// audit, and what the identity and messaging routes say of a business.
#include "config.h"
#include "db.h"
#include "dev_server.h"
#include "smoke.h"

#include <QCryptographicHash>
#include <QDate>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace smoke;

namespace {

std::string s(const QString& q) {
    return q.toStdString();
}

// Enrols the key with the token; a seat-bound token names the device itself.
Resp enrolKey(Client& c, const std::string& token, const TestKey& key) {
    return c.call(
        "POST", "/v1/devices/enroll",
        Json{{"enrollment_token", token},
             {"device_name", "PC"},
             {"public_key", s(b64url(key.spki()))},
             {"signature", s(b64url(key.sign(labelled("varnok-enrol-device",
                                                      QByteArray::fromStdString(token)))))}});
}

// One business with an owner, an admin and an agent seat, each with one device, plus the
// account's simulated phone on no seat, and a customer account.
struct BusinessFixture : ::testing::Test {
    InProcess server;
    Client& c = *server.client;
    QString account;
    Session owner, admin, agent, phone, customer;
    QString ownerSeat, adminSeat, agentSeat;

    void SetUp() override {
        account = c.account(QStringLiteral("+15556000001"));
        phone = c.phoneSession(account, QStringLiteral("Phone"));
        owner = c.messagingDevice(account, QStringLiteral("Owner PC"));
        admin = c.messagingDevice(account, QStringLiteral("Admin PC"));
        agent = c.messagingDevice(account, QStringLiteral("Agent PC"));
        ownerSeat = seatId(c.dev("POST", "/dev/business",
                                 Json{{"account_id", s(account)},
                                      {"name", "Cake Co"},
                                      {"owner_label", "Olga"},
                                      {"owner_device_id", s(owner.device)}}));
        adminSeat = addSeat("Adam", "admin", admin.device);
        agentSeat = addSeat("Aga", "agent", agent.device);
        customer = c.messagingDevice(c.account(QStringLiteral("+15556000009")));
    }

    static QString seatId(const Resp& r) {
        EXPECT_EQ(r.status, 200) << r.body.constData();
        return QString::fromStdString(r.json().value("seat_id", ""));
    }

    QString addSeat(const char* label, const char* role, const QString& device = {}) {
        Json b{{"account_id", s(account)}, {"label", label}, {"role", role}};
        if (!device.isEmpty())
            b["device_id"] = s(device);
        return seatId(c.dev("POST", "/dev/business/seats", b));
    }

    Resp as(const Session& who, const QByteArray& method, const QString& path,
            const std::optional<Json>& body = {}) {
        return c.call(method, path, body, who.access);
    }

    // A seat link made by the owner and claimed for the given key digest.
    Resp claim(const QString& seat, const QByteArray& digest, const Json& link = {}) {
        Json l = link;
        if (l.is_null())
            l = as(owner, "POST", "/v1/business/seats/" + seat + "/links").json();
        return c.call("POST", "/v1/business/seat-links/claim",
                      Json{{"link_id", l.value("link_id", "")},
                           {"link_secret", l.value("link_secret", "")},
                           {"device_name", "Till"},
                           {"platform", "linux"},
                           {"key_sha256", s(b64url(digest))}});
    }

    Resp enrol(const std::string& token, const TestKey& key) { return enrolKey(c, token, key); }

    std::vector<std::string> seatIds(const Session& who) {
        std::vector<std::string> ids;
        const Json list = as(who, "GET", "/v1/business/seats").json();
        for (const auto& seat : list["seats"])
            ids.push_back(seat.value("id", ""));
        return ids;
    }
};

QByteArray digestOf(const TestKey& key) {
    return QCryptographicHash::hash(key.spki(), QCryptographicHash::Sha256);
}

TEST_F(BusinessFixture, TheSeatListShowsTheCallersSeatAndEverySeatInCreationOrder) {
    Resp r = as(agent, "GET", "/v1/business/seats");
    ASSERT_EQ(r.status, 200) << r.body.constData();
    const Json j = r.json();
    EXPECT_EQ(j["me"], (Json{{"seat_id", s(agentSeat)}, {"role", "agent"}}));
    EXPECT_EQ(j["organisation"], (Json{{"name", "Cake Co"}, {"registration_number", nullptr}}));
    ASSERT_EQ(j["seats"].size(), 3u);
    EXPECT_EQ(seatIds(agent), (std::vector{s(ownerSeat), s(adminSeat), s(agentSeat)}));
    const Json& mine = j["seats"][2];
    EXPECT_EQ(mine.value("label", ""), "Aga");
    ASSERT_EQ(mine["devices"].size(), 1u);
    expectKeys(mine["devices"][0],
               {{"id", 's'}, {"name", 's'}, {"kind", 's'}, {"current", 'b'}, {"last_seen_at", 's'}},
               "seat device");
    EXPECT_TRUE(mine["devices"][0].value("current", false));
    EXPECT_FALSE(j["seats"][0]["devices"][0].value("current", true));
}

// The caller's seat is its device's: the business's own phone, and everyone else, sit on none.
TEST_F(BusinessFixture, ADeviceOnNoSeatIsNoSeat) {
    for (const Session* who : {&phone, &customer}) {
        EXPECT_EQ(as(*who, "GET", "/v1/business/seats").status, 404);
        EXPECT_EQ(as(*who, "GET", "/v1/business/audit").status, 404);
        EXPECT_TRUE(as(*who, "GET", "/v1/me").json()["business"].is_null());
    }
    EXPECT_EQ(as(owner, "GET", "/v1/me").json()["business"],
              (Json{{"seat_id", s(ownerSeat)}, {"role", "owner"}, {"name", "Cake Co"}}));
    EXPECT_EQ(c.call("GET", "/v1/business/seats").status, 401);
}

TEST_F(BusinessFixture, AddingASeatChecksItsCallerAndItsFields) {
    struct Case {
        const char* name;
        const Session* who;
        Json body;
        int status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"agent", &agent, {{"label", "X"}, {"role", "agent"}}, 403, "not_seat_admin"},
        {"owner role", &owner, {{"label", "X"}, {"role", "owner"}}, 400, "bad_request"},
        {"blank label", &owner, {{"label", "   "}, {"role", "agent"}}, 400, "bad_request"},
        {"long label",
         &owner,
         {{"label", std::string(65, 'x')}, {"role", "agent"}},
         400,
         "bad_request"},
        {"no role", &owner, {{"label", "X"}}, 400, "bad_request"},
        {"admin adds", &admin, {{"label", " Bea "}, {"role", "agent"}}, 201, ""},
    };
    for (const Case& k : cases) {
        Resp r = as(*k.who, "POST", "/v1/business/seats", k.body);
        EXPECT_EQ(r.status, k.status) << k.name;
        EXPECT_EQ(r.error(), k.error) << k.name;
    }
    EXPECT_EQ(seatIds(owner).size(), 4u);
    const Json added = as(owner, "GET", "/v1/business/seats").json()["seats"][3];
    EXPECT_EQ(added.value("label", ""), "Bea");
    const Json entry = as(owner, "GET", "/v1/business/audit").json()["entries"][0];
    EXPECT_EQ(entry.value("action", ""), "seat_added");
    EXPECT_EQ(entry.value("actor_seat_id", ""), s(adminSeat));
    EXPECT_EQ(entry.value("new_role", ""), "agent");
}

TEST_F(BusinessFixture, ChangingASeatFollowsTheOwnerRules) {
    struct Case {
        const char* name;
        const Session* who;
        bool ownersSeat;
        Json body;
        int status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"agent", &agent, false, {{"label", "X"}}, 403, "not_seat_admin"},
        {"admin on the owner", &admin, true, {{"label", "X"}}, 403, "owner_only"},
        {"admin gives owner", &admin, false, {{"role", "owner"}}, 403, "owner_only"},
        {"owner steps down", &owner, true, {{"role", "admin"}}, 403, "owner_required"},
        {"unknown role", &owner, false, {{"role", "boss"}}, 400, "bad_request"},
        {"empty body", &owner, false, Json::object(), 200, ""},
        {"owner renames self", &owner, true, {{"label", "Olga B"}, {"role", "owner"}}, 200, ""},
    };
    for (const Case& k : cases) {
        Resp r = as(*k.who, "PATCH", "/v1/business/seats/" + (k.ownersSeat ? ownerSeat : agentSeat),
                    k.body);
        EXPECT_EQ(r.status, k.status) << k.name << ' ' << r.body.constData();
        EXPECT_EQ(r.error(), k.error) << k.name;
    }
    EXPECT_EQ(as(owner, "GET", "/v1/business/seats").json()["seats"][0].value("label", ""),
              "Olga B");
    // None of that changed a role, so none left an audit row.
    EXPECT_TRUE(as(owner, "GET", "/v1/business/audit").json()["entries"].empty());

    Resp promoted = as(admin, "PATCH", "/v1/business/seats/" + agentSeat, Json{{"role", "admin"}});
    EXPECT_EQ(promoted.json().value("role", ""), "admin");
    EXPECT_EQ(as(admin, "GET", "/v1/business/audit").json()["entries"].size(), 1u);
}

// Handing over the business makes the old owner an admin: two rows, both by the old owner.
TEST_F(BusinessFixture, MakingASeatOwnerTurnsTheOwnerIntoAnAdmin) {
    Resp r = as(owner, "PATCH", "/v1/business/seats/" + agentSeat, Json{{"role", "owner"}});
    ASSERT_EQ(r.status, 200) << r.body.constData();
    EXPECT_EQ(as(owner, "GET", "/v1/me").json()["business"].value("role", ""), "admin");
    EXPECT_EQ(as(agent, "GET", "/v1/me").json()["business"].value("role", ""), "owner");
    const Json entries = as(agent, "GET", "/v1/business/audit").json()["entries"];
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].value("seat_id", ""), s(agentSeat));
    EXPECT_EQ(entries[0].value("new_role", ""), "owner");
    EXPECT_EQ(entries[1].value("seat_id", ""), s(ownerSeat));
    EXPECT_EQ(entries[1].value("old_role", ""), "owner");
    EXPECT_EQ(entries[1].value("new_role", ""), "admin");
    for (const auto& e : entries) {
        EXPECT_EQ(e.value("actor", ""), "seat");
        EXPECT_EQ(e.value("actor_seat_id", ""), s(ownerSeat));
    }
}

TEST_F(BusinessFixture, RemovingASeatRevokesItsDevices) {
    EXPECT_EQ(as(agent, "DELETE", "/v1/business/seats/" + adminSeat).error(), "not_seat_admin");
    EXPECT_EQ(as(admin, "DELETE", "/v1/business/seats/" + ownerSeat).error(), "owner_required");
    Resp r = as(admin, "DELETE", "/v1/business/seats/" + agentSeat);
    ASSERT_EQ(r.status, 200) << r.body.constData();
    EXPECT_EQ(r.json()["removed_devices"], Json::array({s(agent.device)}));
    EXPECT_EQ(as(agent, "GET", "/v1/me").status, 401);
    EXPECT_EQ(seatIds(owner).size(), 2u);
    const Json removals = as(owner, "GET", "/v1/me/device-removals").json()["removed_devices"];
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals[0].value("device_id", ""), s(agent.device));
    EXPECT_EQ(as(owner, "GET", "/v1/business/audit").json()["entries"][0].value("action", ""),
              "seat_removed");
    EXPECT_EQ(as(owner, "DELETE", "/v1/business/seats/" + agentSeat).status, 404);
}

TEST_F(BusinessFixture, RemovingOneDeviceOfASeat) {
    const QString path = "/v1/business/seats/" + agentSeat + "/devices/";
    EXPECT_EQ(as(agent, "DELETE", path + agent.device).error(), "not_seat_admin");
    EXPECT_EQ(
        as(admin, "DELETE", "/v1/business/seats/" + ownerSeat + "/devices/" + owner.device).error(),
        "owner_only");
    EXPECT_EQ(as(owner, "DELETE", path + admin.device).status, 404); // not on that seat
    EXPECT_EQ(
        as(owner, "DELETE", "/v1/business/seats/" + ownerSeat + "/devices/" + owner.device).error(),
        "own_device");
    EXPECT_EQ(as(owner, "DELETE", path + agent.device).status, 204);
    EXPECT_EQ(as(agent, "GET", "/v1/me").status, 401);
    EXPECT_EQ(seatIds(owner).size(), 3u); // the seat stays, empty
}

// The whole road of a later device: link, claim, enrolment bound to the claimed key, the seat.
TEST_F(BusinessFixture, AClaimedSeatLinkEnrolsADeviceOnTheSeat) {
    Resp link = as(owner, "POST", "/v1/business/seats/" + agentSeat + "/links");
    ASSERT_EQ(link.status, 201) << link.body.constData();
    const Json l = link.json();
    const std::string id = l.value("link_id", "");
    const std::string secret = l.value("link_secret", "");
    EXPECT_EQ(l.value("code", ""), "varnok-seat:1:" + id + ":" + secret);
    EXPECT_EQ(l.value("expires_in", 0), 180);
    EXPECT_EQ(secret.size(), 43u);
    TestKey key, other;
    Resp claimed = claim(agentSeat, digestOf(key), l);
    ASSERT_EQ(claimed.status, 200) << claimed.body.constData();
    EXPECT_EQ(claimed.json().value("account_id", ""), s(account));
    const std::string token = claimed.json().value("enrollment_token", "");
    EXPECT_EQ(claim(agentSeat, digestOf(key), l).error(), "link_expired"); // used
    EXPECT_EQ(enrol(token, other).error(), "invalid_device_key");
    Resp enrolled = enrol(token, key);
    ASSERT_EQ(enrolled.status, 201) << enrolled.body.constData();
    Session till{account,
                 QString::fromStdString(enrolled.json().value("device_id", "")),
                 QString::fromStdString(enrolled.json().value("access_token", "")),
                 {}};
    EXPECT_EQ(as(till, "GET", "/v1/me").json()["business"].value("seat_id", ""), s(agentSeat));
    const Json devices = as(owner, "GET", "/v1/business/seats").json()["seats"][2]["devices"];
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1].value("name", ""), "Till");
    EXPECT_EQ(devices[1].value("platform", ""), "linux");
    EXPECT_EQ(devices[1].value("kind", ""), "linked");
    // The seat now holds two devices.
    EXPECT_EQ(as(owner, "POST", "/v1/business/seats/" + agentSeat + "/links").error(), "seat_full");
}

TEST_F(BusinessFixture, AClaimFailsForEveryKindOfBadLink) {
    TestKey key;
    const QByteArray digest = digestOf(key);
    const Json good = as(owner, "POST", "/v1/business/seats/" + agentSeat + "/links").json();
    Json wrongSecret = good;
    wrongSecret["link_secret"] = std::string(43, 'A');
    Json unknown = good;
    unknown["link_id"] = "00000000-0000-4000-8000-000000000000";
    EXPECT_EQ(claim(agentSeat, digest, wrongSecret).error(), "link_expired");
    EXPECT_EQ(claim(agentSeat, digest, unknown).error(), "link_expired");
    EXPECT_EQ(claim(agentSeat, digest.left(31), good).error(), "bad_request");
    c.advance(181);
    EXPECT_EQ(claim(agentSeat, digest, good).status, 410);

    const Json gone = as(owner, "POST", "/v1/business/seats/" + agentSeat + "/links").json();
    as(owner, "DELETE", "/v1/business/seats/" + agentSeat);
    EXPECT_EQ(claim(agentSeat, digest, gone).error(), "link_expired");

    const Json off = as(owner, "POST", "/v1/business/seats/" + adminSeat + "/links").json();
    c.dev("POST", "/dev/business/off", Json{{"account_id", s(account)}, {"off", true}});
    EXPECT_EQ(claim(adminSeat, digest, off).error(), "business_off");
}

// Two claims of two links race for the seat's one free place: the later enrolment finds it full.
TEST_F(BusinessFixture, AThirdDeviceOnASeatIsRefused) {
    TestKey first, second;
    const Json a = as(owner, "POST", "/v1/business/seats/" + agentSeat + "/links").json();
    const Json b = as(owner, "POST", "/v1/business/seats/" + agentSeat + "/links").json();
    const std::string ta =
        claim(agentSeat, digestOf(first), a).json().value("enrollment_token", "");
    const std::string tb =
        claim(agentSeat, digestOf(second), b).json().value("enrollment_token", "");
    EXPECT_EQ(enrol(ta, first).status, 201);
    Resp refused = enrol(tb, second);
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.error(), "seat_full");
}

TEST(BusinessServerLinks, SeatLinksCanBeSwitchedOff) {
    devsrv::Config config;
    config.businessLinking = false;
    InProcess server(config);
    Client& c = *server.client;
    const QString account = c.account(QStringLiteral("+15556000101"));
    Session owner = c.messagingDevice(account);
    const Json seat = c.dev("POST", "/dev/business",
                            Json{{"account_id", s(account)},
                                 {"name", "B"},
                                 {"owner_label", "O"},
                                 {"owner_device_id", s(owner.device)}})
                          .json();
    Resp r =
        c.call("POST",
               "/v1/business/seats/" + QString::fromStdString(seat.value("seat_id", "")) + "/links",
               std::nullopt, owner.access);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.error(), "linking_off");
}

TEST_F(BusinessFixture, TheAuditIsNewestFirstAndForAdminsOnly) {
    for (int i = 0; i < 3; ++i)
        as(owner, "POST", "/v1/business/seats", Json{{"label", "S"}, {"role", "agent"}});
    EXPECT_EQ(as(agent, "GET", "/v1/business/audit").error(), "not_seat_admin");
    const Json entries = as(admin, "GET", "/v1/business/audit").json()["entries"];
    ASSERT_EQ(entries.size(), 3u);
    expectKeys(entries[0],
               {{"seat_id", 's'},
                {"action", 's'},
                {"actor", 's'},
                {"actor_seat_id", 's'},
                {"old_role", 'n'},
                {"new_role", 's'},
                {"at", 's'}},
               "audit entry");
    const std::vector<std::string> ids = seatIds(owner);
    EXPECT_EQ(entries[0].value("seat_id", ""), ids[5]);
    EXPECT_EQ(entries[2].value("seat_id", ""), ids[3]);
}

// Nothing of another business is reachable: its ids answer as if they did not exist.
TEST_F(BusinessFixture, AnotherBusinessesIdsAnswerNotFound) {
    const QString otherAccount = c.account(QStringLiteral("+15556000002"));
    Session otherOwner = c.messagingDevice(otherAccount);
    const QString otherSeat = seatId(c.dev("POST", "/dev/business",
                                           Json{{"account_id", s(otherAccount)},
                                                {"name", "Other"},
                                                {"owner_label", "X"},
                                                {"owner_device_id", s(otherOwner.device)}}));
    const Json otherLink =
        as(otherOwner, "POST", "/v1/business/seats/" + otherSeat + "/links").json();
    const QString seatPath = "/v1/business/seats/" + otherSeat;
    struct Case {
        QByteArray method;
        QString path;
        std::optional<Json> body;
    };
    const std::vector<Case> cases = {
        {"PATCH", seatPath, Json{{"label", "mine"}}},
        {"DELETE", seatPath, std::nullopt},
        {"DELETE", seatPath + "/devices/" + otherOwner.device, std::nullopt},
        {"POST", seatPath + "/links", std::nullopt},
        {"DELETE", "/v1/business/seats/" + agentSeat + "/devices/" + otherOwner.device,
         std::nullopt},
    };
    for (const Case& k : cases)
        EXPECT_EQ(as(owner, k.method, k.path, k.body).status, 404) << s(k.path);
    EXPECT_EQ(seatIds(otherOwner), (std::vector{s(otherSeat)}));
    // Its link is still unused: the claim works for its own seat.
    TestKey key;
    EXPECT_EQ(claim(otherSeat, digestOf(key), otherLink).status, 200);
}

TEST_F(BusinessFixture, ReachNamesTheBusiness) {
    EXPECT_EQ(as(customer, "GET", "/v1/reach/" + account).json()["business"],
              (Json{{"name", "Cake Co"}}));
    EXPECT_TRUE(as(owner, "GET", "/v1/reach/" + customer.account).json()["business"].is_null());
}

// A business answers people who wrote first, and never starts a chat with a minor.
TEST_F(BusinessFixture, ABusinessStartsNoDirectChatWithAStrangerOrAMinor) {
    const auto direct = [&](const Session& from, const QString& peer) {
        return as(from, "POST", "/v1/conversations",
                  Json{{"kind", "direct"}, {"peer_account_id", s(peer)}});
    };
    EXPECT_EQ(direct(owner, customer.account).error(), "business_first_contact");
    Resp teen =
        c.dev("POST", "/dev/accounts",
              Json{{"phone", "+15556000010"},
                   {"country", "US"},
                   {"birth_month",
                    s(QDate::currentDate().addYears(-14).toString(QStringLiteral("yyyy-MM")))}});
    const QString minor = QString::fromStdString(teen.json().value("account_id", ""));
    Session minorDevice = c.messagingDevice(minor);
    EXPECT_EQ(as(minorDevice, "POST", "/v1/contacts", Json{{"account_id", s(account)}}).status,
              204);
    EXPECT_EQ(direct(owner, minor).error(), "business_minor");
    // Once the customer wrote, the chat is theirs and the business answers in it.
    Resp opened = direct(customer, account);
    ASSERT_EQ(opened.status, 201) << opened.body.constData();
    EXPECT_EQ(direct(owner, customer.account).status, 200);
}

TEST(BusinessServerDevRoutes, FixturesCheckTheirArguments) {
    InProcess server;
    Client& c = *server.client;
    const QString account = c.account(QStringLiteral("+15556000201"));
    Session pc = c.messagingDevice(account);
    const Json business = {{"account_id", s(account)}, {"name", "B"}, {"owner_label", "O"}};
    EXPECT_EQ(c.dev("POST", "/dev/business",
                    Json{{"account_id", "nobody"}, {"name", "B"}, {"owner_label", "O"}})
                  .status,
              404);
    const std::string seat = c.dev("POST", "/dev/business", business).json().value("seat_id", "");
    EXPECT_EQ(c.dev("POST", "/dev/business", business).status, 409);
    EXPECT_EQ(c.dev("POST", "/dev/business/seats",
                    Json{{"account_id", s(account)}, {"label", "A"}, {"role", "owner"}})
                  .status,
              400);
    Session stranger = c.messagingDevice(c.account(QStringLiteral("+15556000202")));
    EXPECT_EQ(c.dev("POST", "/dev/business/devices",
                    Json{{"seat_id", seat}, {"device_id", s(stranger.device)}})
                  .status,
              404);
    EXPECT_EQ(
        c.dev("POST", "/dev/business/devices", Json{{"seat_id", seat}, {"device_id", s(pc.device)}})
            .status,
        204);
    EXPECT_EQ(
        c.dev("POST", "/dev/business/off", Json{{"account_id", "nobody"}, {"off", true}}).status,
        404);
    EXPECT_EQ(c.call("POST", "/dev/business", business).status, 401); // no dev key
}

// A file of the previous version gains the business tables and keeps its accounts and links.
TEST(BusinessServerSchema, APreviousVersionFileMovesOverWithItsRowsKept) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("server.db"));
    {
        devsrv::Db db(path);
        devsrv::lowerSchema(db, devsrv::schemaVersion() - 1);
        db.run(QStringLiteral("INSERT INTO accounts (id, country, birth_month, age_band, "
                              "created_at) VALUES ('a-1', 'US', '1990-01', 'adult', 0)"));
        db.run(QStringLiteral("INSERT INTO enrollments (hash, account_id, kind, expires_at) "
                              "VALUES ('h', 'a-1', 'primary', 1)"));
    }
    {
        devsrv::Db db(path);
        EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA user_version")).toInt(),
                  devsrv::schemaVersion());
        EXPECT_TRUE(db.exists(QStringLiteral("SELECT 1 FROM accounts WHERE id = 'a-1'")));
        EXPECT_TRUE(db.exists(
            QStringLiteral("SELECT 1 FROM enrollments WHERE hash = 'h' AND seat_id IS NULL AND "
                           "key_sha256 IS NULL")));
    }
    devsrv::Config config;
    config.db = path;
    InProcess server(config);
    Client& c = *server.client;
    Session pc = c.messagingDevice(QStringLiteral("a-1"));
    EXPECT_EQ(c.dev("POST", "/dev/business",
                    Json{{"account_id", "a-1"},
                         {"name", "Moved"},
                         {"owner_label", "O"},
                         {"owner_device_id", s(pc.device)}})
                  .status,
              200);
    EXPECT_EQ(c.call("GET", "/v1/me", std::nullopt, pc.access).json()["business"].value("name", ""),
              "Moved");
}

// The demo makes Alice's account the bakery once, however often the server starts over its file,
// and the window that links as Alice lands on her owner seat.
TEST(BusinessServerDemo, AliceIsTheBakerysOwnerAfterEveryStart) {
    QTemporaryDir dir;
    devsrv::Config config;
    config.demo = true;
    config.db = dir.filePath(QStringLiteral("server.db"));
    QString seat;
    for (int start = 0; start < 2; ++start) {
        InProcess server(config);
        const QStringList lines = server.server->demoLines();
        // Alice, Bob and Carol, then the bakery and the demo backup key.
        ASSERT_EQ(lines.size(), 5);
        ASSERT_TRUE(lines[3].startsWith(QStringLiteral("demo business alice: Alice's Bakery ")));
        const QString now = lines[3].split(QLatin1Char(' ')).last();
        if (start == 1) {
            EXPECT_EQ(now, seat);
        }
        seat = now;
        const QString alice = lines[0].split(QLatin1Char(' ')).last();
        Session phone = server.client->phoneSession(alice);
        EXPECT_EQ(server.client->call("GET", "/v1/reach/" + alice, std::nullopt, phone.access)
                      .json()["business"],
                  (Json{{"name", "Alice's Bakery"}}));
    }
    {
        devsrv::Db db(config.db);
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM businesses")).toInt(), 1);
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM seats")).toInt(), 1);
    }
    InProcess server(config);
    Client& c = *server.client;
    TestKey key;
    Resp begun = c.call("POST", "/v1/devices/link/begin",
                        Json{{"device_name", "Alice's PC"},
                             {"platform", "linux"},
                             {"key_sha256", s(b64url(digestOf(key)))}});
    ASSERT_EQ(begun.status, 200) << begun.body.constData();
    ASSERT_EQ(c.dev("POST", "/dev/demo/approve", Json{{"account", "alice"}}).status, 200);
    Resp polled = c.call("POST", "/v1/devices/link/poll",
                         Json{{"link_id", begun.json().value("link_id", "")},
                              {"poll_token", begun.json().value("poll_token", "")}});
    ASSERT_EQ(polled.status, 200) << polled.body.constData();
    const std::string token = polled.json().value("enrollment_token", "");
    Resp enrolled = enrolKey(c, token, key);
    ASSERT_EQ(enrolled.status, 201) << enrolled.body.constData();
    const QString access = QString::fromStdString(enrolled.json().value("access_token", ""));
    EXPECT_EQ(c.call("GET", "/v1/me", std::nullopt, access).json()["business"].value("seat_id", ""),
              s(seat));
}

} // namespace
