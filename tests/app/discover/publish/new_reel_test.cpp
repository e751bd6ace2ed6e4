// The new-reel form over the real Discover client and a loopback recording server, a scripted
// video channel and scripted pickers: what the form shows for each way in, choosing a video or
// photos, drafts, and the publish with its requests, steps, failures and life after a close.
#include "creator/schedule_tile.h"
#include "creator/scheduling.h"
#include "discover/new_reel.h"
#include "discover/reel_editors.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "kit/recording_proxy.h"
#include "kit/temp_dir.h"
#include "platform/json.h"
#include "publish_support.h"
#include "shell/app_navigator.h"
#include "shell/snack_messenger.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

using publish_support::english;
using publish_support::MemoryDrafts;
using namespace std::chrono_literals;

namespace {

// Builds NewReelScreen forms over a DiscoverApi that talks to a recording proxy, with the video
// channel, the pickers and the clock scripted and the drafts kept in memory. A form gets its
// content from a prepared video, a picked video or picked photos. Publishing then creates the
// reel, uploads the content and the cover, submits, and for a video asks for its captions.
// NewReelWorld collects what the tests compare: requests, snack texts, pushed pages and the drafts
// saved or deleted.
const QByteArray kReels = "/discover/v1/reels";

// Encodes a plain 9:16 picture in memory. Different colours give different bytes, so a cover mixed
// up with another picture shows when the bytes are compared.
QByteArray jpegPicture(QColor colour) {
    QImage image(90, 160, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return out;
}

// Prepares any input as "prepared:<input>" of 4.5 s, unless it is listed as broken; frames come
// back as "frame-<ms>".
class ScriptedTools {
public:
    // Declared before tools, which is built on it and so must be destroyed first.
    NativeChannels channels;
    DeviceVideoTools tools{channels};
    QStringList broken;
    std::vector<int64_t> frames;

    // The handler knows three kinds of call: prepare writes the output file, probe reports a
    // length and a cover, and whatever else arrives is taken for a frame request, which needs an
    // ms argument.
    ScriptedTools() {
        channels.registerHandler(
            "tambrisol/video",
            [this](QString method, ChannelValue args) -> QCoro::Task<ChannelValue> {
                const ChannelMap map = *args.get<ChannelMap>();
                // Gives an empty string for an absent key as well as for a value that is not a
                // string.
                const auto text = [&](const char* key) {
                    const ChannelValue* v = map.find(QString::fromLatin1(key));
                    return v && v->get<QString>() ? *v->get<QString>() : QString();
                };
                if (method == u"prepare") {
                    // A broken input fails before the output is opened, so it leaves no file
                    // behind.
                    if (broken.contains(text("input")))
                        throw ChannelError("unreadable", "cannot read");
                    QFile out(text("output"));
                    out.open(QIODevice::WriteOnly);
                    // The path inside the output tells the tests which input was prepared. The
                    // file is flushed and closed when this block is left, before the waiting
                    // caller goes on to read it.
                    out.write("prepared:" + text("input").toUtf8());
                    co_return ChannelValue(ChannelMap());
                }
                if (method == u"probe") {
                    ChannelMap out;
                    // Comes back as the length and the end of the clip made from a picked video.
                    out.set(QStringLiteral("durationMs"), int64_t(4500));
                    out.set(QStringLiteral("cover"), jpegPicture(Qt::gray));
                    co_return ChannelValue(out);
                }
                const int64_t ms = *map.find(QStringLiteral("ms"))->get<int64_t>();
                frames.push_back(ms);
                co_return ChannelValue(QByteArray("frame-") + QByteArray::number(ms));
            });
    }
};

struct NewReelWorld {
    // The server's usual answers behind a front that records, refuses and delays.
    kit::RecordingProxy server;
    // Built on the port of server, so it must be declared after it. A request without a rule here
    // goes on to the usual answers, which lets a test override or delay a single route and leave
    // the others alone.
    kit::RecordingProxy proxy{server.port()};
    std::unique_ptr<DiscoverApi> api;
    ScriptedTools video;
    kit::ManualClock clock;
    // Snacks run on real timers, while the forms get the manual clock.
    SystemTimers snackTimers;
    SnackMessenger snacks{snackTimers};
    AppNavigator navigator;
    std::shared_ptr<MemoryDrafts> drafts = std::make_shared<MemoryDrafts>();
    kit::TempDir dir;
    QStringList said;
    QStringList pushed;
    // The pickers and the time zone are process-wide hooks. These copies hold what was set before
    // this world, and the destructor puts them back. Two worlds can therefore nest, as in some
    // tests below: the inner one takes over the hooks and returns them to the outer one, provided
    // they are destroyed in reverse order, as locals are.
    NewReelScreen::Picker videoPicker = NewReelScreen::pickVideo();
    NewReelScreen::Picker photoPicker = NewReelScreen::pickPhotos();
    std::function<QString()> zone = creator::scheduleTimeZone;
    QList<QUrl> videoPick;
    QList<QUrl> photoPick;

    NewReelWorld() {
        api = publish_support::discoverOver(proxy.url());
        // The rules go from general to narrow and rely on the later one winning; otherwise this
        // one would answer the create as well, and no id would come back.
        server.answer(kit::RecordingProxy::any(), kit::ProxyAnswer{200, "{}", {}});
        server.answer(kit::RecordingProxy::methodAndTarget("POST", kReels),
                      kit::ProxyAnswer{201, R"({"id":"n1"})", {}});
        // Covers whatever id begins with n, so a test that lets the create return n2 needs no
        // further answers.
        server.answer(kit::RecordingProxy::targetStartsWith(kReels + "/n"),
                      kit::ProxyAnswer{200, "{}", {}});
        // With a 404 no captions review opens, so a publish ends without a page for the test to
        // close.
        server.answer(kit::RecordingProxy::methodAndTarget("GET", kReels + "/n1/captions"),
                      kit::ProxyAnswer{404, R"({"error":"not_found"})", {}});
        QObject::connect(&snacks, &SnackMessenger::changed, [this] {
            // The signal may come again for the same text, and also when the text is cleared, so
            // blanks and direct repeats are left out. The same snack twice in a row is thus
            // recorded once.
            if (!snacks.text().isEmpty() && (said.isEmpty() || said.last() != snacks.text()))
                said << snacks.text();
        });
        QObject::connect(&navigator, &AppNavigator::pushed,
                         [this](const QString& kind, QObject*) { pushed << kind; });
        // The QML stack lets a popped page go right away.
        QObject::connect(&navigator, &AppNavigator::popped, &navigator, [this](QObject* model) {
            // The zero delay lets pop return before the page is reported as gone. With the
            // navigator as context, the call is dropped if the navigator is destroyed first.
            QTimer::singleShot(0, &navigator, [this, model] { navigator.removed(model); });
        });
        // The list is read when the picker runs, so a test can change videoPick between two
        // choices on the same form.
        NewReelScreen::pickVideo() = [this]() -> QCoro::Task<QList<QUrl>> { co_return videoPick; };
        NewReelScreen::pickPhotos() = [this]() -> QCoro::Task<QList<QUrl>> { co_return photoPick; };
        // A fixed zone keeps the time_zone in the create body the same on every machine.
        creator::scheduleTimeZone = [] { return QStringLiteral("Europe/Oslo"); };
    }
    ~NewReelWorld() {
        NewReelScreen::pickVideo() = videoPicker;
        NewReelScreen::pickPhotos() = photoPicker;
        creator::scheduleTimeZone = zone;
    }
    void captions(int status, QByteArray body = {}) {
        proxy.answer(kit::RecordingProxy::methodAndTarget("GET", kReels + "/n1/captions"),
                     kit::ProxyAnswer{status, std::move(body), {}});
    }
    void fail(const QByteArray& method, const QByteArray& target, int status, QByteArray body) {
        proxy.answer(kit::RecordingProxy::methodAndTarget(method, target),
                     kit::ProxyAnswer{status, std::move(body), {}});
    }
    // The bytes in memory match those in the file, because a test may check both the upload body
    // and the removal of the file. The file name is fixed, so a second call in the same world
    // writes over the first file.
    PreparedVideo composed() {
        dir.write("reel-1.mp4", "composed bytes");
        return PreparedVideo{"composed bytes", jpegPicture(Qt::darkBlue), 4500,
                             dir.path("reel-1.mp4")};
    }
    // The blanks around the caption show whether the form keeps it as typed. The clip uses 500 to
    // 2500 of its 3000 ms.
    DraftPtr draft() {
        auto d = std::make_shared<ReelDraft>();
        d->id = QStringLiteral("d1");
        d->caption = QStringLiteral("  from the draft ");
        d->clips = std::make_shared<ClipList>(std::vector<ClipList::Clip>{
            std::make_shared<ReelClip>(ReelClip{"/clips/a.mp4", 3000, 500, 2500})});
        return d;
    }
    // The form gets plain pointers into this world and must be gone before it, which holds when a
    // test declares the world first. The parameter video hides the member, hence this->video
    // below.
    std::unique_ptr<NewReelScreen> screen(std::optional<PreparedVideo> video = std::nullopt,
                                          DraftPtr draft = nullptr) {
        NewReelInputs in;
        in.client = api.get();
        in.tools = &this->video.tools;
        in.video = std::move(video);
        in.draft = std::move(draft);
        in.store = drafts;
        in.navigator = &navigator;
        in.snacks = &snacks;
        // One manual clock serves as both the time and the timers of the form, so a schedule is
        // counted from its kStart.
        in.clock = &clock;
        in.timers = &clock;
        return std::make_unique<NewReelScreen>(std::move(in), english());
    }
    // Method and target of every request to the reels routes, in order.
    QStringList sent() const {
        // The common prefix is cut off without a check, so the create itself appears as "POST "
        // with a trailing blank.
        QStringList out;
        for (const auto& r : proxy.requests())
            out << QString::fromUtf8(r.method + ' ' + r.target.mid(kReels.size()));
        return out;
    }
    const kit::RecordedRequest* request(const QByteArray& method, const QByteArray& target) const {
        static kit::RecordedRequest found;
        for (const auto& r : proxy.requests())
            if (r.method == method && r.target == kReels + target) {
                found = r;
                return &found;
            }
        return nullptr;
    }
    // Publishes and waits until the form's part is over.
    void publish(NewReelScreen& s) {
        s.publish();
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(kit::eventually([&] { return !s.busy(); }));
        kit::spin();
    }
    QList<QUrl> photoFiles(int n) {
        QList<QUrl> urls;
        for (int i = 0; i < n; ++i) {
            const QString name = QStringLiteral("p%1.jpg").arg(i);
            // Each index has a hue 30 degrees from the last, so up to twelve photos differ and
            // their order can be read from the bytes; index 11 gets 330, and index 12 would start
            // again at 0.
            dir.write(name, jpegPicture(QColor::fromHsv(i * 30 % 360, 200, 200)));
            urls << QUrl::fromLocalFile(dir.path(name));
        }
        return urls;
    }
};

} // namespace

TEST(NewReel, OpenedFromTheDiscoverTabItAsksForAVideoAndOffersPhotos) {
    NewReelWorld w;
    auto s = w.screen();
    EXPECT_EQ(s->coverSource(), "");
    EXPECT_EQ(s->pickVideoText(), "Choose a video");
    EXPECT_TRUE(s->photosShown());
    EXPECT_FALSE(s->saveDraftShown());
    EXPECT_FALSE(s->hasVideo());
    EXPECT_FALSE(s->publishEnabled());
    EXPECT_EQ(s->category(), "everyday");
    EXPECT_EQ(s->audience(), "everyone");
    EXPECT_TRUE(s->publicNoticeShown());
    EXPECT_FALSE(s->contactsWarningShown());
    EXPECT_EQ(s->categoryLabels().size(), 12);
    EXPECT_EQ(s->categoryLabels().first(), "Everyday");
    // The positions are those that setExpiry takes: 1 stands for 24 hours and is sent as 24.
    EXPECT_EQ(s->expiryLabels(), (QStringList{"Never", "24 hours", "7 days"}));

    // Tapping the box asks for a video; a cancelled picker changes nothing.
    s->tapCover();
    kit::spin();
    EXPECT_FALSE(s->hasVideo());
    EXPECT_FALSE(s->busy());
    EXPECT_TRUE(w.pushed.isEmpty());
}

TEST(NewReel, OpenedFromTheClipEditorItShowsTheComposedCoverAndOpensTheCoverPicker) {
    NewReelWorld w;
    const PreparedVideo video = w.composed();
    // A video together with a draft is the way in from the clip editor: the photos button goes,
    // saving a draft is offered, and publishing is possible at once.
    auto s = w.screen(video, w.draft());
    EXPECT_EQ(s->coverSource(), jpegSource(video.cover));
    EXPECT_TRUE(s->saveDraftShown());
    EXPECT_FALSE(s->photosShown());
    EXPECT_TRUE(s->publishEnabled());
    EXPECT_EQ(s->textsText(), "Text on the video");
    EXPECT_EQ(s->caption(), "  from the draft ");

    // With a video in place, the same tap opens the cover picker where it would otherwise ask for
    // a video.
    s->tapCover();
    ASSERT_TRUE(kit::eventually([&] { return !w.pushed.isEmpty(); }));
    EXPECT_EQ(w.pushed, QStringList{"coverPicker"});
    auto* picker = qobject_cast<CoverPickerScreen*>(w.navigator.top());
    ASSERT_TRUE(picker);
    picker->setPosition(3000);
    // The frame comes from ScriptedTools, whose bytes name the position, so frame-3000 shows that
    // the form took over both the picture and its place.
    picker->useNow();
    ASSERT_TRUE(kit::eventually([&] { return s->coverMs() == 3000; }));
    EXPECT_EQ(s->coverPicture(), QByteArray("frame-3000"));
    EXPECT_EQ(s->coverSource(), jpegSource(QByteArray("frame-3000")));
}

TEST(NewReel, ChoosingAVideoReplacesTheContentAndAFailureKeepsTheEarlierOne) {
    NewReelWorld w;
    auto s = w.screen();
    // Two files come back from the picker, and only the first is used.
    w.videoPick = {QUrl::fromLocalFile("/videos/first.mp4"), QUrl::fromLocalFile("/videos/b.mp4")};
    kit::await(s->chooseTask());
    ASSERT_TRUE(s->hasVideo());
    EXPECT_EQ(s->video()->bytes, "prepared:/videos/first.mp4");
    ASSERT_EQ(s->clips()->size(), 1);
    const ReelClip& clip = *s->clips()->at(0);
    // The picked video becomes a single clip over its whole probed length.
    EXPECT_EQ(clip.path, "/videos/first.mp4");
    EXPECT_EQ(clip.durationMs, 4500);
    EXPECT_EQ(clip.startMs, 0);
    EXPECT_EQ(clip.endMs, 4500);
    EXPECT_TRUE(s->saveDraftShown());
    EXPECT_TRUE(s->errorText().isEmpty());

    const struct {
        const char* name;
        QList<QUrl> pick;
    } keeps[] = {{"a broken file", {QUrl::fromLocalFile("/videos/broken.mp4")}},
                 {"an address that is no local file", {QUrl("https://example.com/v.mp4")}},
                 {"a cancelled picker", {}}};
    w.video.broken << "/videos/broken.mp4";
    // All three run on the same form, one after the other, so the first video has to survive each
    // of them.
    for (const auto& c : keeps) {
        w.videoPick = c.pick;
        kit::await(s->chooseTask());
        EXPECT_EQ(s->video()->bytes, "prepared:/videos/first.mp4") << c.name;
        EXPECT_FALSE(s->preparing()) << c.name;
    }
    // The cancelled picker came last and did not clear the text left by an earlier failure.
    EXPECT_EQ(s->errorText(), "This video couldn't be prepared. Try another one.");

    // New photos replace the video and forget its clips.
    w.photoPick = w.photoFiles(2);
    kit::await(s->choosePhotosTask());
    EXPECT_FALSE(s->hasVideo());
    ASSERT_TRUE(s->photos());
    EXPECT_TRUE(s->clips()->isEmpty());
    EXPECT_TRUE(s->errorText().isEmpty());
}

TEST(NewReel, TwelvePhotosUseTheFirstTenAndSkipFilesWithoutALocalPath) {
    NewReelWorld w;
    auto s = w.screen();
    QList<QUrl> pick = w.photoFiles(12);
    // Index 1 lies within the first ten, so this shows the order of the two rules: twelve are cut
    // to ten, then the one without a local path is dropped, which leaves nine. Dropping it first
    // would leave ten.
    pick[1] = QUrl("https://example.com/remote.jpg");
    w.photoPick = pick;
    kit::await(s->choosePhotosTask());
    ASSERT_TRUE(s->photos());
    EXPECT_EQ(s->photos()->jpegs.size(), 9);
    EXPECT_EQ(s->photoChip(), 9);

    // A single photo shows no chip; photos that cannot be read say so and keep the post.
    w.photoPick = w.photoFiles(1);
    kit::await(s->choosePhotosTask());
    EXPECT_EQ(s->photoChip(), 0);
    w.dir.write("not-a-photo.jpg", "text");
    w.photoPick = {QUrl::fromLocalFile(w.dir.path("not-a-photo.jpg"))};
    kit::await(s->choosePhotosTask());
    EXPECT_EQ(s->errorText(), "This video couldn't be prepared. Try another one.");
    // The one photo chosen before the unreadable file is still there.
    EXPECT_EQ(s->photos()->jpegs.size(), 1);
}

TEST(NewReel, APhotoPostGoesOutWithoutTextsCoverChoiceOrCaptionsReview) {
    NewReelWorld w;
    auto s = w.screen();
    w.photoPick = w.photoFiles(3);
    kit::await(s->choosePhotosTask());
    EXPECT_EQ(s->photoChip(), 3);
    EXPECT_FALSE(s->hasVideo()); // no cover and texts buttons
    EXPECT_FALSE(s->saveDraftShown());
    EXPECT_EQ(s->coverSource(), jpegSource(s->photos()->cover));
    s->setCaption("  Three  ");
    // Index 9 is sent as art.
    s->setCategory(9);
    w.publish(*s);
    // Photos go up one by one under their index, then the cover, then the submit.
    EXPECT_EQ(w.sent(), (QStringList{"POST ", "PUT /n1/photos/0", "PUT /n1/photos/1",
                                     "PUT /n1/photos/2", "PUT /n1/cover", "POST /n1/submit"}));
    EXPECT_EQ(
        w.proxy.requests()[0].body,
        R"({"kind":"photos","photos":3,"caption":"Three","category":"art","audience":"everyone","expires_in_h":0})");
    // Requests 1 to 4 are the three photos and the cover; 0 is the create with its JSON body, and
    // 5 is the submit.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(w.proxy.requests()[i].header("content-type"), QByteArray("image/jpeg"));
    EXPECT_EQ(w.proxy.requests()[1].body, s->photos()->jpegs[0]);
    EXPECT_EQ(w.proxy.requests()[4].body, s->photos()->cover);
    EXPECT_TRUE(s->result());
    EXPECT_EQ(w.said.last(),
              "Sent. It's being checked and is published once it follows the rules.");
}

TEST(NewReel, AVideoWithTwoTextsAndAScheduleSendsItsRequestsInOrder) {
    NewReelWorld w;
    const PreparedVideo video = w.composed();
    auto s = w.screen(video, w.draft());
    s->editTexts();
    // Waits for a page other than the form to be on top; null, as before the first push, does not
    // count.
    ASSERT_TRUE(kit::eventually([&] { return w.navigator.top() != s.get() && w.navigator.top(); }));
    auto* editor = qobject_cast<OverlayEditorScreen*>(w.navigator.top());
    ASSERT_TRUE(editor);
    // The setters act on the text added last, so the order of these calls decides which text gets
    // which value. The first span ends at 2000, where the second begins, and the second runs to
    // the end of the video at 4500.
    editor->add();
    editor->setText(" Hello ");
    editor->setSpan(0, 2000);
    editor->add();
    editor->setText("Bye");
    editor->setSize(40);
    editor->setSpan(2000, 4500);
    editor->done();
    ASSERT_TRUE(kit::eventually([&] { return s->overlays().size() == 2; }));
    // The two texts are counted against a limit of five.
    EXPECT_EQ(s->textsText(), "2 of 5 texts");

    s->setCaption(" First reel #e2e \n");
    s->setCategory(2);
    s->setComments(false);
    s->setExpiry(1);
    // Time counts microseconds, so 3600 times 1000000 is one hour after the start of the clock,
    // which is sent as 01:00 UTC.
    s->setPublishAt(Time{kit::ManualClock::kStart.micros + 3600LL * 1000000LL, true});
    QList<double> progress;
    QObject::connect(s.get(), &NewReelScreen::changed, [&] {
        if (s->progressShown() && (progress.isEmpty() || progress.last() != s->progress()))
            progress << s->progress();
    });
    w.publish(*s);
    // Four values for the four steps create, video, cover and submit. The request for the captions
    // follows them and does not move the bar.
    EXPECT_EQ(progress, (QList<double>{0.25, 0.5, 0.75, 1.0}));
    EXPECT_EQ(w.sent(), (QStringList{"POST ", "PUT /n1/video", "PUT /n1/cover", "POST /n1/submit",
                                     "GET /n1/captions"}));
    const auto requests = w.proxy.requests();
    EXPECT_EQ(requests[0].header("content-type"), QByteArray("application/json"));
    // The size of 14 and the Base64 hash belong to "composed bytes", so changing the text in
    // composed() means changing both here. The caption and the texts are sent trimmed, switching
    // comments off becomes comments_off true, and size 40 goes out as large where the untouched
    // text is medium. A second text is placed lower than the first, at 0.4 after 0.3.
    EXPECT_EQ(
        requests[0].body,
        R"({"caption":"First reel #e2e","category":"music","duration_ms":4500,"size":14,)"
        R"("sha256":"Ccs1wT21cVeXaNH17e61WUNfh9wPVhdEZAKa0DvBEuE=","comments_off":true,)"
        R"("audience":"everyone","expires_in_h":24,"overlays":[)"
        R"({"text":"Hello","x":0.5,"y":0.3,"size":"medium","color":"#FFFFFF","start_ms":0,"end_ms":2000},)"
        R"({"text":"Bye","x":0.5,"y":0.4,"size":"large","color":"#FFFFFF","start_ms":2000,"end_ms":4500}],)"
        R"("publish_at":"2026-01-01T01:00:00.000Z","time_zone":"Europe/Oslo"})");
    EXPECT_EQ(requests[1].header("content-type"), QByteArray("video/mp4"));
    EXPECT_EQ(requests[1].body, "composed bytes");
    EXPECT_EQ(requests[2].header("content-type"), QByteArray("image/jpeg"));
    EXPECT_EQ(requests[2].body, video.cover);
    EXPECT_TRUE(s->result());
    // The output file and the draft handed over go once the reel is up.
    EXPECT_FALSE(QFile::exists(video.file));
    // The draft may be deleted only after the form has stopped being busy, so this waits for it.
    ASSERT_TRUE(kit::eventually([&] { return w.drafts->deleted == QStringList{"d1"}; }));
}

TEST(NewReel, AFailingStepLeavesTheFormWithTheFailuresText) {
    // sent ends with the failing request, so a step that still ran after the failure would be
    // noticed. The three refusals of the create have texts of their own, while the two 500 answers
    // share the general one, with or without a body.
    const struct {
        const char* name;
        QByteArray method, target;
        int status;
        QByteArray body;
        QStringList sent;
        const char* text;
    } cases[] = {
        {"limit",
         "POST",
         kReels,
         429,
         R"({"error":"rate_limited"})",
         {"POST "},
         "You've reached today's limit. Try again tomorrow."},
        {"taken",
         "POST",
         kReels,
         409,
         R"({"error":"handle_taken"})",
         {"POST "},
         "That name is taken. Try another."},
        {"likes off",
         "POST",
         kReels,
         403,
         R"({"error":"likes_off"})",
         {"POST "},
         "Likes are turned off for this post."},
        {"video",
         "PUT",
         kReels + "/n1/video",
         500,
         R"({"error":"x"})",
         {"POST ", "PUT /n1/video"},
         "Something went wrong. Try again."},
        {"cover",
         "PUT",
         kReels + "/n1/cover",
         500,
         "",
         {"POST ", "PUT /n1/video", "PUT /n1/cover"},
         "Something went wrong. Try again."},
    };
    for (const auto& c : cases) {
        NewReelWorld w;
        // The rule sits on the front proxy, so the steps before the failing one still get their
        // usual answers.
        w.fail(c.method, c.target, c.status, c.body);
        auto s = w.screen(w.composed(), w.draft());
        s->setCaption("kept");
        QList<int> steps;
        QObject::connect(s.get(), &NewReelScreen::changed, [&] {
            if (s->step() && (steps.isEmpty() || steps.last() != *s->step()))
                steps << *s->step();
        });
        w.publish(*s);
        EXPECT_EQ(w.sent(), c.sent) << c.name;
        EXPECT_EQ(s->errorText(), c.text) << c.name;
        EXPECT_FALSE(s->progressShown()) << c.name;
        // A failing create shows step 0 only, one value for one request; a failing cover shows 0,
        // 1 and 2 for three.
        EXPECT_EQ(steps.size(), c.sent.size()) << c.name; // 0, then one per finished step
        EXPECT_FALSE(s->result()) << c.name;
        EXPECT_EQ(s->caption(), "kept") << c.name;
        EXPECT_TRUE(s->hasVideo()) << c.name;
        EXPECT_TRUE(w.drafts->deleted.isEmpty()) << c.name;
        // The file and the draft stay after a failure, since a second attempt needs them.
        EXPECT_TRUE(QFile::exists(s->video()->file)) << c.name;
    }
}

TEST(NewReel, PublishingAgainAfterAFailureCreatesAnotherReel) {
    NewReelWorld w;
    w.fail("PUT", kReels + "/n1/video", 500, "");
    auto s = w.screen(w.composed());
    w.publish(*s);
    EXPECT_FALSE(s->errorText().isEmpty());
    // The failing rule is tied to n1 and stays in force, so the second publish can succeed only
    // because it goes to n2.
    w.proxy.answer(kit::RecordingProxy::methodAndTarget("POST", kReels),
                   kit::ProxyAnswer{201, R"({"id":"n2"})", {}});
    w.publish(*s);
    EXPECT_TRUE(s->errorText().isEmpty());
    // The second publish does not resume n1 but starts over with a new create, and n1 never gets a
    // submit.
    EXPECT_EQ(w.sent(), (QStringList{"POST ", "PUT /n1/video", "POST ", "PUT /n2/video",
                                     "PUT /n2/cover", "POST /n2/submit", "GET /n2/captions"}));
    EXPECT_TRUE(s->result());
}

TEST(NewReel, ClosingDuringTheVideoUploadStillSubmitsAndDeletesTheFileAndTheDraft) {
    NewReelWorld w;
    // Keeps the upload open long enough for the close below to fall in the middle of it.
    w.proxy.delay(kit::RecordingProxy::methodAndTarget("PUT", kReels + "/n1/video"), 300ms);
    const PreparedVideo video = w.composed();
    auto s = w.screen(video, w.draft());
    s->publish();
    ASSERT_TRUE(kit::eventually([&] { return w.sent().contains("PUT /n1/video"); }));
    s->close();
    // Destroys the form while its publish is still running, so the cover, the submit and the
    // clean-up must not depend on the form object.
    s.reset();
    ASSERT_TRUE(kit::eventually([&] { return w.sent().contains("POST /n1/submit"); }));
    ASSERT_TRUE(kit::eventually([&] { return w.drafts->deleted == QStringList{"d1"}; }));
    EXPECT_FALSE(QFile::exists(video.file));
    // Gives a late snack or captions request time to appear before their absence is checked.
    kit::spin();
    EXPECT_TRUE(w.said.isEmpty()) << "no snack after the form went";
    EXPECT_FALSE(w.sent().contains("GET /n1/captions")) << "no captions review either";
}

// A reel may be tens of megabytes: the bytes read when the video was chosen are the ones the
// upload reads from, never a copy.
TEST(NewReel, TheUploadReadsTheVeryBufferTheChosenVideoWasReadInto) {
    NewReelWorld w;
    // The body stays in memory only until the answer, so the delay leaves time to search for it.
    w.proxy.delay(kit::RecordingProxy::methodAndTarget("PUT", kReels + "/n1/video"), 2s);
    auto s = w.screen();
    w.videoPick = {QUrl::fromLocalFile("/videos/big.mp4")};
    kit::await(s->chooseTask());
    ASSERT_TRUE(s->hasVideo());
    // Keeps the address and not the content: equal bytes would say nothing, while an equal address
    // means that both byte arrays share one buffer.
    const char* chosen = s->video()->bytes.constData();
    s->publish();
    ASSERT_TRUE(kit::eventually([&] { return w.sent().contains("PUT /n1/video"); }));
    // The network layer keeps a put's body in a buffer under its reply until the answer.
    QStringList uploading;
    bool shared = false;
    // Searches the whole tree below the application object, so the body is found only while the
    // network objects hang somewhere under it.
    for (const QBuffer* b : QCoreApplication::instance()->findChildren<QBuffer*>()) {
        uploading << QString::fromUtf8(b->buffer());
        shared = shared || b->buffer().constData() == chosen;
    }
    // Checked before the address, so a failure tells an upload that was not found from one that
    // holds bytes of its own.
    EXPECT_TRUE(uploading.contains("prepared:/videos/big.mp4"))
        << uploading.join(", ").toStdString();
    EXPECT_TRUE(shared) << "the upload holds a copy of the video";
    // Lets the delayed publish finish while the world it works with still exists.
    ASSERT_TRUE(kit::eventually([&] { return !s->busy(); }));
}

TEST(NewReel, OnlyAVideoGetsACaptionsReview) {
    NewReelWorld w;
    // A 202 opens the review, where the usual 404 does not.
    w.captions(202);
    auto s = w.screen(w.composed());
    s->publish();
    ASSERT_TRUE(kit::eventually([&] { return w.pushed.contains("captionsReview"); }));
    EXPECT_FALSE(s->result()) << "the form waits for the review";
    auto* review = w.navigator.top();
    // The world's handler for popped then reports the page as removed, and the form can go on to
    // its result.
    w.navigator.pop(review);
    ASSERT_TRUE(kit::eventually([&] { return s->result(); }));

    // This second world takes over the pickers while the first still exists, so the photos have to
    // be set on p.
    NewReelWorld p;
    // The server would offer a review here too, so its absence below comes from the photos and not
    // from the answer.
    p.captions(202);
    auto post = p.screen();
    p.photoPick = p.photoFiles(2);
    kit::await(post->choosePhotosTask());
    p.publish(*post);
    EXPECT_TRUE(post->result());
    EXPECT_FALSE(p.pushed.contains("captionsReview"));
    EXPECT_FALSE(p.sent().contains("GET /n1/captions"));
}

TEST(NewReel, ADraftKeepsTheCaptionAsTypedAndAFormWithoutOneMakesANewDraftEachTime) {
    NewReelWorld w;
    const PreparedVideo video = w.composed();
    DraftPtr given = w.draft();
    auto s = w.screen(video, given);
    s->setCaption("  spaced  ");
    s->setLikes(false);
    s->setAudience("contacts");
    kit::await(s->saveDraftTask());
    ASSERT_EQ(w.drafts->saves.size(), 1);
    const DraftPtr saved = w.drafts->saves[0].first;
    EXPECT_EQ(saved->id, "d1");
    EXPECT_EQ(saved->caption, "  spaced  ");
    // Likes are stored the other way round: switching them off sets the flag.
    EXPECT_TRUE(saved->likesOff);
    EXPECT_EQ(saved->audience, "contacts");
    // Compares the shared pointers, so an equal copy of the list would not pass.
    EXPECT_EQ(saved->clips, given->clips) << "the editor's own clip list";
    // No cover was chosen, so the one that came with the composed video is saved.
    EXPECT_EQ(w.drafts->saves[0].second, video.cover);
    EXPECT_EQ(w.said, QStringList{"Draft saved on this phone."});

    // Opened without a draft: two saves, two drafts, and publishing deletes neither.
    NewReelWorld o;
    auto fresh = o.screen();
    o.videoPick = {QUrl::fromLocalFile("/videos/a.mp4")};
    kit::await(fresh->chooseTask());
    ASSERT_TRUE(fresh->saveDraftShown());
    kit::await(fresh->saveDraftTask());
    kit::await(fresh->saveDraftTask());
    ASSERT_EQ(o.drafts->saves.size(), 2);
    EXPECT_NE(o.drafts->saves[0].first->id, o.drafts->saves[1].first->id);
    // The form was opened without a draft, and the ones it saved itself do not count as handed
    // over.
    o.publish(*fresh);
    EXPECT_TRUE(fresh->result());
    kit::spin();
    EXPECT_TRUE(o.drafts->deleted.isEmpty());

    // Saving is still possible after the publish, and a failing store ends in a snack.
    o.drafts->failSave = true;
    kit::await(fresh->saveDraftTask());
    EXPECT_EQ(o.said.last(), "The draft could not be saved.");
}

TEST(NewReel, ADraftsChosenCoverIsFetchedAndItsOddExpiryIsSentAsNever) {
    NewReelWorld w;
    const PreparedVideo video = w.composed();
    DraftPtr d = w.draft();
    d->coverMs = 1500;
    // None of the offered choices, so the form falls back to index 0 and sends 0, whatever the
    // draft holds.
    d->expiresInH = 48;
    auto s = w.screen(video, d);
    s->start();
    // The draft given here has a position but no picture, so the form has to fetch the frame at
    // 1500 from the video.
    ASSERT_TRUE(kit::eventually([&] { return s->coverPicture().has_value(); }));
    EXPECT_EQ(w.video.frames, (std::vector<int64_t>{1500}));
    EXPECT_EQ(s->coverPicture(), QByteArray("frame-1500"));
    EXPECT_EQ(s->expiryIndex(), 0);
    w.publish(*s);
    const Json body = Json::parse(w.proxy.requests()[0].body.toStdString());
    EXPECT_EQ(body["expires_in_h"], 0);
    // Request 2 is the cover, after the create and the video.
    EXPECT_EQ(w.proxy.requests()[2].body, "frame-1500");
}

TEST(NewReel, ThePasteIsCutAtThreeHundredUnitsWithoutALoneSurrogate) {
    NewReelWorld w;
    auto s = w.screen();
    // One character outside the basic plane: four bytes in UTF-8, but two units in a QString.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    // A plain cut at 300 would keep the first half of the pair, so the whole character goes and
    // 299 units remain.
    s->setCaption(QString(299, u'a') + smile); // 301 units
    EXPECT_EQ(s->caption(), QString(299, u'a'));
    EXPECT_EQ(s->captionCounter(), "299/300");
    // 298 and 2 make exactly 300, so the character stays whole and only the b is cut.
    s->setCaption(QString(298, u'a') + smile + "b");
    EXPECT_EQ(s->caption().size(), 300);
    EXPECT_TRUE(s->caption().endsWith(smile));
}

TEST(NewReel, WhileBusyTheAudienceAndOtherChoicesStayAsTheyAre) {
    NewReelWorld w;
    // Holds the create back, so the form is still busy while the choices below are tried.
    w.proxy.delay(kit::RecordingProxy::methodAndTarget("POST", kReels), 200ms);
    auto s = w.screen(w.composed());
    // Neither the empty value nor friends is a known audience, and both are ignored.
    s->setAudience("");
    s->setAudience("friends");
    EXPECT_EQ(s->audience(), "everyone");
    s->setAudience("contacts");
    // The warning for contacts and the notice for everyone take turns.
    EXPECT_TRUE(s->contactsWarningShown());
    EXPECT_FALSE(s->publicNoticeShown());
    s->publish();
    // Busy is set before publish returns, so the choices are locked without a turn of the event
    // loop.
    ASSERT_TRUE(s->busy());
    EXPECT_FALSE(s->publishEnabled());
    EXPECT_FALSE(s->scheduleTile().enabled());
    s->setAudience("everyone");
    s->setExpiry(2);
    EXPECT_EQ(s->audience(), "contacts");
    // 0 stands for never, the choice the form began with; index 2 was refused.
    EXPECT_EQ(s->expiresInH(), 0);
    ASSERT_TRUE(kit::eventually([&] { return !s->busy(); }));
    EXPECT_TRUE(s->scheduleTile().enabled());
    // The body carries contacts, chosen before the publish, and not the change tried during it.
    const Json body = Json::parse(w.proxy.requests()[0].body.toStdString());
    EXPECT_EQ(body["audience"], "contacts");
}
