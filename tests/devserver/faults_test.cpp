// Fault rules: counted, ordered, without side effects, and never on the dev endpoints.
#include "smoke.h"

#include <gtest/gtest.h>

using namespace smoke;

TEST(DevserverFaults, RuleFailsExactlyItsCountWithoutSideEffectsThenTheRouteWorks) {
    InProcess s;
    Client& c = *s.client;
    Session me = c.phoneSession(c.account(QStringLiteral("+15554000001")));
    const QString other = c.account(QStringLiteral("+15554000002"));
    // The rule names method and path together, so it takes the POSTs below but lets a GET of the
    // same path through.
    Resp added = c.dev("POST", "/dev/faults",
                       Json{{"route", "POST /v1/contacts"},
                            {"times", 2},
                            {"status", 503},
                            {"body", {{"error", "maintenance"}}},
                            {"headers", {{"Retry-After", "7"}}}});
    ASSERT_EQ(added.status, 201);
    const Json before = c.dev("GET", "/dev/requests?since=0").json()["requests"];
    // The sequence number of the last entry so far, or 0 for an empty journal. The journal is read
    // again from here at the end, so the setup requests stay out of the way.
    const qint64 since = before.empty() ? 0 : before.back()["seq"].get<qint64>();
    const Json body = {{"account_id", other.toStdString()}};
    // Each round takes one turn of the rule, then reads the contacts through the untouched GET.
    // The empty list shows that the failed POST never reached the handler.
    for (int i = 0; i < 2; ++i) {
        Resp r = c.call("POST", "/v1/contacts", body, me.access);
        EXPECT_EQ(r.status, 503) << i;
        EXPECT_EQ(r.error(), "maintenance");
        EXPECT_EQ(r.headers.value("retry-after"), "7");
        EXPECT_EQ(c.call("GET", "/v1/contacts", {}, me.access).json()["contact_account_ids"],
                  Json::array());
    }
    // A used-up rule stays in the list with its count at 0; it is not removed.
    EXPECT_EQ(c.dev("GET", "/dev/faults").json()["faults"][0]["times"], 0);
    // The same body as in the failed rounds, so only the spent rule explains the change from 503
    // to 204.
    EXPECT_EQ(c.call("POST", "/v1/contacts", body, me.access).status, 204);
    EXPECT_EQ(c.call("GET", "/v1/contacts", {}, me.access).json()["contact_account_ids"],
              Json({other.toStdString()}));
    // Requests answered by a rule are journaled too, with the status the client saw. Filtering by
    // route leaves out the GETs made in between.
    std::vector<int> statuses;
    const Json journal =
        c.dev("GET", QStringLiteral("/dev/requests?since=%1").arg(since)).json()["requests"];
    for (const Json& e : journal)
        if (e["route"] == "POST /v1/contacts")
            statuses.push_back(e["status"]);
    EXPECT_EQ(statuses, (std::vector<int>{503, 503, 204}));
}

TEST(DevserverFaults, RulesApplyInOrderAndSpareTheDevEndpoints) {
    InProcess s;
    Client& c = *s.client;
    Session me = c.phoneSession(c.account(QStringLiteral("+15554000010")));
    // Both rules match GET /v1/me, and the one added first takes it. Traced: me gets 429 (first
    // rule spent), privacy 500 (wildcard 2 to 1), me 500 (1 to 0), me 200.
    c.dev("POST", "/dev/faults", Json{{"route", "GET /v1/me"}, {"times", 1}, {"status", 429}});
    c.dev("POST", "/dev/faults", Json{{"route", "*"}, {"times", 2}, {"status", 500}});
    Resp first = c.call("GET", "/v1/me", {}, me.access);
    EXPECT_EQ(first.status, 429);
    // The rule gave neither body nor headers, so this error code and the Retry-After are the
    // server's own defaults for a 429.
    EXPECT_EQ(first.error(), "retry_later");
    EXPECT_FALSE(first.headers.value("retry-after").isEmpty());
    // The wildcard would match this request too. The two 500s that follow show that it did not use
    // up a turn either.
    EXPECT_EQ(c.dev("GET", "/dev/faults").status, 200); // dev endpoints never fail
    EXPECT_EQ(c.call("GET", "/v1/privacy", {}, me.access).status, 500);
    EXPECT_EQ(c.call("GET", "/v1/me", {}, me.access).status, 500);
    EXPECT_EQ(c.call("GET", "/v1/me", {}, me.access).status, 200);
    // Clears spent rules as well: both have a count of 0 by now and would otherwise still be
    // listed.
    EXPECT_EQ(c.dev("DELETE", "/dev/faults").status, 204);
    EXPECT_EQ(c.dev("GET", "/dev/faults").json()["faults"], Json::array());

    // Each entry breaks one requirement: a count of at least 1, a route, and an effect. A body
    // alone is no effect, since it has no status to go with.
    const std::pair<Json, const char*> bad[] = {
        {Json{{"route", "GET /v1/me"}, {"times", 0}, {"status", 500}}, "no count"},
        {Json{{"route", "GET /v1/me"}, {"times", 1}}, "nothing to do"},
        {Json{{"route", "GET /v1/me"}, {"times", 1}, {"body", {{"error", "x"}}}}, "body alone"},
        {Json{{"times", 1}, {"status", 500}}, "no route"},
    };
    for (const auto& [rule, label] : bad)
        EXPECT_EQ(c.dev("POST", "/dev/faults", rule).status, 400) << label;
}

TEST(DevserverFaults, DelayedRequestIsHandledAgainstTheStateAfterTheDelay) {
    InProcess s;
    Client& c = *s.client;
    Session me = c.phoneSession(c.account(QStringLiteral("+15554000020")));
    // With a delay and no status the rule answers nothing itself: the request goes on to the real
    // route, which returns the account id.
    c.dev("POST", "/dev/faults", Json{{"route", "GET /v1/me"}, {"times", 1}, {"delay_ms", 200}});
    EXPECT_EQ(c.call("GET", "/v1/me", {}, me.access).json()["account_id"],
              me.account.toStdString());
    // With a status as well, the rule gives the answer after the delay and the route's own reply
    // is not seen.
    c.dev("POST", "/dev/faults",
          Json{{"route", "GET /v1/me"}, {"times", 1}, {"delay_ms", 50}, {"status", 502}});
    EXPECT_EQ(c.call("GET", "/v1/me", {}, me.access).status, 502);
}

TEST(DevserverFaults, ZeroDelayIsARealRuleThatTakesItsTurnAndCountsDown) {
    // A rule of zero delay once read as no rule at all: refused when alone, or skipped so that the
    // rule behind it answered the request meant for it.
    struct Case {
        const char* label;
        Json rule;
        int status; // of the request the rule takes
    };
    // A delay alone lets the route answer, hence 200; with a status the rule answers, hence 502.
    const Case cases[] = {
        {"delay alone", Json{{"route", "GET /v1/me"}, {"times", 1}, {"delay_ms", 0}}, 200},
        {"delay with a status",
         Json{{"route", "GET /v1/me"}, {"times", 1}, {"delay_ms", 0}, {"status", 502}}, 502},
    };
    for (const Case& k : cases) {
        // A new server for each case, so the rule list starts empty and the same phone number can
        // be registered again.
        InProcess s;
        Client& c = *s.client;
        Session me = c.phoneSession(c.account(QStringLiteral("+15554000040")));
        ASSERT_EQ(c.dev("POST", "/dev/faults", k.rule).status, 201) << k.label;
        // The 503 marks the rule behind: if the zero-delay rule were skipped, the first GET would
        // get 503 instead of the case's status.
        c.dev("POST", "/dev/faults", Json{{"route", "GET /v1/me"}, {"times", 1}, {"status", 503}});
        const Json listed = c.dev("GET", "/dev/faults").json()["faults"];
        // An ASSERT, because the lines below index into the list.
        ASSERT_EQ(listed.size(), 2u) << k.label;
        EXPECT_EQ(listed[0]["delay_ms"], 0) << k.label;
        EXPECT_EQ(listed[0]["times"], 1) << k.label;
        // The first GET takes the zero-delay rule from 1 to 0, the second falls to the 503 rule,
        // and the third finds both spent and reaches the route.
        EXPECT_EQ(c.call("GET", "/v1/me", {}, me.access).status, k.status) << k.label;
        EXPECT_EQ(c.dev("GET", "/dev/faults").json()["faults"][0]["times"], 0) << k.label;
        EXPECT_EQ(c.call("GET", "/v1/me", {}, me.access).status, 503) << k.label;
        EXPECT_EQ(c.call("GET", "/v1/me", {}, me.access).status, 200) << k.label;
    }
}

TEST(DevserverFaults, DropClosesWithoutAnswerAndTheJournalShowsIt) {
    InProcess s;
    Client& c = *s.client;
    Session me = c.phoneSession(c.account(QStringLiteral("+15554000030")));
    // Two: the HTTP client resends once by itself after a close without answer.
    c.dev("POST", "/dev/faults", Json{{"route", "GET /v1/me"}, {"times", 2}, {"drop", true}});
    Resp dropped = c.call("GET", "/v1/me", {}, me.access);
    // The client reports 0 when no answer came; the journal uses the same 0 for a dropped request.
    EXPECT_EQ(dropped.status, 0);
    EXPECT_TRUE(dropped.body.isEmpty());
    const Json journal = c.dev("GET", "/dev/requests?since=0").json()["requests"];
    int drops = 0;
    for (const Json& e : journal)
        drops += e["route"] == "GET /v1/me" && e["status"] == 0;
    // One call above, two entries here: the request and the client's resend each took a turn of
    // the rule.
    EXPECT_EQ(drops, 2);
    EXPECT_EQ(c.call("GET", "/v1/me", {}, me.access).status, 200);
}

TEST(DevserverFaults, ARawBodyAnswersTheExactBytesWithItsOwnTypeOrNone) {
    InProcess s;
    Client& c = *s.client;
    Session me = c.phoneSession(c.account(QStringLiteral("+15554000091")));
    // The rules leave out route and count, which the loop fills in. An empty type means that the
    // answer must carry no Content-Type at all.
    struct Row {
        Json rule;
        int status;
        QByteArray body;
        QByteArray type;
    } rows[] = {
        {Json{{"status", 500}, {"raw_body", ""}}, 500, "", ""},
        {Json{{"status", 200}, {"raw_body", "PGh0bWw+aGk8L2h0bWw+"}, {"content_type", "text/html"}},
         200, "<html>hi</html>", "text/html"},
        {Json{{"status", 200}, {"raw_body", "/w=="}, {"content_type", "application/json"}}, 200,
         "\xFF", "application/json"},
    };
    // Each rule has a single turn, used by the GET in its own round, so no rule is left to answer
    // for the next row. raw_body is base64, which lets a rule send bytes that JSON text cannot
    // hold: "/w==" arrives as the single byte FF.
    for (Row& row : rows) {
        row.rule["route"] = "GET /v1/contacts";
        row.rule["times"] = 1;
        ASSERT_EQ(c.dev("POST", "/dev/faults", row.rule).status, 201) << row.rule.dump();
        Resp r = c.call("GET", "/v1/contacts", {}, me.access);
        EXPECT_EQ(r.status, row.status) << row.rule.dump();
        EXPECT_EQ(r.body, row.body) << row.rule.dump();
        EXPECT_EQ(r.headers.value("content-type"), row.type) << row.rule.dump();
    }
    // Refused in turn: a raw body without a status, base64 without its padding, both kinds of body
    // at once, and a content type with no raw body to describe.
    for (const Json& bad :
         {Json{{"route", "*"}, {"times", 1}, {"raw_body", "aGk="}},
          Json{{"route", "*"}, {"times", 1}, {"status", 500}, {"raw_body", "aGk"}},
          Json{{"route", "*"}, {"times", 1}, {"status", 500}, {"raw_body", "aGk="}, {"body", {}}},
          Json{{"route", "*"}, {"times", 1}, {"status", 500}, {"content_type", "text/html"}}})
        EXPECT_EQ(c.dev("POST", "/dev/faults", bad).status, 400) << bad.dump();
}
