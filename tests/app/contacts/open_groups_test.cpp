/*
 * Exercises the models around public groups and invitations: the join sheet, public search,
 * username links, the username behind the QR code, and the admin's screens for openness, links and
 * join requests. They run against a fake groups API and a fake chat engine, which log calls and
 * can be told to fail the next call of a given name. Tests drive the coroutine methods with
 * kit::await and then compare snacks, signals and logs. Joining, saving and approving share one
 * order: the server call comes first, reconcileDevices follows a success, and a failed reconcile
 * does not turn that success into a failure.
 */
#include "../chat/screens/screen_fixture.h"
#include "contacts/group_link_models.h"
#include "contacts/invite_links.h"
#include "contacts/my_qr_model.h"
#include "contacts/open_groups.h"
#include "contacts/openness_models.h"
#include "contacts/public_groups_model.h"
#include "fake_groups_api.h"
#include "kit/await.h"
#include "kit/fake_share_sheet.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/number_format.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QUrl>
#include <nlohmann/json.hpp>

namespace {

class OpenGroups : public ScreenFixture {
protected:
    // The models get this same shared object, so a test can prepare answers before a call and read
    // the log after it.
    std::shared_ptr<FakeGroupsApi> api = std::make_shared<FakeGroupsApi>(clock);
    const ChatL10n& chat = L10nContext::chatL10n(ctx);
    // Filled by the callback that sheet() passes in; it gathers over a whole test, so a loop has
    // to clear it for each case.
    QStringList joinedIds;

    // The member count is fixed at 12 and the about text at "Weekly reads"; tests that need other
    // values build a GroupPreview themselves.
    static GroupPreview preview(const QString& id, std::optional<QString> name, bool approval,
                                bool isPublic = true) {
        return GroupPreview{id,      isPublic, 12, std::move(name), QStringLiteral("Weekly reads"),
                            approval};
    }
    // With only a token the sheet must load() before it can join. With a preview it is ready at
    // once, and the token then decides the server call: joinByLink when there is one, joinPublic
    // when there is none. The callback captures the fixture, so the sheet must not outlive it.
    std::unique_ptr<JoinGroupSheetModel> sheet(std::optional<QString> token,
                                               std::optional<GroupPreview> found) {
        return std::make_unique<JoinGroupSheetModel>(
            api, &engine, ctx, [this](const QString& id) { joinedIds.append(id); },
            std::move(token), std::move(found));
    }
};

TEST_F(OpenGroups, ErrorTextsFollowTheServerCodeFirstMatchWins) {
    struct Case {
        std::exception_ptr failure;
        QString text;
    };
    // Hides the fixture's api inside this test. Wrapping each error in an exception_ptr lets one
    // table hold ApiErrors, a runtime_error and even a plain int.
    const auto api = [](int status, const char* code) {
        return std::make_exception_ptr(ApiError(status, QString::fromLatin1(code)));
    };
    // The code string picks the text, not the status: the two 409 rows get different texts, and so
    // do the two 403 rows. A code without a text of its own, such as not_found, ends at the
    // generic error, as does any exception that is not an ApiError.
    const Case cases[] = {
        {api(403, "age_restricted"), chat.groupAgeRestricted()},
        {api(410, "link_gone"), chat.groupLinkGone()},
        {api(409, "group_full"), chat.groupFull()},
        {api(409, "already_member"), chat.groupAlreadyMember()},
        {api(400, "public_needs_name"), chat.groupPublicNeedsName()},
        {api(403, "not_admin"), chat.errorNotAdmin()},
        {std::make_exception_ptr(ApiError::network()), chat.errorOffline()},
        {api(500, "server_error"), chat.errorGeneric()},
        {api(404, "not_found"), chat.errorGeneric()},
        {std::make_exception_ptr(std::runtime_error("x")), chat.errorGeneric()},
        {std::make_exception_ptr(42), chat.errorGeneric()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(openGroupError(ctx, c.failure), c.text) << c.text.toStdString();
}

TEST_F(OpenGroups, TheSheetWordsOpenApprovalAndPrivateInvites) {
    struct Case {
        const char* name;
        GroupPreview shown;
        QString title;
        QString kind;
        QString button;
    };
    // Approval changes only the button, from joining to asking. An absent name and an empty one
    // must both fall back to the private invite title, so the sheet never shows a blank heading.
    const Case cases[] = {
        {"open", preview("g1", QStringLiteral("Book club"), false), QStringLiteral("Book club"),
         chat.groupPublic(), chat.joinGroup()},
        {"approval", preview("g1", QStringLiteral("Book club"), true), QStringLiteral("Book club"),
         chat.groupPublic(), chat.askToJoin()},
        {"private invite", preview("g1", std::nullopt, false, false), chat.privateGroupInvite(),
         chat.groupPrivate(), chat.joinGroup()},
        {"private with an empty name", preview("g1", QString(), false, false),
         chat.privateGroupInvite(), chat.groupPrivate(), chat.joinGroup()},
    };
    for (const Case& c : cases) {
        auto m = sheet(std::nullopt, c.shown);
        EXPECT_FALSE(m->loading()) << c.name;
        EXPECT_EQ(m->title(), c.title) << c.name;
        EXPECT_EQ(m->membersLine(), chat.membersCount(12) + QStringLiteral(" · ") + c.kind)
            << c.name;
        EXPECT_EQ(m->joinText(), c.button) << c.name;
        EXPECT_EQ(m->about(), QStringLiteral("Weekly reads")) << c.name;
    }
}

TEST_F(OpenGroups, ATokenFetchesItsPreviewAndAFailedFetchEndsTheSheetWithItsText) {
    // Previews are looked up by token, so load() on a sheet with "tok" finds this one.
    api->previews.insert(QStringLiteral("tok"), preview("g1", QStringLiteral("Book club"), false));
    auto m = sheet(QStringLiteral("tok"), std::nullopt);
    EXPECT_TRUE(m->loading());
    EXPECT_FALSE(m->joinEnabled());
    kit::await(m->load());
    EXPECT_FALSE(m->loading());
    EXPECT_EQ(m->title(), QStringLiteral("Book club"));

    // The refusal is set under the API method's name and is met by the next load(), which belongs
    // to the second sheet.
    api->refuse.insert(QStringLiteral("invitePreview"), ApiError(410, QStringLiteral("link_gone")));
    auto gone = sheet(QStringLiteral("old"), std::nullopt);
    // The spy must be connected before load() runs, or a signal sent during the load would be
    // missed.
    QSignalSpy finished(gone.get(), &JoinGroupSheetModel::finished);
    kit::await(gone->load());
    EXPECT_EQ(gone->snack(), chat.groupLinkGone());
    EXPECT_EQ(finished.size(), 1);
    EXPECT_TRUE(gone->loading()) << "no sheet shows without a preview";
}

TEST_F(OpenGroups, JoiningByLinkOrPubliclyEndsJoinedRequestedOrRefused) {
    struct Case {
        const char* name;
        std::optional<QString> token;
        // Feeds both the preview's approval flag and the server's answer, so the two agree in each
        // case.
        bool requested;
        // Empty when the server accepts the join.
        std::optional<ApiError> refusal;
        // Must be the only entry in the API log, so a second or different request fails the case.
        QString call;
        QString snack;
        QStringList joined;
        // True only when the user really became a member. A mere request changes no membership
        // yet, so it neither reconciles nor reports a joined id.
        bool reconciled;
    };
    const Case cases[] = {
        {"by link",
         QStringLiteral("tok"),
         false,
         std::nullopt,
         "joinByLink tok",
         chat.joinedGroup(),
         {"g1"},
         true},
        {"from the search",
         std::nullopt,
         false,
         std::nullopt,
         "joinPublic g1",
         chat.joinedGroup(),
         {"g1"},
         true},
        {"asked",
         std::nullopt,
         true,
         std::nullopt,
         "joinPublic g1",
         chat.joinRequested(),
         {},
         false},
        {"a member already",
         QStringLiteral("tok"),
         false,
         ApiError(409, QStringLiteral("already_member")),
         "joinByLink tok",
         chat.groupAlreadyMember(),
         {},
         false},
        {"offline",
         QStringLiteral("tok"),
         false,
         ApiError::network(),
         "joinByLink tok",
         chat.errorOffline(),
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The logs and the joined ids live in the fixture; without clearing them the exact
        // comparisons below would also see the cases before.
        api->calls.clear();
        engine.calls.clear();
        joinedIds.clear();
        api->joinAnswer = Joined{QStringLiteral("g1"), c.requested};
        // Must name the method that the token leads to: a refusal under the other name would not
        // touch this join.
        if (c.refusal)
            api->refuse.insert(
                c.token ? QStringLiteral("joinByLink") : QStringLiteral("joinPublic"), *c.refusal);
        auto m = sheet(c.token, preview("g1", QStringLiteral("Book club"), c.requested));
        QSignalSpy finished(m.get(), &JoinGroupSheetModel::finished);
        kit::await(m->joinNow());
        EXPECT_EQ(api->calls, QStringList{c.call});
        EXPECT_EQ(m->snack(), c.snack);
        EXPECT_EQ(joinedIds, c.joined);
        EXPECT_EQ(engine.calls.contains(QStringLiteral("reconcileDevices")), c.reconciled);
        EXPECT_EQ(finished.size(), c.refusal ? 0 : 1) << "a refused join leaves the sheet open";
        EXPECT_EQ(m->joinEnabled(), bool(c.refusal)) << "the button comes back after a refusal";
    }
}

TEST_F(OpenGroups, AFailedReconcileAfterAJoinStillReadsJoined) {
    // The join itself succeeds and only the step after it fails. The user is in the group by then,
    // so the sheet must still say joined and hand over the id.
    engine.refuseNext.insert(QStringLiteral("reconcileDevices"), {500, QStringLiteral("boom")});
    auto m = sheet(QStringLiteral("tok"), preview("g1", QStringLiteral("Book club"), false));
    kit::await(m->joinNow());
    EXPECT_EQ(m->snack(), chat.joinedGroup());
    EXPECT_EQ(joinedIds, QStringList{"g1"});
}

TEST_F(OpenGroups, AFoundPreviewWithoutAnIdCannotBeJoined) {
    auto m = sheet(std::nullopt, preview(QString(), QStringLiteral("Nameless"), false));
    EXPECT_FALSE(m->joinEnabled());
    // Called directly, past the disabled button, so the method itself must refuse an empty id.
    kit::await(m->joinNow());
    EXPECT_TRUE(api->calls.isEmpty()) << "nothing may post to /v1/groups//join";
}

TEST_F(OpenGroups, PublicSearchNeedsTwoCharactersAndAFailureKeepsTheResults) {
    PublicGroupsModel m(api, ctx);
    // " b " trims to one character, below the minimum of two. No search has run, so the model must
    // not claim that nothing was found either.
    kit::await(m.searchNow(QStringLiteral(" b ")));
    EXPECT_TRUE(api->calls.isEmpty()) << "one character after trimming does nothing";
    EXPECT_FALSE(m.showNothing());

    // Fails the next search only; the later search for "bo" gets its results.
    api->throwOther = QStringLiteral("searchPublicGroups");
    kit::await(m.searchNow(QStringLiteral("bo")));
    EXPECT_TRUE(m.showNothing()) << "a failed first search says nothing was found";
    EXPECT_EQ(m.nothingText(), chat.noGroupsFound());

    // The second group has no about text, so its subtitle is the bare count of 3 members, without
    // a dangling separator.
    api->found = {
        preview("g1", QStringLiteral("Book club"), false),
        GroupPreview{QStringLiteral("g2"), true, 3, QStringLiteral("Bold"), std::nullopt, false}};
    // Trimming happens before sending: "  bo " reaches the API as "bo".
    kit::await(m.searchNow(QStringLiteral("  bo ")));
    EXPECT_EQ(api->calls.last(), QStringLiteral("searchPublicGroups bo"));
    ASSERT_EQ(m.results().size(), 2);
    EXPECT_EQ(m.subtitleOf(m.results().at(0)),
              chat.membersCount(12) + QStringLiteral(" · Weekly reads"));
    EXPECT_EQ(m.subtitleOf(m.results().at(1)), chat.membersCount(3));
    // The row key is the group's id behind a "found-" prefix.
    EXPECT_EQ(m.index(0).data(PublicGroupsModel::KeyRole).toString(), QStringLiteral("found-g1"));

    // Unlike the failure of the first search above, this one comes when two results are on show,
    // and they must survive it.
    api->refuse.insert(QStringLiteral("searchPublicGroups"), ApiError::network());
    kit::await(m.searchNow(QStringLiteral("boo")));
    EXPECT_EQ(m.results().size(), 2) << "the earlier results stay";
    EXPECT_FALSE(m.showNothing());

    QStringList asked;
    QObject::connect(&m, &PublicGroupsModel::joinAsked,
                     [&asked](const GroupPreview& g) { asked.append(g.id); });
    // Row 1 is g2. Row 5 lies past the two results and must be ignored, so exactly one signal
    // arrives.
    m.open(1);
    m.open(5);
    EXPECT_EQ(asked, QStringList{"g2"});
}

// --- user invite links -------------------------------------------------------------------------

TEST(UserInviteLinks, TheLinkOfEveryValidUsernameReadsBackAsThatUsername) {
    // The .invalid domain is reserved and never resolves, so these addresses cannot reach a real
    // host.
    const QString web = QStringLiteral("https://web.varnok.invalid");
    const QString alt = QStringLiteral("https://web2.varnok.invalid");
    // The names sit on the edges of the rule: "x12" has the minimum of 3 characters and the last
    // one the maximum of 20. "Bob" shows that upper case survives the round trip.
    for (const char* name : {"alice", "Bob", "a.b_c", "x12", "abcdefghijklmnopqrst"}) {
        const QString username = QString::fromLatin1(name);
        const QString link = inviteLink(username, web);
        EXPECT_EQ(link, QStringLiteral("https://web.varnok.invalid/u/") + username);
        EXPECT_EQ(inviteUsername(QUrl(link), web, alt), username) << name;
    }
}

TEST(UserInviteLinks, OnlyHttpsOnTheFourHostsWithTwoSegmentsAndAValidNameRead) {
    const QString web = QStringLiteral("https://web.varnok.invalid");
    const QString alt = QStringLiteral("https://web2.varnok.invalid");
    struct Case {
        const char* url;
        std::optional<QString> username;
    };
    const Case cases[] = {
        {"https://web.varnok.invalid/u/alice", QStringLiteral("alice")},
        {"https://www.web.varnok.invalid/u/alice", QStringLiteral("alice")},
        {"https://web2.varnok.invalid/u/Alice", QStringLiteral("Alice")},
        {"https://www.web2.varnok.invalid/u/alice/", QStringLiteral("alice")},
        {"https://web.varnok.invalid/u/@alice", QStringLiteral("alice")},
        {"https://web.varnok.invalid/u/@@alice", std::nullopt},
        {"https://web.varnok.invalid/u/al", std::nullopt},
        {"https://web.varnok.invalid/u/abcdefghijklmnopqrstu", std::nullopt},
        {"https://web.varnok.invalid/u/1alice", std::nullopt},
        {"https://web.varnok.invalid/u/_alice", std::nullopt},
        {"https://web.varnok.invalid/u/alice/more", std::nullopt},
        {"https://web.varnok.invalid/U/alice", std::nullopt},
        {"http://web.varnok.invalid/u/alice", std::nullopt},
        {"https://web3.varnok.invalid/u/alice", std::nullopt},
        {"https://evil.example/u/alice", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inviteUsername(QUrl(QString::fromLatin1(c.url)), web, alt), c.username) << c.url;
}

TEST(MyQrLoad, TheUsernameIsAStringNullOrAbsentAndAnInvalidOneCountsAsNone) {
    struct Case {
        const char* json;
        std::optional<QString> username;
        // Set where the JSON has the wrong shape, which must throw and not pass as "no username".
        bool fails;
    };
    // Null, absent, empty and invalid strings all mean that there is no username: "9lives" starts
    // with a digit and the phone-like one with a plus. A number, a list, or a top level that is
    // not an object is an error instead.
    const Case cases[] = {
        {R"({"username":"alice"})", QStringLiteral("alice"), false},
        {R"({"username":null})", std::nullopt, false},
        {R"({})", std::nullopt, false},
        {R"({"username":""})", std::nullopt, false},
        {R"({"username":"9lives"})", std::nullopt, false},
        {R"({"username":"+15550100001"})", std::nullopt, false},
        {R"({"username":42})", std::nullopt, true},
        {R"({"username":["alice"]})", std::nullopt, true},
        {R"([])", std::nullopt, true},
    };
    for (const Case& c : cases) {
        const Json me = Json::parse(c.json);
        if (c.fails) {
            EXPECT_ANY_THROW(MyQrModel::usernameOf(me)) << c.json;
            continue;
        }
        EXPECT_EQ(MyQrModel::usernameOf(me), c.username) << c.json;
    }
}

// --- the admin's screens ----------------------------------------------------------------------

class GroupAdmin : public OpenGroups {
protected:
    const QString g = QStringLiteral("g1");
    // Adds the group to the engine with this user as admin or plain member, and Bob as an admin in
    // both cases. The thread title "Readers" differs from the names used in the openness records,
    // so a test can tell which of the two a model took. Passing nullopt leaves the group without a
    // record.
    void groupWith(std::optional<GroupPreview> openness, bool admin = true) {
        ChatThread& t = engine.addThread(
            fakeGroup(g, {{kMe, admin ? QStringLiteral("admin") : QStringLiteral("member")},
                          {kBob, QStringLiteral("admin")}}));
        t.title = QStringLiteral("Readers");
        t.conversation.openness = std::move(openness);
    }
    // The URL is built from the token, and an empty until means that the link has no end date.
    static InviteLink link(const QString& token, int64_t uses, std::optional<Time> until) {
        return InviteLink{token, QStringLiteral("https://web.varnok.invalid/g/") + token, until,
                          uses};
    }
};

TEST_F(GroupAdmin, TheSectionShowsOpennessToAllAndItsWaysOnlyToAdmins) {
    struct Case {
        const char* name;
        std::optional<GroupPreview> openness;
        bool admin;
        QString icon, title, subtitle;
        bool joinRequests;
    };
    // Approval is on here, which is what makes the join requests row possible at all.
    const GroupPreview open{QStringLiteral("g1"),        true,         2,
                            QStringLiteral("Book club"), std::nullopt, true};
    // The last two rows use the same record and differ only in the role: the join requests row
    // needs both an admin and approval. The subtitle is the recorded name for the public group and
    // the private hint when there is no record.
    const Case cases[] = {
        {"no record, admin", std::nullopt, true, "lock", chat.groupPrivate(),
         chat.groupPrivateHint(), false},
        {"open with approval, admin", open, true, "globe", chat.groupPublic(), "Book club", true},
        {"open with approval, member", open, false, "globe", chat.groupPublic(), "Book club",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::await(engine.leaveGroup(g)); // drops the thread of the case before
        groupWith(c.openness, c.admin);
        OpenGroupSectionModel m(engine, g, ctx);
        EXPECT_TRUE(m.shown());
        EXPECT_EQ(m.opennessIcon(), c.icon);
        EXPECT_EQ(m.opennessTitle(), c.title);
        EXPECT_EQ(m.opennessSubtitle(), c.subtitle);
        EXPECT_EQ(m.admin(), c.admin);
        EXPECT_EQ(m.chevron().isEmpty(), !c.admin) << "no chevron for members";
        EXPECT_EQ(m.showJoinRequests(), c.joinRequests);
        QStringList asked;
        QObject::connect(&m, &OpenGroupSectionModel::settingsAsked,
                         [&asked] { asked.append(QStringLiteral("settings")); });
        QObject::connect(&m, &OpenGroupSectionModel::inviteLinksAsked,
                         [&asked] { asked.append(QStringLiteral("links")); });
        // Both methods are called for members too, so the model itself has to hold the taps back:
        // an admin's two calls give two signals, a member's give none.
        m.openSettings();
        m.openInviteLinks();
        EXPECT_EQ(asked.size(), c.admin ? 2 : 0) << "a member's taps lead nowhere";
    }
}

TEST_F(GroupAdmin, SettingsStartFromTheRecordOrTheTitleAndSaveTrimmed) {
    groupWith(std::nullopt);
    OpenGroupSettingsModel m(api, engine, g, ctx);
    EXPECT_FALSE(m.isPublic());
    EXPECT_FALSE(m.approval());
    EXPECT_EQ(m.name(), QStringLiteral("Readers")) << "the group's title without a record";
    EXPECT_EQ(m.choiceHint(), chat.groupPrivateHint());
    // The hint must follow the choice at once, before anything is saved.
    m.setPublic(true);
    EXPECT_EQ(m.choiceHint(), chat.groupPublicHint());
    // Overlong text is cut to the limit, not rejected: the 80 characters here and the 400 below
    // shrink to the two constants.
    m.setName(QString(80, u'n'));
    EXPECT_EQ(m.name().size(), OpenGroupSettingsModel::kNameLimit);
    m.setAbout(QString(400, u'a'));
    EXPECT_EQ(m.about().size(), OpenGroupSettingsModel::kAboutLimit);

    // The outer spaces must be gone from the saved record below, where "  Book club " arrives as
    // "Book club".
    m.setName(QStringLiteral("  Book club "));
    m.setAbout(QStringLiteral(" We read "));
    m.setApproval(true);
    QSignalSpy closed(&m, &OpenGroupSettingsModel::closed);
    kit::await(m.saveNow());
    // Comparing the whole record also checks the group id and the member count of 0, not just the
    // edited fields.
    EXPECT_EQ(api->saved, (GroupPreview{g, true, 0, QStringLiteral("Book club"),
                                        QStringLiteral("We read"), true}));
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("reconcileDevices")));
    EXPECT_EQ(closed.size(), 1);
    EXPECT_FALSE(m.saving());
}

TEST_F(GroupAdmin, ARefusedSaveSaysWhyAndStaysAndAFailedReconcileStillCloses) {
    // This time a record exists, so its name "Old" wins over the thread title "Readers".
    groupWith(GroupPreview{g, false, 2, QStringLiteral("Old"), QStringLiteral("About"), false});
    OpenGroupSettingsModel m(api, engine, g, ctx);
    EXPECT_EQ(m.name(), QStringLiteral("Old"));
    EXPECT_EQ(m.about(), QStringLiteral("About"));
    QSignalSpy closed(&m, &OpenGroupSettingsModel::closed);
    m.setPublic(true);
    // The model does not stop a blank name for a public group by itself: the call still goes out,
    // as the log shows, and the snack comes from the server's code.
    m.setName(QStringLiteral("   "));
    api->refuse.insert(QStringLiteral("setOpenness"),
                       ApiError(400, QStringLiteral("public_needs_name")));
    kit::await(m.saveNow());
    EXPECT_EQ(m.snack(), chat.groupPublicNeedsName());
    EXPECT_EQ(api->calls.last(), QStringLiteral("setOpenness g1"));
    EXPECT_EQ(closed.size(), 0);
    EXPECT_FALSE(m.saving()) << "the save button comes back";

    // The refusal above was used up by the first save, so the next one gets past the server and
    // fails only at the reconcile.
    engine.refuseNext.insert(QStringLiteral("reconcileDevices"), {500, QStringLiteral("boom")});
    m.setName(QStringLiteral("Book club"));
    kit::await(m.saveNow());
    EXPECT_EQ(closed.size(), 1) << "the server took the change";
}

TEST_F(GroupAdmin, InviteLinksWordTheirUsesAndEndAndAFailedLoadIsAnEmptyList) {
    // At noon UTC the calendar day is still 5 March in time zones up to eleven hours away on
    // either side, so the expected date holds in those zones.
    const Time until = *parseIso(u"2026-03-05T12:00:00Z");
    // Covers one use, no uses with an end date, and several uses; only the second link gets the
    // separator and the date.
    api->links.insert(g, {link(QStringLiteral("a"), 1, std::nullopt),
                          link(QStringLiteral("b"), 0, until),
                          link(QStringLiteral("c"), 7, std::nullopt)});
    InviteLinksModel m(api, g, ctx);
    // Loading is already true before load() is called, so the screen does not flash an empty list
    // at first.
    EXPECT_TRUE(m.loading());
    kit::await(m.load());
    EXPECT_FALSE(m.loading());
    ASSERT_EQ(m.links().size(), 3);
    EXPECT_EQ(m.detailOf(m.links().at(0)), chat.linkUses(1));
    EXPECT_EQ(m.detailOf(m.links().at(1)),
              chat.linkUses(0) + QStringLiteral(" · ") +
                  chat.linkUntil(l10n::formatMediumDate(chat.localeName(), QDate(2026, 3, 5))));
    EXPECT_EQ(m.detailOf(m.links().at(2)), chat.linkUses(7));

    // The three links from the first load must give way to the empty state, whereas the public
    // search keeps its earlier results after a failure.
    api->throwOther = QStringLiteral("inviteLinks");
    kit::await(m.load());
    EXPECT_TRUE(m.showEmpty());
    EXPECT_EQ(m.emptyText(), chat.noInviteLinks());
    EXPECT_TRUE(m.snack().isEmpty()) << "a failed load says nothing";
}

TEST_F(GroupAdmin, LifetimesMakeLinksRevokeReloadsAndFailuresSayWhy) {
    InviteLinksModel m(api, g, ctx);
    kit::await(m.load());
    QStringList keys;
    for (const QVariant& v : m.lifetimes())
        keys.append(v.toMap().value(QStringLiteral("key")).toString());
    // The number in each key is the lifetime in hours: 24 is a day and 168 is 7 times 24, a week.
    EXPECT_EQ(keys, (QStringList{"link-hours-0", "link-hours-24", "link-hours-168"}));

    // The argument is the lifetime in hours, and it ends up last in the logged call, after the
    // group id.
    kit::await(m.createNow(0));
    EXPECT_TRUE(api->calls.contains(QStringLiteral("createInviteLink g1 0")));
    ASSERT_EQ(m.links().size(), 1) << "the list reloads after a new link";
    const QString token = m.links().first().token;

    kit::await(m.revokeNow(token));
    EXPECT_TRUE(m.links().isEmpty());
    api->refuse.insert(QStringLiteral("revokeInviteLink"),
                       ApiError(404, QStringLiteral("not_found")));
    // The token is revoked already. The not_found code has no text of its own, so the generic
    // error shows, while not_admin below has one.
    kit::await(m.revokeNow(token));
    EXPECT_EQ(m.snack(), chat.errorGeneric());
    api->refuse.insert(QStringLiteral("createInviteLink"),
                       ApiError(403, QStringLiteral("not_admin")));
    kit::await(m.createNow(24));
    EXPECT_EQ(m.snack(), chat.errorNotAdmin());
}

TEST_F(GroupAdmin, SharingGoesThroughTheShareSheetAndACopyInsteadSaysCopied) {
    // Nothing hands this object to the model: it takes the place of the share sheet by existing,
    // so it must be alive while shareNow() runs.
    kit::RecordingShareSheet sheetFake;
    api->links.insert(g, {link(QStringLiteral("a"), 0, std::nullopt)});
    InviteLinksModel m(api, g, ctx);
    kit::await(m.load());
    kit::await(m.shareNow(QStringLiteral("a")));
    // shareNow() is given only the token; the model has to find the link and put its full URL into
    // the invite text.
    EXPECT_EQ(sheetFake.texts,
              QStringList{chat.groupInviteText(QStringLiteral("https://web.varnok.invalid/g/a"))});
    EXPECT_TRUE(m.snack().isEmpty());
    // The text was copied instead of shared. The user sees no share sheet in that case, so the
    // snack has to say it; the plain share before it stays silent.
    sheetFake.answer = ShareOutcome{false, true};
    kit::await(m.shareNow(QStringLiteral("a")));
    EXPECT_EQ(m.snack(), chat.copied());
}

TEST_F(GroupAdmin, LettingInReconcilesBeforeTheReloadDecliningDoesNot) {
    groupWith(std::nullopt);
    // These are the server's pending requests; the model sees a change to them only when it loads
    // again.
    api->requests.insert(g, {kBob, kCarol, QStringLiteral("dave")});
    JoinRequestsModel m(api, engine, g, ctx);
    kit::await(m.load());
    EXPECT_EQ(m.index(0).data(JoinRequestsModel::NameRole).toString(), QStringLiteral("Bob"));

    // Approving adds a member, so the devices are reconciled once, and the reload then drops Bob
    // from the list.
    kit::await(m.answerNow(kBob, true));
    EXPECT_EQ(engine.calls, QStringList{"reconcileDevices"});
    EXPECT_EQ(m.accounts(), (QStringList{kCarol, "dave"}));
    kit::await(m.answerNow(kCarol, false));
    EXPECT_EQ(engine.calls, QStringList{"reconcileDevices"}) << "declining reconciles nothing";
    EXPECT_EQ(m.accounts(), QStringList{"dave"});

    // A refused answer keeps the list; a failed reconcile after a success still reloads.
    api->refuse.insert(QStringLiteral("approve"), ApiError(409, QStringLiteral("group_full")));
    // Erin is added behind the model's back as a marker. The list stays at Dave alone while no
    // reload happens, and she turns up as soon as one does.
    api->requests[g].append(QStringLiteral("erin"));
    kit::await(m.answerNow(QStringLiteral("dave"), true));
    EXPECT_EQ(m.snack(), chat.groupFull());
    EXPECT_EQ(m.accounts(), QStringList{"dave"}) << "not reloaded after a refusal";
    engine.refuseNext.insert(QStringLiteral("reconcileDevices"), {500, QStringLiteral("boom")});
    // The approval succeeds this time and only the reconcile fails. Dave is in the group by then,
    // so the list must still reload: he leaves it and Erin appears.
    kit::await(m.answerNow(QStringLiteral("dave"), true));
    EXPECT_EQ(m.accounts(), QStringList{"erin"});

    // Erin's request is still pending, yet a failed load must show the empty state and not the old
    // list.
    api->throwOther = QStringLiteral("joinRequests");
    kit::await(m.load());
    EXPECT_TRUE(m.showEmpty());
    EXPECT_EQ(m.emptyText(), chat.noJoinRequests());
}

} // namespace
