// The publishing screens offscreen, found by their keys.
#include "discover/captions_review.h"
#include "discover/creator_settings_screen.h"
#include "discover/discover_api.h"
#include "discover/drafts_screen.h"
#include "discover/new_reel.h"
#include "discover/reel_editors.h"
#include "discover/reels_qml.h"
#include "discover/studio.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "kit/qml_harness.h"
#include "kit/recording_proxy.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "publish_support.h"
#include "shell/app_navigator.h"
#include "shell/shell_types.h"
#include "shell/snack_messenger.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QCoro/QCoroTask>
#include <QQuickItem>
#include <QQuickWindow>
#include <functional>
#include <gtest/gtest.h>

using publish_support::english;
using publish_support::VideoChannel;

namespace {

// Both registrations run before the harness is built, because QML resolves a page's imported types
// while loading it. The model goes in as a bare pointer among the page's initial properties, so it
// must outlive the returned harness; the cases get that by declaring the screen before `ui`, which
// is then destroyed first.
std::unique_ptr<kit::QmlHarness> showPublishPage(const char* file, QObject* model) {
    registerThemeTypes();
    registerReelsQml();
    return std::make_unique<kit::QmlHarness>(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/") + QString::fromLatin1(file)),
        QVariantMap{{QStringLiteral("model"), QVariant::fromValue(model)}}, QSize(420, 1400));
}

// Several items can answer to one key, so one visible match is enough. `isVisible` already counts
// hidden ancestors, but not scrolling or clipping: a row below the window's edge still counts as
// shown. A key with no item at all gives false too, so a negative check holds both for a hidden
// control and for one never created.
bool publishShows(const kit::QmlHarness& ui, const QString& key) {
    for (QQuickItem* item : ui.findAll(key))
        if (item->objectName() == key && item->isVisible())
            return true;
    return false;
}

// From an open reel menu: delete asks first, and cancelling leaves nothing asked.
void cancelTheDeleteQuestion(kit::QmlHarness& ui, const StudioScreen& studio) {
    ui.click(ui.find("reel-menu-delete"));
    // A fatal assertion returns only from this helper, so the calling case carries on after a
    // failure here. The wait is needed because the question's buttons come up some time after the
    // click on the menu entry.
    ASSERT_TRUE(kit::eventually([&] { return publishShows(ui, "reel-delete-ok"); }));
    ui.click(ui.find("reel-delete-cancel"));
    // This waits on the studio's own state, not on the dialog's items, so it shows that the cancel
    // reached the model. The caller must have the reel's menu open before coming here.
    EXPECT_TRUE(kit::eventually([&] { return !studio.asking(); }));
}

// A row's appeal opens its form; `whileOpen` looks at it before it is cancelled.
void openAndCancelTheAppeal(kit::QmlHarness& ui, const StudioScreen& studio, const QString& id,
                            const std::function<void()>& whileOpen = {}) {
    // The key is built from the reel's id, so the row must offer an appeal: a rejected reel whose
    // decision is appealable, such as "d" or "c" in the cases below.
    ui.click(ui.find("studio-appeal-" + id));
    ASSERT_TRUE(kit::eventually([&] { return publishShows(ui, "appeal-field"); }));
    // The default argument is an empty function, and calling an empty `std::function` throws,
    // hence the test first. The callback runs while the form is open, the only time its field and
    // send button can be looked at.
    if (whileOpen)
        whileOpen();
    ui.click(ui.find("appeal-cancel"));
    EXPECT_TRUE(kit::eventually([&] { return !studio.appealShown(); }));
}

// A page under a mirrored host, as the app's root shows it for a right-to-left language.
std::unique_ptr<kit::QmlHarness> showMirrored(kit::TempDir& dir, const char* component,
                                              QObject* model) {
    // The component's name is joined into the QML source as it stands, so it must be a type from
    // the imported discover directory that has a `model` property. The first piece is wrapped in a
    // QByteArray because two plain character pointers cannot be added. `childrenInherit` is what
    // carries the mirroring from the host down into the page.
    dir.write("Mirrored.qml", QByteArray("import QtQuick\nimport \"qrc:/varnok/discover\"\n"
                                         "Item {\n  id: host\n  required property QtObject shown\n"
                                         "  LayoutMirroring.enabled: true\n"
                                         "  LayoutMirroring.childrenInherit: true\n  ") +
                                  component + " { anchors.fill: parent; model: host.shown }\n}\n");
    registerThemeTypes();
    registerReelsQml();
    // The property is named `shown`, not `model`, because the host declares it as required and
    // hands it on to the page inside. As with the plain pages, the model must outlive the harness.
    return std::make_unique<kit::QmlHarness>(
        kit::QmlSource::file(dir.path("Mirrored.qml")),
        QVariantMap{{QStringLiteral("shown"), QVariant::fromValue(model)}}, QSize(420, 1400));
}

// The text item under `parent` that shows exactly this text.
QQuickItem* textItem(QQuickItem* parent, const QString& text) {
    // The search goes through the whole object tree below `parent` and gives the first match. The
    // type check keeps out editors and buttons, which have a `text` property too. The comparison
    // is with the raw property, so "<b>x</b>" matches only where the markup was passed on
    // unchanged. Callers must be ready for null.
    for (QQuickItem* item : parent->findChildren<QQuickItem*>())
        if (item->property("text").toString() == text && item->inherits("QQuickText"))
            return item;
    return nullptr;
}

ReelOverlay uiOverlay(QString text, int64_t start, int64_t end) {
    // Fields not set here keep the defaults of `ReelOverlay`; the times are in milliseconds from
    // the start of the video.
    ReelOverlay o;
    o.text = std::move(text);
    o.startMs = start;
    o.endMs = end;
    return o;
}

// Alice's studio over a client, with no account slots and drafts kept in memory; the cases add
// what else they attach.
StudioInputs aliceStudio(
    DiscoverApi* client, const Clock& clock,
    std::shared_ptr<DraftStore> drafts = std::make_shared<publish_support::MemoryDrafts>()) {
    // The client and the clock are kept as plain pointers, so both must outlive the screen built
    // from these inputs. A default argument is evaluated at each call, so studios made without a
    // store of their own do not share drafts.
    StudioInputs in;
    in.client = client;
    in.profile.handle = QStringLiteral("alice");
    in.clock = &clock;
    in.drafts = std::move(drafts);
    // With account slots off, the studio's menu must have no accounts entry; the case that opens
    // the menu checks this.
    in.accountSlots = false;
    return in;
}

// A studio of these reels with nothing else answered, and the creator tools row: enough to lay
// it out.
struct LaidOutStudio {
    LaidOutStudio(const DiscoverL10n& texts, const QByteArray& reels) {
        registerShellTypes();
        // The answer is in place before the client and the screen exist, so it is there however
        // early the screen asks for its reels. The screen comes last because its inputs point at
        // the client, clock, navigator and snacks.
        proxy.answer(kit::RecordingProxy::methodAndTarget("GET", "/discover/v1/me/reels"),
                     kit::ProxyAnswer{200, reels, {}});
        client = publish_support::discoverOver(proxy.url());
        StudioInputs in = aliceStudio(client.get(), clock);
        in.navigator = &navigator;
        in.snacks = &snacks;
        screen = std::make_unique<StudioScreen>(std::move(in), texts);
    }

    // The order of these members matters. They are destroyed from the bottom up, so the screen
    // goes before everything it points at, and the client goes before the proxy it talks to.
    kit::RecordingProxy proxy;
    std::unique_ptr<DiscoverApi> client;
    kit::ManualClock clock;
    AppNavigator navigator;
    // Built from `clock`, which therefore has to be declared above it.
    SnackMessenger snacks{clock};
    std::unique_ptr<StudioScreen> screen;
};

// The studio in a phone-wide column in the middle of a wider window, as the app's root shows
// it; the host's `mirrored` stands in for a right-to-left language.
std::unique_ptr<kit::QmlHarness> showStudioInColumn(kit::TempDir& dir, QObject* model) {
    // The column is at most 440 wide and centred: in a window of 1000 it runs from 280 to 720, and
    // in one of 200 it fills the width. Its object name lets a case measure it, and `mirrored` is
    // an ordinary property, so a case can turn the page around without loading it again.
    dir.write("StudioColumn.qml",
              QByteArray("import QtQuick\nimport \"qrc:/varnok/discover\"\n"
                         "Item {\n  id: host\n  required property QtObject shown\n"
                         "  property bool mirrored: false\n"
                         "  LayoutMirroring.enabled: host.mirrored\n"
                         "  LayoutMirroring.childrenInherit: true\n"
                         "  StudioScreen {\n    objectName: \"column\"\n"
                         "    width: Math.min(440, parent.width)\n    height: parent.height\n"
                         "    anchors.horizontalCenter: parent.horizontalCenter\n"
                         "    model: host.shown\n  }\n}\n"));
    registerThemeTypes();
    registerReelsQml();
    return std::make_unique<kit::QmlHarness>(
        kit::QmlSource::file(dir.path("StudioColumn.qml")),
        QVariantMap{{QStringLiteral("shown"), QVariant::fromValue(model)}}, QSize(1000, 720));
}

// Gives the item's box in the coordinates of `root`, so that boxes of items with different parents
// can be compared directly. It is a snapshot: scrolling or resizing afterwards makes it stale.
QRectF boxIn(QQuickItem* item, QQuickItem* root) {
    return item->mapRectToItem(root, QRectF(0, 0, item->width(), item->height()));
}

} // namespace

// The third label covers only 2000 to 5000 ms, so at first it has a chip in the list but no
// draggable text over the picture, while the labels starting at 0 have both. The rest of the case
// works on the selection, so the order of the clicks matters.
TEST(ReelPublishingUi, TheOverlayEditorShowsItsLabelsChipsAndPanelByTheirKeys) {
    VideoChannel video;
    video.pictures = true;
    OverlayEditorScreen screen(
        video.tools, "/v/reel.mp4", 5000,
        {uiOverlay("<b>x</b>", 0, 5000), uiOverlay("two", 0, 1000), uiOverlay("three", 2000, 5000)},
        0.5625, english());
    auto ui = showPublishPage("OverlayEditorScreen.qml", &screen);
    for (const char* key :
         {"overlays-done", "overlay-time", "overlay-add", "overlay-text", "overlay-size",
          "overlay-color-ffff6f61", "overlay-span", "overlay-delete", "overlay-drag-0",
          "overlay-drag-1", "overlay-chip-0", "overlay-chip-2", "overlay-count"})
        EXPECT_TRUE(publishShows(*ui, key)) << key;
    EXPECT_FALSE(publishShows(*ui, "overlay-drag-2"));

    // Choosing the chip selects the label and also brings its text onto the picture, although it
    // was outside the moment shown before.
    ui->click(ui->find("overlay-chip-2"));
    EXPECT_EQ(screen.selection(), 2);
    EXPECT_TRUE(publishShows(*ui, "overlay-drag-2"));
    // The colour and the delete act on the selected label, here index 2. The key's ending is the
    // colour in alpha, red, green, blue hex, the same number the item must then hold.
    ui->click(ui->find("overlay-color-ff3a86ff"));
    EXPECT_EQ(screen.items()[2].color, 0xFF3A86FFu);
    // Three labels less the selected one leaves two, and adding brings the count back to three.
    ui->click(ui->find("overlay-delete"));
    EXPECT_EQ(screen.items().size(), 2);
    ui->click(ui->find("overlay-add"));
    EXPECT_EQ(screen.items().size(), 3);
    ui->click(ui->find("overlays-done"));
    EXPECT_TRUE(screen.result());
}

TEST(ReelPublishingUi, TheCoverPickerShowsItsFrameSliderAndTextsAndUsesThePicture) {
    VideoChannel video;
    video.pictures = true;
    QStringList said;
    CoverPickerScreen screen(video.tools, "/v/reel.mp4", 4000, 0, 0.5625,
                             {uiOverlay("hello", 0, 2000)}, english(),
                             [&](const QString& t) { said << t; });
    auto ui = showPublishPage("CoverPickerScreen.qml", &screen);
    for (const char* key : {"cover-frame", "cover-slider", "cover-use", "overlay-0"})
        EXPECT_TRUE(publishShows(*ui, key)) << key;
    EXPECT_FALSE(publishShows(*ui, "caption-line"));
    // The label runs from 0 to 2000 ms, so moving to 3000 takes it off the frame. The same 3000
    // must come back as the chosen cover's time.
    screen.setPosition(3000);
    EXPECT_FALSE(publishShows(*ui, "overlay-0"));
    ui->click(ui->find("cover-use"));
    // The result is read only after settling, since taking the picture need not be finished when
    // the click returns.
    VideoChannel::settle();
    ASSERT_TRUE(screen.result());
    EXPECT_EQ(screen.result()->ms, 3000);
}

TEST(ReelPublishingUi, TheCaptionsReviewWaitsWithSkipThenShowsOnePlainFieldPerCue) {
    kit::ManualClock clock;
    // No proxy is set up for this case: the client points at a loopback port, so nothing checked
    // here may depend on a reply from the service.
    const auto client = publish_support::discoverOver(QStringLiteral("http://127.0.0.1:9"));
    DiscoverApi& api = *client;
    {
        // The pending state comes with no caption text, so the page offers waiting and skipping
        // but nothing to save. The inner scope closes this page before the second one opens. The
        // one manual clock fills both clock parameters.
        CaptionsReviewScreen waiting(api, QStringLiteral("r1"), CaptionsState::pending, {},
                                     english(), clock, clock, {});
        auto ui = showPublishPage("CaptionsReviewScreen.qml", &waiting);
        EXPECT_TRUE(publishShows(*ui, "captions-waiting"));
        EXPECT_FALSE(publishShows(*ui, "captions-save"));
        ui->click(ui->find("captions-skip"));
        EXPECT_TRUE(waiting.left());
    }
    // WebVTT writes angle brackets in cue text as entities, so the first cue stands for the
    // literal characters "<b>x</b>". The two cues must give the fields `cue-0` and `cue-1`.
    CaptionsReviewScreen review(
        api, QStringLiteral("r1"), CaptionsState::ready,
        QStringLiteral("WEBVTT\n\n00:00:00.000 --> 00:00:01.000\n&lt;b&gt;x&lt;/b&gt;\n\n"
                       "00:00:01.000 --> 00:00:02.000\ntwo\n"),
        english(), clock, clock, {});
    auto ui = showPublishPage("CaptionsReviewScreen.qml", &review);
    kit::spin();
    for (const char* key : {"cue-0", "cue-1", "captions-remove", "captions-save"})
        EXPECT_TRUE(publishShows(*ui, key)) << key;
    EXPECT_FALSE(publishShows(*ui, "captions-waiting"));
    QQuickItem* field = ui->find("cue-0");
    // Two things are needed for the text to appear as written: the entities are decoded when the
    // captions are read, and the field treats the result as plain text, not as markup.
    EXPECT_EQ(field->property("text").toString(), "<b>x</b>");
    EXPECT_EQ(field->property("textFormat").toInt(), 0); // TextEdit.PlainText
}

TEST(ReelPublishingUi, TheDraftsPageShowsItsRowsAndDeletesOnlyThroughTheQuestion) {
    auto store = std::make_shared<publish_support::MemoryDrafts>();
    {
        DraftsScreen none(store, english(), QStringLiteral("en"), {}, {});
        auto ui = showPublishPage("DraftsScreen.qml", &none);
        // The rows come from the store some time after the page opens, so even the empty text has
        // to be waited for.
        EXPECT_TRUE(kit::eventually([&] { return publishShows(*ui, "drafts-empty"); }));
    }
    // The store is filled only after the first page is gone, so the second screen is the one that
    // reads these drafts.
    store->drafts = {publish_support::storedDraft("a", "<b>x</b>", {{0, 1000}}),
                     publish_support::storedDraft("b", "two", {{0, 2000}})};
    DraftsScreen screen(store, english(), QStringLiteral("en"), {}, {});
    auto ui = showPublishPage("DraftsScreen.qml", &screen);
    ASSERT_TRUE(kit::eventually([&] { return publishShows(*ui, "draft-a"); }));
    EXPECT_TRUE(publishShows(*ui, "draft-b"));
    EXPECT_FALSE(publishShows(*ui, "drafts-empty"));
    ui->click(ui->find("draft-delete-a"));
    ASSERT_TRUE(kit::eventually([&] { return publishShows(*ui, "draft-delete-cancel"); }));
    ui->click(ui->find("draft-delete-cancel"));
    EXPECT_TRUE(kit::eventually([&] { return !screen.asking(); }));
    // Checked between the two rounds: asking and cancelling must leave the store untouched. The
    // second round opens the question again with the same button, which also shows that cancelling
    // did not block it.
    EXPECT_TRUE(store->deleted.isEmpty());
    ui->click(ui->find("draft-delete-a"));
    ASSERT_TRUE(kit::eventually([&] { return publishShows(*ui, "draft-delete-ok"); }));
    ui->click(ui->find("draft-delete-ok"));
    EXPECT_TRUE(kit::eventually([&] { return !publishShows(*ui, "draft-a"); }));
    // Comparing the whole list shows that "a" was deleted once and "b" not at all, which the
    // missing row alone would not prove.
    EXPECT_EQ(store->deleted, QStringList{"a"});
}

TEST(ReelPublishingUi, CreatorSettingsShowTheirControlsWithDownloadsLockedForAMinor) {
    kit::RecordingProxy proxy;
    const auto client = publish_support::discoverOver(proxy.url());
    DiscoverApi& api = *client;
    // The answer is registered before the screen is built, so the first request for the settings
    // finds it. The age band drives the locked download switch and the "off" value drives which
    // comments choice is ticked.
    proxy.answer(kit::RecordingProxy::methodAndTarget("GET", "/discover/v1/me"),
                 kit::ProxyAnswer{200, R"({"age_band":"16_17","comments":"off"})", {}});
    int blocked = 0;
    CreatorSettingsScreen screen(api, english(), {}, [&] { ++blocked; });
    auto ui = showPublishPage("CreatorSettingsScreen.qml", &screen);
    ASSERT_TRUE(kit::eventually([&] { return publishShows(*ui, "settings-private"); }));
    for (const char* key : {"blocked-words", "comments-everyone", "comments-following",
                            "comments-off", "settings-download"})
        EXPECT_TRUE(publishShows(*ui, key)) << key;
    // Visible and enabled are checked apart: for this age band the switch stays on the page but
    // cannot be used.
    EXPECT_FALSE(ui->find("settings-download")->isEnabled());
    EXPECT_TRUE(ui->find("comments-off")->property("checked").toBool());
    ui->click(ui->find("blocked-words"));
    // The last callback given to the screen counts the visits to the blocked words; one click must
    // call it exactly once.
    EXPECT_EQ(blocked, 1);
}

TEST(ReelPublishingUi, TheNewReelFormShowsWhatEachWayInOffersAndItsPublishStates) {
    kit::RecordingProxy proxy;
    // Whatever the form requests is answered with a failure, which is what later turns the
    // publishing progress into an error.
    proxy.answer(kit::RecordingProxy::any(), kit::ProxyAnswer{500, R"({"error":"x"})", {}});
    const auto client = publish_support::discoverOver(proxy.url());
    VideoChannel video;
    kit::ManualClock clock;
    auto store = std::make_shared<publish_support::MemoryDrafts>();
    // Builds fresh inputs for each form while the client, tools, store and clock are shared, so
    // these must outlive both forms. One manual clock serves as both the time source and the
    // timers.
    const auto inputs = [&](std::optional<PreparedVideo> composed) {
        NewReelInputs in;
        in.client = client.get();
        in.tools = &video.tools;
        in.video = std::move(composed);
        in.store = store;
        in.clock = &clock;
        in.timers = &clock;
        return in;
    };
    {
        // With no composed video the form offers to pick photos and has nothing to publish, so the
        // button is shown but disabled. Cover, draft and text controls need a video and are
        // absent.
        NewReelScreen fromTab(inputs(std::nullopt), english());
        auto ui = showPublishPage("NewReelScreen.qml", &fromTab);
        for (const char* key :
             {"reel-pick-photos", "reel-caption", "reel-category", "audience-everyone",
              "audience-contacts", "expires", "allow-comments", "allow-likes", "reel-schedule",
              "reel-public-notice", "reel-read-rules", "reel-publish"})
            EXPECT_TRUE(publishShows(*ui, key)) << key;
        for (const char* key : {"reel-cover", "reel-save-draft", "reel-choose-cover", "reel-texts",
                                "contacts-warning", "reel-error", "reel-progress", "acting-as"})
            EXPECT_FALSE(publishShows(*ui, key)) << key;
        EXPECT_FALSE(ui->find("reel-publish")->isEnabled());
        // Changing the audience swaps the messages: the contacts warning replaces the public
        // notice, so the two are not shown together.
        ui->click(ui->find("audience-contacts"));
        EXPECT_EQ(fromTab.audience(), "contacts");
        EXPECT_TRUE(publishShows(*ui, "contacts-warning"));
        EXPECT_FALSE(publishShows(*ui, "reel-public-notice"));
    }
    auto draft = std::make_shared<ReelDraft>();
    draft->caption = QStringLiteral("<b>x</b>");
    draft->clips = std::make_shared<ClipList>(std::vector<ClipList::Clip>{
        std::make_shared<ReelClip>(ReelClip{"/clips/a.mp4", 3000, 0, 3000})});
    // A composed video together with its draft turns the offer around: the cover, text and draft
    // controls appear and the photo picker goes. The draft's caption must reach the field with its
    // markup shown as characters.
    NewReelInputs composed = inputs(PreparedVideo{"bytes", VideoChannel::picture(0), 3000, {}});
    composed.draft = draft;
    NewReelScreen fromEditor(std::move(composed), english());
    auto ui = showPublishPage("NewReelScreen.qml", &fromEditor);
    for (const char* key : {"reel-cover", "reel-save-draft", "reel-choose-cover", "reel-texts"})
        EXPECT_TRUE(publishShows(*ui, key)) << key;
    EXPECT_FALSE(publishShows(*ui, "reel-pick-photos"));
    QQuickItem* caption = ui->find("reel-caption");
    EXPECT_EQ(caption->property("text").toString(), "<b>x</b>");
    EXPECT_EQ(caption->property("textFormat").toInt(), 0); // TextEdit.PlainText
    ui->click(ui->find("reel-publish"));
    // Checked straight after the click, with no wait: the form has to become busy within the click
    // itself, so that a second click finds the publish button disabled.
    EXPECT_TRUE(publishShows(*ui, "reel-progress"));
    EXPECT_FALSE(ui->find("reel-publish")->isEnabled());
    EXPECT_TRUE(ui->find("reel-read-rules")->isEnabled()) << "the rules stay open while busy";
    ASSERT_TRUE(kit::eventually([&] { return publishShows(*ui, "reel-error"); }));
    EXPECT_FALSE(publishShows(*ui, "reel-progress"));
    // The server's reply holds the error code "x", but the user must see the general message, not
    // that code.
    EXPECT_EQ(ui->find("reel-error")->property("text").toString(),
              "Something went wrong. Try again.");
}

TEST(ReelPublishingUi, TheStudioShowsItsCardReelsMenusAndDialogsByTheirKeys) {
    registerShellTypes();
    // The variable is set before the studio is built. The case with follow requests, which does
    // not set it, expects no drafts row.
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "1");
    kit::RecordingProxy proxy;
    const auto on = [&](const QByteArray& method, const QByteArray& path, QByteArray body) {
        proxy.answer(kit::RecordingProxy::methodAndTarget(method, "/discover" + path),
                     kit::ProxyAnswer{200, std::move(body), {}});
    };
    // The two reels differ in what matters here: "a" is approved, while "d" is rejected with an
    // appealable decision. So only the row of "d" may offer an appeal.
    on("GET", "/v1/me/reels", R"({"reels":[
        {"id":"a","caption":"<b>x</b>","status":"approved","views":5},
        {"id":"d","caption":"Refused","status":"rejected",
         "decision":{"status":"rejected","rules":["R2.3"],"appealable":true}}]})");
    on("GET", "/v1/me", R"({"follow_requests":0,"profile":{"handle":"alice"}})");
    on("GET", "/v1/profiles/alice", R"({"handle":"alice","followers":4})");
    on("GET", "/v1/wallet", R"({"coins":12})");
    on("GET", "/v1/me/profile-views", R"({"on":false})");
    on("GET", "/v1/me/shelves", R"({"shelves":[{"id":"s1","title":"Best",
        "reels":[{"id":"a","author":{"handle":"alice"}}]}]})");
    const auto client = publish_support::discoverOver(proxy.url());
    kit::ManualClock clock;
    auto drafts = std::make_shared<publish_support::MemoryDrafts>();
    drafts->drafts = {publish_support::storedDraft("x", "one", {{0, 1000}})};
    AppNavigator navigator;
    SnackMessenger snacks(clock);
    StudioInputs in = aliceStudio(client.get(), clock, drafts);
    in.navigator = &navigator;
    in.snacks = &snacks;
    // The owner's tools fill the sections, as at the app's start.
    StudioScreen screen(std::move(in), english());
    auto ui = showPublishPage("StudioScreen.qml", &screen);
    // The reels, drafts and shelves come from separate sources and may arrive in any order, so
    // each is waited for by itself before the remaining keys are checked at once.
    ASSERT_TRUE(kit::eventually([&] { return publishShows(*ui, "studio-reel-d"); }));
    ASSERT_TRUE(kit::eventually([&] { return publishShows(*ui, "drafts-row"); }));
    ASSERT_TRUE(kit::eventually([&] { return publishShows(*ui, "shelf-s1"); }));
    for (const char* key : {"studio-upload", "studio-menu", "studio-reel-a", "studio-reel-menu-a",
                            "studio-appeal-d", "studio-edit", "share-profile", "studio-sections",
                            "profile-shelves", "profile-views-card", "creator-tools-row"})
        EXPECT_TRUE(publishShows(*ui, key)) << key;
    ui->click(ui->find("creator-tools-row"));
    EXPECT_EQ(navigator.topKind(), "creatorTools");
    // Brings the navigator back to its home after the tools page was pushed, so the rest of the
    // case starts from there.
    navigator.popToHome();
    EXPECT_FALSE(publishShows(*ui, "studio-appeal-a"));
    // The account was answered with zero follow requests, so the button for them must be missing
    // altogether, not shown with a nought.
    EXPECT_FALSE(publishShows(*ui, "studio-requests"));

    ui->click(ui->find("studio-reel-menu-a"));
    ASSERT_TRUE(kit::eventually([&] { return publishShows(*ui, "reel-menu-delete"); }));
    EXPECT_TRUE(publishShows(*ui, "reel-menu-pin"));
    cancelTheDeleteQuestion(*ui, screen);

    openAndCancelTheAppeal(*ui, screen, QStringLiteral("d"), [&] {
        // Zero is the plain text format, so typed markup stays as characters in the appeal.
        EXPECT_EQ(ui->find("appeal-field")->property("textFormat").toInt(), 0);
        EXPECT_TRUE(publishShows(*ui, "appeal-send"));
    });

    ui->click(ui->find("studio-menu"));
    ASSERT_TRUE(kit::eventually([&] { return publishShows(*ui, "studio-menu-rules"); }));
    EXPECT_TRUE(publishShows(*ui, "studio-menu-wallet"));
    EXPECT_FALSE(publishShows(*ui, "studio-menu-accounts"));
}

TEST(ReelPublishingUi, TheLibrarysPrivateBoxShowsTheOnlyMeReelsWithTheStudiosMenuAndQuestions) {
    // Only "c" carries `only_me`, so it belongs in the private box and "a" does not. It is also
    // rejected and appealable, which lets one row exercise both the menu and the appeal form.
    LaidOutStudio laidOut(english(), R"({"reels":[
        {"id":"a","caption":"Everyone","status":"approved"},
        {"id":"c","caption":"<b>x</b>","status":"rejected","only_me":true,
         "decision":{"status":"rejected","rules":["R2.3"],"appealable":true}}]})");
    StudioScreen& studio = *laidOut.screen;
    // The reload is awaited so that the studio holds its reels before the box is made from it.
    kit::await(studio.reloadAll());
    // The studio hands out a plain pointer, which this case takes into its own keeping. Declared
    // after the studio and before the page, the box is destroyed after the page that shows it and
    // before the studio it came from.
    std::unique_ptr<StudioPrivateBox> box(studio.privateBox("Private"));
    auto ui = showPublishPage("StudioPrivateBox.qml", box.get());
    ASSERT_TRUE(kit::eventually([&] { return publishShows(*ui, "studio-reel-c"); }));
    EXPECT_FALSE(publishShows(*ui, "studio-reel-a")) << "reels everyone sees stay in the studio";
    EXPECT_TRUE(publishShows(*ui, "studio-appeal-c"));
    EXPECT_NE(textItem(ui->find("studio-reel-c"), "<b>x</b>"), nullptr) << "the caption as written";

    ui->click(ui->find("studio-reel-menu-c"));
    // A reel that is already private is offered the way back to being shown, so the entry that
    // would make it private must be absent.
    ASSERT_TRUE(kit::eventually([&] { return publishShows(*ui, "reel-menu-show"); }));
    EXPECT_FALSE(publishShows(*ui, "reel-menu-only_me"));
    // The menu opened above is still open, as this helper needs. Both questions are asked through
    // the studio, so its state is what is watched even though the page shows the box.
    cancelTheDeleteQuestion(*ui, studio);

    openAndCancelTheAppeal(*ui, studio, QStringLiteral("c"));
}

TEST(ReelPublishingUi, TheProfileFormShowsItsFieldsPlainAndItsRefusal) {
    kit::RecordingProxy proxy;
    proxy.answer(kit::RecordingProxy::methodAndTarget("PUT", "/discover/v1/me/profile"),
                 kit::ProxyAnswer{409, R"({"error":"handle_taken"})", {}});
    const auto client = publish_support::discoverOver(proxy.url());
    {
        // No profile means a new one is being created: there is no photo control yet, and an
        // untouched form cannot be saved.
        PublicProfileForm creating(*client, std::nullopt, english());
        auto ui = showPublishPage("PublicProfileForm.qml", &creating);
        for (const char* key : {"form-handle", "form-name", "form-bio", "form-save"})
            EXPECT_TRUE(publishShows(*ui, key)) << key;
        EXPECT_FALSE(publishShows(*ui, "form-photo"));
        EXPECT_FALSE(ui->find("form-save")->isEnabled());
    }
    PublicProfile shown;
    shown.handle = QStringLiteral("alice");
    shown.displayName = QStringLiteral("<b>x</b>");
    shown.bio = QStringLiteral("<i>bio</i>");
    // Given an existing profile, the form can be saved at once without any change, which lets the
    // case reach the server's refusal with a single click.
    PublicProfileForm editing(*client, shown, english());
    auto ui = showPublishPage("PublicProfileForm.qml", &editing);
    EXPECT_TRUE(publishShows(*ui, "form-photo"));
    EXPECT_EQ(ui->find("form-name")->property("text").toString(), "<b>x</b>");
    EXPECT_EQ(ui->find("form-bio")->property("textFormat").toInt(), 0);
    ASSERT_TRUE(ui->find("form-save")->isEnabled());
    ui->click(ui->find("form-save"));
    // The 409 reply with `handle_taken` must turn into a message about the name, not the general
    // failure text.
    ASSERT_TRUE(kit::eventually([&] { return publishShows(*ui, "form-error"); }));
    EXPECT_EQ(ui->find("form-error")->property("text").toString(),
              "That name is taken. Try another.");
}

TEST(ReelPublishingUi, FollowRequestsShowTheirRowsAndAnswers) {
    kit::RecordingProxy proxy;
    // The second request has no `requester`. Its row must still appear with both answers, so that
    // it can be approved or declined like the other.
    proxy.answer(
        kit::RecordingProxy::methodAndTarget("GET", "/discover/v1/me/follow-requests"),
        kit::ProxyAnswer{
            200, R"({"requests":[{"id":"q1","requester":{"handle":"bob"}},{"id":"q2"}]})", {}});
    const auto client = publish_support::discoverOver(proxy.url());
    FollowRequestsScreen screen(*client, english(), {});
    auto ui = showPublishPage("FollowRequestsScreen.qml", &screen);
    ASSERT_TRUE(kit::eventually([&] { return publishShows(*ui, "request-q2"); }));
    for (const char* key : {"request-q1", "request-approve-q1", "request-decline-q1",
                            "request-approve-q2", "request-decline-q2"})
        EXPECT_TRUE(publishShows(*ui, key)) << key;
}

TEST(ReelPublishingUi, SavedReelsShowTheirGridOrTheEmptyText) {
    kit::RecordingProxy proxy;
    // The target includes the query, so this answers only the request that starts at offset 0.
    proxy.answer(kit::RecordingProxy::methodAndTarget("GET", "/discover/v1/me/saved?offset=0"),
                 kit::ProxyAnswer{200, R"({"reels":[]})", {}});
    const auto client = publish_support::discoverOver(proxy.url());
    {
        SavedReelsScreen none(*client, english(), {});
        auto ui = showPublishPage("SavedReelsScreen.qml", &none);
        EXPECT_TRUE(kit::eventually([&] { return publishShows(*ui, "saved-empty"); }));
        EXPECT_FALSE(publishShows(*ui, "saved-grid"));
    }
    // The same request now gets a different answer. This is set after the empty page has closed
    // and before the second screen is built, so each screen sees only its own answer.
    proxy.answer(kit::RecordingProxy::methodAndTarget("GET", "/discover/v1/me/saved?offset=0"),
                 kit::ProxyAnswer{200, R"({"reels":[{"id":"s1","author":{"handle":"bob"}}]})", {}});
    SavedReelsScreen full(*client, english(), {});
    auto ui = showPublishPage("SavedReelsScreen.qml", &full);
    EXPECT_TRUE(kit::eventually([&] { return publishShows(*ui, "saved-grid"); }));
    EXPECT_FALSE(publishShows(*ui, "saved-empty"));
}

TEST(ReelPublishingUi, TheArabicFormMirrorsWithThePhotoChipAtTheEndCorner) {
    const std::unique_ptr<DiscoverL10n> arabic = lookupDiscoverL10n(Locale(QStringLiteral("ar")));
    kit::TempDir dir;
    QList<QUrl> photos;
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("p%1.jpg").arg(i);
        dir.write(name, VideoChannel::picture(i * 1000));
        photos << QUrl::fromLocalFile(dir.path(name));
    }
    // The picker is shared by every form in the process, so the real one is kept here and put back
    // below.
    const NewReelScreen::Picker keep = NewReelScreen::pickPhotos();
    // The list is captured by value. The coroutine reads it from the stored function object, not
    // from a copy of its own, so this picker must stay in place until the task has ended.
    NewReelScreen::pickPhotos() = [photos]() -> QCoro::Task<QList<QUrl>> { co_return photos; };
    // The app's root mirrors every page for right-to-left languages; this stands in for it.
    dir.write("Mirrored.qml",
              "import QtQuick\nimport \"qrc:/varnok/discover\"\n"
              "Item {\n  id: host\n  required property QtObject shown\n"
              "  LayoutMirroring.enabled: true\n  LayoutMirroring.childrenInherit: true\n"
              "  NewReelScreen { anchors.fill: parent; model: host.shown }\n}\n");
    const auto client = publish_support::discoverOver(QStringLiteral("http://127.0.0.1:9"));
    VideoChannel video;
    kit::ManualClock clock;
    NewReelInputs in;
    in.client = client.get();
    in.tools = &video.tools;
    in.store = std::make_shared<publish_support::MemoryDrafts>();
    in.clock = &clock;
    in.timers = &clock;
    NewReelScreen screen(std::move(in), *arabic);
    registerThemeTypes();
    registerReelsQml();
    kit::QmlHarness ui(
        kit::QmlSource::file(dir.path("Mirrored.qml")),
        QVariantMap{{QStringLiteral("shown"), QVariant::fromValue<QObject*>(&screen)}},
        QSize(420, 1400));
    kit::await(screen.choosePhotosTask());
    // Put back only after the picking has been awaited, because replacing the function earlier
    // would destroy the captures that its coroutine reads. It also comes before the first fatal
    // assertion, so a failure below cannot leave the replacement behind for later cases.
    NewReelScreen::pickPhotos() = keep;
    ASSERT_TRUE(kit::eventually([&] { return publishShows(ui, "reel-photo-count"); }));
    QQuickItem* box = ui.find("reel-cover-box");
    // Maps the chip's left edge into the cover box. Under mirroring the end side is the left, so
    // it must fall in the left half: in a box 200 wide, 8 passes and 150 does not.
    const QPointF chip = ui.find("reel-photo-count")->mapToItem(box, QPointF());
    EXPECT_LT(chip.x(), box->width() / 2) << "the end corner is the left one";
    EXPECT_EQ(ui.find("reel-publish")->property("text").toString(), arabic->publish());
    EXPECT_EQ(ui.find("reel-pick-photos")->property("text").toString(), arabic->pickPhotos());
}

TEST(ReelPublishingUi, TheStudioWithRequestsShowsTheirButtonFirstAndNoShare) {
    registerShellTypes();
    kit::RecordingProxy proxy;
    const auto on = [&](const QByteArray& path, QByteArray body) {
        proxy.answer(kit::RecordingProxy::methodAndTarget("GET", "/discover" + path),
                     kit::ProxyAnswer{200, std::move(body), {}});
    };
    on("/v1/me/reels", R"({"reels":[]})");
    // Three waiting requests bring up the button that the other studio case, answered with zero,
    // must not have. Here the share button must be absent while editing stays.
    on("/v1/me", R"({"follow_requests":3,"profile":{"handle":"alice"}})");
    on("/v1/profiles/alice", R"({"handle":"alice"})");
    on("/v1/wallet", R"({"coins":0})");
    on("/v1/me/profile-views", R"({"on":false})");
    const auto client = publish_support::discoverOver(proxy.url());
    kit::ManualClock clock;
    StudioScreen screen(aliceStudio(client.get(), clock), english());
    auto ui = showPublishPage("StudioScreen.qml", &screen);
    ASSERT_TRUE(kit::eventually([&] { return publishShows(*ui, "studio-requests"); }));
    EXPECT_TRUE(publishShows(*ui, "studio-edit"));
    EXPECT_FALSE(publishShows(*ui, "share-profile"));
    EXPECT_FALSE(publishShows(*ui, "drafts-row")) << "no drafts off the harness";
    // The list counts as loaded even with no reels in it, so its empty text is read only once that
    // state is reached.
    ASSERT_TRUE(kit::eventually([&] { return screen.reelList().state() == "list"; }));
    EXPECT_EQ(screen.reelList().emptyText(), "No reels yet.");
}

TEST(ReelPublishingUi, TheArabicStudioMirrorsItsMenuAndUploadToTheLeft) {
    registerShellTypes();
    const std::unique_ptr<DiscoverL10n> arabic = lookupDiscoverL10n(Locale(QStringLiteral("ar")));
    kit::RecordingProxy proxy;
    proxy.answer(
        kit::RecordingProxy::methodAndTarget("GET", "/discover/v1/me/reels"),
        kit::ProxyAnswer{200, R"({"reels":[{"id":"a","caption":"x","status":"approved"}]})", {}});
    const auto client = publish_support::discoverOver(proxy.url());
    kit::ManualClock clock;
    StudioScreen screen(aliceStudio(client.get(), clock), *arabic);
    kit::TempDir dir;
    auto shown = showMirrored(dir, "StudioScreen", &screen);
    kit::QmlHarness& ui = *shown;
    ASSERT_TRUE(kit::eventually([&] { return publishShows(ui, "studio-reel-a"); }));
    auto* root = qobject_cast<QQuickItem*>(ui.root());
    ASSERT_TRUE(root);
    // The window is 420 wide, so the left edge of each control must lie before 210. These controls
    // sit on the end side, which mirroring moves to the left.
    for (const char* key : {"studio-menu", "studio-upload", "studio-reel-menu-a"})
        EXPECT_LT(ui.find(key)->mapToItem(root, QPointF()).x(), root->width() / 2) << key;
    EXPECT_EQ(ui.find("studio-upload")->property("text").toString(), arabic->upload());
    // U+2066 and U+2069 isolate the handle as left-to-right text. Without them the "@" could move
    // to the other end of the name inside a right-to-left line.
    EXPECT_EQ(screen.title(), QChar(0x2066) + QStringLiteral("@alice") + QChar(0x2069));
    // A Latin caption keeps to the start side, which is the right under this direction.
    QQuickItem* caption = textItem(ui.find("studio-reel-a"), QStringLiteral("x"));
    ASSERT_TRUE(caption);
    // Qt Quick text with no alignment set follows the direction of its own letters, so a Latin
    // caption would stay on the left even in a mirrored page. An alignment set explicitly is
    // flipped by mirroring, and the effective value shows the outcome.
    EXPECT_EQ(caption->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
    QQuickItem* title = textItem(root, screen.title());
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight))
        << "the handle in the bar sits beside the way back";
}

TEST(ReelPublishingUi, ArabicFollowRequestsPutNameAndHandleBesideTheAvatar) {
    const std::unique_ptr<DiscoverL10n> arabic = lookupDiscoverL10n(Locale(QStringLiteral("ar")));
    kit::RecordingProxy proxy;
    // The name and handle are both Latin, the case where text would drift away from the avatar in
    // a right-to-left row.
    proxy.answer(kit::RecordingProxy::methodAndTarget("GET", "/discover/v1/me/follow-requests"),
                 kit::ProxyAnswer{200,
                                  R"({"requests":[{"id":"q1","requester":{"handle":"bob",
                                      "display_name":"Bob"}}]})",
                                  {}});
    const auto client = publish_support::discoverOver(proxy.url());
    FollowRequestsScreen screen(*client, *arabic, {});
    kit::TempDir dir;
    auto ui = showMirrored(dir, "FollowRequestsScreen", &screen);
    ASSERT_TRUE(kit::eventually([&] { return publishShows(*ui, "request-q1"); }));
    QQuickItem* row = ui->find("request-q1");
    auto* root = qobject_cast<QQuickItem*>(ui->root());
    // The handle is taken from the screen's own row instead of being spelled out, so the search
    // uses exactly the form the page is given.
    for (const QString& text :
         {QStringLiteral("Bob"), screen.rows()[0].toMap()["handle"].toString()}) {
        QQuickItem* item = textItem(row, text);
        ASSERT_TRUE(item) << text.toStdString();
        const QRectF box = item->mapRectToItem(root, QRectF(0, 0, item->width(), item->height()));
        // Measures where the letters end, not where their box ends. With a box from 20 to 345,
        // right-aligned text ends at 345 and passes the limit of 340 in a window of 420.
        // Left-aligned text 30 wide ends at 50 and fails, although its box reaches just as far.
        const qreal inkRight =
            box.x() + (item->property("effectiveHorizontalAlignment").toInt() == int(Qt::AlignRight)
                           ? box.width()
                           : item->property("contentWidth").toReal());
        EXPECT_GT(inkRight, root->width() - 80) << "next to the avatar: " << text.toStdString();
    }
}

TEST(ReelPublishingUi, TheStudioMenuOpensInsideTheColumnAtItsButtonsEndWithWholeEntries) {
    // One page goes through all three situations in turn, so each round must leave the menu closed
    // for the next. The narrow window is below the column's 440 limit, so there the column fills
    // it.
    struct Case {
        const char* name;
        bool mirrored;
        QSize window;
    } cases[] = {
        {"left to right", false, QSize(1000, 720)},
        {"mirrored", true, QSize(1000, 720)},
        {"a narrow window", false, QSize(200, 720)},
    };
    LaidOutStudio studio(english(), R"({"reels":[]})");
    kit::TempDir dir;
    auto ui = showStudioInColumn(dir, studio.screen.get());
    auto* root = qobject_cast<QQuickItem*>(ui->root());
    ASSERT_TRUE(root);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root->setProperty("mirrored", c.mirrored);
        ui->window()->resize(c.window);
        // The host is sized along with the window, since the column takes its width and place from
        // the host. The boxes below are measured only after the window has its new width.
        root->setSize(c.window);
        ui->waitUntil([&] { return ui->window()->width() == c.window.width(); });
        const QRectF column = boxIn(ui->find("column"), root);
        const QRectF button = boxIn(ui->find("studio-menu"), root);
        ui->click(ui->find("studio-menu"));
        // Visible is not enough here: the entry must also have a width, or the boxes would be read
        // before the menu is laid out.
        ui->waitUntil([&] {
            return publishShows(*ui, "studio-menu-settings") &&
                   ui->find("studio-menu-settings")->width() > 0;
        });
        const bool narrow = c.window.width() < 440;
        // The entries come from the studio's own menu, so an entry added there is checked here
        // too, by its key and its label.
        for (const QVariant& v : studio.screen->menu()) {
            const QVariantMap entry = v.toMap();
            QQuickItem* row = ui->find(entry["key"].toString());
            const QRectF box = boxIn(row, root);
            SCOPED_TRACE(entry["key"].toString().toStdString());
            EXPECT_GE(box.left(), column.left());
            EXPECT_LE(box.right(), column.right());
            QQuickItem* label = textItem(row, entry["label"].toString());
            ASSERT_TRUE(label);
            // In the narrow window an entry may be cut short, so only the limits of the column and
            // the alignment are checked there.
            if (!narrow) {
                // The menu's padding lies between its rows and the button's end edge.
                const qreal gap =
                    c.mirrored ? box.left() - button.left() : button.right() - box.right();
                // The gap is taken on the button's end side: right edges normally, left edges when
                // mirrored. With the button ending at 712 and a row at 706 it is 6, and one pixel
                // either way is allowed for rounding.
                EXPECT_NEAR(gap, 6, 1);
                EXPECT_FALSE(label->property("truncated").toBool()) << "the longest entry fits";
            }
            // The label keeps to the row's start side, which is the right when mirrored.
            EXPECT_EQ(label->property("effectiveHorizontalAlignment").toInt(),
                      int(c.mirrored ? Qt::AlignRight : Qt::AlignLeft));
        }
        ui->key(Qt::Key_Escape);
        // The next round clicks the same button and waits for the menu to show, so the menu must
        // be fully gone first; otherwise that wait could be met by the old one.
        ui->waitUntil([&] { return !publishShows(*ui, "studio-menu-settings"); });
    }
}

TEST(ReelPublishingUi, TheCreatorToolsIconTakesTheThemesForegroundInBothBrightnesses) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The brightness is set before the studio and its page are built, so each round loads a
        // new page under its own colours.
        Tokens::instance().setDark(dark);
        AppTheme::instance().apply(dark);
        LaidOutStudio studio(english(), R"({"reels":[]})");
        auto ui = showPublishPage("StudioScreen.qml", studio.screen.get());
        ASSERT_TRUE(kit::eventually([&] { return publishShows(*ui, "creator-tools-row"); }));
        QQuickItem* icon = nullptr;
        // The icon has no key of its own, so it is found by its type and name within the row.
        for (QQuickItem* item : ui->find("creator-tools-row")->findChildren<QQuickItem*>())
            if (item->inherits("IconItem") && item->property("name").toString() == "insights")
                icon = item;
        ASSERT_TRUE(icon);
        // The expected colour is read under the same brightness as the icon's, so it changes with
        // each round and a fixed colour could not match both unless the theme's did.
        EXPECT_EQ(icon->property("color").value<QColor>(), Tokens::instance().strong());
    }
    // The tokens and the theme are shared by the whole process, so light is restored for the cases
    // that follow.
    Tokens::instance().setDark(false);
    AppTheme::instance().apply(false);
}

TEST(ReelPublishingUi, TheUploadButtonHidesNoReelsMenuAtAnyScroll) {
    QByteArray reels = R"({"reels":[)";
    // Builds twelve reels with the ids r0 to r11, putting a comma before each one but the first.
    // The second piece, for example, reads ,{"id":"r1","caption":"c","status":"approved"}.
    for (int i = 0; i < 12; ++i)
        reels += (i ? "," : "") + QByteArray(R"({"id":"r)") + QByteArray::number(i) +
                 R"(","caption":"c","status":"approved"})";
    reels += "]}";
    LaidOutStudio studio(english(), reels);
    // The page is opened here directly instead of through the shared helper, whose window is 1400
    // tall. At 720 the twelve rows do not fit, and the case needs a list that scrolls.
    auto ui = std::make_unique<kit::QmlHarness>(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/StudioScreen.qml")),
        QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(studio.screen.get())}},
        QSize(420, 720));
    // The last row counts as visible even below the window's edge, so this wait means that all the
    // reels have arrived, not that they are on screen.
    ASSERT_TRUE(kit::eventually([&] { return publishShows(*ui, "studio-reel-r11"); }));
    auto* root = qobject_cast<QQuickItem*>(ui->root());
    QQuickItem* flick = nullptr;
    for (QQuickItem* item : root->findChildren<QQuickItem*>())
        if (item->inherits("QQuickFlickable") && item->isVisible())
            flick = item;
    ASSERT_TRUE(flick);
    // The button and the scrolling area are measured once, before any scrolling, because they stay
    // in place while the rows move beneath them.
    const QRectF upload = boxIn(ui->find("studio-upload"), root);
    const QRectF view = boxIn(flick, root);
    // This is the furthest the content can scroll: content 1500 high in a view of 660 gives 840,
    // which the loop covers from 0 in steps of 24.
    const qreal end = flick->property("contentHeight").toReal() - flick->height();
    ASSERT_GT(end, 0) << "the reels reach past the window";
    for (qreal y = 0; y <= end; y += 24) {
        flick->setProperty("contentY", y);
        for (int i = 0; i < 12; ++i) {
            QQuickItem* menu = ui->find(QStringLiteral("studio-reel-menu-r%1").arg(i));
            // Only the part of the menu button inside the scrolling area counts. A row that has
            // scrolled out may share coordinates with the upload button without being covered by
            // it.
            const QRectF shown = boxIn(menu, root).intersected(view);
            EXPECT_FALSE(!shown.isEmpty() && shown.intersects(upload))
                << "row " << i << " under the button at " << y;
        }
    }
}
