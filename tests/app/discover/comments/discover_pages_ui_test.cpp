// The blocked words, community rules and ad screens offscreen, found by their keys: each
// screen's states, the sheets of the sheet layer, and the sponsored page and card.
#include "app/discover/ads/ads_support.h"
#include "comments_support.h"
#include "discover/ads/ad_actions.h"
#include "discover/ads/ads_memory.h"
#include "discover/ads/ads_settings_page.h"
#include "discover/ads/sponsored.h"
#include "discover/comments/blocked_words_screen.h"
#include "discover/comments/community_rules_screen.h"
#include "discover/reels_qml.h"
#include "kit/await.h"
#include "kit/fake_video_player.h"
#include "kit/manual_clock.h"
#include "kit/qml_harness.h"
#include "kit/temp_dir.h"
#include "l10n/ads/ads_l10n.h"
#include "l10n/discover/discover_l10n.h"
#include "media/video_player.h"
#include "theme/theme_types.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QQuickItem>
#include <gtest/gtest.h>

namespace {

QString pageFile(const char* name) {
    return QStringLiteral("qrc:/varnok/discover/") + QString::fromLatin1(name);
}

// The types are registered before the harness loads the page that uses them. The page gets only a
// pointer to the model, so the model must be declared before the harness and outlive it.
std::unique_ptr<kit::QmlHarness> showPage(const char* file, QObject* model,
                                          QSize size = QSize(420, 760)) {
    registerThemeTypes();
    registerReelsQml();
    return std::make_unique<kit::QmlHarness>(
        kit::QmlSource::file(pageFile(file)),
        QVariantMap{{QStringLiteral("model"), QVariant::fromValue(model)}}, size);
}

// findAll also returns keys that merely begin with the given one: blocked-w1 would bring in
// blocked-w10. The exact name is therefore compared here. A key that is absent and one that is
// hidden both give false.
bool shows(const kit::QmlHarness& ui, const QString& key) {
    const QList<QQuickItem*> all = ui.findAll(key);
    for (QQuickItem* item : all)
        if (item->objectName() == key && item->isVisible())
            return true;
    return false;
}

// The key is added to the failure text, since one call checks many of them.
void expectShown(const kit::QmlHarness& ui, const QStringList& keys, bool shown) {
    for (const QString& key : keys)
        EXPECT_EQ(shows(ui, key), shown) << key.toStdString();
}

// A page over one answer: which keys show and which stay hidden.
struct PageCase {
    const char* name;
    int status;
    QByteArray body;
    // The blocked words test waits for the first key here, so its cases need at least one.
    QStringList shown;
    QStringList hidden;
};

// The comma goes before each word but the first, so wordList(2) gives {"words":["w0","w1"]} and
// wordList(0) an empty list.
QByteArray wordList(int n) {
    QByteArray out = R"({"words":[)";
    for (int i = 0; i < n; ++i)
        out += (i ? ",\"w" : "\"w") + QByteArray::number(i) + "\"";
    return out + "]}";
}

} // namespace

TEST(DiscoverPagesUi, BlockedWordsShowLoadingFailedAndTheirChipsWithTheCount) {
    const PageCase cases[] = {
        {"failed",
         500,
         "{}",
         {"blocked-failed"},
         {"blocked-field", "blocked-add", "blocked-save", "blocked-count"}},
        {"three",
         200,
         R"({"words":["spoiler","ending","leak"]})",
         {"blocked-field", "blocked-add", "blocked-save", "blocked-count", "blocked-spoiler",
          "blocked-remove-spoiler", "blocked-leak"},
         {"blocked-failed"}},
        {"full", 200, wordList(100), {"blocked-w0", "blocked-w99", "blocked-count"}, {}},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        comments_support::World w;
        w.on("GET", "/v1/me/comment-filter", c.status, c.body);
        BlockedWordsScreen screen(*w.api, comments_support::english(), w.sayer());
        auto ui = showPage("BlockedWordsScreen.qml", &screen);
        // The test never starts the load itself, so showing the screen has to be enough to set it
        // off.
        ui->waitUntil([&] { return screen.state() != QStringLiteral("loading"); });
        // The state can change before the page has built its items, so the first expected key is
        // waited for as well. The hidden keys are checked only after that, or they would pass on a
        // page not yet drawn.
        ui->waitUntil([&] { return shows(*ui, c.shown.first()); });
        expectShown(*ui, c.shown, true);
        expectShown(*ui, c.hidden, false);
        // The failed case hides the count, so its text is compared only after a good answer.
        if (c.status == 200) {
            EXPECT_EQ(ui->find(QStringLiteral("blocked-count"))->property("text").toString(),
                      screen.countText());
        }
        if (screen.words() && screen.words()->size() == 100) {
            // A full list takes no more words.
            EXPECT_FALSE(ui->find(QStringLiteral("blocked-field"))->isEnabled());
        }
    }
}

TEST(DiscoverPagesUi, TypingAddingRemovingAndSavingGoThroughTheScreen) {
    comments_support::World w;
    w.on("GET", "/v1/me/comment-filter", 200, R"({"words":["leak"]})");
    // This answer still lists leak, unlike the body the screen is expected to send. The last check
    // reads the request, so it cannot be met by the answer.
    w.on("PUT", "/v1/me/comment-filter", 200, R"({"words":["leak","spoiler"]})");
    BlockedWordsScreen screen(*w.api, comments_support::english(), w.sayer());
    auto ui = showPage("BlockedWordsScreen.qml", &screen);
    ui->waitUntil([&] { return shows(*ui, QStringLiteral("blocked-leak")); });
    ui->type(ui->find(QStringLiteral("blocked-field")), QStringLiteral("Spoiler"));
    // The field keeps the capital as typed. The chip that appears after adding has the key
    // blocked-spoiler, so the word is lower-cased on adding and not while typing.
    EXPECT_EQ(screen.field(), QStringLiteral("Spoiler"));
    ui->click(ui->find(QStringLiteral("blocked-add")));
    ui->waitUntil([&] { return shows(*ui, QStringLiteral("blocked-spoiler")); });
    // Adding empties the field, ready for the next word.
    EXPECT_TRUE(screen.field().isEmpty());
    ui->click(ui->find(QStringLiteral("blocked-remove-leak")));
    ui->waitUntil([&] { return !shows(*ui, QStringLiteral("blocked-leak")); });
    ui->click(ui->find(QStringLiteral("blocked-save")));
    // Starting from leak, adding spoiler and removing leak leaves one word. Save sends the
    // remaining list as a whole in a single PUT, not one request for each change.
    ui->waitUntil([&] { return w.count("PUT", "/v1/me/comment-filter") == 1; });
    EXPECT_EQ(w.bodyOf("PUT", "/v1/me/comment-filter"), QByteArray(R"({"words":["spoiler"]})"));
}

TEST(DiscoverPagesUi, TheRulesScreenShowsItsSectionsAndTheVersionAsPlainText) {
    comments_support::World w;
    // The tags in the version are there to show up as typed characters.
    w.on("GET", "/v1/rules", 200, R"({"version":"<b>2026-01</b>","rules":[
        {"code":"R1.1","title":{"en":"Extremism"},"text":{"en":"<i>No.</i>"}},
        {"code":"R2.3","title":{"en":"Bullying"}}],
        "grey_zones":[{"code":"G1","title":{"en":"Satire"}}]})");
    CommunityRulesScreen screen(*w.api, comments_support::english());
    auto ui = showPage("CommunityRulesScreen.qml", &screen);
    ui->waitUntil([&] { return shows(*ui, QStringLiteral("rules-version")); });
    expectShown(*ui,
                {"rules-intro", "rules-ban", "rules-restricted", "rules-grey", "rule-R1.1",
                 "rule-R2.3", "rule-G1"},
                true);
    QQuickItem* version = ui->find(QStringLiteral("rules-version"));
    EXPECT_EQ(version->property("text").toString(), QStringLiteral("<b>2026-01</b>"));
    // The text property would hold the tags under any format, so the comparison above is not
    // enough. The plain format is what keeps them from being drawn as bold.
    EXPECT_EQ(version->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(w.count("GET", "/v1/rules"), 1);

    // A second World with its own failing answer, declared before its screen because the screen
    // uses its client.
    comments_support::World down;
    down.on("GET", "/v1/rules", 500, "{}");
    CommunityRulesScreen failed(*down.api, comments_support::english());
    auto shown = showPage("CommunityRulesScreen.qml", &failed);
    shown->waitUntil([&] { return shows(*shown, QStringLiteral("rules-failed")); });
    // The failed state replaces the content, so even the fixed introduction is gone.
    EXPECT_FALSE(shows(*shown, QStringLiteral("rules-intro")));
}

namespace {

// Adds a hand-driven clock and fake players to the ads world. The pool takes its factory from
// players, so players must stay declared above it. Pages are given the clock and the pool, so each
// test declares this world before its page.
struct AdScreensWorld : ads_support::AdsWorld {
    kit::ManualClock clock;
    kit::FakePlayerFactory players;
    VideoPlayerPool pool{players.factory()};

    // Makes a new record on every call, with the same ids: reel r1, ad ad1 and advertiser adv1.
    // Only the media kind differs, and it decides whether the page needs a player.
    std::shared_ptr<SharedReel> adRecord(const char* media) {
        Reel r = ads_support::sponsoredReel(QStringLiteral("r1"), QStringLiteral("ad1"),
                                            QStringLiteral("adv1"));
        r.ad->media = QString::fromLatin1(media);
        return std::make_shared<SharedReel>(r);
    }
};

} // namespace

TEST(AdScreensUi, ASponsoredPageShowsItsControlsAndTheSpinnerOnlyForAVideo) {
    // The controls that don't depend on the media, checked for a video and for an image.
    const QStringList always{"ad-card", "ad-sponsored", "ad-advertiser", "ad-button", "ad-more"};
    {
        AdScreensWorld w;
        // An open that never finishes holds the page in its waiting state, so the spinner can be
        // checked without racing the player. It is set before the page is made, so that it applies
        // to the page's first player.
        w.players.next = kit::OpenOutcome::hang;
        SponsoredReelPage page(*w.api, w.adRecord("video"), true, 0, w.clock, &w.pool,
                               ads_support::adsEnglish());
        auto ui = showPage("SponsoredReelPage.qml", &page);
        expectShown(*ui, always, true);
        EXPECT_TRUE(shows(*ui, QStringLiteral("ad-spinner")));
        EXPECT_FALSE(shows(*ui, QStringLiteral("ad-play")));
        EXPECT_EQ(ui->find(QStringLiteral("ad-sponsored"))->property("text").toString(),
                  QStringLiteral("Sponsored"));
    }
    {
        AdScreensWorld w;
        SponsoredReelPage page(*w.api, w.adRecord("video"), true, 0, w.clock, &w.pool,
                               ads_support::adsEnglish());
        auto ui = showPage("SponsoredReelPage.qml", &page);
        // The video has to be ready before the press, since the pause is checked by the play
        // button that follows it.
        ui->waitUntil([&] { return page.videoReady(); });
        int pressed = 0;
        QObject::connect(&page, &SponsoredBase::buttonPressed, [&] { ++pressed; });
        ui->click(ui->find(QStringLiteral("ad-button")));
        // Leaving for the ad pauses the video first.
        EXPECT_EQ(pressed, 1);
        // The play button marks a paused video. The spinner stays away, because paused is not the
        // same as waiting.
        ui->waitUntil([&] { return shows(*ui, QStringLiteral("ad-play")); });
        EXPECT_FALSE(shows(*ui, QStringLiteral("ad-spinner")));
    }
    AdScreensWorld w;
    SponsoredReelPage page(*w.api, w.adRecord("image"), true, 0, w.clock, &w.pool,
                           ads_support::adsEnglish());
    auto ui = showPage("SponsoredReelPage.qml", &page);
    expectShown(*ui, always, true);
    expectShown(*ui, {"ad-spinner", "ad-play"}, false);
    // The factory keeps the players it has made, so an empty list shows that an image ad never
    // asked for one.
    EXPECT_TRUE(w.players.made.empty());
}

TEST(AdScreensUi, TheSearchCardShowsUntilItsAdIsHidden) {
    AdScreensWorld w;
    SponsoredCard card(*w.api, w.adRecord("video"), w.clock, ads_support::adsEnglish());
    auto ui = showPage("SponsoredCard.qml", &card, QSize(420, 240));
    expectShown(
        *ui,
        {"ad-search-card", "ad-thumb", "ad-sponsored", "ad-advertiser", "ad-button", "ad-more"},
        true);
    int opened = 0;
    QObject::connect(&card, &SponsoredCard::thumbnailOpened, [&] { ++opened; });
    ui->click(ui->find(QStringLiteral("ad-thumb")));
    // A press on the picture is only reported by a signal; the test opens nothing itself.
    EXPECT_EQ(opened, 1);
    // The card is not told directly. The hide goes into the ads memory belonging to this client,
    // and the card must notice that its own ad, ad1, is now hidden there.
    adsMemory(*w.api).hide(QStringLiteral("ad1"));
    ui->waitUntil([&] { return !shows(*ui, QStringLiteral("ad-search-card")); });
}

TEST(AdScreensUi, TheSheetLayerShowsTheMenuReasonsWhyAndTheLeaveNotice) {
    // The layer takes a host and not a model, so showPage does not fit and the types are
    // registered here.
    registerThemeTypes();
    registerReelsQml();
    AdScreensWorld w;
    kit::QmlHarness ui(kit::QmlSource::file(pageFile("ReelSheetLayer.qml")),
                       {{QStringLiteral("host"), QVariant::fromValue<QObject*>(&w.sheets)}},
                       QSize(420, 760));
    // With no sheet up the layer is invisible. The last line of the test expects it to return to
    // this after the final sheet.
    EXPECT_FALSE(ui.root()->property("visible").toBool());

    ChoiceSheetModel menu(QString(), adMenuRows(ads_support::adsEnglish()));
    // The task is kept and awaited only once the sheet has been answered. Awaiting it here would
    // hold up the test before it could click. The same pattern repeats for the sheets below, and
    // their models are locals that outlive the tasks.
    auto menuShown = w.sheets.show(QStringLiteral("choiceSheet"), &menu);
    ui.waitUntil([&] { return shows(ui, QStringLiteral("ad-menu-why")); });
    expectShown(ui, {"ad-menu-hide", "ad-menu-block", "ad-menu-report"}, true);
    ui.click(ui.find(QStringLiteral("ad-menu-hide")));
    // The answer is the row's code and not its key: pressing ad-menu-hide gives hide.
    EXPECT_EQ(menu.answer(), std::optional<QString>(QStringLiteral("hide")));
    kit::await(std::move(menuShown));

    QList<ChoiceSheetModel::Row> reasons;
    for (const QString& code : adReportReasonOrder())
        reasons.append({code, QStringLiteral("ad-reason-") + code, {}, code, false});
    ChoiceSheetModel report(QStringLiteral("Why?"), reasons);
    auto reportShown = w.sheets.show(QStringLiteral("choiceSheet"), &report);
    ui.waitUntil([&] { return shows(ui, QStringLiteral("ad-reason-scam")); });
    // The prefix search must find as many items as there are reasons. Another item whose key began
    // with ad-reason- would upset this count.
    EXPECT_EQ(ui.findAll(QStringLiteral("ad-reason-")).size(), adReportReasonOrder().size());
    report.dismiss();
    kit::await(std::move(reportShown));

    AdWhySheet why(ads_support::adsEnglish(), QStringLiteral("Shop Co"));
    auto whyShown = w.sheets.show(QStringLiteral("adWhySheet"), &why);
    ui.waitUntil([&] { return shows(ui, QStringLiteral("ad-why-sheet")); });
    // While neither an answer nor a failure has come, the sheet shows none of these lines, not
    // even the advertiser it was given at the start.
    expectShown(ui, {"ad-why-failed", "ad-why-advertiser", "ad-why-paid"}, false);
    why.fail();
    ui.waitUntil([&] { return shows(ui, QStringLiteral("ad-why-failed")); });
    why.dismiss();
    kit::await(std::move(whyShown));
    // A new sheet is used for the answered state, since the one above has already failed and been
    // dismissed.
    AdWhySheet answered(ads_support::adsEnglish(), QStringLiteral("Shop Co"));
    AdWhy answer;
    answer.paidBy = QStringLiteral("<b>Payer</b>");
    answer.matched = QStringList{QStringLiteral("Travel reels")};
    answer.note = QStringLiteral("Seasonal");
    // The answer is set before the sheet is shown, so this covers content that is there from the
    // first draw. The failure above arrived while its sheet was open.
    answered.answer(answer);
    auto answeredShown = w.sheets.show(QStringLiteral("adWhySheet"), &answered);
    ui.waitUntil([&] { return shows(ui, QStringLiteral("ad-why-note")); });
    expectShown(ui, {"ad-why-advertiser", "ad-why-paid", "ad-why-matched", "ad-why-private"}, true);
    EXPECT_FALSE(shows(ui, QStringLiteral("ad-why-failed")));
    // The payer's name contains tags, so its line must be plain text for them to appear as
    // characters.
    EXPECT_EQ(ui.find(QStringLiteral("ad-why-paid"))->property("textFormat").toInt(),
              int(Qt::PlainText));
    answered.dismiss();
    kit::await(std::move(answeredShown));

    // The address comes back as an optional and is read without a check, so this input has to be
    // accepted. The host is turned into its ASCII form: bücher.example becomes
    // xn--bcher-kva.example, and the path /x is kept.
    const QString address = *adWebsiteAddress(QStringLiteral("https://b\u00fccher.example/x"));
    AdWebsiteDialog notice(ads_support::adsEnglish(), address);
    auto noticeShown = w.sheets.show(QStringLiteral("adWebsiteDialog"), &notice);
    ui.waitUntil([&] { return shows(ui, QStringLiteral("ad-website-url")); });
    EXPECT_EQ(ui.find(QStringLiteral("ad-website-url"))->property("text").toString(),
              QStringLiteral("https://xn--bcher-kva.example/x"));
    ui.click(ui.find(QStringLiteral("ad-website-continue")));
    // The continue button both accepts the notice and closes it, which lets the task below finish.
    EXPECT_TRUE(notice.accepted());
    kit::await(std::move(noticeShown));
    // The layer may need a moment to hide after the last task ends, so this is waited for.
    ui.waitUntil([&] { return !ui.root()->property("visible").toBool(); });
}

TEST(AdScreensUi, AdSettingsShowTheListTheEmptyLineAndTheRetry) {
    const PageCase cases[] = {
        {"list",
         200,
         R"({"advertisers":[{"id":"a1","name":"Acme","handle":"acme"}]})",
         {"ads-learn-more", "ads-blocked-a1", "ads-unblock-a1"},
         {"ads-empty", "ads-retry"}},
        {"empty", 200, R"({"advertisers":[]})", {"ads-empty", "ads-learn-more"}, {"ads-retry"}},
        {"failed", 500, "{}", {"ads-retry"}, {"ads-empty", "ads-blocked-a1"}},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        AdScreensWorld w;
        w.on("GET", "/v1/me/ads/blocked", c.status, c.body);
        AdsSettingsPage page(*w.api, ads_support::adsEnglish(), ads_support::discoverEnglish(),
                             [&w](const QString& t) { w.said << t; });
        auto ui = showPage("AdsSettingsPage.qml", &page);
        // Waits for all the expected keys and not just the first. In the list case ads-learn-more
        // comes first, and seeing it says nothing about the advertiser rows.
        ui->waitUntil([&] {
            return std::all_of(c.shown.begin(), c.shown.end(),
                               [&](const QString& key) { return shows(*ui, key); });
        });
        expectShown(*ui, c.shown, true);
        expectShown(*ui, c.hidden, false);
    }
}

TEST(AdScreensUi, InArabicThePagesMirrorTheBackButtonAndTheRowActions) {
    registerThemeTypes();
    registerReelsQml();
    // The page gets these catalogues by dereferencing the owners here, so they are declared before
    // it and stay until it is gone.
    const auto arabicTexts = lookupDiscoverL10n(Locale(QStringLiteral("ar")));
    const auto arabicAds = lookupAdsL10n(Locale(QStringLiteral("ar")));
    AdScreensWorld w;
    w.on("GET", "/v1/me/ads/blocked", 200,
         R"({"advertisers":[{"id":"a1","name":"Acme","handle":"acme"}]})");
    AdsSettingsPage page(*w.api, *arabicAds, *arabicTexts, [](const QString&) {});
    kit::TempDir scratch;
    const QString root = scratch.path(QStringLiteral("MirroredRoot.qml"));
    QFile file(root);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Mirroring is switched on in a root item around the page, and childrenInherit carries it down
    // to everything inside. The page's own file is used unchanged, with the model handed through.
    file.write("import QtQuick\nimport \"qrc:/varnok/discover\"\n"
               "Item {\n  required property QtObject model\n"
               "  LayoutMirroring.enabled: true\n  LayoutMirroring.childrenInherit: true\n"
               "  AdsSettingsPage { anchors.fill: parent; model: parent.model }\n}\n");
    // Closing writes out what is still buffered, so the harness reads the whole file.
    file.close();
    kit::QmlHarness ui(kit::QmlSource::file(QUrl::fromLocalFile(root).toString()),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&page)}},
                       QSize(420, 760));
    ui.waitUntil([&] { return shows(ui, QStringLiteral("ads-unblock-a1")); });
    // The two items sit under different parents, so their own x values cannot be compared. The
    // middle of each is mapped to the scene first.
    const auto centreX = [&](const char* key) {
        QQuickItem* item = ui.find(QString::fromLatin1(key));
        return item->mapToScene(QPointF(item->width() / 2, 0)).x();
    };
    // The window is 420 wide, so 210 is its middle.
    EXPECT_GT(centreX("page-back"), 210) << "the way back sits at the start, on the right";
    EXPECT_LT(centreX("ads-unblock-a1"), 210) << "the row's action sits at the end, on the left";
    // A Latin name and handle keep to the start side too, not to their own left.
    const std::function<QQuickItem*(QQuickItem*, const QString&)> textItem =
        [&](QQuickItem* under, const QString& text) -> QQuickItem* {
        // Goes depth first and returns the first item whose text contains the words, so a name
        // inside a longer line is found too.
        for (QQuickItem* item : under->childItems()) {
            if (item->property("text").toString().contains(text))
                return item;
            if (QQuickItem* found = textItem(item, text))
                return found;
        }
        // Null tells the caller above that this branch has no match, and the search moves on to
        // the next child.
        return nullptr;
    };
    for (const char* shown : {"Acme", "@acme"}) {
        QQuickItem* text = textItem(ui.find(QStringLiteral("ads-blocked-a1")), shown);
        ASSERT_TRUE(text) << shown;
        // The effective alignment is read because mirroring leaves horizontalAlignment itself
        // unchanged. In a mirrored page the start side is the right.
        EXPECT_EQ(text->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight))
            << shown;
    }
}
