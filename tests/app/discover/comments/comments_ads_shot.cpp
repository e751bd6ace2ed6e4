// The comments and ads screens in a real window, one state each, for looking at:
//   comments_ads_shot <state> [dark] [ar]
// Answers come from a local proxy with fixed bodies; a held answer keeps a screen loading.
#include "discover/ads/ad_actions.h"
#include "discover/ads/ads_settings_page.h"
#include "discover/ads/sponsored.h"
#include "discover/comments/blocked_words_screen.h"
#include "discover/comments/comments_panel.h"
#include "discover/comments/community_rules_screen.h"
#include "discover/discover_api.h"
#include "discover/reels_qml.h"
#include "discover/ui/shared_reel.h"
#include "kit/fake_video_player.h"
#include "kit/first_frame.h"
#include "kit/gallery_app.h"
#include "kit/recording_proxy.h"
#include "l10n/ads/ads_l10n.h"
#include "l10n/discover/discover_l10n.h"
#include "media/video_player.h"
#include "platform/clock.h"
#include "shell/app_mount.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QGuiApplication>
#include <QQuickView>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

// Named, not anonymous: the galleries share compile batches.
namespace comments_ads_shot {

// The states accepted as the first argument. ShotWorld::build picks its branch mostly by prefix,
// so a new name has to fit the right one: a name that no branch knows ends in sheetState, which
// then returns the sheet layer with no sheet put on it. The gallery test keeps its own copy of
// this list, so a state added here is run there only once it is added to both.
const QStringList kShotStates{
    "comments",       "comments-owner",  "comments-loading", "comments-failed",
    "comments-empty", "comments-reply",  "comments-error",   "comments-off",
    "blocked",        "blocked-loading", "blocked-failed",   "blocked-full",
    "rules",          "ad-video",        "ad-image",         "ad-paused",
    "search-card",    "ad-menu",         "ad-reasons",       "why-running",
    "why-failed",     "why-answered",    "leave-notice",     "ads-list",
    "ads-empty",      "ads-failed"};

// Five comments, the same number the reel in ShotWorld::comments claims. c3 answers c2 and so
// belongs under it, c4 carries markup to see how such text is drawn, and c5 is the viewer's own.
const QByteArray kShotComments = R"({"can_comment":true,"comments":[
  {"id":"c1","text":"The colours in this one are unreal","author":{"handle":"mira","display_name":"Mira","verified":true}},
  {"id":"c2","text":"Where was this taken?","author":{"handle":"tom","display_name":"Tom"}},
  {"id":"c3","text":"By the old harbour, early morning","reply_to":"c2","author":{"handle":"bob","display_name":"Bob"}},
  {"id":"c4","text":"<b>not bold</b> and no picture <img src='x'>","author":{"handle":"ana","display_name":"Ana"}},
  {"id":"c5","text":"Saving this for my trip","mine":true,"author":{"handle":"me","display_name":"Me"}}]})";

// Answer to the held=1 request. The panel sends that request for the reel's owner, so among the
// states this shows in comments-owner alone.
const QByteArray kShotHeld = R"({"comments":[
  {"id":"h1","text":"no spoiler please","held":true,"author":{"handle":"bob","display_name":"Bob"}}]})";

// Titles and texts are keyed by language and given in English only, also when the screen runs in
// Arabic.
const QByteArray kShotRules = R"({"version":"2026-01","rules":[
  {"code":"R1.1","title":{"en":"Violent extremism"},"text":{"en":"No praise, support or recruiting for violent groups."}},
  {"code":"R1.2","title":{"en":"Sexual content involving minors"},"text":{"en":"Never, in any form."}},
  {"code":"R2.3","title":{"en":"Bullying or harassment"},"text":{"en":"No targeting a person with insults or threats."}},
  {"code":"R2.4","title":{"en":"Synthetic media"},"text":{"en":"Label realistic edited or generated scenes."}}],
 "grey_zones":[{"code":"G1","title":{"en":"Satire"},"text":{"en":"Allowed when it is clear it is satire."}}]})";

// The media value, "video" or "image", is all that differs between the ads made here; videoUrl is
// filled in for both.
Reel shotAdReel(const char* media) {
    Reel r;
    r.id = QStringLiteral("ad-reel");
    r.sponsored = true;
    r.author.displayName = QStringLiteral("Harbour Coffee");
    r.author.handle = QStringLiteral("harbourcoffee");
    r.author.verified = true;
    r.caption = QStringLiteral("Fresh beans roasted every morning, delivered by bike");
    r.videoUrl = QStringLiteral("http://127.0.0.1:9/v/ad.mp4");
    Ad ad;
    ad.id = QStringLiteral("ad1");
    ad.advertiserId = QStringLiteral("adv1");
    ad.advertiserName = QStringLiteral("Harbour Coffee");
    ad.button = QStringLiteral("website");
    ad.url = QStringLiteral("https://example.com/coffee");
    ad.media = QString::fromLatin1(media);
    ad.whyToken = QStringLiteral("t");
    r.ad = ad;
    return r;
}

// Owns what a screen needs and builds one state of it. build registers the proxy's answers before
// it makes the model, so the first request already finds its answer. Member order matters: api and
// pool are made from proxy and players above them, and since members are destroyed in reverse, the
// models in kept go before the texts, sheets, pool and api they were given. texts and ads start
// out null and must be set before build, which dereferences them.
struct ShotWorld {
    kit::RecordingProxy proxy;
    // The "/discover" added here is the same prefix that on and hold put before each target; if
    // they differ, no registered answer matches.
    DiscoverApi api{proxy.url() + QStringLiteral("/discover"),
                    []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("t"); }};
    SystemTimers timers;
    kit::FakePlayerFactory players;
    VideoPlayerPool pool{players.factory()};
    ReelSheetHost sheets;
    std::unique_ptr<DiscoverL10n> texts;
    std::unique_ptr<AdsL10n> ads;
    // Owner of the models. The raw pointers that keep returns, and that the QML is handed, are
    // good for as long as this world lives.
    std::vector<std::unique_ptr<QObject>> kept;
    // Tasks of the opened sheets, stored and not awaited: build is no coroutine and has to return
    // before the window can be made.
    std::vector<QCoro::Task<void>> shows;
    // Nothing says a snack in the gallery.
    std::function<void(const QString&)> quiet = [](const QString&) {};

    // The target is given with its query but without "/discover": on("GET", "/v1/rules", ...)
    // answers GET /discover/v1/rules.
    void on(const char* method, const QByteArray& target, int status, QByteArray body) {
        proxy.answer(kit::RecordingProxy::methodAndTarget(method, "/discover" + target),
                     kit::ProxyAnswer{status, std::move(body), {}});
    }
    // With an hour's delay the answer in effect never comes, so the screen stays in its loading
    // state and no body has to be given.
    void hold(const char* method, const QByteArray& target) {
        proxy.delay(kit::RecordingProxy::methodAndTarget(method, "/discover" + target),
                    std::chrono::hours(1));
    }
    // The raw pointer is taken before the move, which leaves object null.
    template <typename T> T* keep(std::unique_ptr<T> object) {
        T* raw = object.get();
        kept.push_back(std::move(object));
        return raw;
    }
    // The host is given a bare pointer, so the model must already be owned by kept.
    void sheet(const char* kind, SheetModel* model) {
        shows.push_back(sheets.show(QString::fromLatin1(kind), model));
    }

    // The screen file and its model, or the sheet layer over a page when the state is a sheet.
    std::pair<QString, QObject*> build(const QString& state) {
        if (state.startsWith(QLatin1String("comments")))
            return comments(state);
        if (state.startsWith(QLatin1String("blocked"))) {
            if (state == QLatin1String("blocked-loading"))
                hold("GET", "/v1/me/comment-filter");
            else if (state == QLatin1String("blocked-failed"))
                on("GET", "/v1/me/comment-filter", 500, "{}");
            else {
                // The array is left open so that more words can follow, and the closing "]}" is
                // added when the answer is registered. blocked-full appends word3 to word99, 97
                // words, to the three here and so reaches 100.
                QByteArray words = R"({"words":["spoiler","ending","leak")";
                if (state == QLatin1String("blocked-full"))
                    for (int i = 3; i < 100; ++i)
                        words += ",\"word" + QByteArray::number(i) + "\"";
                on("GET", "/v1/me/comment-filter", 200, words + "]}");
            }
            auto* screen = keep(std::make_unique<BlockedWordsScreen>(api, *texts, quiet));
            // An exact match, not a prefix: the loading, failed and full states leave the field as
            // the screen made it.
            if (state == QLatin1String("blocked"))
                screen->setField(QStringLiteral("plot twist"));
            return {QStringLiteral("BlockedWordsScreen.qml"), screen};
        }
        if (state == QLatin1String("rules")) {
            on("GET", "/v1/rules", 200, kShotRules);
            return {QStringLiteral("CommunityRulesScreen.qml"),
                    keep(std::make_unique<CommunityRulesScreen>(api, *texts))};
        }
        // ads-list, ads-empty and ads-failed do not match "ad-", as their third letter is an s.
        // ad-menu and ad-reasons do match but are sheets, so they are kept out here and reach
        // sheetState. That leaves ad-video, ad-image and ad-paused.
        if (state.startsWith(QLatin1String("ad-")) && !state.startsWith(QLatin1String("ad-menu")) &&
            state != QLatin1String("ad-reasons")) {
            auto reel = std::make_shared<SharedReel>(
                shotAdReel(state == QLatin1String("ad-image") ? "image" : "video"));
            auto* page =
                keep(std::make_unique<SponsoredReelPage>(api, reel, true, 0, timers, &pool, *ads));
            // Paused before the view exists, so the page is already paused when its first frame is
            // drawn.
            if (state == QLatin1String("ad-paused"))
                page->pause();
            return {QStringLiteral("SponsoredReelPage.qml"), page};
        }
        if (state == QLatin1String("search-card"))
            return {QStringLiteral("SponsoredCard.qml"),
                    keep(std::make_unique<SponsoredCard>(
                        api, std::make_shared<SharedReel>(shotAdReel("image")), timers, *ads))};
        // In the ads-list answer the second advertiser has no handle, which shows a row without
        // one. ads-failed takes the last branch and gets the 500.
        if (state.startsWith(QLatin1String("ads-"))) {
            if (state == QLatin1String("ads-list"))
                on("GET", "/v1/me/ads/blocked", 200,
                   R"({"advertisers":[{"id":"a1","name":"Acme Shoes","handle":"acmeshoes"},
                       {"id":"a2","name":"Corner Bakery"}]})");
            else if (state == QLatin1String("ads-empty"))
                on("GET", "/v1/me/ads/blocked", 200, R"({"advertisers":[]})");
            else
                on("GET", "/v1/me/ads/blocked", 500, "{}");
            return {QStringLiteral("AdsSettingsPage.qml"),
                    keep(std::make_unique<AdsSettingsPage>(api, *ads, *texts, quiet))};
        }
        // What is left are the sheets: ad-menu, ad-reasons, the three why- states and
        // leave-notice.
        return sheetState(state);
    }

    std::pair<QString, QObject*> comments(const QString& state) {
        Reel r;
        r.id = QStringLiteral("r1");
        r.mine = state == QLatin1String("comments-owner");
        r.comments = 5;
        // The query is part of the target that is matched, so it has to be spelled just as the
        // panel asks for it.
        const QByteArray page = "/v1/reels/r1/comments?offset=0";
        if (state == QLatin1String("comments-loading"))
            hold("GET", page);
        else if (state == QLatin1String("comments-failed"))
            on("GET", page, 500, "{}");
        else if (state == QLatin1String("comments-empty"))
            on("GET", page, 200, R"({"can_comment":true,"comments":[]})");
        else if (state == QLatin1String("comments-off"))
            on("GET", page, 200, QByteArray(kShotComments).replace("true", "false"));
        else
            on("GET", page, 200, kShotComments);
        // Registered for each state, but requested only when r.mine is set.
        on("GET", "/v1/reels/r1/comments?held=1", 200, kShotHeld);
        // Used by comments-error alone, the one state that sends. The refusal names rule R2.3,
        // which the panel turns into a readable line under the composer's text.
        on("POST", "/v1/reels/r1/comments", 422, R"({"error":"comment_refused","rules":["R2.3"]})");
        auto* panel = keep(std::make_unique<CommentsPanel>(api, std::make_shared<SharedReel>(r),
                                                           nullptr, *texts, sheets, quiet));
        panel->start();
        // Both states need the loaded list. It arrives over the network, so not before the event
        // loop runs, and connecting after start() still catches the change.
        if (state == QLatin1String("comments-reply") || state == QLatin1String("comments-error")) {
            auto* self = panel;
            QObject::connect(panel, &CommentsPanel::changed, panel, [self, state] {
                // changed can come again after the first pass, also as a result of the calls
                // below. Without these checks the handler would set the target and send once more;
                // after the refusal hasError() is what stops a second send.
                if (!self->comments() || self->replying() || self->sending() || self->hasError())
                    return;
                const auto& list = *self->comments();
                // list[1] is c2 by tom, so the composer shows a reply to him. The size check
                // guards the index.
                if (list.size() > 1)
                    self->setReplyTarget(list[1]);
                if (state == QLatin1String("comments-error")) {
                    self->setText(QStringLiteral("you are all wrong"));
                    self->sendNow();
                }
            });
        }
        sheet("commentsSheet", panel);
        return {QStringLiteral("ReelSheetLayer.qml"), &sheets};
    }

    std::pair<QString, QObject*> sheetState(const QString& state) {
        if (state == QLatin1String("ad-menu")) {
            sheet("choiceSheet",
                  keep(std::make_unique<ChoiceSheetModel>(QString(), adMenuRows(*ads))));
        } else if (state == QLatin1String("ad-reasons")) {
            detachReasons();
        } else if (state.startsWith(QLatin1String("why-"))) {
            // With neither call below the sheet stays waiting for its answer, which is the
            // why-running state. why-failed and why-answered move it on before it is shown.
            auto* why = keep(std::make_unique<AdWhySheet>(*ads, QStringLiteral("Harbour Coffee")));
            if (state == QLatin1String("why-failed"))
                why->fail();
            if (state == QLatin1String("why-answered")) {
                AdWhy answer;
                answer.advertiser = QStringLiteral("Harbour Coffee");
                answer.paidBy = QStringLiteral("Harbour Coffee Ltd");
                answer.matched = QStringList{QStringLiteral("Shown in Reels: food"),
                                             QStringLiteral("Your country and language")};
                answer.note = QStringLiteral("Seasonal campaign for new customers.");
                why->answer(answer);
            }
            sheet("adWhySheet", why);
        } else if (state == QLatin1String("leave-notice")) {
            // The address has a non-ASCII letter in its host and U+202E, the right-to-left
            // override, in its query; drawn raw, that mark makes "gnp.exe" read as "exe.png". The
            // result of adWebsiteAddress is dereferenced without a check, so an address put here
            // must be one it accepts.
            sheet("adWebsiteDialog",
                  keep(std::make_unique<AdWebsiteDialog>(
                      *ads, *adWebsiteAddress(QStringLiteral("https://b\u00fccher.example/"
                                                             "angebote?x=\u202Egnp.exe")))));
        }
        return {QStringLiteral("ReelSheetLayer.qml"), &sheets};
    }

    // Drops the chosen reason and so gives the Task<void> that shows can store. The references are
    // kept across the wait for a choice, so they have to outlive it; here they are parts of
    // ShotWorld.
    static QCoro::Task<void> askReasons(ReelSheetHost& sheets, const AdsL10n& ads,
                                        const DiscoverL10n& texts) {
        auto asking = askAdReportReason(sheets, ads, texts);
        co_await asking;
    }
    void detachReasons() {
        // The report sheet's rows as the ad menu builds them.
        shows.push_back(askReasons(sheets, *ads, *texts));
    }
};

// A namespace-scope object, so the gallery is registered under its name before main runs. Theme,
// QML types and layout direction are set before any model or view is made, since the view reads
// them while loading.
const kit::Gallery entry("comments_ads_shot", [](QGuiApplication& app,
                                                 const QStringList& arguments) {
    QStringList args = arguments;
    // The flags are taken out wherever they stand, which leaves the state at index 1 behind the
    // program name: "dark rules ar" and "rules ar dark" mean the same.
    const bool dark = args.removeAll(QStringLiteral("dark")) > 0;
    const bool arabic = args.removeAll(QStringLiteral("ar")) > 0;
    if (args.size() < 2 || !kShotStates.contains(args[1])) {
        std::fprintf(stderr, "usage: comments_ads_shot <state> [dark] [ar]; states: %s\n",
                     qPrintable(kShotStates.join(QLatin1Char(' '))));
        return 2;
    }
    const QString state = args[1];
    kit::useBuildFonts();
    registerThemeTypes();
    Tokens::instance().setDark(dark);
    AppTheme::instance().apply(dark);
    registerReelsQml();
    if (arabic)
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);

    // Declared before the view, so it is destroyed after it: the QML is gone before the models and
    // the sheet host it is bound to.
    ShotWorld world;
    const Locale locale(arabic ? QStringLiteral("ar") : QStringLiteral("en"));
    world.texts = lookupDiscoverL10n(locale);
    world.ads = lookupAdsL10n(locale);
    const auto [file, model] = world.build(state);

    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 720);
    view.setColor(Tokens::instance().page());
    view.setTitle(QStringLiteral("comments and ads ") + state);
    // Must come before setSource: the root below declares shown as a required property and would
    // not load without it.
    view.setInitialProperties({{QStringLiteral("shown"), QVariant::fromValue(model)}});
    // A phone-wide column in the middle of the window; the app's root mirrors the layout for
    // right-to-left languages, which this stands in for.
    const bool layer = file == QLatin1String("ReelSheetLayer.qml");
    // ReelSheetLayer takes the sheet host, the other screens take their model; the name goes into
    // the QML written below.
    const QByteArray property = layer ? "host" : "model";
    QTemporaryDir scratch;
    QFile root(scratch.filePath(QStringLiteral("Root.qml")));
    if (!root.open(QIODevice::WriteOnly))
        return 1;
    // For "rules" the inner element becomes "CommunityRulesScreen { model: shown", filling the
    // phone column; chopped(4) removes ".qml". The sheet layer gets a "Reel" text behind it as its
    // backdrop. The search card gets a width but no height, so it keeps its own.
    root.write("import QtQuick\nimport Varnok\nimport \"qrc:/varnok/discover\"\n"
               "Rectangle {\n  required property QtObject shown\n  color: Tokens.page\n"
               "  LayoutMirroring.enabled: " +
               QByteArray(arabic ? "true" : "false") +
               "\n  LayoutMirroring.childrenInherit: true\n"
               "  Rectangle {\n    id: phone\n    width: 420\n    height: parent.height\n"
               "    anchors.horizontalCenter: parent.horizontalCenter\n"
               "    color: Tokens.mediaBackdrop\n    clip: true\n" +
               (layer ? QByteArray("    Text { anchors.centerIn: parent; text: \"Reel\"; "
                                   "color: Tokens.onMedia; font.pixelSize: 40 }\n")
                      : QByteArray()) +
               "    " + file.chopped(4).toUtf8() + " {\n      " + property + ": shown\n" +
               (file == QLatin1String("SponsoredCard.qml")
                    ? QByteArray("      y: 80\n      width: parent.width\n")
                    : QByteArray("      anchors.fill: parent\n")) +
               "    }\n  }\n}\n");
    // Closing writes out the buffered text, which setSource then reads from disk.
    root.close();
    view.setSource(QUrl::fromLocalFile(root.fileName()));
    // A QML error ends the run here with 1, before any frame is announced.
    if (view.status() != QQuickView::Ready)
        return 1;
    // Set up before show() so that the first frame cannot be missed.
    kit::announceFirstFrame(view);
    view.show();
    return app.exec();
});

} // namespace comments_ads_shot
