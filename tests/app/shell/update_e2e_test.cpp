// The update check against the local server's download site over TLS, trusting the certificate
// the server printed.
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/manual_clock.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/native_channels.h"
#include "shell/update_prompt.h"
#include "shell/update_source.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

// What the url launcher was asked to open.
struct LaunchedPages {
    QStringList opened;
    LaunchedPages() {
        // The handler table belongs to the whole process and this handler captures the object
        // itself, so the destructor has to replace it; otherwise a later launch would write into a
        // list that is gone.
        NativeChannels::instance().registerHandler(
            QStringLiteral("varnok/url_launcher"),
            [this](QString, ChannelValue args) -> QCoro::Task<ChannelValue> {
                const ChannelValue* url = args.get<ChannelMap>()->find(QStringLiteral("url"));
                opened << *url->get<QString>();
                co_return ChannelValue(true);
            });
    }
    ~LaunchedPages() {
        NativeChannels::instance().registerHandler(QStringLiteral("varnok/url_launcher"), {});
    }
};

class UpdateOverTls : public ::testing::Test {
protected:
    // The server runs as a real process, so the fetch's time-out needs real timers. The manual
    // clock goes only to the prompt, which lets a test pass six quiet hours at once.
    kit::DevServerProcess server{false, {QStringLiteral("--tls")}};
    SystemTimers timers;
    kit::ManualClock clock;
    LaunchedPages launcher;

    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test talks to a server that
        // did not start or has no TLS port.
        ASSERT_TRUE(server.ok()) << server.log().toStdString();
        ASSERT_NE(server.tlsPort(), 0) << server.log().toStdString();
    }
    void publish(const QByteArray& manifest) {
        const auto reply = server.request(
            "PUT", QStringLiteral("/dev/downloads/latest.json"), manifest,
            {{"X-Dev-Key", server.devKey().toUtf8()}, {"Content-Type", "application/json"}});
        ASSERT_EQ(reply.status, 204);
    }
    // The returned source refers to the fixture's timers, so it must not outlive the test.
    std::unique_ptr<DesktopUpdateSource> source() {
        return std::make_unique<DesktopUpdateSource>(
            server.tlsUrl(), networkManifestFetch(server.tlsCertPath()), timers);
    }
    // Runs one check of the prompt; the dialog's answer is given while it shows.
    bool check(UpdatePrompt& prompt, std::optional<bool> answer) {
        std::optional<bool> shown;
        auto run = [&]() -> QCoro::Task<void> { shown = co_await prompt.check(); };
        // The coroutine uses the lambda's captures after it suspends, so both the lambda and the
        // task stay in scope until the check has ended.
        auto task = run();
        // A check settles in one of two ways: it returns because there is nothing to show, or it
        // stays suspended with the dialog up until answer() is called.
        const bool settled = kit::eventually([&] { return shown.has_value() || prompt.showing(); });
        EXPECT_TRUE(settled);
        // With no answer given, a dialog that shows anyway is left open and the wait below fails,
        // so nullopt suits checks that should stay quiet.
        if (prompt.showing() && answer)
            prompt.answer(*answer);
        EXPECT_TRUE(kit::eventually([&] { return shown.has_value(); }));
        return shown.value_or(false);
    }
};

TEST_F(UpdateOverTls, ANewerBuildShowsTheDialogAndUpdateNowOpensTheManifestsPage) {
    // The page has the same host and port as the site itself, so it is kept, query included,
    // instead of the default download page.
    const QString page = server.tlsUrl() + QStringLiteral("/download?from=30");
    publish(QByteArray(R"({"windows": {"build": 30, "page": ")") + page.toUtf8() + "\"}}");
    auto updates = source();
    UpdatePrompt prompt(updates.get(), clock);
    EXPECT_TRUE(check(prompt, true));
    ASSERT_TRUE(kit::eventually([&] { return !launcher.opened.isEmpty(); }));
    EXPECT_EQ(launcher.opened, QStringList{page});
}

TEST_F(UpdateOverTls, CancelKeepsItQuietForSixHoursOnTheClock) {
    publish(R"({"windows": {"build": 30}})");
    auto updates = source();
    UpdatePrompt prompt(updates.get(), clock);
    EXPECT_TRUE(check(prompt, false));
    // One second short of six hours is still quiet; the second added below makes it exactly six
    // hours, and the dialog comes back.
    clock.advance(std::chrono::hours(6) - std::chrono::seconds(1));
    EXPECT_FALSE(check(prompt, std::nullopt));
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(check(prompt, false));
    EXPECT_TRUE(launcher.opened.isEmpty());
}

TEST_F(UpdateOverTls, OurOwnBuildARedirectAndAnUntrustedSiteShowNothing) {
    auto updates = source();
    publish(R"({"windows": {"build": 29}})");
    EXPECT_EQ(kit::await(updates->newerVersion()), std::nullopt);

    publish(R"({"windows": {"build": 30}})");
    // The rule holds for one request: the next check gets the 302 and finds nothing, the one after
    // reads the stored manifest again and finds 30.
    const Json rule = {{"route", "GET /downloads/latest.json"},
                       {"times", 1},
                       {"status", 302},
                       {"headers", {{"Location", "https://elsewhere.invalid/latest.json"}}}};
    ASSERT_TRUE(server.fault(rule));
    EXPECT_EQ(kit::await(updates->newerVersion()), std::nullopt) << "a redirect is not followed";
    EXPECT_EQ(kit::await(updates->newerVersion()), 30) << "the fault answered once";

    // Without the printed certificate the handshake fails: a failure, never a dialog.
    DesktopUpdateSource untrusted(server.tlsUrl(), networkManifestFetch(), timers);
    // An untrusted certificate surfaces as an exception from newerVersion(), unlike our own build
    // or a redirect, which give an empty result.
    EXPECT_THROW(kit::await(untrusted.newerVersion()), std::exception);
}

} // namespace
