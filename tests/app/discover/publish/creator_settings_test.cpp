// Creator settings over a loopback proxy: what the first read shows, which changes are sent, and
// that a failed change puts back the values from just before it.
#include "discover/creator_settings_screen.h"
#include "discover/discover_api.h"
#include "kit/await.h"
#include "kit/recording_proxy.h"
#include "publish_support.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

using publish_support::english;

namespace {

// Puts a CreatorSettingsScreen on a DiscoverApi that talks to a recording proxy, so the tests see
// both what the screen shows and which PUT bodies it sends. The constructor scripts the answer to
// the first GET, builds the screen and waits for load, so a test begins with the read over,
// whether it succeeded or failed. The answer to a PUT has to be set before the change that needs
// it.
struct SettingsWorld {
    kit::RecordingProxy proxy;
    std::unique_ptr<DiscoverApi> api;
    QStringList said;
    int blockedOpened = 0;
    std::unique_ptr<CreatorSettingsScreen> screen;

    explicit SettingsWorld(QByteArray me, int meStatus = 200) {
        api = publish_support::discoverOver(proxy.url());
        proxy.answer(kit::RecordingProxy::methodAndTarget("GET", "/discover/v1/me"),
                     kit::ProxyAnswer{meStatus, std::move(me), {}});
        screen = std::make_unique<CreatorSettingsScreen>(
            *api, english(), [this](const QString& t) { said << t; }, [this] { ++blockedOpened; });
        kit::await(screen->load());
    }
    void settingsAnswer(int status, QByteArray body = {}) {
        proxy.answer(kit::RecordingProxy::methodAndTarget("PUT", "/discover/v1/me/settings"),
                     kit::ProxyAnswer{status, std::move(body), {}});
    }
    // Keeps only the PUT bodies, in the order recorded, so the constructor's GET does not count as
    // a change.
    QList<QByteArray> sentBodies() const {
        QList<QByteArray> out;
        for (const auto& r : proxy.requests())
            if (r.method == "PUT")
                out << r.body;
        return out;
    }
};

// Comments and downloads differ here from what the screen shows when the keys are absent, which is
// everyone and off, so a value that was not read would be noticed.
const QByteArray kAdultMe =
    R"({"age_band":"adult","can_post":true,"comments":"following","allow_download":true,"private":false})";

} // namespace

TEST(CreatorSettings, TheFirstReadSetsTheControlsAndOnlyAdultsMayChangeDownloads) {
    // The age band decides whether the download switch may be used, not what it shows: for 16_17
    // it stays on but disabled.
    const struct {
        const char* name;
        QByteArray me;
        QString comments;
        bool download, enabled;
    } cases[] = {
        {"adult", kAdultMe, "following", true, true},
        {"minor with downloads on", R"({"age_band":"16_17","allow_download":true})", "everyone",
         true, false},
        {"no comments key", R"({"age_band":"adult"})", "everyone", false, true},
    };
    for (const auto& c : cases) {
        SettingsWorld w(c.me);
        EXPECT_TRUE(w.screen->loaded()) << c.name;
        EXPECT_EQ(w.screen->comments(), c.comments) << c.name;
        EXPECT_EQ(w.screen->downloadOn(), c.download) << c.name;
        EXPECT_EQ(w.screen->downloadEnabled(), c.enabled) << c.name;
        w.settingsAnswer(204);
        // Asks for the opposite of the present value, so an accepted switch is visible. When the
        // control is disabled the call itself is ignored, with no request and no change of value.
        w.screen->switchDownload(!c.download);
        if (c.enabled) {
            EXPECT_TRUE(kit::eventually([&] { return w.sentBodies().size() == 1; })) << c.name;
        }
        // Gives an unwanted request the time to show up; without this, a count of zero could
        // merely mean that it was taken too early.
        kit::spin();
        EXPECT_EQ(w.sentBodies().size(), c.enabled ? 1 : 0) << c.name;
        EXPECT_EQ(w.screen->downloadOn(), c.enabled ? !c.download : c.download) << c.name;
    }
    // The temporary world is gone after this statement; the list is held by value and outlives the
    // screen.
    const QVariantList choices = SettingsWorld(kAdultMe).screen->commentChoices();
    QStringList keys;
    for (const QVariant& v : choices)
        keys << v.toMap()["key"].toString();
    EXPECT_EQ(keys, (QStringList{"comments-everyone", "comments-following", "comments-off"}));
}

TEST(CreatorSettings, AFailedReadKeepsTheSpinner) {
    // The constructor's wait ends even though the read failed. The failure shows only in loaded
    // staying false, without a message.
    SettingsWorld w(R"({"error":"x"})", 500);
    EXPECT_FALSE(w.screen->loaded());
    EXPECT_TRUE(w.said.isEmpty());
}

TEST(CreatorSettings, AChangeShowsAtOnceSendsOnlyItsKeyAndARefusalPutsBackTheOldValue) {
    SettingsWorld w(kAdultMe);
    w.settingsAnswer(204);
    // The nullopt keeps the second setting out of the request, so the body carries the comments
    // key alone.
    kit::await(w.screen->set(QStringLiteral("off"), std::nullopt));
    EXPECT_EQ(w.screen->comments(), "off");
    ASSERT_EQ(w.sentBodies().size(), 1);
    EXPECT_EQ(w.sentBodies()[0], R"({"comments":"off"})");

    w.settingsAnswer(429, R"({"error":"rate_limited"})");
    // Returns before the answer is there, so everyone is visible first. The 429 then brings back
    // off, the last accepted value, and not following from the first read.
    w.screen->chooseComments("everyone");
    EXPECT_EQ(w.screen->comments(), "everyone");
    ASSERT_TRUE(kit::eventually([&] { return !w.said.isEmpty(); }));
    EXPECT_EQ(w.screen->comments(), "off");
    EXPECT_EQ(w.said, QStringList{"You've reached today's limit. Try again tomorrow."});
}

TEST(CreatorSettings, AFailedChangeRestoresWhatWasShownJustBeforeItEvenOverALaterChange) {
    SettingsWorld w(kAdultMe);
    w.settingsAnswer(204);
    // Matches only a PUT whose body contains off; the one for everyone still gets the 204 set
    // above.
    w.proxy.answer(
        [](const kit::RecordedRequest& r) { return r.method == "PUT" && r.body.contains("off"); },
        kit::ProxyAnswer{500, R"({"error":"x"})", {}});
    // "off" fails after "everyone" was shown over it: the screen goes back to "following", the
    // value from just before the failed change, whatever came later.
    w.screen->chooseComments("off");
    w.screen->chooseComments("everyone");
    EXPECT_EQ(w.screen->comments(), "everyone");
    ASSERT_TRUE(kit::eventually([&] { return w.said.size() == 1; }));
    // Lets the answer to the other change arrive too, so the value checked below is the settled
    // one.
    kit::spin();
    EXPECT_EQ(w.sentBodies().size(), 2);
    EXPECT_EQ(w.screen->comments(), "following");
}

TEST(CreatorSettings, TurningPrivateOnWhileOfflineFlipsItBackWithASnack) {
    SettingsWorld w(kAdultMe);
    // No status comes back here, unlike with the 429 above, so the snack carries the general text.
    w.proxy.drop(kit::RecordingProxy::methodAndTarget("PUT", "/discover/v1/me/settings"));
    w.screen->switchPrivate(true);
    EXPECT_TRUE(w.screen->privateOn());
    ASSERT_TRUE(kit::eventually([&] { return !w.said.isEmpty(); }));
    EXPECT_FALSE(w.screen->privateOn());
    EXPECT_EQ(w.said, QStringList{"Something went wrong. Try again."});
    w.screen->openBlockedWords();
    EXPECT_EQ(w.blockedOpened, 1);
}
