/*
 * Checks the update source and the prompt on top of it without a network. A fake fetch supplies
 * the manifest, the source turns it into a newer build number, nothing or an exception, and the
 * prompt turns that into a dialog whose answer either opens the page through the url launcher
 * channel or starts a quiet time. Source, prompt and fake fetch share one manual clock, so
 * time-outs and quiet hours pass only when a test advances it. Coroutines that should stay
 * suspended are started by hand and moved on with spin(), the others are awaited to their end.
 */
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "platform/native_channels.h"
#include "shell/update_prompt.h"
#include "shell/update_source.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <map>

using namespace std::chrono_literals;

namespace {

const QString kSite = QStringLiteral("https://download.example.invalid");

// A manifest fetch that answers what the test set, or never when `silent`.
class FakeFetch final : public ManifestFetch {
public:
    // Build 30 is one above the build these tests run as: 29 counts as our own and shows nothing.
    ManifestReply reply{200, R"({"windows": {"build": 30}})"};
    bool fails = false;
    bool silent = false;
    int asked = 0;
    // Needed only when `silent` is set; the fixture fills it in.
    kit::ManualClock* clock = nullptr;

    QCoro::Task<ManifestReply> get(QUrl url) override {
        // Counted before any wait or throw, so a test can tell a failed fetch from one that was
        // never made.
        ++asked;
        lastUrl = url;
        if (silent) {
            // A sleep far longer than any test advances the clock, so the fetch stays suspended
            // and only the source's time-out can end the check.
            auto never = clock->sleep(std::chrono::hours(1000));
            co_await std::move(never);
        }
        if (fails)
            throw std::runtime_error("unreachable");
        // A copy: co_return moves from what it is given.
        const ManifestReply answer = reply;
        co_return answer;
    }
    QUrl lastUrl;
};

// The clock comes first because the source is built on it and must go before it. The fetch is
// shared, so a test can change its reply after the source was made.
struct Fixture {
    kit::ManualClock clock;
    std::shared_ptr<FakeFetch> fetch = std::make_shared<FakeFetch>();
    DesktopUpdateSource source{kSite, fetch, clock};
    Fixture() { fetch->clock = &clock; }
    std::optional<int> newer() { return kit::await(source.newerVersion()); }
};

// Records what the url launcher is asked to open; refuses when told to.
struct RecordingLauncher {
    QStringList opened;
    bool refuse = false;
    RecordingLauncher() {
        NativeChannels::instance().registerHandler(
            QStringLiteral("varnok/url_launcher"),
            [this](QString, ChannelValue args) -> QCoro::Task<ChannelValue> {
                const ChannelValue* url = args.get<ChannelMap>()->find(QStringLiteral("url"));
                // Noted before the refusal, so a test can see that the launcher was asked even
                // when it fails.
                opened << *url->get<QString>();
                if (refuse)
                    throw ChannelError(QStringLiteral("refused"), QStringLiteral("no"));
                co_return ChannelValue(true);
            });
    }
    // The handler captures this object and the channel table outlives it, so it is taken out here.
    ~RecordingLauncher() {
        NativeChannels::instance().registerHandler(QStringLiteral("varnok/url_launcher"), {});
    }
};

using kit::spin;

} // namespace

TEST(UpdateSource, OnlyAnIntegerBuildAboveOursIsNewer) {
    struct Row {
        int status;
        const char* body;
        std::optional<int> newer;
        bool fails;
    };
    // Two kinds of no: a manifest that reads well but offers no integer build above 29 for windows
    // gives an empty result, as do the statuses 302 and 404; a body that is not a JSON object, or
    // a page that is not a string, throws. The build 30.0 is a fraction type in JSON and so not an
    // integer.
    const std::vector<Row> rows = {
        {200, R"({"windows": {"build": 29}})", {}, false},
        {200, R"({"windows": {"build": 30}})", 30, false},
        {200, R"({"windows": {"build": "31"}})", {}, false},
        {200, R"({"windows": {"build": 30.0}})", {}, false},
        {200, R"({"windows": [30]})", {}, false},
        {200, R"({"linux": {"build": 40}})", {}, false},
        {302, R"({"windows": {"build": 30}})", {}, false},
        {404, "", {}, false},
        {200, "not json", {}, true},
        {200, "[1, 2]", {}, true},
        {200, R"({"windows": {"build": 30, "page": 7}})", {}, true},
    };
    for (const Row& row : rows) {
        // A new fixture for each row, so no reply or wait carries over.
        Fixture f;
        f.fetch->reply = {row.status, QByteArray(row.body)};
        if (row.fails) {
            EXPECT_ANY_THROW(f.newer()) << row.body;
        } else {
            EXPECT_EQ(f.newer(), row.newer) << row.status << " " << row.body;
        }
        EXPECT_EQ(f.fetch->lastUrl, QUrl(kSite + "/downloads/latest.json"));
    }
}

// The time-out is there for a fetch that never answers; one that answers ends its wait too.
TEST(UpdateSource, AnAnswerInTimeEndsTheTimeOutsWait) {
    Fixture f;
    EXPECT_EQ(f.newer(), 30);
    // Gives the cancelled time-out a turn of the event loop to leave the clock's list of sleeps.
    spin();
    EXPECT_TRUE(f.clock.pendingSleeps().empty());
}

TEST(UpdateSource, ABodyOverSixtyFourKibIsAFailure) {
    Fixture f;
    // The body is valid JSON with a newer build, so only its size can make it fail: the padding
    // alone is 71680 bytes against a limit of 65536.
    f.fetch->reply = {200, QByteArray(R"({"windows": {"build": 30}, "pad": ")") +
                               QByteArray(70 * 1024, 'x') + "\"}"};
    EXPECT_ANY_THROW(f.newer());
}

TEST(UpdateSource, ThePageIsKeptOnlyOnTheSitesOwnHttpsHostAndPort) {
    struct Row {
        const char* page;
        const char* opened;
    };
    const QString fallback = kSite + "/download";
    // A null `opened` stands for the fallback page. The site names no port, which for https means
    // 443, so a page with :443 is kept as written while :8443 is another place. A subdomain or a
    // user name before the host also counts as foreign.
    const std::vector<Row> rows = {
        {"https://download.example.invalid/get/30", "https://download.example.invalid/get/30"},
        {"https://download.example.invalid:443/x", "https://download.example.invalid:443/x"},
        {"http://download.example.invalid/get/30", nullptr},
        {"https://elsewhere.invalid/get/30", nullptr},
        {"https://cdn.download.example.invalid/get/30", nullptr},
        {"https://me@download.example.invalid/get/30", nullptr},
        {"https://download.example.invalid:8443/get/30", nullptr},
        {"", nullptr},
        {"not a url at all", nullptr},
    };
    for (const Row& row : rows) {
        const QString expected = row.opened ? QString::fromUtf8(row.opened) : fallback;
        EXPECT_EQ(acceptedPage(kSite, QString::fromUtf8(row.page)), expected) << row.page;
    }
    EXPECT_EQ(acceptedPage(kSite, std::nullopt), fallback);
    // A site that names a port itself accepts pages on that same port.
    EXPECT_EQ(acceptedPage(QStringLiteral("https://127.0.0.1:8443"),
                           QStringLiteral("https://127.0.0.1:8443/download")),
              "https://127.0.0.1:8443/download");
}

TEST(UpdateSource, FifteenSecondsWithoutAnAnswerIsAFailure) {
    Fixture f;
    f.fetch->silent = true;
    bool failed = false;
    bool ended = false;
    // `ended` and `failed` are separate so the test can tell a check still waiting at 14 seconds
    // from one that ended at 15 with an exception.
    auto run = [&]() -> QCoro::Task<void> {
        try {
            co_await f.source.newerVersion();
        } catch (...) {
            failed = true;
        }
        ended = true;
    };
    auto task = run();
    f.clock.advance(14s);
    spin();
    EXPECT_FALSE(ended);
    f.clock.advance(1s);
    spin();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(failed);
}

// The first check suspends with the dialog up; the second finds one under way and returns false at
// once, without waiting for the answer.
TEST(UpdatePromptTest, ShowsOnceForTwoTriggersAndUpdatesToThePage) {
    Fixture f;
    f.fetch->reply = {
        200, R"({"windows": {"build": 31, "page": "https://download.example.invalid/v31"}})"};
    RecordingLauncher launcher;
    UpdatePrompt prompt(&f.source, f.clock);
    std::optional<bool> first, second;
    auto ask = [&](std::optional<bool>& out) -> QCoro::Task<void> {
        out = co_await prompt.check();
    };
    auto one = ask(first);
    auto two = ask(second);
    spin();
    EXPECT_TRUE(prompt.showing());
    EXPECT_EQ(second, false) << "the second trigger shows nothing";
    prompt.answer(true);
    spin();
    EXPECT_EQ(first, true);
    EXPECT_FALSE(prompt.showing());
    EXPECT_EQ(launcher.opened, QStringList{"https://download.example.invalid/v31"});
}

TEST(UpdatePromptTest, LaterKeepsItQuietForSixHours) {
    Fixture f;
    RecordingLauncher launcher;
    UpdatePrompt prompt(&f.source, f.clock);
    std::optional<bool> answer;
    auto ask = [&]() -> QCoro::Task<void> { answer = co_await prompt.check(); };
    auto first = ask();
    spin();
    ASSERT_TRUE(prompt.showing());
    prompt.answer(false);
    spin();
    // The result says that the dialog was shown, not what was chosen: it is true for "later" as
    // well.
    EXPECT_EQ(answer, true);
    const int asked = f.fetch->asked;
    f.clock.advance(6h - 1s);
    // Awaiting directly is fine here because a quiet check returns without a dialog; the one after
    // the full six hours is started by hand, since it waits for an answer.
    EXPECT_FALSE(kit::await(prompt.check()));
    EXPECT_EQ(f.fetch->asked, asked) << "no fetch while quiet";
    f.clock.advance(1s);
    auto again = ask();
    spin();
    EXPECT_TRUE(prompt.showing());
    prompt.answer(false);
    spin();
    EXPECT_TRUE(launcher.opened.isEmpty());
}

TEST(UpdatePromptTest, AFailedOrEmptyCheckShowsNothingAndTheNextTriggerAsksAgain) {
    Fixture f;
    UpdatePrompt prompt(&f.source, f.clock);
    f.fetch->fails = true;
    EXPECT_FALSE(kit::await(prompt.check()));
    f.fetch->fails = false;
    f.fetch->reply = {200, R"({"windows": {"build": 29}})"};
    EXPECT_FALSE(kit::await(prompt.check()));
    // Neither the failure nor the empty result starts a quiet time, so both checks reached the
    // fetch although the clock never moved.
    EXPECT_EQ(f.fetch->asked, 2);
    EXPECT_FALSE(prompt.showing());
}

TEST(UpdatePromptTest, ARefusedLauncherIsIgnored) {
    Fixture f;
    RecordingLauncher launcher;
    launcher.refuse = true;
    UpdatePrompt prompt(&f.source, f.clock);
    std::optional<bool> answer;
    auto ask = [&]() -> QCoro::Task<void> { answer = co_await prompt.check(); };
    auto task = ask();
    spin();
    prompt.answer(true);
    spin();
    EXPECT_EQ(answer, true);
    // The default manifest names no page, so the site's own /download is opened; the refusal does
    // not reach the caller of check().
    EXPECT_EQ(launcher.opened, QStringList{"https://download.example.invalid/download"});
}
