// The creator studio over a loopback server: the status line and reel menu of every review
// state, the list's order and modes, the header's buttons, the menu, the reel actions with their
// reloads and messages, the appeal, drafts, and a switch of the acting profile.
#include "discover/media_address.h"
#include "discover/studio.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "kit/recording_proxy.h"
#include "kit/scoped_env.h"
#include "l10n/app_language.h"
#include "l10n/creator/creator_l10n.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/locale_scope.h"
#include "profiles_public/profile_header.h"
#include "profiles_public/profile_views.h"
#include "publish_support.h"
#include "shell/app_navigator.h"
#include "shell/snack_messenger.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <gtest/gtest.h>

using publish_support::english;
using namespace std::chrono_literals;

namespace {

// Drives the creator studio from the outside: a recording proxy plays the server, and the checks
// read the requests it saw together with the state of the screen. StudioWorld scripts the answers
// and builds a StudioScreen whose callbacks write into its said and opened lists. Most tests start
// the screen, wait for its reads, replace an answer, act, and wait for a later request or a
// changed list. The answer has to be replaced before the action that reads it. The status line,
// reel menu, reel list and appeal dialog are also tested on their own, without a server.
MyReel studioReel(QString id, QString status) {
    MyReel r;
    r.id = std::move(id);
    r.status = std::move(status);
    r.audience = QStringLiteral("everyone");
    return r;
}

// Builds the decision part of a reel. The appeal is optional on purpose: leaving it out means no
// appeal was made, while any text is a state such as "open" or "upheld".
ReelDecision decided(QString status, bool person, QStringList rules = {},
                     std::optional<QString> appeal = std::nullopt, bool appealable = false) {
    ReelDecision d;
    d.status = std::move(status);
    d.byPerson = person;
    d.rules = std::move(rules);
    d.appeal = std::move(appeal);
    d.appealable = appealable;
    return d;
}

// Four reels picked so that one answer serves many tests. Views are 5, 7 and 11, and "d" sends
// none, so the total is 23. "b" has an empty caption to show the replacement title, "c" is only-me
// and must stay out of the main list, and "d" is refused and open to appeal. No reel says it is
// pinned here; that comes from the profile page.
const QByteArray kMine = R"({"reels":[
  {"id":"a","caption":"Old","status":"approved","views":5,"likes":2},
  {"id":"b","caption":"","status":"approved","views":7},
  {"id":"c","caption":"Mine only","status":"approved","only_me":true,"views":11},
  {"id":"d","caption":"Refused","status":"rejected","reason":"R2.3",
   "decision":{"status":"rejected","decided_by":"auto","rules":["R2.3"],"appealable":true}}]})";

// The screen gets raw pointers to the api and the clock, and its callbacks capture this world. A
// world must therefore outlive its screens, which the tests get by declaring the world first.
struct StudioWorld {
    kit::RecordingProxy proxy;
    std::unique_ptr<DiscoverApi> api;
    kit::ManualClock clock;
    QStringList said;
    QStringList opened;
    std::shared_ptr<publish_support::MemoryDrafts> drafts =
        std::make_shared<publish_support::MemoryDrafts>();

    // Registers an answer for the five reads the studio makes when it starts. A test that needs
    // another answer calls on() again for the same method and path; the newer answer is then the
    // one the studio gets.
    StudioWorld() {
        api = publish_support::discoverOver(proxy.url());
        on("GET", "/v1/me/reels", 200, kMine);
        on("GET", "/v1/me", 200,
           R"({"can_post":true,"follow_requests":0,"profile":{"id":"p1","handle":"alice"}})");
        on("GET", "/v1/profiles/alice", 200,
           R"({"handle":"alice","followers":4,"following_count":2,"likes":9,
               "reels":[{"id":"a","pinned":true,"author":{"handle":"alice"}}]})");
        on("GET", "/v1/wallet", 200, R"({"coins":12,"gifts_received":3})");
        on("GET", "/v1/me/profile-views", 200, R"({"on":true,"today":6})");
    }
    // Paths are given without the "/discover" prefix, which is added here and again in count(), so
    // both name a request in the same way.
    void on(const QByteArray& method, const QByteArray& path, int status, QByteArray body) {
        proxy.answer(kit::RecordingProxy::methodAndTarget(method, "/discover" + path),
                     kit::ProxyAnswer{status, std::move(body), {}});
    }
    // Counts exact matches of method and target since the world was made, the reads at start
    // included. Tests of a reload therefore take a number before the action and compare with it
    // afterwards.
    int count(const QByteArray& method, const QByteArray& path) const {
        int n = 0;
        for (const auto& r : proxy.requests())
            n += r.method == method && r.target == "/discover" + path;
        return n;
    }
    // Builds the screen but does not start it, so nothing of the server's data is there yet. The
    // more callback runs after the defaults are set, so a test can add an opener or replace one
    // that is already filled in.
    std::unique_ptr<StudioScreen> screen(std::optional<bool> hasSlots = false,
                                         const std::function<void(StudioInputs&)>& more = {}) {
        StudioInputs in;
        in.client = api.get();
        in.profile.handle = QStringLiteral("alice");
        in.say = [this](const QString& t) { said << t; };
        in.clock = &clock;
        in.drafts = drafts;
        in.accountSlots = hasSlots;
        in.open.accounts = [this] { opened << "accounts"; };
        in.open.rules = [this]() -> QCoro::Task<void> {
            opened << "rules";
            co_return;
        };
        in.open.share = [this](PublicProfile p) { opened << "share " + p.handle; };
        if (more)
            more(in);
        return std::make_unique<StudioScreen>(std::move(in), english());
    }
    // Starts the studio and waits until its list and page have come.
    void started(StudioScreen& s) {
        s.start();
        // The four reads may finish in any order, so the wait needs a value from each. The follow
        // requests and the drafts are not part of it; tests that need those wait for them
        // separately. A timeout ends this helper and not the calling test.
        ASSERT_TRUE(kit::eventually(
            [&] { return s.mine() && s.page() && s.walletInfo() && s.viewsInfo(); }));
        // Lets work that is already queued run out, so that counts taken right after started() are
        // not moved by late events of the start.
        kit::spin();
    }
    // Gives the reel ids in the order of the rows, so one comparison checks both which reels are
    // shown and how they are sorted.
    QStringList ids(const StudioReelList& list) const {
        QStringList out;
        for (const auto& row : list.rows())
            out << row.reel->id;
        return out;
    }
};

} // namespace

// Each case is a whole expected line, so the order of its parts and the separators are checked
// along with the words. The reels are built by hand and passed straight to the two free functions;
// no screen is involved.
TEST(Studio, TheStatusLineTellsEachReviewState) {
    struct Row {
        const char* name;
        MyReel reel;
        const char* line;
        bool error;
    };
    // The rule R1.2 stands both in the reason and in the decision, yet its title appears once in
    // the line. The two rule titles are joined by a comma inside one "Rule:" part. The like count
    // of 1 checks the singular form.
    MyReel adult = studioReel("1", "approved_adult");
    adult.reason = "R1.2";
    adult.views = 3;
    adult.likes = 1;
    adult.decision = decided("approved_adult", true, {"R1.2", "R2.1"}, "open", true);
    // Has 40 views, but the expected line has no counts: a refused reel does not show them. Being
    // open to appeal adds no words either.
    MyReel rejected = studioReel("2", "rejected");
    rejected.reason = "R2.3";
    rejected.views = 40;
    rejected.decision = decided("rejected", false, {"R2.3"}, std::nullopt, true);
    // The reason is free text and not a rule code, so it is shown as it stands, without "Rule:".
    // With no decision there is also no part about who decided.
    MyReel hidden = studioReel("3", "hidden");
    hidden.reason = "spam words";
    MyReel sensitive = studioReel("4", "sensitive");
    sensitive.views = 1;
    sensitive.decision = decided("sensitive", true, {}, "upheld");
    // The reel's own status is approved while its decision still says rejected. The line follows
    // the status: it says "Published", leaves out the old rule and who decided, and keeps just the
    // outcome of the appeal.
    MyReel overturned = studioReel("5", "approved");
    overturned.decision = decided("rejected", true, {"R2.3"}, "overturned");
    MyReel pending = studioReel("6", "pending");
    pending.reason = "words";
    MyReel blocked = studioReel("7", "blocked_csam");
    blocked.decision = decided("blocked_csam", true, {"R1.2"});
    // Neither the status "draft" nor the appeal state "lost" is known to the studio. The status
    // falls back to "Not finished", the appeal part is left out, and the rest of the decision is
    // still told.
    MyReel odd = studioReel("8", "draft");
    odd.decision = decided("draft", false, {}, "lost");
    const Row rows[] = {
        {"adult with two rules", adult,
         "Published for 18+ only · Rule: Sexual abuse or exploitation, or a child at risk, Nudity "
         "or sexual content · Decided by a person · Appeal sent: a person is looking at it · 3 "
         "views · 1 like",
         false},
        {"rejected", rejected,
         "Not approved · Rule: Bullying or harassment · Decided automatically", true},
        {"hidden with a reason", hidden, "Hidden · spam words", true},
        {"sensitive, appeal upheld", sensitive,
         "Published behind a warning (18+) · Decided by a person · Appeal: a person kept the "
         "decision · 1 view · 0 likes",
         false},
        {"approved after an appeal", overturned,
         "Published · Appeal: a person changed the decision · 0 views · 0 likes", false},
        {"pending keeps its reason back", pending, "Waiting for review", false},
        {"removed", blocked,
         "Removed · Rule: Sexual abuse or exploitation, or a child at risk · Decided by a person",
         true},
        {"unknown states", odd, "Not finished · Decided automatically", false},
        {"screening", studioReel("9", "screening"), "Being checked", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(studioStatusLine(english(), row.reel), row.line) << row.name;
        // The error flag is worked out from the status alone, so it has to agree with the line
        // without looking at the decision or the reason.
        EXPECT_EQ(studioStatusIsError(row.reel.status), row.error) << row.name;
    }
}

// A pin entry needs a published reel that everyone may see. The rejected and screening rows have
// none, even where pinned is true, and an only-me reel has none although it is approved. Pinned
// reels get "unpin" in the same place, so the rest of the order stays fixed.
TEST(Studio, TheReelMenuFollowsOnlyMeStatusAndPin) {
    struct Row {
        bool onlyMe;
        const char* status;
        bool pinned;
        bool commentsOff;
        QStringList values;
        QString first;
    };
    const Row rows[] = {
        {false,
         "approved",
         false,
         false,
         {"only_me", "pin", "comments", "likes", "delete"},
         "Only me"},
        {false,
         "approved_adult",
         true,
         false,
         {"only_me", "unpin", "comments", "likes", "delete"},
         "Only me"},
        {false,
         "sensitive",
         false,
         true,
         {"only_me", "pin", "comments", "likes", "delete"},
         "Only me"},
        {false, "rejected", false, false, {"only_me", "comments", "likes", "delete"}, "Only me"},
        {false, "screening", true, false, {"only_me", "comments", "likes", "delete"}, "Only me"},
        {true,
         "approved",
         false,
         false,
         {"show", "comments", "likes", "delete"},
         "Show to everyone"},
    };
    for (const Row& row : rows) {
        MyReel reel = studioReel("r", row.status);
        reel.onlyMe = row.onlyMe;
        reel.commentsOff = row.commentsOff;
        // Likes are off in every row, so the label can be checked once in the loop as "Turn on
        // likes". Comments vary by row and are checked in both directions.
        reel.likesOff = true;
        const QList<StudioMenuEntry> menu = studioReelMenu(english(), reel, row.pinned);
        QStringList values;
        for (const StudioMenuEntry& e : menu)
            values << e.value;
        EXPECT_EQ(values, row.values) << row.status;
        EXPECT_EQ(menu.first().label, row.first) << row.status;
        const auto comments = std::find_if(menu.begin(), menu.end(),
                                           [](const auto& e) { return e.value == "comments"; });
        EXPECT_EQ(comments->label, row.commentsOff ? "Turn on comments" : "Turn off comments");
        // Delete is the last entry and likes comes just before it, whatever the length of the
        // menu, so the position is counted from the end.
        EXPECT_EQ(menu[menu.size() - 2].label, "Turn on likes");
    }
}

// One set of reels feeds two lists: the studio's own, and a private box with the only-me reels.
// The test goes on to change the server's answer and reload, to see that both lists follow the
// same read.
TEST(Studio, TheListShowsPinnedFirstLeavesOnlyMeToTheLibraryAndCountsEveryView) {
    StudioWorld w;
    auto s = w.screen();
    w.started(*s);
    EXPECT_EQ(w.ids(s->reelList()), (QStringList{"a", "b", "d"}));
    const auto& rows = s->reelList().rows();
    EXPECT_TRUE(rows[0].pinned);
    EXPECT_EQ(rows[1].title, "—");
    EXPECT_TRUE(rows[2].statusError);
    // The set of pinned ids comes from the profile page, where "a" is marked, and not from the
    // list of the creator's own reels.
    EXPECT_EQ(s->pinned(), QSet<QString>{"a"});
    // 5 + 7 + 11 gives 23; the refused reel has no view count and adds nothing. The 11 belong to
    // the reel that the list above leaves out.
    EXPECT_EQ(s->totalViews(), 23) << "only-me reels count too";
    // privateBox() hands over a plain pointer that the test owns. Declared after the screen, the
    // box is destroyed before it.
    const std::unique_ptr<StudioPrivateBox> box(s->privateBox("Private"));
    EXPECT_EQ(w.ids(box->reelList()), QStringList{"c"});
    EXPECT_EQ(box->reelList().rows()[0].menu.first().value, "show");

    // Nothing everyone may see, or nothing only-me: each mode its own empty text.
    w.on("GET", "/v1/me/reels", 200,
         R"({"reels":[{"id":"c","status":"approved","only_me":true}]})");
    kit::await(s->reloadAll());
    EXPECT_TRUE(s->reelList().empty());
    EXPECT_EQ(s->reelList().emptyText(), "No reels yet.");
    w.on("GET", "/v1/me/reels", 200, R"({"reels":[]})");
    // Reloading the studio is enough to empty the box, since the box shows the studio's reels and
    // makes no read of its own here.
    kit::await(s->reload());
    EXPECT_TRUE(box->reelList().empty());
    EXPECT_EQ(box->reelList().emptyText(),
              "Reels you set to Only me show here. Nobody else sees them.");

    // A failed read must show as its own state. Without it, a server error would look the same as
    // a creator who has no reels.
    w.on("GET", "/v1/me/reels", 500, R"({"error":"x"})");
    kit::await(s->reload());
    EXPECT_EQ(s->reelList().state(), "failed");
}

TEST(Studio, ARowsCoverIsTheAddressAsTheImageLoaderIsGivenIt) {
    // Plain https addresses and every kind the full check reads differently.
    const QStringList addresses{
        "https://media.example/c/1.jpg",
        "https://media.example/c/1.jpg?sig=Ab_9-x~&exp=1",
        "https://media.example",
        "https://cdn-1.media.example/a/b/c.jpeg",
        "https://MEDIA.example/c/1.jpg",
        "HTTPS://media.example/c/1.jpg",
        "https://xn--bcher-kva.de/c.jpg",
        "https://1.2.3/c.jpg",
        "https://2130706433/c.jpg",
        "https://127.0.0.1/c.jpg",
        "https://media.example./c.jpg",
        "https://media..example/c.jpg",
        "https://.media.example/c.jpg",
        "https://media.example:8443/c.jpg",
        "https://user@media.example/c.jpg",
        "https://media.example/a/../c.jpg",
        "https://media.example/./c.jpg",
        "https://media.example/c%2F1.jpg",
        "https://media.example/c 1.jpg",
        "https://media.example/c.jpg#top",
        "https://media.example/ü.jpg",
        "https:///c.jpg",
        "https://",
        "http://127.0.0.1:8080/c.jpg",
        "http://media.example/c.jpg",
        "ftp://media.example/c.jpg",
        "",
    };
    // The reels are made in the order of the addresses, so row i belongs to address i. One reel
    // without any cover is added at the end, which makes the list one longer than the addresses.
    QList<MyReel> reels;
    for (const QString& a : addresses) {
        MyReel r = studioReel(QString::number(reels.size()), "approved");
        r.coverUrl = a;
        reels << r;
    }
    MyReel none = studioReel("none", "approved");
    reels << none;
    kit::ManualClock clock;
    StudioReelList list(english(), clock, false);
    list.setReels(reels, false, {});
    ASSERT_EQ(list.rows().size(), reels.size());
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        // The expected cover is computed with loadableMediaUrl(), the full check, for each
        // address: an accepted address must appear as that URL's text, a refused one as an empty
        // string. A shortcut in the list for simple addresses may therefore never give another
        // answer than the full check.
        const std::optional<QUrl> url = loadableMediaUrl(addresses[i]);
        EXPECT_EQ(list.rows()[i].cover, url ? url->toString() : QString())
            << qPrintable(addresses[i]);
    }
    // The loop above compares two pieces of code with each other. These fixed results make sure
    // they do not merely agree on a wrong answer: the plain https address comes through unchanged,
    // and plain http to a named host gives no cover.
    EXPECT_EQ(list.rows()[0].cover, addresses[0]);
    EXPECT_EQ(list.rows()[addresses.indexOf("http://media.example/c.jpg")].cover, QString());
    EXPECT_EQ(list.rows().last().cover, QString()) << "no cover, an empty box";
}

// The rows' status lines share one text of the list: after rows are removed or changed, and
// after a rebuild that keeps the look, each row still reads its own line, and a line handed to
// the view stays as it was.
TEST(Studio, EveryRowKeepsItsOwnStatusLineAcrossChangesOfTheList) {
    // Views, likes and status differ from row to row, so two swapped lines would be noticed.
    // Numbers 2 and 5 are rejected and have short lines without counts, which makes the lengths
    // uneven too.
    QList<MyReel> reels;
    for (int i = 0; i < 6; ++i) {
        MyReel r = studioReel(QString::number(i), i % 3 == 2 ? "rejected" : "approved");
        r.views = 10 * i;
        r.likes = i;
        reels << r;
    }
    kit::ManualClock clock;
    StudioReelList list(english(), clock, false);
    // Reads each line in two ways, from the row itself and through the model's role as a view
    // would, and compares both with a line worked out afresh from the reel.
    const auto expectLines = [&](const QList<MyReel>& shown) {
        ASSERT_EQ(list.rows().size(), shown.size());
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const QString line = studioStatusLine(english(), shown[i]);
            EXPECT_EQ(list.rows()[i].status, line) << i;
            EXPECT_EQ(list.data(list.index(int(i)), StudioReelList::StatusRole).toString(), line)
                << i;
        }
    };
    list.setReels(reels, false, {});
    expectLines(reels);
    // Taken before the list changes and compared at the very end. A string that merely pointed
    // into the list's shared text would change or dangle after the later setReels() calls.
    const QString held = list.data(list.index(1), StudioReelList::StatusRole).toString();
    const QString heldLine = studioStatusLine(english(), reels[1]);

    // Changes the shared text at several places. Dropping index 2 moves the later rows up, 123456
    // views make the first line longer and so shift what follows, and index 3, formerly number 4,
    // loses its counts by becoming hidden.
    QList<MyReel> changed = reels;
    changed.removeAt(2);
    changed[0].views = 123456;
    changed[3].status = QStringLiteral("hidden");
    list.setReels(changed, false, {});
    expectLines(changed);

    // Equal reels in a list of their own keep the look; the rows read the new storage.
    QList<MyReel> again;
    for (const MyReel& r : changed)
        again << r;
    // Copying reel by reel gave the new list its own storage; a plain assignment would have shared
    // it. Clearing the old list now lets its storage go, so a row still reading from there would
    // show up after the next setReels().
    changed.clear();
    list.setReels(again, false, {});
    expectLines(again);
    list.setReels(QList<MyReel>(), false, {});
    EXPECT_EQ(held, heldLine);
}

// The header has room for two buttons. With no requests waiting they are edit, as the primary one,
// and share. With requests, these come first, edit moves to second place with the outline look,
// and share is left out.
TEST(Studio, TheCardShowsRequestsFirstOrEditAndShareAndItsFigures) {
    StudioWorld w;
    auto s = w.screen();
    w.started(*s);
    const ProfileHeaderOptions& none = s->headerModel().options();
    ASSERT_EQ(none.buttons.size(), 2);
    EXPECT_EQ(none.buttons[0].key, "studio-edit");
    EXPECT_EQ(none.buttons[0].look, HeaderButton::Look::primary);
    EXPECT_EQ(none.buttons[1].key, "share-profile");
    none.buttons[1].tap();
    EXPECT_EQ(w.opened, QStringList{"share alice"});
    // The figures come from three different reads: followers and hearts from the profile page,
    // coins and gifts from the wallet, and today's visits from the profile views. A wrong number
    // here points to the read that was mixed up.
    EXPECT_EQ(none.followersCount, 4);
    EXPECT_EQ(none.heartsCount, 9);
    EXPECT_EQ(none.coins, 12);
    EXPECT_EQ(none.giftsReceived, 3);
    EXPECT_EQ(none.visitsToday, 6);
    EXPECT_EQ(s->title(), "@alice");

    StudioWorld r;
    r.on("GET", "/v1/me", 200, R"({"follow_requests":2,"profile":{"id":"p1","handle":"alice"}})");
    auto t = r.screen();
    r.started(*t);
    // started() does not wait for the answer of /v1/me, which carries the number of requests, so
    // the buttons may be read only after this second wait.
    ASSERT_TRUE(kit::eventually([&] { return t->followRequests() == 2; }));
    const ProfileHeaderOptions& some = t->headerModel().options();
    ASSERT_EQ(some.buttons.size(), 2);
    EXPECT_EQ(some.buttons[0].key, "studio-requests");
    EXPECT_EQ(some.buttons[0].label, "Follow requests (2)");
    EXPECT_EQ(some.buttons[1].key, "studio-edit");
    EXPECT_EQ(some.buttons[1].look, HeaderButton::Look::outline);
}

// The screens here are never started: the menu depends on the inputs alone, so it has to be
// complete before any answer from the server.
TEST(Studio, TheMenuHasItsSevenEntriesAndAccountsOnlyUnderSlots) {
    StudioWorld w;
    auto s = w.screen(false);
    QStringList values;
    for (const StudioMenuEntry& e : s->menuEntries())
        values << e.value;
    EXPECT_EQ(values, (QStringList{"wallet", "library", "callhours", "announce", "verified",
                                   "settings", "rules"}));
    EXPECT_EQ(s->menuEntries()[5].label, "Comments and downloads");
    auto withSlots = w.screen(true);
    // Seven usual entries and "accounts" at the end make eight. Being last, it does not move the
    // others.
    EXPECT_EQ(withSlots->menuEntries().size(), 8);
    EXPECT_EQ(withSlots->menuEntries().last().value, "accounts");
    EXPECT_EQ(withSlots->menuEntries().last().label, "Switch account");
    kit::await(withSlots->openMenu("accounts"));
    kit::await(withSlots->openMenu("rules"));
    EXPECT_EQ(w.opened, (QStringList{"accounts", "rules"}));
}

// Each row is one action with the server's answer and the messages expected from it. Success says
// nothing. A known error such as pin_limit gets its own text, status 429 the text about the daily
// limit, and a plain 500 the general one. In every case, failures included, the studio reads its
// reels and page again.
TEST(Studio, EveryReelActionReloadsAndSaysItsFailure) {
    struct Row {
        const char* name;
        QByteArray method, path;
        const char* value;
        const char* reel;
        int status;
        QByteArray body;
        QStringList said;
    } rows[] = {
        {"pin", "POST", "/v1/reels/b/pin", "pin", "b", 204, {}, {}},
        {"pin limit",
         "POST",
         "/v1/reels/b/pin",
         "pin",
         "b",
         409,
         R"({"error":"pin_limit"})",
         {"You can pin up to 3 reels. Unpin one first."}},
        {"unpin refused",
         "DELETE",
         "/v1/reels/a/pin",
         "unpin",
         "a",
         429,
         R"({"error":"slow"})",
         {"You've reached today's limit. Try again tomorrow."}},
        {"only me", "PUT", "/v1/reels/a/only-me", "only_me", "a", 204, {}, {}},
        {"likes",
         "PUT",
         "/v1/reels/d/choices",
         "likes",
         "d",
         500,
         R"({"error":"x"})",
         {"Something went wrong. Try again."}},
    };
    for (const Row& row : rows) {
        // A new world for each row starts with no requests and no messages, so the checks for
        // exactly one request and for the full list of messages hold.
        StudioWorld w;
        w.on(row.method, row.path, row.status, row.body);
        auto s = w.screen();
        w.started(*s);
        const int lists = w.count("GET", "/v1/me/reels");
        const int pages = w.count("GET", "/v1/profiles/alice");
        s->reelAction(row.reel, row.value);
        // The wait is for the profile page to be read again. The checks below rely on the action
        // and the new read of the reels having been sent by then, so they do not wait themselves.
        ASSERT_TRUE(kit::eventually([&] { return w.count("GET", "/v1/profiles/alice") > pages; }))
            << row.name;
        EXPECT_EQ(w.count(row.method, row.path), 1) << row.name;
        EXPECT_GT(w.count("GET", "/v1/me/reels"), lists) << row.name;
        EXPECT_EQ(w.said, row.said) << row.name;
    }
    // The choice sends only its own key, the opposite of what the reel has.
    StudioWorld c;
    auto s = c.screen();
    c.started(*s);
    // Reel "a" has no comments_off in the server's answer, which counts as comments being on, so
    // the opposite is true. The body must not mention likes, or a tap on one choice would also
    // write the other.
    s->reelAction("a", "comments");
    ASSERT_TRUE(kit::eventually([&] { return c.count("PUT", "/v1/reels/a/choices") == 1; }));
    for (const auto& r : c.proxy.requests())
        if (r.target == "/discover/v1/reels/a/choices")
            EXPECT_EQ(r.body, R"({"comments_off":true})");
}

TEST(Studio, DeletingAsksFirstAndAFailureIsSilent) {
    StudioWorld w;
    w.on("DELETE", "/v1/reels/a", 500, R"({"error":"x"})");
    auto s = w.screen();
    w.started(*s);
    // There are two ways to say no, answering false and dismissing the question, and neither may
    // delete anything. Each round must end with the question gone before the next one asks again.
    for (const bool dismissed : {false, true}) {
        s->reelAction("a", "delete");
        ASSERT_TRUE(kit::eventually([&] { return s->asking(); }));
        if (dismissed)
            s->dismiss();
        else
            s->answer(false);
        // Gives a delete that was sent by mistake the time to reach the proxy; without this, the
        // check for zero requests could pass too early.
        kit::spin();
    }
    EXPECT_EQ(w.count("DELETE", "/v1/reels/a"), 0);
    const int lists = w.count("GET", "/v1/me/reels");
    s->reelAction("a", "delete");
    ASSERT_TRUE(kit::eventually([&] { return s->asking(); }));
    s->answer(true);
    // The server answers the delete with 500, yet the list is read again, so the reel that is
    // still there stays visible. Unlike the other reel actions, this failure puts nothing into
    // said.
    ASSERT_TRUE(kit::eventually([&] { return w.count("GET", "/v1/me/reels") > lists; }));
    EXPECT_EQ(w.count("DELETE", "/v1/reels/a"), 1);
    EXPECT_TRUE(w.said.isEmpty());
}

TEST(Studio, AnAppealSendsTheTrimmedTextAndCancelSendsNothing) {
    StudioWorld w;
    w.on("POST", "/v1/reels/d/appeal", 204, {});
    auto s = w.screen();
    w.started(*s);
    s->appealNow("d");
    ASSERT_TRUE(kit::eventually([&] { return s->appealShown(); }));
    s->appealShown()->cancel();
    ASSERT_TRUE(kit::eventually([&] { return !s->appealShown(); }));
    // The dialog is already gone here, but a request might still be on its way, so the queue is
    // run before counting none.
    kit::spin();
    EXPECT_EQ(w.count("POST", "/v1/reels/d/appeal"), 0);

    s->appealNow("d");
    ASSERT_TRUE(kit::eventually([&] { return s->appealShown(); }));
    AppealDialog* dialog = s->appealShown();
    // Spaces at the start and a space with a line break at the end must go, while the spaces
    // between the words stay.
    dialog->setText("  It was a joke \n");
    dialog->send();
    ASSERT_TRUE(kit::eventually([&] { return w.count("POST", "/v1/reels/d/appeal") == 1; }));
    for (const auto& r : w.proxy.requests())
        if (r.target == "/discover/v1/reels/d/appeal")
            EXPECT_EQ(r.body, R"({"text":"It was a joke"})");
    // The proxy has the request before the studio has handled the answer, so the message needs a
    // wait of its own.
    ASSERT_TRUE(kit::eventually([&] { return !w.said.isEmpty(); }));
    EXPECT_EQ(w.said, QStringList{"Sent. A person will look at it."});
}

// The field shortens text when it is set and not when it is sent: six lines become the first four
// at once, and text() already shows it.
TEST(Studio, TheAppealFieldKeepsFourLinesAndAThousandUnits) {
    AppealDialog d(english());
    d.setText("1\n2\n3\n4\n5\n6");
    EXPECT_EQ(d.text(), "1\n2\n3\n4");
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The smile takes two UTF-16 units, so the text has 999 + 2 = 1001, one over the limit.
    // Cutting at 1000 would leave half a character; the whole one is dropped instead and 999 units
    // remain.
    d.setText(QString(999, u'a') + smile);
    EXPECT_EQ(d.text().size(), 999);
    d.send();
    EXPECT_EQ(d.result(), QString(999, u'a'));
}

TEST(Studio, DraftsLoadOnlyWhereReelsAreMadeAndSurviveAProfileSwitch) {
    {
        // Without the environment variable set further down, the stored draft is neither shown nor
        // asked for: the count of list calls stays at 0. The block ends this world before the
        // variable is set.
        StudioWorld w;
        w.drafts->drafts = {publish_support::storedDraft("x", "one", {{0, 1000}})};
        auto s = w.screen();
        w.started(*s);
        EXPECT_EQ(w.drafts->lists, 0);
        EXPECT_FALSE(s->draftsShown());
    }
    // Has to be set before the screen is made and started, and stays set until the test ends.
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "1");
    StudioWorld w;
    w.drafts->drafts = {publish_support::storedDraft("x", "one", {{0, 1000}}),
                        publish_support::storedDraft("y", "two", {{0, 1000}})};
    auto s = w.screen();
    w.started(*s);
    ASSERT_TRUE(kit::eventually([&] { return s->draftsShown(); }));
    EXPECT_EQ(s->draftsText(), "2 drafts on this phone");

    // Another acting profile: everything but the drafts is read again.
    w.on("GET", "/v1/me", 200, R"({"follow_requests":1,"profile":{"id":"p2","handle":"second"}})");
    w.on("GET", "/v1/profiles/second", 200, R"({"handle":"second"})");
    // Taken before the signal, so the wait below can tell the reads for the new profile from those
    // made at the start.
    const int wallets = w.count("GET", "/v1/wallet");
    const int views = w.count("GET", "/v1/me/profile-views");
    emit w.api->actingProfileChanged();
    ASSERT_TRUE(kit::eventually([&] { return w.count("GET", "/v1/profiles/second") == 1; }));
    ASSERT_TRUE(kit::eventually([&] {
        return w.count("GET", "/v1/wallet") > wallets &&
               w.count("GET", "/v1/me/profile-views") > views;
    }));
    EXPECT_EQ(s->profile().handle, "second");
    EXPECT_EQ(s->followRequests(), 1);
    EXPECT_EQ(s->title(), "@second");
    // Still the one listing from the start: the switch read the page, wallet and views again but
    // left the drafts alone.
    EXPECT_EQ(w.drafts->lists, 1);

    // A profile switch to none: a pushed studio asks to close.
    int closes = 0;
    QObject::connect(s.get(), &StudioScreen::closeRequested, [&] { ++closes; });
    // This answer has no profile, which is how the server says that none is acting. The studio
    // must answer the signal with a single close request.
    w.on("GET", "/v1/me", 200, R"({"can_post":true})");
    emit w.api->actingProfileChanged();
    EXPECT_TRUE(kit::eventually([&] { return closes == 1; }));
}

TEST(Studio, TheViewsCardSumsEveryReelAndItsTapOpensViewsThenReadsThemAgain) {
    StudioWorld w;
    // The opener finishes at once, so the new read of the profile views can follow the tap
    // directly. It also writes its name down, which shows that the tap opened the page and did not
    // just reload.
    auto s = w.screen(false, [&w](StudioInputs& in) {
        in.open.views = [&w]() -> QCoro::Task<void> {
            w.opened << "views";
            co_return;
        };
    });
    w.started(*s);
    ASSERT_TRUE(kit::eventually([&] { return s->totalViews() == 23; }));
    // The header must point at the studio's own card and not at a second one, or the tap and the
    // numbers checked below would belong to different objects.
    EXPECT_EQ(s->headerModel().options().viewsCard.data(), &s->viewsCard());
    EXPECT_EQ(s->viewsCard().firstLine(), english().reelViews(23)) << "only-me reels count";
    // The second line takes its 4 from the followers on the profile page, while the first takes
    // its 23 from the reels, so the card needs both reads.
    EXPECT_TRUE(s->viewsCard().secondLine().contains(english().followedBy(4)));
    EXPECT_TRUE(s->viewsCard().showBars()) << "profile views are on";
    const int reads = w.count("GET", "/v1/me/profile-views");
    s->viewsCard().tap();
    ASSERT_TRUE(kit::eventually([&] { return w.count("GET", "/v1/me/profile-views") > reads; }));
    EXPECT_EQ(w.opened, QStringList{"views"});
}

TEST(Studio, SectionsAreMadeAfreshForEveryReadOfThePageLivesFirst) {
    StudioWorld w;
    QStringList made;
    // Gives a maker that writes down its key and the handle it was called with, then returns a
    // section with a new object that has no parent. The screen takes that object over, which the
    // check of the parent below confirms.
    auto maker = [&made](const char* key) {
        return [&made, key](QString handle) -> std::optional<StudioSection> {
            made << QString::fromLatin1(key) + ' ' + handle;
            return StudioSection{key, QStringLiteral("qrc:/x.qml"), QStringLiteral("m"),
                                 new QObject};
        };
    };
    auto s = w.screen(false, [&](StudioInputs& in) {
        // Shelves are set before lives on purpose: the order in the list is the studio's own and
        // does not follow the order in which the openers are filled in.
        in.open.shelvesSection = maker("shelves");
        in.open.livesSection = maker("lives");
    });
    w.started(*s);
    ASSERT_EQ(s->sectionList().size(), 2);
    EXPECT_EQ(s->sectionList()[0].key, "lives");
    EXPECT_EQ(s->sectionList()[1].key, "shelves");
    EXPECT_EQ(s->sectionList()[1].model->parent(), s.get());
    EXPECT_EQ(s->sections()[1].toMap().value("property").toString(), "m");
    // A guarded pointer turns null when its object is destroyed, so the test can later ask whether
    // the old section is gone without touching freed memory.
    QPointer<QObject> old = s->sectionList()[0].model;
    kit::await(s->reloadAll());
    EXPECT_EQ(made, (QStringList{"lives alice", "shelves alice", "lives alice", "shelves alice"}));
    EXPECT_NE(s->sectionList()[0].model, old.data());
    // An object given to deleteLater() lives until its event is handled. Sending those events here
    // makes the next check independent of when the event loop would get to them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull()) << "the old section goes";

    // A maker that gives nothing leaves its section out.
    StudioWorld v;
    auto t = v.screen(false, [](StudioInputs& in) {
        in.open.livesSection = [](QString) { return std::optional<StudioSection>(); };
    });
    v.started(*t);
    EXPECT_TRUE(t->sectionList().isEmpty());
}

TEST(Studio, TheProfileHookFillsOpenersWithTheStudiosOwnInputs) {
    // The openers are one global hook, and the one set here captures local variables. Being
    // declared first, this guard clears it last, after the screen and the world are gone, so no
    // later test can call into them.
    struct Restore {
        ~Restore() { studioProfileOpeners() = {}; }
    } restore;
    StudioWorld w;
    QString seen;
    studioProfileOpeners() = [&](StudioOpeners& open, const StudioInputs& in) {
        seen = in.profile.handle;
        // The hook fills just the openers that are still empty. The world sets rules but not
        // callHours, so the call hours come from the hook, while opening the rules must give
        // "rules" and not "hook rules".
        if (!open.callHours)
            open.callHours = [&w](std::optional<CallHours>) -> QCoro::Task<void> {
                w.opened << "hours";
                co_return;
            };
        if (!open.rules)
            open.rules = [&w]() -> QCoro::Task<void> {
                w.opened << "hook rules";
                co_return;
            };
    };
    auto s = w.screen();
    // Checked without starting the screen: the hook runs while the screen is being made and
    // already sees the profile's handle.
    EXPECT_EQ(seen, "alice");
    kit::await(s->openMenu("callhours"));
    kit::await(s->openMenu("rules"));
    EXPECT_EQ(w.opened, (QStringList{"hours", "rules"})) << "the maker's own opener stays";
}

TEST(Studio, TheCreatorToolsRowNeedsANavigatorAndSnacksAndFollowsTheHandle) {
    StudioWorld w;
    EXPECT_EQ(w.screen()->creatorToolsObject(), nullptr);
    AppNavigator navigator;
    // The messenger works on these timers, and the screen is given pointers to the navigator and
    // the messenger, so they are declared in this order and before the screen.
    SystemTimers timers;
    SnackMessenger snacks(timers);
    auto s = w.screen(false, [&](StudioInputs& in) {
        in.navigator = &navigator;
        in.snacks = &snacks;
    });
    w.started(*s);
    QPointer<QObject> row = s->creatorToolsObject();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->property("title").toString(), "Creator tools");
    kit::await(s->reloadAll());
    // A reload for the same handle must keep the very same object, so that a view bound to it is
    // not disturbed. A new handle below gives a new object.
    EXPECT_EQ(s->creatorToolsObject(), row.data()) << "the same handle keeps its row";
    w.on("GET", "/v1/me", 200, R"({"profile":{"id":"p2","handle":"second"}})");
    w.on("GET", "/v1/profiles/second", 200, R"({"handle":"second"})");
    kit::await(s->onProfileSwitched());
    ASSERT_NE(s->creatorToolsObject(), nullptr);
    EXPECT_NE(s->creatorToolsObject(), row.data());
    // The old row may be destroyed a little after the switch, so its end is waited for and not
    // checked at once.
    EXPECT_TRUE(kit::eventually([&] { return row.isNull(); }));
}

TEST(Studio, TheLibrarysPrivateBoxIsAPageOfTheStudiosWhoseTapsGoThroughTheStudio) {
    StudioWorld w;
    QStringList handles;
    StudioBoxMaker maker;
    auto s = w.screen(false, [&](StudioInputs& in) {
        // Stands in for the library page: it keeps the handle it was opened with and moves the box
        // maker out, so the test can make boxes after the opener has returned.
        in.open.library = [&](QString handle, QSet<QString>,
                              StudioBoxMaker box) -> QCoro::Task<void> {
            handles << handle;
            maker = std::move(box);
            co_return;
        };
    });
    w.started(*s);
    kit::await(s->openMenu("library"));
    ASSERT_TRUE(maker);
    const StudioBoxPage page = maker("Private");
    EXPECT_EQ(page.kind, "studioPrivateBox");
    // The model arrives as a plain object that the caller owns. The box is kept beyond the life of
    // the studio here, to see what it does when the studio is gone.
    std::unique_ptr<StudioPrivateBox> box(qobject_cast<StudioPrivateBox*>(page.model));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title(), "Private");
    EXPECT_EQ(box->studioObject(), s.get()) << "its questions are the studio's";
    EXPECT_EQ(w.ids(box->reelList()), QStringList{"c"});

    // Shown to everyone from the box: the studio reads again, and the reel changes lists.
    w.on("PUT", "/v1/reels/c/only-me", 204, {});
    // The reel now comes back without only_me. The box does not move the reel by itself: it
    // empties because the studio reads its reels again after the change, and the same read fills
    // the main list.
    w.on("GET", "/v1/me/reels", 200, R"({"reels":[{"id":"c","status":"approved","views":11}]})");
    box->reelAction("c", "show");
    ASSERT_TRUE(kit::eventually([&] { return box->reelList().empty(); }));
    EXPECT_EQ(w.count("PUT", "/v1/reels/c/only-me"), 1);
    EXPECT_EQ(w.ids(s->reelList()), QStringList{"c"});

    // Its pull reads the studio's reels again.
    const int reads = w.count("GET", "/v1/me/reels");
    w.on("GET", "/v1/me/reels", 200,
         R"({"reels":[{"id":"e","status":"rejected","only_me":true,
             "decision":{"status":"rejected","rules":["R2.3"],"appealable":true}}]})");
    box->pulled();
    ASSERT_TRUE(kit::eventually([&] { return w.ids(box->reelList()) == QStringList{"e"}; }));
    // One pull makes exactly one read. If the box also read on its own next to the studio, this
    // would be two.
    EXPECT_EQ(w.count("GET", "/v1/me/reels"), reads + 1);
    // The appeal is asked from the box, yet the dialog belongs to the studio, and it is there at
    // once without a wait.
    box->appealNow("e");
    ASSERT_TRUE(s->appealShown());
    s->appealShown()->cancel();
    kit::spin();

    // The library follows the shown profile after a switch.
    w.on("GET", "/v1/me", 200, R"({"profile":{"id":"p2","handle":"second"}})");
    w.on("GET", "/v1/profiles/second", 200, R"({"handle":"second"})");
    kit::await(s->onProfileSwitched());
    kit::await(s->openMenu("library"));
    EXPECT_EQ(handles, (QStringList{"alice", "second"}));

    // Once the studio is gone the box does nothing, and no new box is made.
    s.reset();
    EXPECT_EQ(box->studioObject(), nullptr);
    box->reelAction("e", "delete");
    box->pulled();
    EXPECT_EQ(maker("Private").model, nullptr);
}

TEST(Studio, AStudioMadeOutsideAnyScopeSpeaksTheAppsLanguageInItsCardAndRows) {
    LocaleScope arabic(appDelegates());
    arabic.setDeviceLocales({});
    arabic.setFixedLocale(Locale::parse(QStringLiteral("ar")));
    AppLanguage::instance().follow(&arabic);
    // Ends the following before the Arabic scope is destroyed, since locals go in reverse order.
    // Otherwise the app-wide language would keep a pointer to a scope that no longer exists, also
    // for later tests.
    struct Unfollow {
        ~Unfollow() { AppLanguage::instance().follow(nullptr); }
    } unfollow;
    StudioWorld w;
    AppNavigator navigator;
    SystemTimers timers;
    SnackMessenger snacks(timers);
    // The world still hands English texts to the screen, so Arabic in the card and the row can
    // only come from the app's language.
    auto s = w.screen(false, [&](StudioInputs& in) {
        in.navigator = &navigator;
        in.snacks = &snacks;
    });
    w.started(*s);
    ASSERT_TRUE(s->creatorToolsObject());
    EXPECT_EQ(s->creatorToolsObject()->property("title").toString(),
              lookupCreatorL10n(Locale(QStringLiteral("ar")))->creatorTools());
    // The 23 views from the usual reels are used again. The expected text is looked up in the
    // Arabic texts, not written out, so a changed translation does not break the test.
    EXPECT_EQ(s->viewsCard().firstLine(),
              lookupDiscoverL10n(Locale(QStringLiteral("ar")))->reelViews(23));
}
