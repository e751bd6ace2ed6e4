// Publishing end to end: two generated clips joined by the real GStreamer pipeline, the new-reel
// form with a cover from the cover picker and a text from the text editor, a saved draft, the
// four publishing requests at the local server, the captions the server makes and the creator
// corrects, and the refusals on the way.
#include "discover/captions_review.h"
#include "discover/discover_api.h"
#include "discover/entry_points/entry_points.h"
#include "discover/new_reel.h"
#include "discover/reel_editors.h"
#include "discover/studio.h"
#include "discover/view_reports.h"
#include "discover/viewer/reel_page.h"
#include "discover/viewer/reels_viewer.h"
#include "discover/webvtt.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/fake_video_player.h"
#include "kit/manual_clock.h"
#include "kit/reel_media_bytes.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "kit/test_clip.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/l10n.h"
#include "media/video_pipeline/video_pipeline.h"
#include "media/video_tools.h"
#include "platform/json.h"
#include "platform/native_channels.h"
#include "profiles_public/owner_openers.h"
#include "profiles_public/profile_header.h"
#include "profiles_public/profile_views.h"
#include "profiles_public/shelves.h"
#include "shell/app_navigator.h"
#include "shell/reels_wiring.h"
#include "shell/snack_messenger.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Runs the publishing screens against a local server process and the real video pipeline.
// PublishRoad holds the server, the navigator, the draft store and the clients; a test calls a
// screen's methods, picks up the page it opens with topPage, and then checks the server's side
// through a client, the request journal or a plain download by fetchMedia. Time has two sources
// that must be moved separately: server.advanceClock for the server and clock.advance for the
// screens' timers. Work that crosses the network or the pipeline finishes later, so the tests wait
// with kit::await or kit::eventually before they check it.
QByteArray fetchMedia(const QString& url) {
    QNetworkAccessManager nam;
    // The request carries no access token, so a download that succeeds also shows that the media
    // url works on its own.
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The nested loop blocks the caller but keeps events running, which the reply needs in order
    // to finish.
    loop.exec();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

// Members are built from top to bottom and destroyed in reverse, so their order matters: the
// environment variable is set before the server starts, channels comes before the tools that use
// it, and snackTimers before snacks.
struct PublishRoad : ::testing::Test {
    kit::ScopedEnv harness{"VARNOK_TEST_HARNESS", "1"};
    // The delay runs on the server's own clock, so a test passes it with advanceClock instead of
    // waiting.
    kit::DevServerProcess server{false, {"--captions-after", "4"}};
    kit::ManualClock clock;
    NativeChannels channels;
    DeviceVideoTools tools{channels};
    kit::TempDir dir;
    std::shared_ptr<FileDraftStore> drafts =
        std::make_shared<FileDraftStore>([this] { return dir.path("drafts"); });
    std::unique_ptr<DiscoverApi> alice;
    QString aliceAccount;
    const DiscoverL10n& texts = L10nContext::discoverL10n(BuildContext{});
    SystemTimers snackTimers;
    SnackMessenger snacks{snackTimers};
    AppNavigator navigator;
    QStringList said;
    // Stands in for the captions page, which would start its model when shown. A test may replace
    // it before publishing, for example to leave at once, and an empty function leaves the model
    // untouched.
    std::function<void(CaptionsReviewScreen*)> onReview = [](CaptionsReviewScreen* review) {
        review->start();
    };

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a server that did not
        // start shows up here with its log and not as a row of failed requests.
        ASSERT_TRUE(server.ok()) << server.log().toStdString();
        // Registers the real pipeline on the channels that tools calls; composed depends on it.
        installVideoPipeline(channels);
        const QString account = server.fixtureAccount("+15557100001");
        aliceAccount = account;
        const QString token =
            QString::fromStdString(server.phoneSession(account).value("access_token", ""));
        alice = std::make_unique<DiscoverApi>(server.url() + "/discover",
                                              [token]() -> QCoro::Task<std::optional<QString>> {
                                                  co_return std::optional<QString>(token);
                                              });
        kit::await(alice->saveProfile({"", "Alice", "alice_e2e"}));
        kit::await(alice->me());
        QObject::connect(&snacks, &SnackMessenger::changed, [this] {
            // The signal can come again with the same text or with none, so blanks and direct
            // repeats are left out. The same message twice in a row therefore counts once, and the
            // tests look for a text with last or contains, not by its number of appearances.
            if (!snacks.text().isEmpty() && (said.isEmpty() || said.last() != snacks.text()))
                said << snacks.text();
        });
        QObject::connect(&navigator, &AppNavigator::pushed,
                         [this](const QString& kind, QObject* model) {
                             // As its page does once shown.
                             if (kind == QLatin1String("captionsReview") && onReview)
                                 onReview(qobject_cast<CaptionsReviewScreen*>(model));
                         });
        QObject::connect(&navigator, &AppNavigator::popped, &navigator, [this](QObject* model) {
            // The zero timer puts removed off to the next turn of the event loop, so the model is
            // not reported gone while the handlers of popped are still running. With the navigator
            // as context, the call is dropped if the navigator is destroyed first.
            QTimer::singleShot(0, &navigator, [this, model] { navigator.removed(model); });
        });
    }

    // Two takes of about 3,000 and 2,500 ms, the first trimmed to 500-2,500, joined for real.
    PreparedVideo composed(std::shared_ptr<ClipList>& clips) {
        kit::ClipSpec red;
        red.ms = 3000;
        red.toneHz = 440;
        kit::writeTestClip(dir.path("red.mp4"), red);
        kit::ClipSpec blue;
        blue.ms = 2500;
        blue.pattern = QStringLiteral("blue");
        kit::writeTestClip(dir.path("blue.mp4"), blue);
        // The numbers are the take's length, then the start and end of the part used. The first
        // gives 2500 - 500 = 2000 ms and the second its full 2500 ms, so the joined video should
        // last about 4500 ms.
        clips = std::make_shared<ClipList>(std::vector<ClipList::Clip>{
            std::make_shared<ReelClip>(ReelClip{dir.path("red.mp4"), 3000, 500, 2500}),
            std::make_shared<ReelClip>(ReelClip{dir.path("blue.mp4"), 2500, 0, 2500})});
        // The pipeline takes plain path and time spans, while the clip list goes back to the
        // caller for use in a draft.
        std::vector<ClipSpan> spans;
        for (const ClipList::Clip& c : clips->items())
            spans.push_back({c->path, c->startMs, c->endMs});
        // The clips are really decoded and encoded, hence the long limit of two minutes.
        return kit::await(tools.compose(std::move(spans), std::nullopt), 120s);
    }

    // A null draft means publishing straight from the composed video. The tests pass a const
    // video, so the form gets its own copy and the original can still be compared with what the
    // server stored. The manual clock serves as both clock and timers, so the form's time moves
    // only when a test advances it.
    std::unique_ptr<NewReelScreen> form(PreparedVideo video, DraftPtr draft) {
        NewReelInputs in;
        in.client = alice.get();
        in.tools = &tools;
        in.video = std::move(video);
        in.draft = std::move(draft);
        in.store = drafts;
        in.navigator = &navigator;
        in.snacks = &snacks;
        in.clock = &clock;
        in.timers = &clock;
        return std::make_unique<NewReelScreen>(std::move(in), texts);
    }

    // A client of a new fixture account, shared as the shell shares it.
    std::shared_ptr<DiscoverApi> signedIn(const QString& phone) {
        return clientOf(server.fixtureAccount(phone));
    }
    // A client on a new session of an account.
    std::shared_ptr<DiscoverApi> clientOf(const QString& account) {
        const QString token =
            QString::fromStdString(server.phoneSession(account).value("access_token", ""));
        return std::make_shared<DiscoverApi>(server.url() + "/discover",
                                             [token]() -> QCoro::Task<std::optional<QString>> {
                                                 co_return std::optional<QString>(token);
                                             });
    }

    // The reels area's wiring over a client, with this fixture's navigator, clock and snacks.
    ReelsWiring::Parts wiringParts(std::shared_ptr<DiscoverApi> client) {
        ReelsWiring::Parts parts;
        parts.navigator = &navigator;
        parts.client = std::move(client);
        parts.clock = &clock;
        parts.timers = &clock;
        // These messages land in the same list as the snack texts, but without the check for
        // repeats.
        parts.say = [this](const QString& t) { said << t; };
        parts.snacks = &snacks;
        return parts;
    }

    // Pages are opened from coroutines, so the wanted one may not be on top yet. A timeout records
    // a failure and returns null without stopping the test, so callers must assert the pointer
    // before using it.
    template <typename T> T* topPage() {
        EXPECT_TRUE(kit::eventually([&] { return qobject_cast<T*>(navigator.top()) != nullptr; }));
        return qobject_cast<T*>(navigator.top());
    }

    // Keeps the journal's order and drops requests outside the reels routes, such as the /dev ones
    // the tests send themselves. Routes are matched as patterns with {id}, so no real id is needed
    // for a comparison.
    QStringList reelRoutes(qint64 since) const {
        QStringList routes;
        for (const Json& r : server.journal(since)) {
            const QString route = QString::fromStdString(r.value("route", ""));
            if (route.contains(QLatin1String("/discover/v1/reels")))
                routes << route;
        }
        return routes;
    }
    // Read just before a step, the number lets reelRoutes leave out what setup or earlier steps
    // sent. An empty journal gives 0.
    qint64 lastSeq() const {
        const Json all = server.journal(0);
        return all.empty() ? 0 : all.back().value("seq", qint64(0));
    }
};

} // namespace

TEST_F(PublishRoad, AliceFinishesAReelPublishesItAndCorrectsItsCaptions) {
    std::shared_ptr<ClipList> clips;
    const PreparedVideo video = composed(clips);
    // The tolerance allows for a real encoder not landing on the exact length.
    EXPECT_NEAR(double(video.durationMs), 4500, 150);
    auto handed = std::make_shared<ReelDraft>();
    handed->clips = clips;
    // The draft is stored before the form receives it, so its folder exists and the check at the
    // end can see publishing remove it.
    kit::await(drafts->save(handed, video.cover));
    auto s = form(video, handed);
    s->start();

    // The cover at 3,000 ms, then "Hello" in coral at about (0.5, 0.4) for the first two seconds.
    s->pickCover();
    auto* picker = topPage<CoverPickerScreen>();
    ASSERT_TRUE(picker);
    picker->setPosition(3000);
    kit::await(picker->use(), 60s);
    ASSERT_TRUE(kit::eventually([&] { return s->coverMs() == 3000; }));
    // Kept as a copy to compare, byte for byte, with the cover the server later hands out.
    const QByteArray cover = *s->coverPicture();

    s->editTexts();
    auto* editor = topPage<OverlayEditorScreen>();
    ASSERT_TRUE(editor);
    editor->add();
    editor->setText("Hello");
    // drag wants pixels, so the distance is scaled by the preview height. A new text sits at 0.3,
    // which makes this a tenth of the height downwards.
    const double dy = (0.4 - editor->items()[0].y) * editor->previewHeight();
    editor->drag(0, 0, dy);
    editor->setColor(0xFFFF6F61);
    // The window is chosen so that the viewer check further down finds the text at 1000 ms and no
    // longer at 2500 ms.
    editor->setSpan(0, 2000);
    editor->done();
    ASSERT_TRUE(kit::eventually([&] { return s->overlays().size() == 1; }));

    s->setCaption("First reel #e2e");
    s->setCategory(2);
    kit::await(s->saveDraftTask(), 60s);
    EXPECT_EQ(said.last(), texts.draftSaved());
    // Saving must leave a video file for each of the two takes in the draft's own folder.
    QStringList folder = QDir(drafts->dir(handed->id)).entryList(QDir::Files);
    EXPECT_GE(folder.filter(QStringLiteral(".mp4")).size(), 2) << folder.join(' ').toStdString();

    // Tells the server which lines its captions will contain. It has to arrive before the reel is
    // submitted for the outcome to be predictable.
    const Json transcript = {{"lines", {"hello from the camera", "and the second clip"}}};
    int status = 0;
    server.dev("POST", "/dev/discover/captions", &transcript, &status);
    ASSERT_EQ(status, 204);
    const qint64 since = lastSeq();
    s->publish();
    auto* review = topPage<CaptionsReviewScreen>();
    ASSERT_TRUE(review);
    EXPECT_TRUE(review->waiting());
    EXPECT_EQ(review->makingText(), "Making captions…");
    // The order is part of the contract: the reel is created first because the uploads need its
    // id, it is submitted only once video and cover are there, and the review then asks for
    // captions.
    EXPECT_EQ(
        reelRoutes(since),
        (QStringList{"POST /discover/v1/reels", "PUT /discover/v1/reels/{id}/video",
                     "PUT /discover/v1/reels/{id}/cover", "POST /discover/v1/reels/{id}/submit",
                     "GET /discover/v1/reels/{id}/captions"}));

    // The server makes them four seconds after the submit; the review polls every three.
    ASSERT_TRUE(server.advanceClock(5));
    // Each turn moves the screen's timer by one poll interval and waits until that poll has been
    // answered. Advancing again with a request still open would make the count of polls
    // unreliable.
    for (int i = 0; i < 3 && review->waiting(); ++i) {
        clock.advance(3s);
        kit::eventually([&] { return review->inFlight() == 0 && review->polls() > i; });
    }
    ASSERT_FALSE(review->waiting());
    ASSERT_EQ(review->fields().size(), 2);
    EXPECT_EQ(review->fields()[0], "hello from the camera");
    review->setField(0, "Hello there");
    // The expected cues start from the review's own, so the server's timings are kept and only the
    // first text differs. The stored file is compared with these cues further down.
    QList<CaptionCue> edited = *review->cues();
    edited[0].text = "Hello there";
    review->saveNow();
    // The form gets its result only after the review has closed, so the message about saved
    // captions comes before the final one about the reel being sent.
    ASSERT_TRUE(kit::eventually([&] { return s->result(); }, 30s));
    EXPECT_TRUE(said.contains("Captions saved.")) << said.join("; ").toStdString();
    EXPECT_EQ(said.last(), texts.sent());

    const QList<MyReel> mine = kit::await(alice->myReels());
    ASSERT_FALSE(mine.isEmpty());
    const QString id = mine.first().id;
    EXPECT_EQ(mine.first().status, "screening");
    const CaptionsReply captions = kit::await(alice->captions(id));
    EXPECT_EQ(captions.vtt, writeVtt(edited));

    const Reel reel = kit::await(alice->reel(id));
    const QByteArray stored = fetchMedia(reel.videoUrl);
    EXPECT_EQ(stored.size(), video.bytes.size());
    // Equal hashes show that the upload arrived unchanged, and a mismatch prints two short values
    // instead of whole videos.
    EXPECT_EQ(QCryptographicHash::hash(stored, QCryptographicHash::Sha256),
              QCryptographicHash::hash(video.bytes, QCryptographicHash::Sha256));
    ASSERT_TRUE(reel.coverUrl);
    EXPECT_EQ(fetchMedia(*reel.coverUrl), cover);
    ASSERT_EQ(reel.overlays.size(), 1);
    EXPECT_EQ(reel.overlays[0].text, "Hello");
    EXPECT_EQ(reel.overlays[0].color, 0xFFFF6F61u);
    EXPECT_NEAR(reel.overlays[0].y, 0.4, 0.01);
    EXPECT_EQ(reel.overlays[0].endMs, 2000);
    EXPECT_EQ(reel.overlays[0].size, 28) << "sent as \"medium\"";

    // The studio lists it first as being checked, then published once moderation approves it.
    StudioInputs in;
    in.client = alice.get();
    in.profile.handle = QStringLiteral("alice_e2e");
    in.clock = &clock;
    in.accountSlots = false;
    StudioScreen studio(std::move(in), texts);
    kit::await(studio.reloadAll());
    ASSERT_FALSE(studio.reelList().rows().isEmpty());
    EXPECT_EQ(studio.reelList().rows().first().reel->id, id);
    EXPECT_EQ(studio.reelList().rows().first().status, "Being checked");
    const Json approve = {{"status", "approved"}};
    // Plays the moderator through the server's development route; the studio then reports the
    // approval as decided by a person.
    server.dev("POST", "/dev/discover/reels/" + id + "/decision", &approve, &status);
    ASSERT_EQ(status, 204);
    // The rows still hold the earlier reply, so the new status appears only after another load.
    kit::await(studio.reloadAll());
    const StudioReelList::Row& row = studio.reelList().rows().first();
    EXPECT_EQ(row.status, "Published · Decided by a person · 0 views · 0 likes");
    ASSERT_FALSE(row.cover.isEmpty());
    EXPECT_EQ(fetchMedia(row.cover), cover) << "the thumbnail loads without a token";

    // Bob follows Alice: the reel is in his following feed, and its layer at 1,000 ms with
    // captions on shows "Hello" over "Hello there"; at 2,500 ms no label.
    const std::shared_ptr<DiscoverApi> bob = signedIn("+15557100002");
    kit::await(bob->saveProfile({"", "Bob", "bob_e2e"}));
    kit::await(bob->follow("alice_e2e", true));
    const FeedPage following = kit::await(bob->feed({0, FeedTab::following, std::nullopt}));
    // The reel is looked up by id because its place in the feed is not promised; its offset then
    // tells the viewer which page to open.
    const auto seen = std::find_if(following.reels.begin(), following.reels.end(),
                                   [&](const Reel& r) { return r.id == id; });
    ASSERT_NE(seen, following.reels.end());
    // His viewer's page of it: the timed text and the caption line at the player's position.
    ReelList list;
    list.reset(following.reels);
    ViewReports reports(clock);
    ReelPageContext context(*bob, texts, clock, clock, reports, QStringLiteral("following"));
    kit::FakePlayerFactory players;
    ReelsViewer viewer(context, &list, int(seen - following.reels.begin()), 0.0, {},
                       players.factory());
    ReelPage& page = *viewer.pageAt(viewer.current());
    ASSERT_EQ(page.reelId(), id);
    // The toggle and the player both appear some time after the page is made, so the test waits
    // for the two together.
    ASSERT_TRUE(kit::eventually([&] { return page.showCaptionsToggle() && page.player(); }));
    // The captions switch is shared by the whole process and may already be on, in which case
    // toggling would turn it off.
    if (!page.captionsOn())
        page.toggleCaptions();
    auto* player = dynamic_cast<kit::FakeVideoPlayer*>(page.player());
    ASSERT_TRUE(player);
    // Position and duration in milliseconds. 1000 lies inside the text's window of 0 to 2000 and
    // inside the first caption; 2500 is past that window.
    player->emitPosition(1000, 4500);
    EXPECT_EQ(page.textLayer().shown(), QList<int>{0});
    EXPECT_EQ(page.textLayer().labels().value(0).toMap().value("text").toString(), "Hello");
    EXPECT_EQ(page.textLayer().captionText(), "Hello there");
    player->emitPosition(2500, 4500);
    EXPECT_TRUE(page.textLayer().shown().isEmpty());
    // Puts the shared switch back so that later tests do not start with captions on.
    CaptionsSwitch::instance().setOn(false);

    // The draft handed over and the composed file are gone.
    EXPECT_TRUE(kit::eventually([&] { return !QDir(drafts->dir(handed->id)).exists(); }));
    EXPECT_FALSE(QFile::exists(video.file));
}

TEST_F(PublishRoad, RefusalsOnTheWayLeaveTheFormAndAnUnfinishedReel) {
    std::shared_ptr<ClipList> clips;
    const PreparedVideo video = composed(clips);
    auto s = form(video, nullptr);
    s->setCaption("Limits");
    // Leaving at once lets publish finish without captions, so this test never has to move either
    // clock.
    onReview = [](CaptionsReviewScreen* review) { review->leave(); };

    // The fault hits the next matching request once and is then used up, so each attempt below
    // meets just the failure set up for it.
    ASSERT_TRUE(
        server.fault({{"route", "POST /discover/v1/reels"}, {"times", 1}, {"status", 429}}));
    s->publish();
    ASSERT_TRUE(kit::eventually([&] { return !s->busy(); }, 30s));
    EXPECT_EQ(s->errorText(), "You've reached today's limit. Try again tomorrow.");
    EXPECT_EQ(s->caption(), "Limits");
    // The refusal came at the first request, so no reel was created. The form keeps its caption
    // and the user can publish again from it.
    EXPECT_TRUE(kit::await(alice->myReels()).isEmpty());

    // This time creating the reel succeeds and the upload fails, which leaves a reel in the draft
    // state on the server. A 500 with an empty body has no reason to show, so the general message
    // appears.
    ASSERT_TRUE(server.fault({{"route", "PUT /discover/v1/reels/{id}/video"},
                              {"times", 1},
                              {"status", 500},
                              {"raw_body", ""}}));
    s->publish();
    ASSERT_TRUE(kit::eventually([&] { return !s->busy(); }, 30s));
    EXPECT_EQ(s->errorText(), "Something went wrong. Try again.");

    const qint64 since = lastSeq();
    s->publish();
    ASSERT_TRUE(kit::eventually([&] { return s->result(); }, 30s));
    // The third attempt creates a new reel instead of continuing the unfinished one. With the one
    // left by the second attempt that makes two.
    EXPECT_EQ(reelRoutes(since).count("POST /discover/v1/reels"), 1);
    const QList<MyReel> mine = kit::await(alice->myReels());
    ASSERT_EQ(mine.size(), 2);
    QStringList states;
    for (const MyReel& r : mine)
        states << r.status;
    // Sorted because only the set of states matters here, not the order in which the server lists
    // the reels.
    states.sort();
    EXPECT_EQ(states, (QStringList{"draft", "screening"})) << "the first stays unfinished";
}

TEST_F(PublishRoad, TheCaptionsReviewRidesOutAFailedPollAndARefusedSave) {
    std::shared_ptr<ClipList> clips;
    const PreparedVideo video = composed(clips);
    const Json transcript = {{"lines", {"one line"}}};
    int status = 0;
    server.dev("POST", "/dev/discover/captions", &transcript, &status);
    ASSERT_EQ(status, 204);
    auto s = form(video, nullptr);
    s->publish();
    auto* review = topPage<CaptionsReviewScreen>();
    ASSERT_TRUE(review);
    ASSERT_TRUE(server.fault({{"route", "GET /discover/v1/reels/{id}/captions"},
                              {"times", 1},
                              {"status", 500},
                              {"raw_body", ""}}));
    // The captions are due on the server before the poll is sent, so the review still waiting
    // afterwards comes from the failed reply and not from captions that are not ready.
    ASSERT_TRUE(server.advanceClock(5));
    clock.advance(3s);
    ASSERT_TRUE(kit::eventually([&] { return review->polls() == 1 && review->inFlight() == 0; }));
    EXPECT_TRUE(review->waiting()) << "a failed poll keeps waiting";
    // The fault was good for one request, so the next poll, one interval later, gets the captions.
    clock.advance(3s);
    ASSERT_TRUE(kit::eventually([&] { return !review->waiting(); }));

    // The first save is refused with 429. The page must stay open and become editable again, with
    // a message to retry later.
    ASSERT_TRUE(server.fault(
        {{"route", "PUT /discover/v1/reels/{id}/captions"}, {"times", 1}, {"status", 429}}));
    review->setField(0, "One line, fixed");
    review->saveNow();
    ASSERT_TRUE(kit::eventually([&] { return said.contains(texts.retryLater()); }))
        << said.join("; ").toStdString();
    ASSERT_TRUE(kit::eventually([&] { return review->editable(); }));
    EXPECT_FALSE(review->left());
    // The field is not set again: the second save sends the text that the page kept through the
    // refusal.
    review->saveNow();
    ASSERT_TRUE(kit::eventually([&] { return s->result(); }, 30s));
    EXPECT_TRUE(said.contains("Captions saved."));
}

TEST_F(PublishRoad, AStudioOpenedWithoutAProfileGoesThroughTheFormFirst) {
    const std::shared_ptr<DiscoverApi> carol = signedIn("+15557100003");
    ReelsWiring wiring(wiringParts(carol));
    QStringList kinds;
    // Listens next to the fixture's own handler and records the order of pages, which must be the
    // profile form first and the studio second.
    QObject::connect(&navigator, &AppNavigator::pushed,
                     [&](const QString& kind, QObject*) { kinds << kind; });
    bool done = false;
    // The coroutine reaches its captures through this lambda object, so the lambda has to be a
    // named local that outlives the run. A temporary would be gone after the first wait.
    auto opening = [&]() -> QCoro::Task<void> {
        co_await openStudio(wiring.entryContext(), *carol);
        done = true;
    };
    // The task starts running here, up to its first wait, and is kept without being awaited
    // because the test has to fill in the form the task is waiting for.
    auto running = opening();
    auto* form = topPage<PublicProfileForm>();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->title(), "Create your public profile");
    // The handle is trimmed and put in lower case on the way, so the studio shows carol_e2e.
    form->setHandle(" Carol_E2E ");
    form->setName("Carol");
    form->saveNow();
    auto* studio = topPage<StudioScreen>();
    ASSERT_TRUE(studio);
    EXPECT_EQ(kinds, (QStringList{"publicProfileForm", "studio"}));
    EXPECT_EQ(studio->profile().handle, "carol_e2e");
    studio->start();
    ASSERT_TRUE(kit::eventually([&] { return studio->mine().has_value(); }));
    EXPECT_TRUE(studio->reelList().empty());
    // Closing the studio is what lets the awaited opening finish and set done.
    navigator.pop(studio);
    EXPECT_TRUE(kit::eventually([&] { return done; }));
}

TEST_F(PublishRoad, TheStudioOpensTheOwnersToolsAndAnswersARequestOverTheServer) {
    // The openers are shared by the whole process. Clearing them in a destructor also covers an
    // assertion that leaves the test early.
    struct Restore {
        ~Restore() { studioProfileOpeners() = {}; }
    } restore;
    installOwnerOpeners();
    // Alice's own account again: the fixture made her profile.
    const std::shared_ptr<DiscoverApi> client = clientOf(aliceAccount);
    // A published photo post on a shelf, and a private profile with Bob's request waiting.
    PublishPhotos post;
    post.audience = QStringLiteral("everyone");
    post.caption = QStringLiteral("On the shelf");
    post.category = QStringLiteral("art");
    post.cover = kit::reelJpeg();
    post.photos = {kit::reelJpeg()};
    const QString id = kit::await(client->publishPhotos(post));
    const Json approve = {{"status", "approved"}};
    int status = 0;
    server.dev("POST", "/dev/discover/reels/" + id + "/decision", &approve, &status);
    ASSERT_EQ(status, 204);
    const QString shelf = kit::await(client->addShelf("Best", ShelfVisibility::everyone));
    kit::await(client->setShelfReels(shelf, {id}));
    // The profile turns private before Bob follows, so his follow becomes a request waiting for an
    // answer instead of taking effect at once.
    kit::await(client->setPrivate(true));
    const std::shared_ptr<DiscoverApi> bob = signedIn("+15557100002");
    kit::await(bob->saveProfile({"", "Bob", "bob_e2e"}));
    kit::await(bob->follow("alice_e2e", true));

    ReelsWiring wiring(wiringParts(client));
    // Kept in a local and not awaited, since the test works with the studio while this task is
    // still waiting behind it.
    auto opening = openStudio(wiring.entryContext(), *client);
    auto* studio = topPage<StudioScreen>();
    ASSERT_TRUE(studio);
    // No real page is shown, so the test starts the studio, the shelves section and the requests
    // page itself, each before reading what it loads.
    studio->start();

    // The card: the request first, the views card with the follows, the reel published.
    ASSERT_TRUE(kit::eventually(
        [&] { return studio->followRequests() == 1 && studio->mine() && studio->page(); }));
    const ProfileHeaderOptions& card = studio->headerModel().options();
    ASSERT_FALSE(card.buttons.isEmpty());
    EXPECT_EQ(card.buttons[0].label, "Follow requests (1)");
    // Compares addresses: the card must point at the studio's own views model, not at a copy that
    // would stop following it.
    EXPECT_EQ(card.viewsCard.data(), &studio->viewsCard());
    EXPECT_EQ(studio->viewsCard().firstLine(), texts.reelViews(0));
    ASSERT_EQ(studio->reelList().rows().size(), 1);
    EXPECT_EQ(studio->reelList().rows()[0].status,
              "Published · Decided by a person · 0 views · 0 likes");

    // The shelves section in the studio's slot reads the owner's shelves.
    // The scheduled lives come first, then the shelves.
    ASSERT_EQ(studio->sectionList().size(), 2);
    auto* shelves = qobject_cast<ShelvesSection*>(studio->sectionList()[1].model);
    ASSERT_TRUE(shelves);
    shelves->start();
    ASSERT_TRUE(kit::eventually([&] { return shelves->shown(); }));
    ASSERT_EQ(shelves->filled().size(), 1);
    EXPECT_EQ(shelves->filled()[0].title, "Best");

    // Bob's request, approved from the requests page; the card turns to Edit and Share.
    studio->choose(QStringLiteral("requests"));
    auto* requests = topPage<FollowRequestsScreen>();
    ASSERT_TRUE(requests);
    requests->start();
    ASSERT_TRUE(kit::eventually([&] { return requests->requests().has_value(); }));
    ASSERT_EQ(requests->requests()->size(), 1);
    EXPECT_EQ(requests->requests()->at(0).requester->handle, "bob_e2e");
    requests->answerNow(requests->requests()->at(0).id, true);
    ASSERT_TRUE(kit::eventually([&] { return requests->empty(); }));
    navigator.pop(requests);
    ASSERT_TRUE(kit::eventually([&] {
        // The buttons are read anew on each try because the options change once the studio learns
        // that no request is left. Only then does the edit button take the first place.
        const auto& b = studio->headerModel().options().buttons;
        return studio->followRequests() == 0 && !b.isEmpty() && b[0].key == "studio-edit";
    }));

    // The menu's owner tools and the creator tools row open their pages.
    for (const char* kind : {"callhours", "verified", "settings"}) {
        // The three pages have different types, so the test counts the depth of the stack instead
        // of asking for a class. It also waits for the studio to be on top again before choosing
        // the next entry.
        const int depth = navigator.depth();
        studio->choose(QString::fromLatin1(kind));
        ASSERT_TRUE(kit::eventually([&] { return navigator.depth() == depth + 1; })) << kind;
        navigator.pop(navigator.top());
        ASSERT_TRUE(kit::eventually([&] { return navigator.top() == studio; })) << kind;
    }
    ASSERT_TRUE(studio->creatorToolsObject());
    // The method is called by name on a plain QObject. Within one thread the call runs directly,
    // so the new page can be checked without waiting.
    QMetaObject::invokeMethod(studio->creatorToolsObject(), "open");
    EXPECT_EQ(navigator.topKind(), "creatorTools");
    navigator.pop(navigator.top());

    // A pin goes to the server and the list reads it back.
    studio->reelAction(id, QStringLiteral("pin"));
    ASSERT_TRUE(kit::eventually([&] { return studio->pinned().contains(id); }))
        << "the owner's page lists her reels while private";
    EXPECT_TRUE(studio->reelList().rows()[0].pinned);
    // Closing the studio gives the opening task its chance to end before the objects it uses are
    // destroyed.
    navigator.pop(studio);
    Q_UNUSED(opening);
}
