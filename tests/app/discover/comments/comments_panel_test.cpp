// The comments sheet: what it loads and shows in which order, sending and its refusals, the
// reply target, the count it writes back, and the actions each comment offers.
#include "api/api_error.h"
#include "comments_support.h"
#include "discover/comments/comments_panel.h"
#include "discover/ui/shared_reel.h"
#include "kit/await.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

using comments_support::english;
using comments_support::World;

namespace {

// Filled by position, so the field order is part of every test: {"h1", "", nullptr, false, true}
// is a held comment by bob that is not the viewer's own. New fields belong at the end. A null
// replyTo or handle leaves the whole key out of the JSON instead of sending an empty value.
struct CommentSpec {
    const char* id;
    const char* text = "";
    const char* replyTo = nullptr;
    bool mine = false;
    bool held = false;
    bool canDelete = false;
    const char* handle = "bob";
};

// Nothing is escaped, so ids, texts and handles must hold no quotes or backslashes. {"c1"} gives
// an empty text, author bob, no reply_to, and false for mine, held and can_delete.
QByteArray commentJson(const CommentSpec& c) {
    QByteArray out = QByteArray(R"({"id":")") + c.id + R"(","text":")" + c.text + '"';
    if (c.handle)
        out += QByteArray(R"(,"author":{"handle":")") + c.handle + R"(","display_name":"B"})";
    if (c.replyTo)
        out += QByteArray(R"(,"reply_to":")") + c.replyTo + '"';
    out += QByteArray(R"(,"mine":)") + (c.mine ? "true" : "false");
    out += QByteArray(R"(,"held":)") + (c.held ? "true" : "false");
    out += QByteArray(R"(,"can_delete":)") + (c.canDelete ? "true" : "false") + '}';
    return out;
}

// The first page as the server sends it. The comma goes before each comment but the first, so an
// empty list gives "comments":[]. canComment is what decides whether the panel shows its composer.
QByteArray pageJson(const std::vector<CommentSpec>& comments, bool canComment = true) {
    QByteArray list;
    for (const CommentSpec& c : comments)
        list += (list.isEmpty() ? "" : ",") + commentJson(c);
    return QByteArray(R"({"can_comment":)") + (canComment ? "true" : "false") + R"(,"comments":[)" +
           list + "]}";
}

// Like pageJson but without can_comment, which the held answer does not carry.
QByteArray heldJson(const std::vector<CommentSpec>& comments) {
    QByteArray list;
    for (const CommentSpec& c : comments)
        list += (list.isEmpty() ? "" : ",") + commentJson(c);
    return R"({"comments":[)" + list + "]}";
}

// Goes through the same JSON and parser as a proxied answer, so a comment handed straight to the
// panel has the same fields as one it loaded.
ReelComment comment(const CommentSpec& c) {
    return ReelComment::fromJson(Json::parse(commentJson(c).toStdString()), Time());
}

// A panel on reel r1 with its count callback recorded. panel is declared last and so is destroyed
// first, before the counts its callback appends to and the api and sheets of the base class.
// Answers have to be registered with on before load() is called.
struct PanelWorld : World {
    std::shared_ptr<SharedReel> reel;
    std::vector<int> counts;
    std::unique_ptr<CommentsPanel> panel;

    explicit PanelWorld(bool mine = false) {
        Reel r;
        r.id = QStringLiteral("r1");
        r.mine = mine;
        // 7 matches none of the counts the tests expect to be written, so a value that was written
        // can be told from one left alone.
        r.comments = 7;
        reel = std::make_shared<SharedReel>(r);
        panel = std::make_unique<CommentsPanel>(
            *api, reel, [this](int n) { counts.push_back(n); }, english(), sheets, sayer());
    }
    // Returns when the load is done, the held request included, so the tests can check the rows
    // right after it.
    void load() { kit::await(panel->load()); }
    // Row keys in drawing order. The prefix tells the section: the same comment is "held-h1" in
    // the held block and "comment-h1" in the main list.
    QStringList keys() const {
        QStringList out;
        for (const CommentRow& r : panel->rows().rows())
            out << r.key;
        return out;
    }
    void type(const QString& text) { panel->setText(text); }
};

// Given to on, count and bodyOf without "/discover"; calls made straight on w.proxy have to spell
// the prefix out. Loading and posting share one path and differ in method and query.
const char* kCommentsPath = "/v1/reels/r1/comments?offset=0";
const char* kHeldPath = "/v1/reels/r1/comments?held=1";
const char* kPostPath = "/v1/reels/r1/comments";

} // namespace

TEST(CommentRows, HeldBlockThenTopLevelCommentsEachFollowedByItsRepliesInReverse) {
    // Twelve comments: three held, two levels with a reply to a reply, and one orphan reply.
    const QList<ReelComment> held{comment({"h1"}), comment({"h2"}), comment({"h3"})};
    // Nine comments, of which seven get a row: rr answers a reply and orphan answers a comment
    // that is not in the list, so both are left out.
    const QList<ReelComment> list{
        comment({"c1"}),
        comment({"r1a", "", "c1"}),
        comment({"c2", "", nullptr, true, true}),
        comment({"r1b", "", "c1"}),
        comment({"rr", "", "r1a"}), // a reply to a reply has no place
        comment({"r2a", "", "c2"}),
        comment({"orphan", "", "gone"}),
        comment({"c3"}),
        comment({"c4"}),
    };
    QStringList keys;
    QList<bool> notes;
    for (const CommentRow& r : commentRows(english(), list, held)) {
        keys << r.key;
        notes << r.heldNote;
    }
    // Twelve rows: heading, three held, divider, then seven from the list. r1b stands before r1a
    // although the list has them the other way round, and c2 follows only after all replies to c1.
    EXPECT_EQ(keys, (QStringList{"held-heading", "held-h1", "held-h2", "held-h3", "held-divider",
                                 "comment-c1", "comment-r1b", "comment-r1a", "comment-c2",
                                 "comment-r2a", "comment-c3", "comment-c4"}));
    // Only a held comment of the main list carries the note; the held block never does.
    EXPECT_EQ(notes, (QList<bool>{false, false, false, false, false, false, false, false, true,
                                  false, false, false}));
    const QList<CommentRow> rows = commentRows(english(), list, held);
    EXPECT_EQ(rows[0].title, QStringLiteral("3 held comments"));
    EXPECT_EQ(rows[0].hint, english().heldCommentsHint());
    // One held comment takes the singular form of the heading.
    EXPECT_EQ(commentRows(english(), {}, {comment({"h"})})[0].title,
              QStringLiteral("1 held comment"));
    // With nothing held there is no heading and no divider either, so the result is truly empty.
    EXPECT_TRUE(commentRows(english(), {}, {}).isEmpty());
}

// A null handle leaves the author out of the JSON, and the title falls back to "@" and an em dash.
// In Arabic the handle is wrapped in U+2066 and U+2069, a left-to-right isolate and its end, which
// keeps "@bob" in order inside right-to-left text.
TEST(CommentRows, AnAuthorlessCommentReadsAsADashAndArabicIsolatesTheHandle) {
    ReelComment c = comment({"a", "x", nullptr, false, false, false, nullptr});
    EXPECT_EQ(commentRows(english(), {c}, {})[0].title, QStringLiteral("@\u2014"));
    const auto arabic = lookupDiscoverL10n(Locale(QStringLiteral("ar")));
    EXPECT_EQ(commentRows(*arabic, {comment({"b"})}, {})[0].title,
              QStringLiteral("\u2066@bob\u2069"));
}

// h1 comes in both answers, the page and the held list. The owner must see it once, in the held
// block, so the main list leaves it out.
TEST(CommentsPanel, TheOwnerSeesHeldCommentsOnlyInTheHeldSection) {
    PanelWorld w(true);
    w.on("GET", kCommentsPath, 200, pageJson({{"c1"}, {"h1", "", nullptr, false, true}, {"c2"}}));
    w.on("GET", kHeldPath, 200, heldJson({{"h1", "", nullptr, false, true}}));
    // The state is "loading" before load() is even called, and the composer is already there but
    // takes no input until the page has come.
    EXPECT_EQ(w.panel->state(), QStringLiteral("loading"));
    EXPECT_TRUE(w.panel->composerShown());
    EXPECT_FALSE(w.panel->composerEnabled());
    w.load();
    EXPECT_EQ(w.keys(),
              (QStringList{"held-heading", "held-h1", "held-divider", "comment-c1", "comment-c2"}));
    EXPECT_EQ(w.panel->state(), QStringLiteral("list"));
    EXPECT_TRUE(w.panel->composerEnabled());
    // The load itself writes no count.
    EXPECT_TRUE(w.counts.empty());
    // The page held three comments, yet the reel keeps its 7: loading does not correct the count.
    EXPECT_EQ(w.reel->reel().comments, 7);
}

TEST(CommentsPanel, LoadOutcomesAndWhatTheBodyAndComposerShow) {
    // Each case gives the two answers and what the panel makes of them. A failed page keeps the
    // composer in view but disabled, while can_comment false removes it, even when there are
    // comments to list. A failed held request leaves no trace in the state or the body text.
    struct Case {
        const char* name;
        bool mine;
        int status;
        QByteArray page;
        int heldStatus;
        const char* state;
        bool composerShown, composerEnabled;
        QString body;
        int heldRequests;
    };
    const DiscoverL10n& t = english();
    const std::vector<Case> cases{
        {"empty", false, 200, pageJson({}), 200, "empty", true, true, t.commentsEmpty(), 0},
        {"off with comments", false, 200, pageJson({{"c1"}}, false), 200, "list", false, false,
         QString(), 0},
        {"failed", false, 500, R"({"error":"x"})", 200, "failed", true, false, t.loadFailed(), 0},
        {"held fails quietly", true, 200, pageJson({{"c1"}}), 500, "list", true, true, QString(),
         1},
        {"not mine asks no held", false, 200, pageJson({{"c1"}}), 200, "list", true, true,
         QString(), 0},
    };
    for (const Case& c : cases) {
        PanelWorld w(c.mine);
        w.on("GET", kCommentsPath, c.status, c.page);
        // The held answer is registered also where no request is expected, so a count of 0 shows
        // that the panel did not ask.
        w.on("GET", kHeldPath, c.heldStatus,
             c.heldStatus == 200 ? heldJson({{"h", "", nullptr, false, true}}) : "{}");
        w.load();
        EXPECT_EQ(w.panel->state(), QString::fromLatin1(c.state)) << c.name;
        EXPECT_EQ(w.panel->composerShown(), c.composerShown) << c.name;
        EXPECT_EQ(w.panel->composerEnabled(), c.composerEnabled) << c.name;
        EXPECT_EQ(w.panel->bodyText(), c.body) << c.name;
        EXPECT_EQ(w.count("GET", kHeldPath), c.heldRequests) << c.name;
        // No case may show the block: four never ask for held comments and the fifth gets a 500.
        EXPECT_FALSE(w.keys().contains(QStringLiteral("held-heading"))) << c.name;
    }
}

TEST(CommentsPanel, ResultsAfterTheSheetClosedAreDropped) {
    PanelWorld w;
    w.on("GET", kCommentsPath, 200, pageJson({{"c1"}}));
    // The delay makes sure that dismiss() comes while the request is still open. Without it the
    // test would depend on which of the two is first.
    w.proxy.delay(kit::RecordingProxy::any(), std::chrono::milliseconds(50));
    auto loading = w.panel->load();
    w.panel->dismiss();
    kit::await(std::move(loading));
    // The late answer is ignored as a whole: neither the state nor the rows move on from where
    // dismiss() found them.
    EXPECT_EQ(w.panel->state(), QStringLiteral("loading"));
    EXPECT_TRUE(w.keys().isEmpty());
}

TEST(CommentsPanel, ASentCommentGoesOnTopClearsTheComposerAndCounts) {
    PanelWorld w;
    w.on("GET", kCommentsPath, 200, pageJson({{"c1"}, {"mine-held", "", nullptr, true, true}}));
    w.on("POST", kPostPath, 201, commentJson({"n1", "hello", nullptr, true}));
    w.load();
    // Spaces alone send nothing.
    w.type(QStringLiteral("   "));
    // The text is trimmed before the check for emptiness, so this returns without a request.
    kit::await(w.panel->send());
    EXPECT_EQ(w.count("POST", kPostPath), 0);

    w.type(QStringLiteral("  hello "));
    kit::await(w.panel->send());
    // Trimmed at both ends, and with no reply_to key when there is no target.
    EXPECT_EQ(w.bodyOf("POST", kPostPath), QByteArray(R"({"text":"hello"})"));
    EXPECT_EQ(w.keys(), (QStringList{"comment-n1", "comment-c1", "comment-mine-held"}));
    EXPECT_EQ(w.panel->text(), QString());
    EXPECT_FALSE(w.panel->sending());
    // The writer's own held comment is not counted.
    EXPECT_EQ(w.counts, std::vector<int>{2});
    // The number comes from counting the list, n1 and c1, and not from adding one to the reel's 7,
    // which would give 8. The reel and the callback get the same value.
    EXPECT_EQ(w.reel->reel().comments, 2);
}

// Rows go one level deep, so a reply to r1, itself a reply to c1, has no place to be shown. It is
// still sent with the id of r1 and not with that of c1.
TEST(CommentsPanel, ReplyToAReplyIsSentWithItsIdAndNotShown) {
    PanelWorld w;
    w.on("GET", kCommentsPath, 200, pageJson({{"c1"}, {"r1", "", "c1"}}));
    w.on("POST", kPostPath, 201, commentJson({"n1", "x", "r1", true}));
    w.load();
    w.panel->setReplyTarget(comment({"r1", "", "c1"}));
    EXPECT_EQ(w.panel->replyLine(), QStringLiteral("Replying to @bob"));
    w.type(QStringLiteral("x"));
    kit::await(w.panel->send());
    EXPECT_EQ(w.bodyOf("POST", kPostPath), QByteArray(R"({"text":"x","reply_to":"r1"})"));
    EXPECT_EQ(w.keys(), (QStringList{"comment-c1", "comment-r1"}));
    EXPECT_FALSE(w.panel->replying());
    // c1, r1 and the new n1: the count includes the comment that gets no row.
    EXPECT_EQ(w.counts, std::vector<int>{3});
}

TEST(CommentsPanel, EachSendFailureHasItsLineAndTheTextAndTargetStay) {
    const DiscoverL10n& t = english();
    // A fresh world for each case, since a failed send leaves its line, text and target behind.
    // Both 403 answers have the same status, so it is the error code in the body that picks the
    // line.
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        QString line;
    };
    // In the refusal R2.3 is replaced by the title of that rule, while "3" matches no known rule
    // and is printed as it came.
    const std::vector<Case> cases{
        {"refused", 422, R"({"error":"comment_refused","rules":["R2.3","3"]})",
         QStringLiteral("This comment breaks a rule: Bullying or harassment, 3")},
        {"no profile", 403, R"({"error":"no_profile"})", t.commentNeedsProfile()},
        {"comments off", 403, R"({"error":"comments_off"})", t.commentsOff()},
        {"limit", 429, R"({"error":"rate_limited"})", t.retryLater()},
        {"server", 500, R"({"error":"x"})", t.genericError()},
    };
    for (const Case& c : cases) {
        PanelWorld w;
        w.on("GET", kCommentsPath, 200, pageJson({{"c1"}}));
        w.on("POST", kPostPath, c.status, c.body);
        w.load();
        w.panel->setReplyTarget(comment({"c1"}));
        w.type(QStringLiteral("text"));
        kit::await(w.panel->send());
        EXPECT_EQ(w.panel->errorLine(), c.line) << c.name;
        EXPECT_TRUE(w.panel->hasError()) << c.name;
        EXPECT_EQ(w.panel->text(), QStringLiteral("text")) << c.name;
        // Asserted rather than expected: the target must survive so that the writer can send the
        // same reply again.
        ASSERT_TRUE(w.panel->replyTarget()) << c.name;
        EXPECT_FALSE(w.panel->sending()) << c.name;
        EXPECT_TRUE(w.panel->composerEnabled()) << c.name;
        EXPECT_TRUE(w.counts.empty()) << c.name;
    }
    // No answer at all.
    PanelWorld w;
    w.on("GET", kCommentsPath, 200, pageJson({{"c1"}}));
    // The connection is dropped without a status or body, so there is no error code to go by and
    // the general line is used.
    w.proxy.drop(kit::RecordingProxy::methodAndTarget("POST", "/discover/v1/reels/r1/comments"));
    w.load();
    w.type(QStringLiteral("text"));
    kit::await(w.panel->send());
    EXPECT_EQ(w.panel->errorLine(), t.genericError());
}

TEST(CommentsPanel, WhileASendRunsTheComposerIsDisabledAndASecondSendDoesNothing) {
    PanelWorld w;
    w.on("GET", kCommentsPath, 200, pageJson({}));
    w.on("POST", kPostPath, 201, commentJson({"n1", "x", nullptr, true}));
    w.load();
    // Keeps the first send open while the checks below run. Set after load(), so only the POST is
    // slowed.
    w.proxy.delay(kit::RecordingProxy::methodAndTarget("POST", "/discover/v1/reels/r1/comments"),
                  std::chrono::milliseconds(50));
    w.type(QStringLiteral("x"));
    // The task starts running at once, so sending() is already true when it is checked, before
    // anything is awaited.
    auto first = w.panel->send();
    EXPECT_TRUE(w.panel->sending());
    EXPECT_FALSE(w.panel->composerEnabled());
    // Returns without a request because the first send is still under way; the POST count at the
    // end proves it.
    kit::await(w.panel->send());
    kit::await(std::move(first));
    EXPECT_EQ(w.count("POST", kPostPath), 1);
}

// The limit counts UTF-16 units. 299 letters and an emoji of two units make 301, and a cut at 300
// would split the pair, so the text ends at 299 and the tail goes too. With 298 letters the emoji
// fills units 299 and 300 and stays.
TEST(CommentsPanel, TheComposerCutsAtThreeHundredUnitsNeverInsideAPair) {
    PanelWorld w;
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The emoji would take units 300 and 301: it goes whole.
    w.type(QString(299, QLatin1Char('a')) + emoji + QStringLiteral("tail"));
    EXPECT_EQ(w.panel->text(), QString(299, QLatin1Char('a')));
    // As units 299 and 300 it fits.
    w.type(QString(298, QLatin1Char('b')) + emoji);
    EXPECT_EQ(w.panel->text().size(), 300);
    w.type(QString(400, QLatin1Char('c')));
    EXPECT_EQ(w.panel->text(), QString(300, QLatin1Char('c')));
}

// Each case deletes c1 and differs in the reply target set before. r1 goes with its parent, which
// leaves c2 and a count of 1.
TEST(CommentsPanel, DeletingACommentTakesItsRepliesAndClearsATargetUnderIt) {
    struct Case {
        const char* name;
        CommentSpec target;
        bool cleared;
    };
    const std::vector<Case> cases{
        {"the target itself", {"c1"}, true},
        {"the target's parent", {"r1", "", "c1"}, true},
        {"another comment", {"c2"}, false},
    };
    for (const Case& c : cases) {
        PanelWorld w;
        w.on("GET", kCommentsPath, 200, pageJson({{"c1"}, {"r1", "", "c1"}, {"c2"}}));
        w.on("DELETE", "/v1/comments/c1", 200, "{}");
        w.load();
        w.panel->setReplyTarget(comment(c.target));
        kit::await(w.panel->remove(QStringLiteral("c1")));
        EXPECT_EQ(w.keys(), QStringList{"comment-c2"}) << c.name;
        // A target of r1 is cleared although only c1 was named in the request, because its parent
        // is gone. A target of c2 stays.
        EXPECT_EQ(!w.panel->replyTarget(), c.cleared) << c.name;
        EXPECT_EQ(w.counts, std::vector<int>{1}) << c.name;
    }
}

// h1 moves from the held block to the top of the main list and the count goes from one comment to
// 2. Held comments are not part of the count, so deleting h2 writes nothing and counts still has a
// single entry.
TEST(CommentsPanel, ApprovingMovesAHeldCommentOnTopAndDeletingOneKeepsTheCount) {
    PanelWorld w(true);
    w.on("GET", kCommentsPath, 200, pageJson({{"c1"}}));
    w.on("GET", kHeldPath, 200,
         heldJson({{"h1", "", nullptr, false, true}, {"h2", "", nullptr, false, true}}));
    w.on("POST", "/v1/comments/h1/approve", 200, "{}");
    w.on("DELETE", "/v1/comments/h2", 200, "{}");
    w.load();
    kit::await(w.panel->approve(QStringLiteral("h1")));
    EXPECT_EQ(w.keys(),
              (QStringList{"held-heading", "held-h2", "held-divider", "comment-h1", "comment-c1"}));
    // Index 3 is h1, behind heading, h2 and divider. It arrived marked as held, so approving has
    // to clear that mark or the note would stay.
    EXPECT_FALSE(w.panel->rows().rows()[3].heldNote);
    EXPECT_EQ(w.counts, std::vector<int>{2});
    EXPECT_EQ(w.said, QStringList{english().commentApproved()});
    kit::await(w.panel->deleteHeld(QStringLiteral("h2")));
    // With the last held comment gone, the heading and the divider go as well.
    EXPECT_EQ(w.keys(), (QStringList{"comment-h1", "comment-c1"}));
    EXPECT_EQ(w.counts, std::vector<int>{2});
}

// The rows change only after the server has agreed, so a failure leaves nothing to undo. The
// messages come in the order of the calls: two 500 answers give the general error and the 429
// gives the retry line.
TEST(CommentsPanel, FailedDeleteApproveAndReportSayTheErrorAndChangeNothing) {
    PanelWorld w(true);
    w.on("GET", kCommentsPath, 200, pageJson({{"c1"}}));
    w.on("GET", kHeldPath, 200, heldJson({{"h1", "", nullptr, false, true}}));
    w.on("DELETE", "/v1/comments/c1", 500, "{}");
    w.on("DELETE", "/v1/comments/h1", 500, "{}");
    w.on("POST", "/v1/comments/h1/approve", 429, R"({"error":"rate_limited"})");
    w.load();
    const QStringList before = w.keys();
    kit::await(w.panel->remove(QStringLiteral("c1")));
    kit::await(w.panel->deleteHeld(QStringLiteral("h1")));
    kit::await(w.panel->approve(QStringLiteral("h1")));
    EXPECT_EQ(w.keys(), before);
    EXPECT_EQ(w.said, (QStringList{english().genericError(), english().genericError(),
                                   english().retryLater()}));
    EXPECT_TRUE(w.counts.empty());
}

TEST(CommentsPanel, ReportingAsksAReasonAndKeepsTheComment) {
    PanelWorld w;
    w.on("GET", kCommentsPath, 200, pageJson({{"c1"}}));
    w.on("POST", "/v1/comments/c1/report", 200, "{}");
    w.load();
    // A null choice stands for closing the sheet without a reason. The cast is needed because a
    // bare nullptr and a string literal have different types, and the loop could not deduce one
    // for its list.
    for (const char* choice : {static_cast<const char*>(nullptr), "R2.3"}) {
        auto reporting = w.panel->report(QStringLiteral("c1"));
        // Lets the event loop run so that the sheet is open before its model is read.
        kit::spin();
        auto* sheet = qobject_cast<ChoiceSheetModel*>(w.sheets.model());
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->title(), english().reportCommentTitle());
        if (choice)
            sheet->choose(QString::fromLatin1(choice));
        else
            sheet->dismiss();
        kit::await(std::move(reporting));
    }
    // One request for two rounds: closing the sheet sends nothing and says nothing.
    EXPECT_EQ(w.count("POST", "/v1/comments/c1/report"), 1);
    EXPECT_EQ(w.bodyOf("POST", "/v1/comments/c1/report"), QByteArray(R"({"reason":"R2.3"})"));
    EXPECT_EQ(w.said, QStringList{english().reported()});
    EXPECT_EQ(w.keys(), QStringList{"comment-c1"});
}

TEST(CommentsPanel, ActionsOfferReplyDeleteAndReportOnlyWhereTheyApply) {
    // Taken together the cases give three rules: reply needs open comments and one that is not
    // held, delete needs can_delete alone, and report needs a comment that is neither held nor the
    // viewer's own.
    struct Case {
        bool canComment, held, mine, canDelete;
        QStringList words;
    };
    const std::vector<Case> cases{
        {true, false, false, false, {"reply", "report"}},
        {true, false, true, true, {"reply", "delete"}},
        {true, true, false, true, {"delete"}},
        {true, true, true, false, {}},
        {false, false, false, false, {"report"}},
        {false, false, false, true, {"delete", "report"}},
        {false, true, false, false, {}},
        {false, false, true, false, {}},
    };
    for (const Case& c : cases) {
        PanelWorld w;
        w.on("GET", kCommentsPath, 200, pageJson({}, c.canComment));
        w.load();
        QStringList words;
        // canComment reaches the panel through the loaded page, the other flags through the
        // comment itself. CommentSpec takes mine before held, the reverse of the order in Case.
        for (const auto& row :
             w.panel->actionRows(comment({"x", "", nullptr, c.mine, c.held, c.canDelete})))
            words << row.word;
        EXPECT_EQ(words, c.words) << c.canComment << c.held << c.mine << c.canDelete;
    }
}

TEST(CommentsPanel, TheActionsSheetShowsEvenEmptyAndReplySetsTheTarget) {
    PanelWorld w;
    w.on("GET", kCommentsPath, 200, pageJson({{"c1"}, {"own-held", "", nullptr, true, true}}));
    w.load();
    // Held, the viewer's own and without can_delete, this comment has no action that applies. The
    // sheet opens all the same, with no rows, and has to be dismissed for the task to end.
    auto acting = w.panel->actions(QStringLiteral("own-held"));
    kit::spin();
    auto* sheet = qobject_cast<ChoiceSheetModel*>(w.sheets.model());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->rows().isEmpty());
    sheet->dismiss();
    kit::await(std::move(acting));

    acting = w.panel->actions(QStringLiteral("c1"));
    kit::spin();
    sheet = qobject_cast<ChoiceSheetModel*>(w.sheets.model());
    ASSERT_NE(sheet, nullptr);
    // The choice is the word of the row, the same one actionRows gives, and not its label.
    sheet->choose(QStringLiteral("reply"));
    kit::await(std::move(acting));
    ASSERT_TRUE(w.panel->replyTarget());
    EXPECT_EQ(w.panel->replyTarget()->id, QStringLiteral("c1"));
    w.panel->cancelReply();
    EXPECT_FALSE(w.panel->replying());
}

// Kept as designed: the sheet shows one page, even when the server offers the next.
TEST(CommentsPanel, OnlyTheFirstPageIsAskedForAndShown) {
    PanelWorld w;
    QByteArray page = pageJson({{"c1"}, {"c2"}});
    // Puts next_offset at the front of the finished JSON, which pageJson has no parameter for.
    page.replace(R"({"can_comment")", R"({"next_offset":50,"can_comment")");
    w.on("GET", kCommentsPath, 200, page);
    w.load();
    EXPECT_EQ(w.keys(), (QStringList{"comment-c1", "comment-c2"}));
    int asked = 0;
    // Matches by prefix, so a request with any other offset would be counted too. The reel is not
    // the viewer's own, so no held request adds to the 1.
    for (const auto& r : w.proxy.requests())
        asked += r.target.startsWith("/discover/v1/reels/r1/comments") ? 1 : 0;
    EXPECT_EQ(asked, 1);
}

// Kept as designed: an approved held reply joins the list at its top and shows only under a
// parent the list holds.
TEST(CommentsPanel, AnApprovedHeldReplyShowsOnlyUnderAParentInTheList) {
    // Approved, h1 goes to the front of the list as h1, c1, c2. Rows are then built by parent:
    // under c1 it is drawn after it, and with c9 missing it gets no row, though the approval is
    // still reported as done.
    struct Case {
        const char* name;
        const char* parent;
        QStringList keys;
    } cases[] = {
        {"parent listed", "c1", {"comment-c1", "comment-h1", "comment-c2"}},
        {"parent not listed", "c9", {"comment-c1", "comment-c2"}},
    };
    for (const Case& c : cases) {
        PanelWorld w(true);
        w.on("GET", kCommentsPath, 200, pageJson({{"c1"}, {"c2"}}));
        w.on("GET", kHeldPath, 200, heldJson({{"h1", "", c.parent, false, true}}));
        w.on("POST", "/v1/comments/h1/approve", 200, "{}");
        w.load();
        kit::await(w.panel->approve(QStringLiteral("h1")));
        EXPECT_EQ(w.keys(), c.keys) << c.name;
        EXPECT_EQ(w.said, QStringList{english().commentApproved()}) << c.name;
    }
}
