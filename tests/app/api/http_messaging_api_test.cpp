/*
 * Runs HttpMessagingApi against a RecordingProxy and pins both sides of the wire format. A shared
 * table pairs operations with the exact request each must send, the reply served to it and the
 * checks on the record read back; one test plays it with a token and another without, where
 * nothing may be sent. Further tests cover how refusals become ApiError or StaleEpoch and how
 * empty and malformed replies are read. The last ones convert Conversation and ChatSettings
 * records from JSON directly, without the network.
 */
#include "api/api_error.h"
#include "api/http_messaging_api.h"
#include "kit/await.h"
#include "kit/co_assert.h"
#include "kit/recording_proxy.h"
#include "platform/clock.h"
#include "platform/json.h"

#include <functional>
#include <gtest/gtest.h>

// gtest's ASSERT_* return from the function, which a coroutine cannot do.

namespace {

using namespace std::chrono_literals;
using Api = HttpMessagingApi;

// The id holds a slash and a space so that rows using it in a path show the encoding, c%2F1%20x.
const QByteArray kConversation =
    R"({"id":"c/1 x","kind":"group","current_epoch":3,"members":[{"account_id":"a","role":"admin"}]})";
// The ciphertext "AAE=" is base64 for the bytes 00 01. The malformed-reply cases edit this text by
// search and replace, so spellings such as "seq":2 without a space must stay as they are, or the
// edits would change nothing.
const QByteArray kEntry =
    R"({"cursor":7,"message_id":"m1","conversation_id":"c1","seq":2,"sender_account_id":"b","sender_device_id":"bd","kind":"application","ciphertext":"AAE=","epoch":1,"created_at":"2026-01-01T00:00:00Z"})";

// Member order matters: api is built last, because it needs the proxy's address and its token
// source reads token and tokenCalls. That source captures this and reads the members when it runs,
// so a test changes the signed-in state by assigning to token, without building a new api.
struct MessagingFixture : ::testing::Test {
    SystemTimers timers;
    kit::RecordingProxy proxy;
    std::optional<QString> token = QStringLiteral("tok");
    int tokenCalls = 0;
    Api api{proxy.url(),
            [this]() -> QCoro::Task<std::optional<QString>> {
                ++tokenCalls;
                // QCoro moves from a returned non-const lvalue: hand it a copy.
                co_return std::optional<QString>(token);
            },
            timers};

    // Leaves one rule that answers any request, replacing earlier ones. Requests already recorded
    // are not cleared here; tests that count them per call do so separately.
    void answer(int status, QByteArray body, QList<QPair<QByteArray, QByteArray>> headers = {}) {
        proxy.clearRules();
        proxy.answer(kit::RecordingProxy::any(),
                     kit::ProxyAnswer{status, std::move(body), std::move(headers)});
    }

    // A template because operations return different types; the result itself is dropped. If the
    // call succeeds, the test is marked failed and goes on with status -1, which matches none of
    // the expected statuses.
    template <typename T> ApiError apiErrorOf(QCoro::Task<T> task) {
        try {
            kit::await(std::move(task));
        } catch (const ApiError& e) {
            return e;
        }
        ADD_FAILURE() << "no ApiError";
        return ApiError(-1, "none");
    }
};

struct Row {
    const char* name;
    // Makes the call and checks what was read from the reply. The table's lambdas capture nothing,
    // so their coroutines depend just on the Api passed in, which must live until the task ends.
    std::function<QCoro::Task<void>(Api&)> call;
    QByteArray method;
    QByteArray target;
    QByteArray body;
    int status;
    QByteArray reply;
};

// Every operation once: exactly this method, raw target and body leave the device, and the
// reply reads into the expected record.
const QList<Row>& rows() {
    // Built on the first call, by which time kConversation and kEntry, used in the replies here,
    // are initialised.
    static const QList<Row> table = {
        {"sync",
         [](Api& a) -> QCoro::Task<void> {
             // 1099511627776 is 2^40, so a cursor squeezed through 32 bits would be lost on the
             // way out or back. The limit of 100 in the target is added by the call, as none is
             // passed here.
             const SyncPage p = co_await a.sync(1099511627776);
             CO_ASSERT_EQ(p.entries.size(), 1);
             EXPECT_EQ(p.entries[0].cursor, 7);
             // The length is given because the first byte is zero, at which a plain C string would
             // end.
             EXPECT_EQ(p.entries[0].ciphertext, QByteArray("\x00\x01", 2));
             EXPECT_EQ(p.nextCursor, 1099511627777);
             EXPECT_TRUE(p.more);
         },
         "GET", "/v1/sync?after=1099511627776&limit=100", "", 200,
         "{\"messages\":[" + kEntry + "],\"next_cursor\":1099511627777,\"more\":true}"},
        {"ack",
         [](Api& a) -> QCoro::Task<void> {
             const QStringList ids{"m1", "m2"};
             EXPECT_EQ(co_await a.ack(ids), 2);
         },
         "POST", "/v1/ack", R"({"message_ids":["m1","m2"]})", 200, R"({"acked":2})"},
        {"send",
         [](Api& a) -> QCoro::Task<void> {
             // The absent recipient list leaves its key out of the body, while the last argument
             // is written as "wake":"none". The two raw bytes travel as "AAE=".
             const SendResult r = co_await a.send("c/1 x", QByteArray("\x00\x01", 2), "cm", 4,
                                                  "application", std::nullopt, QString("none"));
             EXPECT_EQ(r.messageId, "m9");
             EXPECT_EQ(r.seq, 5);
             EXPECT_EQ(r.epoch, 4);
             EXPECT_EQ(r.duplicate, true);
         },
         "POST", "/v1/conversations/c%2F1%20x/messages",
         R"({"client_message_id":"cm","kind":"application","epoch":4,"ciphertext":"AAE=","wake":"none"})",
         201, R"({"message_id":"m9","seq":5,"epoch":4,"duplicate":true})"},
        {"send welcome",
         [](Api& a) -> QCoro::Task<void> {
             const QStringList devices{"d1"};
             // Here wake is left out and the recipients are sent. The single byte of "w" becomes
             // "dw==", and a reply without "duplicate" must still be accepted.
             co_await a.send("c1", "w", "cm", 4, "welcome", devices);
         },
         "POST", "/v1/conversations/c1/messages",
         R"({"client_message_id":"cm","kind":"welcome","epoch":4,"ciphertext":"dw==","recipient_device_ids":["d1"]})",
         200, R"({"message_id":"m9","seq":5,"epoch":4})"},
        {"conversations",
         [](Api& a) -> QCoro::Task<void> {
             const auto list = co_await a.conversations();
             CO_ASSERT_EQ(list.size(), 1);
             EXPECT_EQ(list[0].id, "c/1 x");
             EXPECT_EQ(list[0].members.size(), 1);
         },
         "GET", "/v1/conversations", "", 200, "{\"conversations\":[" + kConversation + "]}"},
        {"conversation",
         [](Api& a) -> QCoro::Task<void> {
             EXPECT_EQ((co_await a.conversation("c/1 x")).currentEpoch, 3);
         },
         "GET", "/v1/conversations/c%2F1%20x", "", 200, kConversation},
        {"openDirect created",
         [](Api& a) -> QCoro::Task<void> {
             // Both openDirect rows get the same body, so created can come from nothing but the
             // status: 201 means new and 200 means it existed.
             const auto r = co_await a.openDirect("b", QString("proof"));
             EXPECT_TRUE(r.created);
         },
         "POST", "/v1/conversations",
         R"({"kind":"direct","peer_account_id":"b","number_proof":"proof"})", 201, kConversation},
        {"openDirect existing",
         [](Api& a) -> QCoro::Task<void> {
             // Without a proof the number_proof key is left out, not sent as null.
             EXPECT_FALSE((co_await a.openDirect("b", std::nullopt)).created);
         },
         "POST", "/v1/conversations", R"({"kind":"direct","peer_account_id":"b"})", 200,
         kConversation},
        {"createGroup",
         [](Api& a) -> QCoro::Task<void> {
             const QStringList members{"b", "c"};
             EXPECT_EQ((co_await a.createGroup(members)).kind, "group");
         },
         "POST", "/v1/conversations", R"({"kind":"group","member_account_ids":["b","c"]})", 201,
         kConversation},
        {"updateMembers",
         [](Api& a) -> QCoro::Task<void> {
             const QStringList add{"d"};
             // The empty second list is left out of the body; with both lists empty the next row
             // sends a bare object.
             co_await a.updateMembers("c1", add, {});
         },
         "POST", "/v1/conversations/c1/members", R"({"add":["d"]})", 204, ""},
        {"updateMembers empty", [](Api& a) -> QCoro::Task<void> { co_await a.updateMembers("c1"); },
         "POST", "/v1/conversations/c1/members", "{}", 204, ""},
        {"updateSettings",
         [](Api& a) -> QCoro::Task<void> {
             // Just the fields that were set are sent, so false differs from unset: protected goes
             // out as false and calls is missing. The writer fixes the key order whatever the
             // order of assignment, and groupCallsAdmins becomes the text "admins".
             SettingsChange change;
             change.groupCallsAdmins = true;
             change.protectedChat = false;
             change.reactions = true;
             co_await a.updateSettings("c1", change);
         },
         "PATCH", "/v1/conversations/c1/settings",
         R"({"protected":false,"reactions":true,"group_calls":"admins"})", 200, kConversation},
        {"updateSettings empty",
         [](Api& a) -> QCoro::Task<void> { co_await a.updateSettings("c1", {}); }, "PATCH",
         "/v1/conversations/c1/settings", "{}", 200, kConversation},
        {"acceptRequest", [](Api& a) -> QCoro::Task<void> { co_await a.acceptRequest("c 1"); },
         "POST", "/v1/conversations/c%201/accept", "", 204, ""},
        {"declineRequest", [](Api& a) -> QCoro::Task<void> { co_await a.declineRequest("c1"); },
         "POST", "/v1/conversations/c1/decline", "", 204, ""},
        {"setOpenness",
         [](Api& a) -> QCoro::Task<void> {
             // Unlike the optional arguments of send and openDirect, the absent about is written
             // as null. The boolean true becomes "public" on the way out, and "public" in the
             // reply sets isPublic.
             const GroupPreview g =
                 co_await a.setOpenness("c1", true, QString("Name"), std::nullopt, false);
             EXPECT_TRUE(g.isPublic);
             EXPECT_EQ(g.members, 4);
         },
         "PATCH", "/v1/conversations/c1/openness",
         R"({"visibility":"public","name":"Name","about":null,"join_approval":false})", 200,
         R"({"id":"c1","visibility":"public","members":4,"name":"Name"})"},
        {"inviteLinks",
         [](Api& a) -> QCoro::Task<void> {
             const auto links = co_await a.inviteLinks("c1");
             CO_ASSERT_EQ(links.size(), 1);
             // The reply has no "uses", which reads as zero.
             EXPECT_EQ(links[0].uses, 0);
             CO_ASSERT_TRUE(links[0].expiresAt.has_value());
             EXPECT_FALSE(links[0].expiresAt->isUtc);
         },
         "GET", "/v1/conversations/c1/invite-links", "", 200,
         R"({"links":[{"token":"t","url":"https://x/g/t","expires_at":"2026-02-01T00:00:00Z"}]})"},
        {"createInviteLink",
         [](Api& a) -> QCoro::Task<void> {
             EXPECT_EQ((co_await a.createInviteLink("c1", 24)).token, "t");
         },
         "POST", "/v1/conversations/c1/invite-links", R"({"expires_in_hours":24})", 201,
         R"({"token":"t","url":"u","uses":3})"},
        {"revokeInviteLink",
         [](Api& a) -> QCoro::Task<void> { co_await a.revokeInviteLink("c/1", "a/../b?c#d"); },
         "DELETE", "/v1/conversations/c%2F1/invite-links/a%2F..%2Fb%3Fc%23d", "", 204, ""},
        {"joinRequests",
         [](Api& a) -> QCoro::Task<void> {
             const QStringList ids = co_await a.joinRequests("c1");
             EXPECT_EQ(ids, QStringList({"x", "y"}));
         },
         "GET", "/v1/conversations/c1/join-requests", "", 200, R"({"account_ids":["x","y"]})"},
        {"answerJoinRequest approve",
         [](Api& a) -> QCoro::Task<void> { co_await a.answerJoinRequest("c1", "x/y", true); },
         "POST", "/v1/conversations/c1/join-requests/x%2Fy/approve", "", 204, ""},
        {"answerJoinRequest decline",
         [](Api& a) -> QCoro::Task<void> { co_await a.answerJoinRequest("c1", "x", false); },
         "POST", "/v1/conversations/c1/join-requests/x/decline", "", 204, ""},
        {"searchPublicGroups",
         [](Api& a) -> QCoro::Task<void> {
             // This is a query value, so the space becomes "+" and the ampersand %26; in a path
             // the space would be %20.
             const auto groups = co_await a.searchPublicGroups("a b&c");
             CO_ASSERT_EQ(groups.size(), 1);
             EXPECT_EQ(groups[0].id, "g1");
         },
         "GET", "/v1/groups/public?q=a+b%26c", "", 200, R"({"groups":[{"id":"g1"}]})"},
        {"joinPublic",
         [](Api& a) -> QCoro::Task<void> {
             const Joined j = co_await a.joinPublic("g/1");
             EXPECT_EQ(j.conversationId, "c1");
             EXPECT_TRUE(j.requested);
         },
         "POST", "/v1/groups/g%2F1/join", "", 202, R"({"conversation_id":"c1","requested":true})"},
        {"invitePreview",
         [](Api& a) -> QCoro::Task<void> {
             // Left raw, the question mark would end the path and start a query, asking for token
             // "t".
             EXPECT_EQ((co_await a.invitePreview("t?1")).name, QStringLiteral("G"));
         },
         "GET", "/v1/invites/t%3F1", "", 200, R"({"id":"g1","name":"G"})"},
        {"joinByLink",
         [](Api& a) -> QCoro::Task<void> { EXPECT_FALSE((co_await a.joinByLink("t1")).requested); },
         "POST", "/v1/invites/t1/join", "", 200, R"({"conversation_id":"c1"})"},
        {"canMessage",
         [](Api& a) -> QCoro::Task<void> {
             const CanMessage r = co_await a.canMessage("b");
             EXPECT_TRUE(r.canMessage);
             EXPECT_FALSE(r.request);
         },
         "GET", "/v1/reach/b", "", 200, R"({"can_message":true})"},
        {"reach",
         [](Api& a) -> QCoro::Task<void> {
             const Reach r = co_await a.reach();
             EXPECT_EQ(r.calls, "contacts");
             EXPECT_TRUE(r.callsFromContactsOnly());
         },
         "GET", "/v1/privacy", "", 200, R"({"calls":"contacts"})"},
        {"setReach",
         [](Api& a) -> QCoro::Task<void> {
             Reach r;
             // The minor flag is set but must not reach the server: the body has messages, calls
             // and groups alone. The argument of copyWith replaces messages, and the other two
             // keep their default, "everyone".
             r.minor = true;
             co_await a.setReach(r.copyWith(QString("contacts")));
         },
         "PUT", "/v1/privacy", R"({"messages":"contacts","calls":"everyone","groups":"everyone"})",
         200, "{}"},
        {"contacts",
         [](Api& a) -> QCoro::Task<void> {
             const QStringList ids = co_await a.contacts();
             EXPECT_EQ(ids, QStringList({"b"}));
         },
         "GET", "/v1/contacts", "", 200, R"({"contact_account_ids":["b"]})"},
        {"addContact", [](Api& a) -> QCoro::Task<void> { co_await a.addContact("b"); }, "POST",
         "/v1/contacts", R"({"account_id":"b"})", 204, ""},
        {"removeContact", [](Api& a) -> QCoro::Task<void> { co_await a.removeContact("b 1"); },
         "DELETE", "/v1/contacts/b%201", "", 204, ""},
        {"blocked",
         [](Api& a) -> QCoro::Task<void> { EXPECT_TRUE((co_await a.blocked()).isEmpty()); }, "GET",
         "/v1/blocks", "", 200, "{}"},
        {"block", [](Api& a) -> QCoro::Task<void> { co_await a.block("b"); }, "POST", "/v1/blocks",
         R"({"account_id":"b"})", 204, ""},
        {"unblock", [](Api& a) -> QCoro::Task<void> { co_await a.unblock("b"); }, "DELETE",
         "/v1/blocks/b", "", 204, ""},
        {"report",
         [](Api& a) -> QCoro::Task<void> {
             EXPECT_EQ(co_await a.report("b", "c1", "spam", 3, true), "r1");
         },
         "POST", "/v1/reports",
         R"({"reported_account_id":"b","conversation_id":"c1","reason":"spam","message_count":3,"blocked":true})",
         202, R"({"report_id":"r1"})"},
        {"registerDevice",
         [](Api& a) -> QCoro::Task<void> { co_await a.registerDevice(QByteArray(2, '\xff')); },
         "POST", "/v1/devices", R"({"signature_key":"//8="})", 204, ""},
        {"uploadKeyPackages",
         [](Api& a) -> QCoro::Task<void> {
             const QList<Bytes> packages{"a", "b"};
             // Each package is encoded on its own, "a" as "YQ==", and the last resort goes under
             // its own key. The count is read from "stored" in the reply.
             EXPECT_EQ(co_await a.uploadKeyPackages(packages, Bytes("c")), 3);
         },
         "POST", "/v1/key-packages", R"({"key_packages":["YQ==","Yg=="],"last_resort":"Yw=="})",
         200, R"({"stored":3})"},
        {"claimKeyPackages",
         [](Api& a) -> QCoro::Task<void> {
             const auto list = co_await a.claimKeyPackages("b");
             CO_ASSERT_EQ(list.size(), 1);
             EXPECT_EQ(list[0].keyPackage, "a");
         },
         "POST", "/v1/key-packages/claim", R"({"account_id":"b"})", 200,
         R"({"key_packages":[{"device_id":"d","key_package":"YQ==","signature_key":"Yg==","last_resort":false}]})"},
        {"accountDevices",
         [](Api& a) -> QCoro::Task<void> {
             const auto list = co_await a.accountDevices("b/c");
             CO_ASSERT_EQ(list.size(), 1);
             EXPECT_EQ(list[0].signatureKey, "b");
         },
         "GET", "/v1/accounts/b%2Fc/devices", "", 200,
         R"({"devices":[{"device_id":"d","signature_key":"Yg=="}]})"},
        {"setPushToken", [](Api& a) -> QCoro::Task<void> { co_await a.setPushToken("fcm", "pt"); },
         "PUT", "/v1/push-token", R"({"platform":"fcm","token":"pt"})", 204, ""},
        {"deletePushToken", [](Api& a) -> QCoro::Task<void> { co_await a.deletePushToken(); },
         "DELETE", "/v1/push-token", "", 204, ""},
    };
    return table;
}

using MessagingWireTest = MessagingFixture;

TEST_F(MessagingWireTest, EveryOperationSendsItsMethodTargetAndBody) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        answer(row.status, row.reply);
        // Keeps the count at one per row, so index 0 is this row's request.
        proxy.clearRequests();
        kit::await(row.call(api));
        ASSERT_EQ(proxy.requests().size(), 1);
        const auto r = proxy.requests()[0];
        EXPECT_EQ(r.method, row.method);
        EXPECT_EQ(r.target, row.target);
        // Compared as text, so key order and spacing are pinned as well as values.
        EXPECT_EQ(r.body, row.body);
        EXPECT_EQ(r.header("authorization").value_or("none"), QByteArray("Bearer tok"));
        EXPECT_EQ(r.header("content-type"), QByteArray("application/json"));
    }
}

// A missing token must fail as unauthorized before anything is sent. The proxy is still set to
// answer, so a request that slipped out would be served and recorded, and the last check would see
// it.
TEST_F(MessagingWireTest, WithoutATokenNothingLeavesTheDevice) {
    token.reset();
    answer(200, "{}");
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        try {
            kit::await(row.call(api));
            ADD_FAILURE() << "succeeded";
        } catch (const ApiError& e) {
            EXPECT_TRUE(e.isUnauthorized());
        }
    }
    EXPECT_TRUE(proxy.requests().isEmpty());
}

TEST_F(MessagingWireTest, EveryCallAsksTheTokenSourceAnew) {
    answer(200, "{}");
    kit::await(api.reach());
    kit::await(api.reach());
    // Two calls, two questions: a token cached by the api would give 1 and go stale after a
    // refresh.
    EXPECT_EQ(tokenCalls, 2);
}

using MessagingRefusalTest = MessagingFixture;

// The 7 in Retry-After becomes a wait of seven seconds; the date form gives none. An empty body
// leaves the code at "unexpected".
TEST_F(MessagingRefusalTest, RefusalsCarryStatusCodeAndWait) {
    answer(503, "", {{"Retry-After", "7"}});
    ApiError e = apiErrorOf(api.reach());
    EXPECT_EQ(e.status(), 503);
    EXPECT_EQ(e.error(), "unexpected");
    EXPECT_EQ(e.wait(), 7s);
    answer(503, "", {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}});
    e = apiErrorOf(api.reach());
    EXPECT_FALSE(e.wait().has_value());
}

// A 409 with the code stale_epoch becomes StaleEpoch from send, while the same reply to openDirect
// or conversation stays an ApiError. The number comes from current_epoch, 12 in the first row, and
// is -1 when the server leaves it out, so callers must not take it for a real epoch unchecked.
TEST_F(MessagingRefusalTest, StaleEpochOnlyFromSend) {
    struct Case {
        QByteArray reply;
        // Set when StaleEpoch is expected, and code is then unused; empty when a plain ApiError
        // with that code is expected.
        std::optional<int64_t> stale;
        const char* code;
    };
    const Case cases[] = {
        {R"({"error":"stale_epoch","current_epoch":12})", 12, nullptr},
        {R"({"error":"stale_epoch"})", -1, nullptr},
        {R"({"error":"duplicate"})", std::nullopt, "duplicate"},
        {"", std::nullopt, "unexpected"},
    };
    for (const auto& c : cases) {
        answer(409, c.reply, {{"Retry-After", "4"}});
        try {
            kit::await(api.send("c1", "x", "cm", 1, "application"));
            ADD_FAILURE() << "succeeded";
        } catch (const StaleEpoch& s) {
            ASSERT_TRUE(c.stale.has_value()) << c.reply.data();
            EXPECT_EQ(s.currentEpoch(), *c.stale);
            EXPECT_EQ(s.text(), QStringLiteral("StaleEpoch(%1)").arg(*c.stale));
        } catch (const ApiError& e) {
            ASSERT_FALSE(c.stale.has_value()) << c.reply.data();
            EXPECT_EQ(e.status(), 409);
            EXPECT_EQ(e.error(), c.code);
            // The header above asked for 4 seconds, but on a 409 it must be ignored.
            EXPECT_FALSE(e.wait().has_value());
        }
    }
    // Any other operation, openDirect included, sees an ordinary conflict.
    answer(409, R"({"error":"stale_epoch","current_epoch":12})");
    ApiError e = apiErrorOf(api.openDirect("b", std::nullopt));
    EXPECT_EQ(e.status(), 409);
    EXPECT_EQ(e.error(), "stale_epoch");
    e = apiErrorOf(api.conversation("c1"));
    EXPECT_EQ(e.error(), "stale_epoch");
}

using MessagingReplyTest = MessagingFixture;

// An empty body with status 200 reads like an empty object, and here absent keys have fallbacks:
// no acknowledgements, no entries and nothing more to fetch.
TEST_F(MessagingReplyTest, EmptyBodiesGiveTheMissingKeyValues) {
    answer(200, "");
    EXPECT_EQ(kit::await(api.ack({})), 0);
    const SyncPage page = kit::await(api.sync(42));
    EXPECT_TRUE(page.entries.isEmpty());
    // The fallback for the cursor is the one passed in, 42; zero would send the next sync back to
    // the beginning.
    EXPECT_EQ(page.nextCursor, 42);
    EXPECT_FALSE(page.more);
}

// One bad part fails the whole call, and no shortened result is returned. Where blocked reads a
// missing list as empty, a missing "conversations" is an error. Types are strict as well: 2.0 is
// not accepted for an integer, nor a number among the account ids.
TEST_F(MessagingReplyTest, MalformedRepliesFailWholeWithAFormatError) {
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>(Api&)> call;
        QByteArray reply;
    };
    // Puts an intact entry before the one that lacks the key, to show that the good entry is not
    // returned by itself.
    const auto entryWithout = [](const char* key) {
        Json e = Json::parse(kEntry.toStdString());
        e.erase(key);
        return QByteArray("{\"messages\":[") + kEntry + "," + dumpCompact(e) + "]}";
    };
    const auto sync = [](Api& a) -> QCoro::Task<void> { co_await a.sync(0); };
    // The copies of kEntry are needed because replace() and prepend() change the array in place.
    // "A$E=" fails because the dollar sign is outside the base64 alphabet.
    const Case cases[] = {
        {"entry without epoch", sync, entryWithout("epoch")},
        {"entry without created_at", sync, entryWithout("created_at")},
        {"entry without ciphertext", sync, entryWithout("ciphertext")},
        {"entry whose created_at does not parse", sync,
         QByteArray(kEntry)
                 .replace("2026-01-01T00:00:00Z", "yesterday")
                 .prepend("{\"messages\":[") +
             "]}"},
        {"ciphertext not base64", sync,
         QByteArray(kEntry).replace("AAE=", "A$E=").prepend("{\"messages\":[") + "]}"},
        {"seq as real", sync,
         QByteArray(kEntry).replace("\"seq\":2", "\"seq\":2.0").prepend("{\"messages\":[") + "]}"},
        {"conversations missing", [](Api& a) -> QCoro::Task<void> { co_await a.conversations(); },
         "{}"},
        {"reply no object", [](Api& a) -> QCoro::Task<void> { co_await a.reach(); }, "[1]"},
        {"stored as real", [](Api& a) -> QCoro::Task<void> { co_await a.uploadKeyPackages({}); },
         R"({"stored":12.0})"},
        {"claimed package with bad signature key",
         [](Api& a) -> QCoro::Task<void> { co_await a.claimKeyPackages("b"); },
         R"({"key_packages":[{"device_id":"d","key_package":"YQ==","signature_key":"%%"}]})"},
        {"send without seq",
         [](Api& a) -> QCoro::Task<void> { co_await a.send("c", "x", "m", 1, "application"); },
         R"({"message_id":"m","epoch":1})"},
        {"join requests with a number",
         [](Api& a) -> QCoro::Task<void> { co_await a.joinRequests("c"); },
         R"({"account_ids":["x",1]})"},
    };
    for (const auto& c : cases) {
        // Status 200 makes sure the failure comes from reading the reply and not from a refusal.
        answer(200, c.reply);
        EXPECT_THROW(kit::await(c.call(api)), JsonFormatError) << c.name;
    }
}

// Reads one record with odd values and one with a pending request, and checks the exact text
// written back, key order included. Settings are written in full: the empty object in the first
// record comes back as eight keys with their defaults.
TEST(ConversationRecordTest, ReadingRulesAndWriterOrder) {
    const Json in = Json::parse(R"({"id":"c1","kind":"direct","current_epoch":1099511627776,
        "members":[{"account_id":"a","role":"member"}],"request_to":"","created_by":"a",
        "settings":{},"openness":{"id":"other","visibility":"public","members":5}})");
    const Conversation c = Conversation::fromJson(in);
    EXPECT_EQ(c.currentEpoch, 1099511627776);
    EXPECT_FALSE(c.requestTo.has_value());
    // The input has created_by, but it is kept just along with a request, and the empty request_to
    // counts as none.
    EXPECT_FALSE(c.createdBy.has_value());
    ASSERT_TRUE(c.openness.has_value());
    // The nested id "other" is ignored: openness takes the id of its conversation.
    EXPECT_EQ(c.openness->id, "c1");
    EXPECT_EQ(c.openness->members, 5);
    // The openness is written without id and members, and the fields of the absent request are
    // left out.
    EXPECT_EQ(
        dumpCompact(c.toJson()),
        R"({"id":"c1","kind":"direct","current_epoch":1099511627776,"members":[{"account_id":"a","role":"member"}],"settings":{"protected":false,"member_direct":true,"show_handles":true,"calls":true,"admins_only":false,"reactions":true,"hide_members":false,"group_calls":"everyone"},"openness":{"visibility":"public","name":null,"about":null,"join_approval":false}})");

    const Conversation r = Conversation::fromJson(Json::parse(
        R"({"id":"c2","kind":"direct","current_epoch":0,"request_to":"b","from_request":true,"created_by":"a","openness":"x"})"));
    EXPECT_EQ(r.requestTo, QStringLiteral("b"));
    EXPECT_EQ(r.createdBy, QStringLiteral("a"));
    // An openness that is not an object reads as absent instead of failing.
    EXPECT_FALSE(r.openness.has_value());
    // The result of answered() is a separate record without the request; r keeps its own, as the
    // JSON below still shows, and the creator stays in both.
    EXPECT_FALSE(r.answered().requestTo.has_value());
    EXPECT_EQ(r.answered().createdBy, QStringLiteral("a"));
    EXPECT_EQ(
        dumpCompact(r.toJson()),
        R"({"id":"c2","kind":"direct","current_epoch":0,"members":[],"request_to":"b","from_request":true,"created_by":"a","settings":{"protected":false,"member_direct":true,"show_handles":true,"calls":true,"admins_only":false,"reactions":true,"hide_members":false,"group_calls":"everyone"}})");

    // Read back from its own JSON: member count 0, the conversation's id as the openness id.
    const Conversation back = Conversation::fromJson(c.toJson());
    EXPECT_EQ(back.openness->members, 0);
    EXPECT_EQ(back.openness->id, "c1");
}

// A flag leaves its default just on the exact JSON boolean. The 1 for protected and the text
// "false" for show_handles change nothing, whereas the real false for reactions and the real true
// for hide_members do. The value of group_calls is a text, so true leaves it at its default.
TEST(ChatSettingsRecordTest, DefaultsAndOnlyExactValuesFlipThem) {
    const ChatSettings d = ChatSettings::fromJson(Json::object());
    EXPECT_EQ(d, ChatSettings{});
    const ChatSettings odd = ChatSettings::fromJson(Json::parse(
        R"({"protected":1,"member_direct":0,"show_handles":"false","calls":null,"admins_only":"true","reactions":false,"hide_members":true,"group_calls":true})"));
    EXPECT_FALSE(odd.protectedChat);
    EXPECT_TRUE(odd.memberDirect);
    EXPECT_TRUE(odd.showHandles);
    EXPECT_TRUE(odd.calls);
    EXPECT_FALSE(odd.adminsOnly);
    EXPECT_FALSE(odd.reactions);
    EXPECT_TRUE(odd.hideMembers);
    EXPECT_FALSE(odd.groupCallsAdmins);
}

} // namespace
