#pragma once

// What the reels roads over the demo server share: the server behind a recording proxy, the
// seeded accounts' clients, pages and tabs of theirs, and what the app said, copied and opened.
#include "discover/activity/activity_screen.h"
#include "discover/discover_api.h"
#include "discover/reel_actions/reel_actions.h"
#include "discover/reels_qml.h"
#include "discover/reels_tab/reels_tab.h"
#include "discover/ui/reel_sheets.h"
#include "discover/view_reports.h"
#include "discover/viewer/reel_page.h"
#include "discover/viewer/reels_viewer.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/manual_clock.h"
#include "kit/qml_harness.h"
#include "kit/recording_proxy.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/shell/shell_l10n.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "profiles_public/profiles_qml.h"
#include "reels_support.h"
#include "theme/theme_types.h"

#include <QCoro/QCoroTask>
#include <QQuickItem>
#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>

namespace reels_e2e {

using namespace std::chrono_literals;

struct ReelsRoad : ::testing::Test {
    kit::DevServerProcess server{true};
    std::unique_ptr<kit::RecordingProxy> proxy;
    kit::ManualClock clock;
    ViewReports reports{clock};
    // Real time for the tabs that play: the view timer and the watch run on it.
    SystemClock wall;
    SystemTimers wallTimers;
    ViewReports wallReports{wall};
    ReelSheetHost sheets;
    QStringList said;
    QStringList copied;
    QList<QUrl> opened;
    ReelOutside before = reelOutside();

    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.log().toStdString();
        proxy = std::make_unique<kit::RecordingProxy>(server.port());
        registerThemeTypes();
        registerReelsQml();
        registerProfilesQml();
        reelOutside().copy = [this](const QString& text) { copied << text; };
        reelOutside().openExternal = [this](QUrl url) -> QCoro::Task<bool> {
            opened << url;
            co_return true;
        };
    }
    void TearDown() override {
        reelOutside() = before;
        CaptionsSwitch::instance().setOn(false);
    }

    // A seeded demo account's client through the proxy.
    // An activity screen's inputs for `client`'s profile, in English, on the road's clock.
    ActivityScreen::Inputs englishActivity(DiscoverApi& client, ReelsActivity& counter) {
        static const auto shell = lookupShellL10n(Locale(QStringLiteral("en")));
        static const auto chat = lookupChatL10n(Locale(QStringLiteral("en")));
        ActivityScreen::Inputs in;
        in.client = &client;
        in.counter = &counter;
        in.clock = &clock;
        in.texts = &reels_support::english();
        in.shell = shell.get();
        in.chat = chat.get();
        return in;
    }

    std::unique_ptr<DiscoverApi> demoClient(const QString& name) {
        // The seed's lines may reach the log a little after the server listens.
        const QRegularExpression line("demo account " + name + ": \\S+ (\\S+)");
        QRegularExpressionMatch m;
        EXPECT_TRUE(kit::eventually([&] { return (m = line.match(server.log())).hasMatch(); }, 20s))
            << name.toStdString();
        const QString token =
            QString::fromStdString(server.phoneSession(m.captured(1)).value("access_token", ""));
        auto client =
            std::make_unique<DiscoverApi>(proxy->url() + QStringLiteral("/discover"),
                                          [token]() -> QCoro::Task<std::optional<QString>> {
                                              co_return std::optional<QString>(token);
                                          });
        // As the shell does: the ads country is the one of the account's own record.
        const auto me = server.request("GET", QStringLiteral("/v1/me"), {},
                                       {{"Authorization", "Bearer " + token.toUtf8()}});
        const Json record = Json::parse(me.body.toStdString(), nullptr, false);
        const QString country =
            QString::fromStdString(record.is_object() ? record.value("country", "") : "");
        EXPECT_FALSE(country.isEmpty()) << me.body.toStdString();
        client->countryLookup = [country]() -> QCoro::Task<std::optional<QString>> {
            co_return std::optional<QString>(country);
        };
        return client;
    }

    std::unique_ptr<ReelPageContext> contextOf(DiscoverApi& client) {
        auto ctx = std::make_unique<ReelPageContext>(client, reels_support::english(), clock, clock,
                                                     reports, QStringLiteral("foryou"));
        ctx->sheets = &sheets;
        ctx->say = [this](const QString& text) { said << text; };
        return ctx;
    }

    // The account's reels tab as the shell makes it: Qt's players, real time, its own sheets.
    std::unique_ptr<ReelsTab> reelsTab(DiscoverApi& client) {
        ReelPageContext ctx(client, reels_support::english(), wall, wallTimers, wallReports,
                            QStringLiteral("foryou"));
        ctx.say = [this](const QString& text) { said << text; };
        return std::make_unique<ReelsTab>(ctx, QStringLiteral("en"));
    }
    static std::unique_ptr<kit::QmlHarness> show(ReelsTab& tab) {
        return std::make_unique<kit::QmlHarness>(
            kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/ReelsTab.qml")),
            QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(&tab)}},
            QSize(420, 760));
    }

    // Alice's reel of that caption as Bob's for-you feed brings it.
    static Reel inFeed(DiscoverApi& viewer, const QString& caption) {
        const FeedPage page = kit::await(
            viewer.feed({0, FeedTab::forYou, std::optional<QString>(QStringLiteral("en"))}));
        for (const Reel& r : page.reels)
            if (!r.sponsored && r.caption == caption)
                return r;
        ADD_FAILURE() << "not in the feed: " << caption.toStdString();
        return {};
    }

    QStringList asked(const QByteArray& method, const QByteArray& prefix) const {
        QStringList out;
        for (const kit::RecordedRequest& r : proxy->requests())
            if (r.method == method && r.target.startsWith(prefix))
                out << QString::fromUtf8(r.target + (r.body.isEmpty() ? "" : " ") + r.body);
        return out;
    }

    // Opens a sheet of the page, taps the row of `key` and waits for the action to finish.
    void choose(kit::QmlHarness& ui, QCoro::Task<void> opening, const QString& key) {
        ui.waitUntil([&] { return !ui.findAll(key).isEmpty(); });
        ui.click(ui.find(key));
        kit::await(std::move(opening), 20s);
    }

    // A one-time answer of the server's own for the route, as its fault rules give.
    void failOnce(const char* route, int status, const char* code) {
        ASSERT_TRUE(server.fault(
            {{"route", route}, {"times", 1}, {"status", status}, {"body", {{"error", code}}}}));
    }
};

} // namespace reels_e2e
