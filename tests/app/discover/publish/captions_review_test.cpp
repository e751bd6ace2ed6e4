// The captions review over a loopback server and a manual clock: when it opens, how it waits
// (one poll 3 s after each answer, giving up at the first answer past 120 s), what it saves or
// removes, and that its messages outlive the screen.
#include "discover/captions_review.h"
#include "discover/discover_api.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "kit/recording_proxy.h"
#include "kit/stretch.h"
#include "platform/clock.h"
#include "publish_support.h"
#include "shell/app_navigator.h"
#include "shell/snack_messenger.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

using publish_support::english;
using namespace std::chrono_literals;

namespace {

const QByteArray kCaptionsTarget = "/discover/v1/reels/r1/captions";
// The second cue starts at exactly 2 s, which the tests below read back as "0:02".
const QByteArray kTwoCues = "WEBVTT\n\n00:00:00.000 --> 00:00:02.000\nhello from the camera\n\n"
                            "00:00:02.000 --> 00:00:04.500\nand the second clip\n";

// One test's surroundings: a proxy that plays the server, a clock moved by hand, and the messages
// shown. The declaration order counts: the proxy must exist before its url is used, and the timers
// before the messenger built on them. The connection captures this, so the world must stay where
// it was made.
struct CaptionsWorld {
    kit::RecordingProxy proxy;
    std::unique_ptr<DiscoverApi> api;
    kit::ManualClock clock;
    // Messages run on real timers, so moving the manual clock does not expire them.
    SystemTimers snackTimers;
    SnackMessenger snacks{snackTimers};
    AppNavigator navigator;
    QStringList said;

    CaptionsWorld() {
        api = publish_support::discoverOver(proxy.url());
        // An empty text is a message going away and is not recorded. A change that repeats the
        // last text is dropped too, so each message appears once in the list however often the
        // signal fires.
        QObject::connect(&snacks, &SnackMessenger::changed, [this] {
            if (!snacks.text().isEmpty() && (said.isEmpty() || said.last() != snacks.text()))
                said << snacks.text();
        });
    }
    // The answer stands for every later GET until it is set again, so one call can serve forty
    // polls and a second call changes what the next poll gets.
    void captionsAnswer(int status, QByteArray body = {}) {
        proxy.answer(kit::RecordingProxy::methodAndTarget("GET", kCaptionsTarget),
                     kit::ProxyAnswer{status, std::move(body), {}});
    }
    void putAnswer(int status, QByteArray body = {}) {
        proxy.answer(kit::RecordingProxy::methodAndTarget("PUT", kCaptionsTarget),
                     kit::ProxyAnswer{status, std::move(body), {}});
    }
    // The comparison adds 0 or 1 per recorded request. Requests to other targets are left out.
    int count(const QByteArray& method) const {
        int n = 0;
        for (const auto& r : proxy.requests())
            n += r.method == method && r.target == kCaptionsTarget;
        return n;
    }
    // The host points at this world's navigator and messenger, so a screen must not outlive the
    // world. Tests declare the world first, which destroys it last.
    ScreenHost host() {
        return ScreenHost{&navigator, &snacks, [] { return true; }};
    }
    // The one manual clock fills both time arguments, so a single advance moves both together.
    std::unique_ptr<CaptionsReviewScreen> screen(CaptionsState first, QString vtt = {}) {
        return std::make_unique<CaptionsReviewScreen>(*api, QStringLiteral("r1"), first, vtt,
                                                      english(), clock, clock, host());
    }
    // Moves the clock by `by` and waits until the polls asked for have their answers.
    void advance(std::chrono::milliseconds by, const CaptionsReviewScreen& s) {
        // The order matters: the advance may start a poll, the wait lets its answer arrive, and
        // the spin lets the screen act on it and begin the next wait. Without the last two steps,
        // the next advance could pass before there was a wait to end.
        clock.advance(by);
        EXPECT_TRUE(kit::eventually([&] { return s.inFlight() == 0; }));
        kit::spin();
    }
};

} // namespace

TEST(CaptionsReview, PendingThenPendingThenReadyShowsTheCuesAfterTheSecondPoll) {
    CaptionsWorld w;
    w.captionsAnswer(202);
    auto s = w.screen(CaptionsState::pending);
    s->start();
    EXPECT_TRUE(s->waiting());
    // One millisecond short of the 3 s wait there must be no request; the next millisecond brings
    // the first poll.
    w.advance(2999ms, *s);
    EXPECT_EQ(w.count("GET"), 0);
    w.advance(1ms, *s);
    EXPECT_EQ(w.count("GET"), 1);
    // Set only after the first poll was answered with 202, so the second poll is the one that
    // finds the cues.
    w.captionsAnswer(200, kTwoCues);
    w.advance(3s, *s);
    EXPECT_EQ(w.count("GET"), 2);
    ASSERT_FALSE(s->waiting());
    EXPECT_EQ(s->fields(), (QStringList{"hello from the camera", "and the second clip"}));
    const QVariantList rows = s->rows();
    // Keys count from zero, so the second row is "cue-1".
    EXPECT_EQ(rows[1].toMap()["key"].toString(), "cue-1");
    EXPECT_EQ(rows[1].toMap()["at"].toString(), "0:02");
    EXPECT_FALSE(s->left());
}

TEST(CaptionsReview, CaptionsThatStayPendingOrFailCloseAtTheFirstAnswerPastTwoMinutes) {
    // A server error during polling is treated like a pending answer: both statuses must run the
    // full time and close in the same way.
    for (const int status : {202, 500}) {
        CaptionsWorld w;
        w.captionsAnswer(status, status == 500 ? QByteArray(R"({"error":"x"})") : QByteArray());
        auto s = w.screen(CaptionsState::pending);
        int closes = 0;
        QObject::connect(s.get(), &CaptionsReviewScreen::closeRequested, [&] { ++closes; });
        s->start();
        // 39 polls of 3 s reach 117 s and the screen is still open. The 40th answers at 120 s, and
        // as the manual clock stands still meanwhile, this shows that an answer at exactly 120 s
        // already closes.
        for (int i = 0; i < 39; ++i)
            w.advance(3s, *s);
        EXPECT_FALSE(s->left()) << status; // 117 s
        w.advance(3s, *s);
        EXPECT_TRUE(s->left()) << status; // the answer at 120 s
        EXPECT_EQ(w.count("GET"), 40);
        // Another 30 s would have room for ten more polls. The count stays at 40 and the close
        // request at one, so giving up also ends the timer.
        w.advance(30s, *s);
        EXPECT_EQ(w.count("GET"), 40);
        EXPECT_EQ(w.count("PUT"), 0);
        EXPECT_EQ(closes, 1);
    }
}

TEST(CaptionsReview, APollAnsweringNoneOrReadyWithoutCuesLeavesAtOnce) {
    // The second body holds a cue whose text is only spaces, which counts as having no cues.
    const struct {
        int status;
        QByteArray body;
    } cases[] = {{404, R"({"error":"not_found"})"},
                 {200, "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\n   \n"}};
    for (const auto& c : cases) {
        CaptionsWorld w;
        w.captionsAnswer(c.status, c.body);
        auto s = w.screen(CaptionsState::pending);
        s->start();
        w.advance(3s, *s);
        EXPECT_TRUE(s->left()) << c.status;
        // Still waiting although it has left: the screen closes without ever showing an empty list
        // of fields.
        EXPECT_TRUE(s->waiting());
    }
}

TEST(CaptionsReview, NoTwoPollsAreEverInFlightAndLeavingDropsTheAnswerUnderWay) {
    CaptionsWorld w;
    // A delayed request goes on to no server: its late answer is a failure, which counts as
    // pending and would start the next wait. The delay outlasts the clock's own turns of the
    // event loop, which are slow in a sanitized build.
    w.proxy.delay(kit::RecordingProxy::methodAndTarget("GET", kCaptionsTarget),
                  300ms * kit::kStretch);
    auto s = w.screen(CaptionsState::pending);
    s->start();
    // Moves the clock directly, because the world's own advance would wait for the answer that
    // must still be under way here.
    w.clock.advance(3s);
    ASSERT_TRUE(kit::eventually([&] { return s->inFlight() == 1; }));
    // The next wait begins only after the answer: moving the clock starts nothing more.
    w.clock.advance(30s);
    EXPECT_EQ(s->inFlight(), 1);
    EXPECT_EQ(s->polls(), 1);
    // Leaving does not take the request back; it stays in flight until its answer arrives. That
    // answer must neither end the waiting state nor start another wait, so 30 s later there is
    // still a single GET.
    s->leave();
    EXPECT_TRUE(kit::eventually([&] { return s->inFlight() == 0; }));
    EXPECT_TRUE(s->waiting());
    w.clock.advance(30s);
    kit::spin();
    EXPECT_EQ(w.count("GET"), 1);
}

TEST(CaptionsReview, ReadyCaptionsShowRightAfterOpening) {
    CaptionsWorld w;
    // The captions are handed in, so no request is made. They still appear only after a turn of
    // the event loop, and right after start() the screen reports that it is waiting.
    auto s = w.screen(CaptionsState::ready, QString::fromUtf8(kTwoCues));
    s->start();
    EXPECT_TRUE(s->waiting());
    kit::spin();
    EXPECT_FALSE(s->waiting());
    EXPECT_EQ(w.count("GET"), 0);
}

TEST(CaptionsReview, SaveSendsTheEditedCuesAsWebVttAndRemoveAnEmptyBody) {
    // The remove flag decides which call is made. The fields are set in every case, so "removed"
    // also shows that edits made before Remove do not reach the body.
    const struct {
        const char* name;
        QStringList fields; // empty: Remove instead of Save
        bool remove;
        QString said;
    } cases[] = {
        {"edited", {"Hello there", "and the second clip"}, false, "Captions saved."},
        {"all cleared", {"", "  "}, false, "Captions removed."},
        {"removed", {"Hello there", "x"}, true, "Captions removed."},
    };
    for (const auto& c : cases) {
        CaptionsWorld w;
        w.putAnswer(204);
        auto s = w.screen(CaptionsState::ready, QString::fromUtf8(kTwoCues));
        s->start();
        kit::spin();
        for (int i = 0; i < c.fields.size(); ++i)
            s->setField(i, c.fields[i]);
        if (c.remove)
            s->removeNow();
        else
            s->saveNow();
        // Checked before the event loop turns: the call itself must enter the saving state and
        // lock the fields, leaving no moment in which an edit could miss the write.
        EXPECT_TRUE(s->saving()) << c.name;
        EXPECT_FALSE(s->editable()) << c.name;
        ASSERT_TRUE(kit::eventually([&] { return s->left(); })) << c.name;
        QByteArray body;
        for (const auto& r : w.proxy.requests())
            if (r.method == "PUT")
                body = r.body;
        // The expected body takes the original cues and swaps only their texts, so a save that
        // altered the times would fail. For Remove, the null QString compares equal to an empty
        // body.
        QList<CaptionCue> expected = parseVtt(QString::fromUtf8(kTwoCues));
        for (int i = 0; i < expected.size(); ++i)
            expected[i].text = c.fields[i];
        EXPECT_EQ(QString::fromUtf8(body), c.remove ? QString() : writeVtt(expected)) << c.name;
        EXPECT_EQ(w.said, QStringList{c.said}) << c.name;
    }
}

TEST(CaptionsReview, AFailedWriteSaysWhyAndKeepsTheFieldsForAnotherTry) {
    // Status 429 has its own message about the daily limit, while 500 gets the general one.
    const struct {
        int status;
        QByteArray body;
        const char* said;
    } cases[] = {
        {429, R"({"error":"rate_limited"})", "You've reached today's limit. Try again tomorrow."},
        {500, R"({"error":"x"})", "Something went wrong. Try again."}};
    for (const auto& c : cases) {
        CaptionsWorld w;
        w.putAnswer(c.status, c.body);
        auto s = w.screen(CaptionsState::ready, QString::fromUtf8(kTwoCues));
        s->start();
        kit::spin();
        s->setField(0, "Hello there");
        s->saveNow();
        // Waits for the end of saving rather than for the screen to leave, since after a failure
        // it stays open with the edited text in place.
        ASSERT_TRUE(kit::eventually([&] { return !s->saving(); })) << c.status;
        EXPECT_FALSE(s->left());
        EXPECT_TRUE(s->editable());
        EXPECT_EQ(s->fields()[0], "Hello there");
        EXPECT_EQ(w.said, QStringList{c.said});
    }
}

TEST(CaptionsReview, AMessageStillShowsAfterTheScreenClosed) {
    CaptionsWorld w;
    w.putAnswer(204);
    auto s = w.screen(CaptionsState::ready, QString::fromUtf8(kTwoCues));
    s->start();
    kit::spin();
    s->saveNow();
    // Destroys the screen while the write is under way. The messenger and the api belong to the
    // world and live on, so the write can finish and report without touching the screen.
    s.reset(); // before the write has its answer
    EXPECT_TRUE(kit::eventually([&] { return !w.said.isEmpty(); }));
    EXPECT_EQ(w.said, QStringList{"Captions saved."});
}

TEST(CaptionsReview, CueTimesReadAsMinutesAndTwoDigitSeconds) {
    // Minutes do not roll over into hours, so 3600000 ms reads "60:00". Parts of a second are
    // dropped: 75500 ms is 75 whole seconds, "1:15".
    const struct {
        int64_t ms;
        const char* text;
    } cases[] = {{0, "0:00"}, {5000, "0:05"}, {75500, "1:15"}, {3600000, "60:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(CaptionsReviewScreen::at(c.ms), c.text) << c.ms;
}

TEST(CaptionsReview, TheReviewOpensOnlyForCaptionsBeingMadeOrHoldingACue) {
    // A 500 keeps the review shut here, whereas during polling it only means another wait. A file
    // with a header but no cue does not open it either.
    const struct {
        const char* name;
        int status;
        QByteArray body;
        bool opens;
    } cases[] = {{"none", 404, R"({"error":"not_found"})", false},
                 {"failed", 500, R"({"error":"x"})", false},
                 {"ready without cues", 200, "WEBVTT\n", false},
                 {"pending", 202, {}, true},
                 {"ready", 200, kTwoCues, true}};
    for (const auto& c : cases) {
        CaptionsWorld w;
        w.captionsAnswer(c.status, c.body);
        QStringList pushed;
        QObject::connect(&w.navigator, &AppNavigator::pushed,
                         [&](const QString& kind, QObject* model) {
                             pushed << kind;
                             // The page goes at once, so the review's wait ends.
                             QTimer::singleShot(0, &w.navigator, [&w, model] {
                                 // Runs from a zero timer so that the push has returned before the
                                 // page is popped. The model is captured by value because the
                                 // handler's own parameter is gone by then.
                                 w.navigator.pop(model);
                                 w.navigator.removed(model);
                             });
                         });
        kit::await(
            reviewCaptions(w.host(), *w.api, QStringLiteral("r1"), english(), w.clock, w.clock));
        EXPECT_EQ(pushed, c.opens ? QStringList{"captionsReview"} : QStringList{}) << c.name;
    }
}
