// A reel's share sheet and more menu and what each chosen word does: the requests it sends, what
// it says, what the reel record shows afterwards, and what reaches the clipboard, the system
// share sheet, the browser and the chats.
#include "discover/reel_actions/reel_actions.h"
#include "discover/view_reports.h"
#include "discover/viewer/reel_page.h"
#include "fake_chat_screen_engine.h"
#include "kit/await.h"
#include "kit/fake_share_sheet.h"
#include "kit/manual_clock.h"
#include "kit/recording_proxy.h"
#include "reels_support.h"
#include "shell/share_chat_picker.h"
#include "shell/share_targets.h"

#include <QCoro/QCoroTask>
#include <QUrl>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using kit::ProxyAnswer;
using kit::RecordingProxy;

namespace {

const QString kMe = QStringLiteral("me");

// Starts the counts at 2 shares and 1 save, so that one share shows as 3 and a save can be seen
// moving both up and down.
Reel bobsReel() {
    Reel r;
    r.id = QStringLiteral("r1");
    r.author.handle = QStringLiteral("bob");
    r.caption = QStringLiteral("Sunrise");
    r.shares = 2;
    r.saves = 1;
    return r;
}

// Answers every path below /discover/v1/reels/r1/ as told, and records what was asked.
struct ActionsWorld : ::testing::Test {
    kit::ManualClock clock;
    RecordingProxy back;
    // The client's requests pass here, so recording and delays are set on `front`, while the
    // answers are scripted on `back`.
    RecordingProxy front{back.port()};
    std::unique_ptr<DiscoverApi> api = reels_support::client(front.url());
    ViewReports reports{clock};
    ReelSheetHost sheets;
    QStringList said;
    QStringList copied;
    QList<QUrl> opened;
    bool openAnswer = true;
    kit::RecordingShareSheet systemSheet;
    // Has to stay above `targets`, which is built on it: members are destroyed in reverse order,
    // so `targets` goes first.
    std::unique_ptr<FakeChatScreenEngine> engine =
        std::make_unique<FakeChatScreenEngine>(kMe, clock);
    std::unique_ptr<ShareTargets> targets;
    // Copies the process-wide callbacks before the constructor body replaces two of them; the
    // destructor puts the copy back so later tests do not call into a dead fixture.
    ReelOutside before = reelOutside();
    // Only its address matters. The hooks are installed under it, and clearIfHeldBy takes the same
    // address.
    int owner = 0; // the hooks' owner
    // Declared above `page`, which is built from it, so that the page is destroyed first.
    std::unique_ptr<ReelPageContext> ctx;
    std::unique_ptr<ReelPage> page;

    ActionsWorld() {
        back.answer(RecordingProxy::any(), ProxyAnswer{200, "{}", {}});
        back.answer(RecordingProxy::targetStartsWith("/discover/v1/reels/r1/share"),
                    ProxyAnswer{200, R"({"link": "https://varnok.example/r/r1"})", {}});
        reelOutside().copy = [this](const QString& text) { copied << text; };
        // The address is recorded whatever the answer, so with openAnswer false `opened` still
        // grows.
        reelOutside().openExternal = [this](QUrl url) -> QCoro::Task<bool> {
            opened << url;
            co_return openAnswer;
        };
        ctx = std::make_unique<ReelPageContext>(*api, reels_support::english(), clock, clock,
                                                reports, QStringLiteral("foryou"));
        ctx->say = [this](const QString& text) { said << text; };
        ctx->sheets = &sheets;
    }
    // The hooks point at `targets` and `sheets`, so they are cleared here in the body, before
    // those members are destroyed.
    ~ActionsWorld() override {
        reelOutside() = before;
        shareToChatHook().clearIfHeldBy(&owner);
        shareTargetsHook().clearIfHeldBy(&owner);
    }

    // Each call replaces the page and drops the one before, so a reference from an earlier show()
    // is no longer valid afterwards.
    ReelPage& show(const Reel& reel) {
        page = std::make_unique<ReelPage>(*ctx, std::make_shared<SharedReel>(reel));
        return *page;
    }
    // Matches the method and the full target, so a POST and a DELETE on the same path can be
    // answered differently. Later calls for the same pair are expected to win over earlier ones.
    void on(const QByteArray& method, const QByteArray& suffix, ProxyAnswer answer) {
        const QByteArray target = "/discover/v1/reels/r1/" + suffix;
        // The rule is kept after on() returns, so it holds its own copies of the method and
        // target.
        back.answer(
            [method, target](const kit::RecordedRequest& r) {
                return r.method == method && r.target == target;
            },
            std::move(answer));
    }
    // The chats of the shell's chat: `n` direct chats, and both hooks installed.
    void chats(int n) {
        // Takes things down from the outside in: hooks first, then the targets they point to, then
        // the engine under those. Building goes the other way. chats(2) gives c0 with p0 and c1
        // with p1.
        shareToChatHook().clearIfHeldBy(&owner);
        shareTargetsHook().clearIfHeldBy(&owner);
        targets.reset();
        engine = std::make_unique<FakeChatScreenEngine>(kMe, clock);
        for (int i = 0; i < n; ++i)
            engine->addThread(
                fakeDirect(QStringLiteral("c%1").arg(i), kMe, QStringLiteral("p%1").arg(i)));
        targets = std::make_unique<ShareTargets>(*engine);
        shareTargetsHook().install(&owner, targets.get());
        ShareTargets* t = targets.get();
        ReelSheetHost* host = &sheets;
        // `text` is taken by value so that it lives in the coroutine's own frame while the picker
        // is open. The captured pointers stay good because the hook is cleared before `targets` is
        // reset.
        shareToChatHook().install(&owner, [t, host](QString text) -> QCoro::Task<bool> {
            co_return co_await pickChatAndShare(*host, *t, reels_support::english(), text);
        });
    }
    // Writes each request as method, target and body, with the last space only when there is a
    // body: "POST /discover/v1/reels/r1/repost", or the same form followed by {"to":"chat"} for a
    // share.
    QStringList asked() const {
        QStringList out;
        for (const kit::RecordedRequest& r : front.requests())
            out << QString::fromUtf8(r.method + " " + r.target + (r.body.isEmpty() ? "" : " ") +
                                     r.body);
        return out;
    }
    // Runs the word to its end, so it suits only words that open no sheet. Tests that must answer
    // a sheet keep the task and await it later.
    void act(const QString& word) { kit::await(actOnReel(page.get(), word)); }
    // Waits for the kind and not just for some sheet, because one sheet may follow another, as the
    // dialog follows the share sheet. Gives nullptr when the time runs out or the model has
    // another type.
    template <typename Sheet> Sheet* shown(const char* kind) {
        if (!kit::eventually([&] { return sheets.kind() == QLatin1String(kind); }, 5s))
            return nullptr;
        return qobject_cast<Sheet*>(sheets.model());
    }
};

QStringList chatKeys(const ReelShareSheet& sheet) {
    QStringList out;
    for (const QVariant& chat : sheet.chats())
        out << chat.toMap().value("key").toString();
    return out;
}

} // namespace

TEST_F(ActionsWorld, TheShareSheetOffersChatsOnlyWhileTheShellsChatRunsAndAtMostFour) {
    struct Case {
        const char* name;
        int chats; // -1: no hooks at all
        QStringList keys;
    };
    // No hooks and no chats are different cases. With -1 the chat row and the "chat" word are both
    // missing; with 0 both are there and only the list is empty.
    const std::vector<Case> cases{
        {"no shell chat", -1, {}},
        {"no chats", 0, {}},
        {"three chats", 3, {"share-to-c0", "share-to-c1", "share-to-c2"}},
        {"six chats", 6, {"share-to-c0", "share-to-c1", "share-to-c2", "share-to-c3"}},
    };
    for (const Case& c : cases) {
        // Cleared on every turn, so a row with -1 does not meet hooks from the row before it.
        shareToChatHook().clearIfHeldBy(&owner);
        shareTargetsHook().clearIfHeldBy(&owner);
        if (c.chats >= 0)
            chats(c.chats);
        ReelShareSheet sheet(reels_support::english(), bobsReel());
        EXPECT_EQ(sheet.showChats(), c.chats >= 0) << c.name;
        QStringList keys = chatKeys(sheet);
        // Sorted because the test is about which chats are offered, not their order; with six
        // chats the keys must still be those of c0 to c3.
        keys.sort();
        EXPECT_EQ(keys, c.keys) << c.name;
        EXPECT_EQ(sheet.words().contains("chat"), c.chats >= 0) << c.name;
        EXPECT_EQ(sheet.title(), QStringLiteral("Share the reel")) << c.name;
        EXPECT_EQ(sheet.subtitle(), QStringLiteral("Sunrise · @bob")) << c.name;
        EXPECT_EQ(sheet.chatsTitle(), QStringLiteral("SEND IN A CHAT")) << c.name;
    }
}

TEST_F(ActionsWorld, AWordTheSheetDidNotOfferIsADismissalAndAnOfferedOneIsTheAnswer) {
    Reel mine = bobsReel();
    // A reel of one's own does not offer "report", so the same word gives no answer on this sheet
    // and is taken on Bob's.
    mine.mine = true;
    ReelShareSheet own(reels_support::english(), mine);
    own.choose(QStringLiteral("report"));
    EXPECT_FALSE(own.answer().has_value()) << "no report on an own reel";
    ReelShareSheet other(reels_support::english(), bobsReel());
    other.choose(QStringLiteral("report"));
    EXPECT_EQ(other.answer(), QStringLiteral("report"));
}

TEST_F(ActionsWorld, EachWordSendsItsRequestAndSaysItsText) {
    struct Case {
        const char* word;
        QByteArray method, suffix;
        ProxyAnswer answer;
        QString request; // the request sent, below /discover/v1/reels/r1/
        QStringList said;
        std::function<void(const Reel&)> check;
        // Empty by default, so rows that start from the plain reel can leave it out; the loop
        // tests it before calling.
        std::function<void(Reel&)> setup = {};
    };
    const auto none = [](const Reel&) {};
    // Messages follow the error and not just the status: 409 gives one text for "no_profile" and
    // another for "pin_limit". The pin, comments and likes rows set `mine` first. The last row is
    // an unknown word, which must send nothing and say nothing.
    const std::vector<Case> cases{
        {"link",
         "POST",
         "share",
         {200, R"({"link": "https://varnok.example/r/r1"})", {}},
         R"(POST share {"to":"external"})",
         {"Link copied"},
         [](const Reel& r) { EXPECT_EQ(r.shares, 2) << "a copied link is no share"; }},
        {"repost",
         "POST",
         "repost",
         {200, R"({"reposts": 3})", {}},
         "POST repost",
         {"Reposted to your profile"},
         [](const Reel& r) {
             EXPECT_TRUE(r.reposted);
             // The 3 comes from the answer; adding one to the reel's own count would not give it.
             EXPECT_EQ(r.reposts, 3);
         }},
        {"repost",
         "DELETE",
         "repost",
         {200, R"({"reposts": 0})", {}},
         "DELETE repost",
         {},
         [](const Reel& r) { EXPECT_FALSE(r.reposted); },
         [](Reel& r) {
             // "repost" is a toggle: on a reel already reposted the same word sends DELETE, and
             // says nothing when it succeeds.
             r.reposted = true;
             r.reposts = 1;
         }},
        {"repost",
         "POST",
         "repost",
         {409, R"({"error": "no_profile"})", {}},
         "POST repost",
         {"Create a public profile to repost."},
         [](const Reel& r) { EXPECT_FALSE(r.reposted); }},
        {"repost",
         "POST",
         "repost",
         {429, R"({"error": "rate_limited"})", {}},
         "POST repost",
         {"You've reached today's limit. Try again tomorrow."},
         none},
        {"pin",
         "POST",
         "pin",
         {409, R"({"error": "pin_limit"})", {}},
         "POST pin",
         {"You can pin up to 3 reels. Unpin one first."},
         [](const Reel& r) { EXPECT_FALSE(r.pinned); },
         [](Reel& r) { r.mine = true; }},
        {"pin",
         "POST",
         "pin",
         {200, "{}", {}},
         "POST pin",
         {},
         [](const Reel& r) { EXPECT_TRUE(r.pinned); },
         [](Reel& r) { r.mine = true; }},
        {"comments_choice",
         "PUT",
         "choices",
         {200, R"({"comments_off": true})", {}},
         R"(PUT choices {"comments_off":true})",
         {"Comments off"},
         [](const Reel& r) { EXPECT_TRUE(r.commentsOff); },
         [](Reel& r) { r.mine = true; }},
        {"comments_choice",
         "PUT",
         "choices",
         {200, R"({"comments_off": false})", {}},
         R"(PUT choices {"comments_off":false})",
         {"Turn on comments"},
         [](const Reel& r) { EXPECT_FALSE(r.commentsOff); },
         [](Reel& r) {
             r.mine = true;
             // The request carries the opposite of the current choice, so starting with comments
             // off sends false.
             r.commentsOff = true;
         }},
        {"likes_choice",
         "PUT",
         "choices",
         {200, R"({"likes_off": true})", {}},
         R"(PUT choices {"likes_off":true})",
         {"Likes off"},
         [](const Reel& r) { EXPECT_TRUE(r.likesOff); },
         [](Reel& r) { r.mine = true; }},
        {"not_interested",
         "POST",
         "not-interested",
         {200, "{}", {}},
         "POST not-interested",
         {"Got it: you'll see less like this."},
         none},
        {"not_interested",
         "POST",
         "not-interested",
         {500, R"({"error": "x"})", {}},
         "POST not-interested",
         {"Something went wrong. Try again."},
         none},
        {"nonsense", "GET", "none", {200, "{}", {}}, "", {}, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " " + c.request.toStdString());
        on(c.method, c.suffix, c.answer);
        // Requests and messages are dropped before each row, so the comparisons below also fail on
        // an extra request or a second message.
        front.clearRequests();
        said.clear();
        Reel r = bobsReel();
        if (c.setup)
            c.setup(r);
        show(r);
        act(QString::fromLatin1(c.word));
        QStringList want;
        if (!c.request.isEmpty()) {
            // Rebuilds the full request from its short form. "PUT choices {"likes_off":true}"
            // splits at its spaces into the method, the suffix and everything from the third part
            // on; "POST repost" has no third part, so no trailing space is added.
            const QString body = c.request.section(' ', 2);
            want << c.request.section(' ', 0, 0) + " /discover/v1/reels/r1/" +
                        c.request.section(' ', 1, 1) + (body.isEmpty() ? "" : " " + body);
        }
        EXPECT_EQ(asked(), want);
        EXPECT_EQ(said, c.said);
        c.check(page->reel());
    }
    // Never cleared in the loop, so a single entry shows that only the "link" row wrote to the
    // clipboard.
    EXPECT_EQ(copied, QStringList{"https://varnok.example/r/r1"});
}

TEST_F(ActionsWorld, SharingOutsideHandsTheShareTextToTheSystemSheetAndCountsOneShare) {
    show(bobsReel());
    act(QStringLiteral("external"));
    EXPECT_EQ(systemSheet.texts, QStringList{"@bob on Varnok: https://varnok.example/r/r1"});
    // The share answer carries a link but no count, so the step from 2 to 3 is made on the record
    // itself.
    EXPECT_EQ(page->reel().shares, 3);
    EXPECT_TRUE(said.isEmpty());
    // Where the system has no sheet the text lands on the clipboard, and the user is told.
    systemSheet.answer = ShareOutcome{false, true};
    act(QStringLiteral("external"));
    EXPECT_EQ(said, QStringList{"Link copied"});
}

TEST_F(ActionsWorld, DownloadOpensOnlyAnAddressMediaMayComeFrom) {
    struct Case {
        const char* name;
        ProxyAnswer answer;
        const char* opens; // nullptr: nothing opens and the failure is said
    };
    // An https address opens on any host, while plain http opens only on the loopback one. The
    // refused rows show the same text as a failed request, so the user sees one kind of failure.
    const std::vector<Case> cases{
        {"https",
         {200, R"({"url": "https://cdn.example/d/r1.mp4"})", {}},
         "https://cdn.example/d/r1.mp4"},
        {"http loopback",
         {200, R"({"url": "http://127.0.0.1:8080/d/r1"})", {}},
         "http://127.0.0.1:8080/d/r1"},
        {"http remote", {200, R"({"url": "http://cdn.example/d/r1.mp4"})", {}}, nullptr},
        {"file", {200, R"({"url": "file:///etc/passwd"})", {}}, nullptr},
        {"custom scheme", {200, R"({"url": "varnok://open"})", {}}, nullptr},
        {"relative", {200, R"({"url": "/d/r1.mp4"})", {}}, nullptr},
        {"failed request", {500, R"({"error": "x"})", {}}, nullptr},
    };
    for (const Case& c : cases) {
        on("GET", "download", c.answer);
        opened.clear();
        said.clear();
        Reel r = bobsReel();
        // The reel has to allow downloads for this test to reach the request.
        r.canDownload = true;
        show(r);
        act(QStringLiteral("download"));
        if (c.opens) {
            EXPECT_EQ(opened, QList<QUrl>{QUrl(QString::fromLatin1(c.opens))}) << c.name;
            EXPECT_TRUE(said.isEmpty()) << c.name;
        } else {
            EXPECT_TRUE(opened.isEmpty()) << c.name;
            EXPECT_EQ(said, QStringList{"Couldn't download. Try again."}) << c.name;
        }
    }
    // A browser that cannot open it is a failure too.
    openAnswer = false;
    on("GET", "download", {200, R"({"url": "https://cdn.example/d/r1.mp4"})", {}});
    said.clear();
    act(QStringLiteral("download"));
    EXPECT_EQ(said, QStringList{"Couldn't download. Try again."});
}

TEST_F(ActionsWorld, AListedChatGetsTheShareTextAndWithoutTheShellsChatNothingIsAsked) {
    show(bobsReel());
    // The hooks are not installed yet, so the action must stop before the share request; otherwise
    // a share that goes nowhere would be counted.
    act(QStringLiteral("to:c1"));
    EXPECT_TRUE(asked().isEmpty());
    EXPECT_TRUE(said.isEmpty());

    // Installed after the page was made: the same page now sends, so the hooks are looked up when
    // the word is acted on.
    chats(2);
    act(QStringLiteral("to:c1"));
    EXPECT_EQ(asked(), QStringList{R"(POST /discover/v1/reels/r1/share {"to":"chat"})"});
    // The engine logs a send as "send", the chat id and the text, here for the second of the two
    // chats.
    EXPECT_TRUE(engine->calls.contains("send c1 @bob on Varnok: https://varnok.example/r/r1"));
    EXPECT_EQ(said, QStringList{"Sent"});
    EXPECT_EQ(page->reel().shares, 3);
}

TEST_F(ActionsWorld, ThePickerSendsToTheChosenChatAndAClosedPickerSendsAndSaysNothing) {
    chats(3);
    show(bobsReel());
    // Closed: the share was counted, nothing went out and nothing is said.
    auto closing = actOnReel(page.get(), QStringLiteral("chat"));
    // The picker appears while `closing` is still running, so it has to be dismissed before that
    // task is awaited.
    auto* picker = shown<ShareChatPicker>("shareChatPicker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->rows().size(), 3);
    picker->dismiss();
    kit::await(std::move(closing));
    // The share request goes out before the picker is answered, since its reply holds the link to
    // send. That is why closing the picker still leaves the count at 3.
    EXPECT_EQ(page->reel().shares, 3);
    EXPECT_TRUE(said.isEmpty());
    EXPECT_FALSE(engine->calls.join('\n').contains("send "));

    // chats() pairs p2 with c2, so the name given here makes c2 the only match. The filter "ze"
    // finds "Zed", so case does not matter.
    engine->names["p2"] = QStringLiteral("Zed");
    auto choosing = actOnReel(page.get(), QStringLiteral("chat"));
    picker = shown<ShareChatPicker>("shareChatPicker");
    ASSERT_NE(picker, nullptr);
    picker->setFilter(QStringLiteral("ze"));
    ASSERT_EQ(picker->shown().size(), 1);
    picker->choose(picker->shown().first().id);
    kit::await(std::move(choosing));
    EXPECT_TRUE(engine->calls.contains("send c2 @bob on Varnok: https://varnok.example/r/r1"));
    EXPECT_EQ(said, QStringList{"Sent"});
    // The closed picker took the count from 2 to 3 and this one takes it to 4.
    EXPECT_EQ(page->reel().shares, 4);
}

TEST_F(ActionsWorld, TheSheetsCarryOutTheirAnswerAndWhyWaitsForItsDialog) {
    show(bobsReel());
    auto sharing = shareReel(page.get());
    auto* sheet = shown<ReelShareSheet>("shareSheet");
    ASSERT_NE(sheet, nullptr);
    sheet->choose(QStringLiteral("why"));
    // Choosing "why" replaces the share sheet with a dialog inside the same action, so the helper
    // waits for the new kind.
    auto* why = shown<InfoDialogModel>("whyDialog");
    ASSERT_NE(why, nullptr);
    EXPECT_EQ(why->title(), QStringLiteral("Why you see this"));
    EXPECT_TRUE(why->text().startsWith(QStringLiteral("It's new and allowed for your age group.")));
    // isReady() is asked before the dismissal, as the task may finish at any point after it.
    EXPECT_FALSE(sharing.isReady()) << "the action waits until the dialog is closed";
    why->dismiss();
    kit::await(std::move(sharing));

    auto more = moreOnReel(page.get());
    auto* menu = shown<ChoiceSheetModel>("choiceSheet");
    ASSERT_NE(menu, nullptr);
    menu->choose(QStringLiteral("not_interested"));
    kit::await(std::move(more));
    // One message in all: the "why" dialog before it added nothing to `said`.
    EXPECT_EQ(said, QStringList{"Got it: you'll see less like this."});

    // A page gone while its sheet was up carries nothing out.
    auto late = moreOnReel(page.get());
    menu = shown<ChoiceSheetModel>("choiceSheet");
    ASSERT_NE(menu, nullptr);
    // The page goes while the menu still waits for its word. The task was started with a pointer
    // to that page, so after the choice it must find the page gone and not touch it.
    page.reset();
    menu->choose(QStringLiteral("not_interested"));
    kit::await(std::move(late));
    EXPECT_EQ(said.size(), 1);
}

TEST_F(ActionsWorld, OnlyTheNewestSaveAppliesWhicheverAnswerComesFirstAndAFailureGoesBack) {
    for (const char* slow : {"POST", "DELETE"}) {
        on("POST", "save", {200, R"({"saves": 2})", {}});
        on("DELETE", "save", {200, R"({"saves": 0})", {}});
        // Holds back one of the two answers, so that across the two turns each gets its chance to
        // arrive last.
        front.delay([slow](const kit::RecordedRequest& r) { return r.method == slow; }, 300ms);
        ReelPage& pg = show(bobsReel());
        // Neither save is awaited before the next starts. The record changes at once: 1 save goes
        // to 2 with the first toggle and back to 1 with the second, which the checks read before
        // any answer is awaited.
        auto saving = toggleSave(*api, pg.record());
        auto unsaving = toggleSave(*api, pg.record());
        EXPECT_FALSE(pg.reel().saved);
        EXPECT_EQ(pg.reel().saves, 1);
        kit::await(std::move(saving));
        kit::await(std::move(unsaving));
        EXPECT_FALSE(pg.reel().saved) << slow;
        // The 0 comes from the DELETE answer, as the local count stood at 1. With POST slow, its 2
        // arrives late and must not overwrite this.
        EXPECT_EQ(pg.reel().saves, 0) << slow;
        // Lifts the delay, so the next turn slows only its own method.
        front.clearRules();
    }
    on("POST", "save", {429, R"({"error": "rate_limited"})", {}});
    Reel odd = bobsReel();
    // Starting from 0 shows both steps plainly: 1 while the request runs, then 0 again after the
    // 429.
    odd.saves = 0;
    ReelPage& pg = show(odd);
    auto saving = toggleSave(*api, pg.record());
    EXPECT_TRUE(pg.reel().saved);
    EXPECT_EQ(pg.reel().saves, 1);
    kit::await(std::move(saving));
    EXPECT_FALSE(pg.reel().saved);
    EXPECT_EQ(pg.reel().saves, 0);
    // toggleSave is given the client and the record but no page context, so a refused save goes
    // back without a message.
    EXPECT_TRUE(said.isEmpty());
}
