// The moderators and moderating pages and the comment queue with its two lists.
#include "creator/comment_queue_screen.h"
#include "creator/creator_pages.h"
#include "creator/creator_rows.h"
#include "creator/moderators_screen.h"
#include "creator_page_world.h"

namespace {

// Drives the moderation page objects without any QML, over a proxy that gives canned answers and
// records requests. A test sets answers with on(), builds a page from env(), waits with
// kit::eventually until the load or action settles, then checks the page's properties, the snack
// text and the requests sent. Answers are swapped between steps, so the order of on() and the call
// that sends the request matters. Where nothing should be sent, kit::spin() lets the event loop
// run before the record is checked.
struct ModerationPages : CreatorPageWorld {
    template <class Page> void loadedPage(Page& page) {
        page.reload();
        ASSERT_TRUE(kit::eventually([&] { return page.loaded() || page.failed(); }));
    }
    // Waits for the page's next question and answers it.
    template <class Page> void answerQuestion(Page& page, bool yes) {
        ASSERT_TRUE(kit::eventually([&] { return page.question().asking(); }));
        page.question().answer(yes);
    }
};

// Passing null for max leaves the key out, which lets a test see the default limit. It is raw JSON
// text rather than a number so that values such as 3.7 can be sent. A count of 1 with "6" gives
// one row, m0 with handle h0, and a max of 6.
QByteArray moderatorsJson(int count, const char* max) {
    QByteArray list;
    for (int i = 0; i < count; ++i)
        list += (i ? "," : "") + QByteArray(R"({"account_id":"m)") + QByteArray::number(i) +
                R"(","handle":"h)" + QByteArray::number(i) + R"(","status":"active"})";
    return "{\"moderators\":[" + list + "]" + (max ? QByteArray(",\"max\":") + max : "") + "}";
}

} // namespace

TEST_F(ModerationPages, TheInviteIsClosedWhileTheListIsFull) {
    // The invite is open while the count is below the limit. Without a max the limit is 5, so five
    // rows close it, while a max of 6 opens it again. A max of 3.7 counts as 3, and six rows over
    // that limit are still shown as they are, "6 of 3".
    struct Row {
        int count;
        const char* max;
        bool open;
        const char* counted;
    } rows[] = {
        {0, nullptr, true, "0 of 5"},
        {5, nullptr, false, "5 of 5"},
        {5, "6", true, "5 of 6"},
        {6, "3.7", false, "6 of 3"},
    };
    // Each round builds a new screen, so no count or limit carries over from the row before.
    for (const Row& row : rows) {
        on("GET", "/v1/creator/moderators", 200, moderatorsJson(row.count, row.max));
        creator::ModeratorsScreen s(env());
        loadedPage(s);
        // The field is still blank here, so inviteEnabled() answers for the limit alone; blank
        // input is turned away later, inside invite().
        EXPECT_EQ(s.inviteEnabled(), row.open) << row.counted;
        EXPECT_EQ(s.showFull(), !row.open) << row.counted;
        EXPECT_EQ(s.countText(), row.counted);
        EXPECT_EQ(s.showEmpty(), row.count == 0);
    }
}

// The title is the display name, then the bare handle, then a dash. The third row has only an id,
// so its subtitle drops the handle part, and its missing status reads as invited.
TEST_F(ModerationPages, ModeratorRowsFallBackToTheHandleThenADash) {
    on("GET", "/v1/creator/moderators", 200, R"({"moderators":[
        {"account_id":"a1","handle":"bob","display_name":"Bob B","status":"active"},
        {"account_id":"a2","handle":"carol","status":"pending"},
        {"account_id":"a3"}]})");
    creator::ModeratorsScreen s(env());
    loadedPage(s);
    const auto rows = s.rows().rows();
    ASSERT_EQ(rows.size(), 3);
    // Both keys are built from the account id, so they hold even when name and handle are missing.
    EXPECT_EQ(rows[0]["key"], "moderator-a1");
    EXPECT_EQ(rows[0]["removeKey"], "moderator-remove-a1");
    EXPECT_EQ(rows[0]["title"], "Bob B");
    EXPECT_EQ(rows[0]["subtitle"], "@bob · Moderator");
    EXPECT_EQ(rows[1]["title"], "carol");
    EXPECT_EQ(rows[1]["subtitle"], "@carol · Invited") << "any status but active is invited";
    EXPECT_EQ(rows[2]["title"], "—");
    EXPECT_EQ(rows[2]["subtitle"], "Invited");
}

TEST_F(ModerationPages, InvitingSendsTheBareHandleAndSaysHowItWent) {
    on("GET", "/v1/creator/moderators", 200, R"({"moderators":[]})");
    creator::ModeratorsScreen s(env());
    loadedPage(s);
    s.setField(QStringLiteral("   "));
    s.invite();
    // Gives a wrongly sent request time to reach the proxy; without it the empty record would
    // prove nothing.
    kit::spin();
    EXPECT_TRUE(asked("POST").isEmpty()) << "spaces alone send nothing";

    // Each error code has its own text. A failure leaves the field exactly as typed, spaces
    // included, so it can be corrected; success clears it.
    struct Row {
        int status;
        const char* body;
        const char* snack;
        const char* fieldAfter;
    } rows[] = {
        {404, R"({"error":"not_found"})", "No one has that username.", " @bob "},
        {409, R"({"error":"already_asked"})", "You've already asked this account.", " @bob "},
        {403, R"({"error":"age_restricted"})", "Comments are for people 16 and over.", " @bob "},
        {200, R"({"moderators":[]})", "Invitation sent", ""},
    };
    for (const Row& row : rows) {
        on("POST", "/v1/creator/moderators", row.status, row.body);
        s.setField(QStringLiteral(" @bob "));
        s.invite();
        // Checked before the event loop runs again: invite() must turn busy within the call
        // itself, which closes the button to a second press.
        EXPECT_TRUE(s.busy());
        EXPECT_FALSE(s.inviteEnabled());
        // Waits for the list as well as the request, so the next round starts from a settled page.
        ASSERT_TRUE(kit::eventually([&] { return !s.busy() && s.loaded(); }));
        EXPECT_EQ(snacks.text(), row.snack);
        EXPECT_EQ(s.field(), row.fieldAfter);
    }
    // The spaces and the @ are stripped, so " @bob " goes out as bob. Each round sent the same
    // handle, so it does not matter which of the bodies is read.
    EXPECT_EQ(bodyOf("POST", "/v1/creator/moderators"), R"({"handle":"bob"})");
}

// Covers a cancelled, a failed and a repeated removal on one page. The list answer never changes,
// so both rows are still there after each reload.
TEST_F(ModerationPages, RemovingAsksByNameAndReloadsAfterAFailureToo) {
    on("GET", "/v1/creator/moderators", 200,
       R"({"moderators":[{"account_id":"a 1","handle":"bob"},{"account_id":"a2","display_name":"Dee"}]})");
    creator::ModeratorsScreen s(env());
    loadedPage(s);
    // The baseline for the reload counts below, which keeps them independent of how many loads
    // came before.
    const int loads = s.loads();
    s.remove(QStringLiteral("a 1"));
    ASSERT_TRUE(kit::eventually([&] { return s.question().asking(); }));
    // Without a display name the question uses the handle with its @; the second row has a name
    // and is asked about as plain Dee.
    EXPECT_EQ(s.question().title(), "Remove @bob?");
    EXPECT_EQ(s.question().confirmKey(), "confirm-remove-moderator");
    EXPECT_EQ(s.question().confirmText(), "Remove");
    s.question().answer(false);
    kit::spin();
    EXPECT_TRUE(asked("DELETE").isEmpty());

    s.remove(QStringLiteral("a2"));
    ASSERT_TRUE(kit::eventually([&] { return s.question().asking(); }));
    EXPECT_EQ(s.question().title(), "Remove Dee?");
    // The answer must be in place before the question is confirmed, since confirming is what sends
    // the request.
    on("DELETE", "/v1/creator/moderators/a2", 500, "{}");
    s.question().answer(true);
    // A failed removal reloads too, bringing the list back in line with the server.
    ASSERT_TRUE(kit::eventually([&] { return s.loads() == loads + 1 && s.loaded(); }));
    EXPECT_EQ(snacks.text(), "Something went wrong. Try again.");

    s.remove(QStringLiteral("a 1"));
    answerQuestion(s, true);
    ASSERT_TRUE(kit::eventually([&] { return s.loads() == loads + 2 && s.loaded(); }));
    // The id holds a space, which must be escaped as %20 in the path. No answer was set for this
    // request; only its target and the reload that follows are checked.
    EXPECT_EQ(asked("DELETE").last(), "/v1/creator/moderators/a%201");
}

// Row keys are built from the handle, but leave(), accept() and openQueue() take the profileKey:
// the profile id, or the handle when the id is empty. Hence p1 for alice and dora for the second
// row.
TEST_F(ModerationPages, InvitationsAreDeclinedAtOnceWhileLeavingAsksFirst) {
    on("GET", "/v1/me/moderating", 200, R"({"profiles":[
        {"profile_id":"p1","handle":"alice","display_name":"Alice","status":"invited"},
        {"profile_id":"","handle":"dora","status":"active"}]})");
    creator::ModeratingScreen s(env());
    loadedPage(s);
    const auto rows = s.rows().rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]["key"], "moderating-alice");
    EXPECT_EQ(rows[0]["name"], "Alice");
    EXPECT_EQ(rows[0]["status"], "@alice asks you to moderate comments on their reels.");
    EXPECT_EQ(rows[0]["primaryKey"], "moderating-accept-alice");
    EXPECT_EQ(rows[0]["secondaryKey"], "moderating-decline-alice");
    EXPECT_EQ(rows[1]["name"], "@dora") << "the handle stands in for a missing name";
    EXPECT_EQ(rows[1]["status"], "You're a moderator for this profile.");
    EXPECT_EQ(rows[1]["primaryKey"], "moderating-queue-dora");
    EXPECT_EQ(rows[1]["secondaryKey"], "moderating-leave-dora");
    EXPECT_EQ(rows[1]["profileKey"], "dora") << "no id: the handle is the key";

    const int loads = s.loads();
    // An invited row has nothing to lose yet, so the same leave() call sends its request without a
    // question.
    s.leave(QStringLiteral("p1"));
    ASSERT_TRUE(kit::eventually([&] { return s.loads() == loads + 1 && s.loaded(); }));
    EXPECT_FALSE(s.question().asking());
    EXPECT_EQ(asked("DELETE"), QList<QByteArray>{"/v1/me/moderating/p1"});

    // This row is active, so leave() has to ask first.
    s.leave(QStringLiteral("dora"));
    ASSERT_TRUE(kit::eventually([&] { return s.question().asking(); }));
    EXPECT_EQ(s.question().title(), "Stop moderating for @dora?");
    EXPECT_EQ(s.question().confirmKey(), "confirm-leave");
    s.question().answer(false);
    kit::spin();
    EXPECT_EQ(asked("DELETE").size(), 1) << "a cancelled question sends nothing";

    // The list answer is unchanged, so p1 is still there as an invitation after the reload and can
    // be accepted.
    s.accept(QStringLiteral("p1"));
    ASSERT_TRUE(kit::eventually([&] { return s.loads() == loads + 2 && s.loaded(); }));
    EXPECT_EQ(asked("POST").last(), "/v1/me/moderating/p1/accept");
    EXPECT_EQ(snacks.text(), "You're now a moderator");

    s.openQueue(QStringLiteral("dora"));
    ASSERT_EQ(navigator.topKind(), "commentQueue");
    // The navigator holds the pushed page itself, so the test can look at it directly.
    auto* queue = qobject_cast<creator::CommentQueueScreen*>(navigator.top());
    ASSERT_TRUE(queue);
    EXPECT_EQ(queue->title(), "Comment queue · @dora");
    EXPECT_EQ(queue->profile(), "dora");
    // No start() is called here: a queue opened this way loads its held list by itself. The queue
    // has no canned answer, so only the end of the load and its target are checked.
    ASSERT_TRUE(kit::eventually([&] { return !queue->heldList().loading(); }));
    EXPECT_EQ(asked("GET").last(), "/v1/creator/dora/comments/queue?state=held");
}

namespace {

// Both helpers work on the profile alice. A queue built by hand needs start() before it loads, so
// queue() calls it. held() gives the path without its query, and one answer then serves the first
// page as well as the one at an offset. Calling it again changes what the next request gets.
struct QueuePages : CreatorPageWorld {
    std::unique_ptr<creator::CommentQueueScreen> queue() {
        auto q = std::make_unique<creator::CommentQueueScreen>(env(), QStringLiteral("alice"));
        q->start();
        return q;
    }
    void held(const QByteArray& body, int status = 200) {
        on("GET", "/v1/creator/alice/comments/queue", status, body);
    }
};

} // namespace

// The first answer names no role and counts as the owner's; the second names moderator, and the
// text follows the latest page.
TEST_F(QueuePages, PagesFollowTheNextOffsetAndTheRoleOfTheAnswer) {
    held(R"({"comments":[{"id":"c1","text":"hi","author":{"handle":"bob"},
             "created_at":"2026-01-01T10:00:00Z"}],"next_offset":20})");
    auto q = queue();
    creator::QueueList& list = q->heldList();
    ASSERT_TRUE(kit::eventually([&] { return !list.loading(); }));
    EXPECT_EQ(asked("GET").last(), "/v1/creator/alice/comments/queue?state=held");
    EXPECT_EQ(list.roleText(), "You're working as the owner.");
    EXPECT_TRUE(list.showMore());
    const auto row = list.rows().rows()[0];
    EXPECT_EQ(row["key"], "queued-c1");
    EXPECT_EQ(row["author"], "@bob");
    EXPECT_EQ(row["actionKey"], "queued-approve-c1");
    EXPECT_EQ(row["deleteKey"], "queued-delete-c1");
    EXPECT_FALSE(row["when"].toString().isEmpty());

    // The new answer is set before more() asks for the page. It has no next_offset, which is what
    // ends the paging.
    held(R"({"comments":[{"id":"c2","text":"yo"}],"role":"moderator"})");
    list.more();
    EXPECT_FALSE(list.moreEnabled()) << "while a page loads";
    list.more();
    ASSERT_TRUE(kit::eventually([&] { return !list.loading(); }));
    // The offset is the next_offset of the last answer, 20, and not the number of rows held, which
    // is 1.
    EXPECT_EQ(asked("GET").last(), "/v1/creator/alice/comments/queue?state=held&offset=20");
    EXPECT_EQ(asked("GET").size(), 2) << "a second press while loading does nothing";
    // The new page is appended to the old one: 1 + 1 rows.
    EXPECT_EQ(list.items().size(), 2);
    EXPECT_FALSE(list.showMore());
    EXPECT_EQ(list.roleText(), "You're working as a moderator.");
    EXPECT_EQ(list.rows().rows()[1]["author"], "—");
    EXPECT_EQ(list.rows().rows()[1]["when"], "");

    // The shown tab loads once it is first shown, and keeps the held rows meanwhile.
    EXPECT_FALSE(q->visibleList().started());
    // Tab 1 is the visible list. Switching to it is what starts its first load.
    q->setTab(1);
    ASSERT_TRUE(kit::eventually([&] { return !q->visibleList().loading(); }));
    EXPECT_EQ(asked("GET").last(), "/v1/creator/alice/comments/queue?state=visible");
    EXPECT_EQ(list.items().size(), 2);
}

TEST_F(QueuePages, AFailedFirstLoadShowsItsTextWhileALaterOneStaysSilent) {
    // Valid JSON with one field of the wrong type: the whole page is refused, not just the one
    // row.
    held(R"({"comments":[{"id":"c1","reply_to":7}]})");
    auto q = queue();
    creator::QueueList& list = q->heldList();
    ASSERT_TRUE(kit::eventually([&] { return !list.loading(); }));
    EXPECT_TRUE(list.showError()) << "a numeric reply_to fails the page";
    EXPECT_EQ(list.errorText(), "Something went wrong. Try again.");

    held(R"({"error":"not_a_moderator"})", 403);
    // Passing true starts over from the first page. The error gives way to the spinner within the
    // call, before any answer comes, so the next two checks need no wait.
    list.more(true);
    EXPECT_FALSE(list.showError()) << "a reset clears the error";
    EXPECT_TRUE(list.showSpinner());
    ASSERT_TRUE(kit::eventually([&] { return !list.loading(); }));
    EXPECT_EQ(list.errorText(), "You're not a moderator for this profile.");

    // A next_offset is needed here, or there would be no further page to ask for below.
    held(R"({"comments":[{"id":"c1"}],"next_offset":1})");
    list.more(true);
    ASSERT_TRUE(kit::eventually([&] { return !list.loading(); }));
    EXPECT_TRUE(list.showList());
    EXPECT_TRUE(list.showEmpty() == false);
    // The connection is cut without an answer. As rows are already on screen, the failure shows no
    // error: the row stays and so does the way to try again.
    proxy.drop(kit::RecordingProxy::targetStartsWith("/discover/v1/creator/alice/comments/queue"));
    list.more();
    ASSERT_TRUE(kit::eventually([&] { return !list.loading(); }));
    EXPECT_FALSE(list.showError());
    EXPECT_EQ(list.items().size(), 1);
    EXPECT_TRUE(list.showMore());
}

// A 409 or 404 means the comment is no longer waiting, so its row goes just as it does on success;
// only the snack differs.
TEST_F(QueuePages, ActionsRemoveTheirRowOnSuccessAndWhenHandledElsewhere) {
    held(R"({"comments":[{"id":"a"},{"id":"b"},{"id":"c"},{"id":"d"}]})");
    auto q = queue();
    creator::QueueList& list = q->heldList();
    ASSERT_TRUE(kit::eventually([&] { return !list.loading(); }));
    struct Row {
        const char* id;
        const char* method;
        const char* path;
        int status;
        const char* body;
        const char* snack;
        bool removed;
    } rows[] = {
        {"a", "POST", "/v1/creator/alice/comments/a/approve", 204, "", "Approved", true},
        {"b", "POST", "/v1/creator/alice/comments/b/approve", 409, R"({"error":"wrong_state"})",
         "Someone already handled this comment.", true},
        {"c", "POST", "/v1/creator/alice/comments/c/approve", 404, R"({"error":"unexpected"})",
         "It's no longer there.", true},
    };
    for (const Row& row : rows) {
        on(row.method, row.path, row.status, row.body);
        list.act(QString::fromLatin1(row.id), QStringLiteral("approve"));
        // The snack marks the end of the action, and by then the row must already be gone.
        ASSERT_TRUE(kit::eventually([&] { return snacks.shown(); })) << row.snack;
        EXPECT_EQ(snacks.text(), row.snack);
        bool present = false;
        for (const auto& c : list.items())
            present |= c.id == QLatin1String(row.id);
        EXPECT_EQ(present, !row.removed) << row.snack;
        // Without hiding it, the wait in the next round would pass at once on this round's snack.
        snacks.hide();
    }

    // A failure without an answer keeps the row for another try.
    proxy.drop(kit::RecordingProxy::methodAndTarget(
        "POST", "/discover/v1/creator/alice/comments/d/approve"));
    list.act(QStringLiteral("d"), QStringLiteral("approve"));
    ASSERT_TRUE(kit::eventually([&] { return snacks.shown(); }));
    EXPECT_EQ(snacks.text(), "Something went wrong. Try again.");
    // Three of the four rows were removed above, so the one left is d.
    EXPECT_EQ(list.items().size(), 1);
}

TEST_F(QueuePages, DeletingAsksFirst) {
    held(R"({"comments":[{"id":"a"}]})");
    auto q = queue();
    creator::QueueList& list = q->heldList();
    ASSERT_TRUE(kit::eventually([&] { return !list.loading(); }));
    // The question belongs to the screen, not to the list, although the action is started on the
    // list.
    list.act(QStringLiteral("a"), QStringLiteral("delete"));
    ASSERT_TRUE(kit::eventually([&] { return q->question().asking(); }));
    EXPECT_EQ(q->question().title(), "Delete this comment?");
    EXPECT_EQ(q->question().body(), "Replies to it are deleted too.");
    EXPECT_EQ(q->question().confirmKey(), "confirm-delete-comment");
    q->question().answer(false);
    kit::spin();
    EXPECT_TRUE(asked("DELETE").isEmpty());

    // Set only after the cancelled round, and before the confirmed one that needs it.
    on("DELETE", "/v1/creator/alice/comments/a", 204, "");
    list.act(QStringLiteral("a"), QStringLiteral("delete"));
    ASSERT_TRUE(kit::eventually([&] { return q->question().asking(); }));
    q->question().answer(true);
    // The row leaves after the server's answer, so the wait is for the empty list. The snack must
    // be set by then as well.
    ASSERT_TRUE(kit::eventually([&] { return list.items().isEmpty(); }));
    EXPECT_EQ(snacks.text(), "Deleted");
    EXPECT_TRUE(list.showEmpty());
    EXPECT_EQ(list.emptyText(), "No comments waiting.");
}

// No answers are set here, because only the building of pages is tested, not what they load.
TEST_F(QueuePages, TheToolsTileOpensTheHubWhosePagesStartTheirLoads) {
    creator::CreatorToolsTile tile(env(), QStringLiteral("alice"));
    EXPECT_EQ(tile.title(), "Creator tools");
    EXPECT_EQ(tile.hint(), "Analytics, scheduling, moderators and export");
    tile.open();
    ASSERT_EQ(navigator.topKind(), "creatorTools");
    for (const char* kind :
         {"analytics", "scheduled", "moderators", "moderating", "commentQueue"}) {
        // The caller owns the page it gets back, so each is deleted by hand. That happens at once,
        // without waiting for a load, so a page must cope with being destroyed early.
        QObject* page = creator::makeCreatorPage(env(), QStringLiteral("alice"), kind);
        ASSERT_TRUE(page) << kind;
        delete page;
    }
    // An unknown kind gives null rather than a default page, so callers can tell that nothing was
    // made.
    EXPECT_EQ(creator::makeCreatorPage(env(), QStringLiteral("alice"), "nothing"), nullptr);
}
