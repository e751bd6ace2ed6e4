// The ad settings page: loading and refreshing the blocked businesses, unblocking, and the
// configured information address.
#include "ads_support.h"
#include "discover/ads/ads_memory.h"
#include "discover/ads/ads_settings_page.h"
#include "kit/await.h"
#include "l10n/l10n_locale.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>
#include <gtest/gtest.h>

using ads_support::adsEnglish;
using ads_support::AdsWorld;
using ads_support::discoverEnglish;

namespace {

// One complete entry, one with a null id and no handle, and one with an id but no handle.
const QByteArray kTwoBlocked =
    R"({"advertisers":[{"id":"a1","name":"Acme","handle":"acme"},{"id":null,"name":"Nameless"},{"id":"a3","name":"Corner"}]})";

// The page uses the client of the base part. Base members are built before the page and destroyed
// after it, so that reference holds for the page's whole life.
struct SettingsWorld : AdsWorld {
    std::unique_ptr<AdsSettingsPage> page;
    SettingsWorld() {
        page = std::make_unique<AdsSettingsPage>(*api, adsEnglish(), discoverEnglish(),
                                                 [this](const QString& t) { said << t; });
    }
    // Reads the keys through the rows the page hands out, so it sees what is shown and not what is
    // stored.
    QStringList keys() const {
        QStringList out;
        for (const QVariant& r : page->rows())
            out << r.toMap().value("key").toString();
        return out;
    }
};

} // namespace

TEST(AdsSettings, TheListLoadsAndAFailedRefreshShowsTheRetryInstead) {
    SettingsWorld w;
    EXPECT_EQ(w.page->state(), QStringLiteral("loading"));
    w.on("GET", "/v1/me/ads/blocked", 200, kTwoBlocked);
    kit::await(w.page->load());
    EXPECT_EQ(w.page->state(), QStringLiteral("list"));
    // An entry without an id stays in the list and gets the word null in its key.
    EXPECT_EQ(w.keys(), (QStringList{"ads-blocked-a1", "ads-blocked-null", "ads-blocked-a3"}));
    const QVariantList rows = w.page->rows();
    EXPECT_EQ(rows[0].toMap().value("handle").toString(), QStringLiteral("@acme"));
    // Without a handle only the name shows.
    EXPECT_EQ(rows[1].toMap().value("handle").toString(), QString());
    EXPECT_EQ(rows[1].toMap().value("name").toString(), QStringLiteral("Nameless"));

    // Answers the same target anew, so the second load fails after a good first one.
    w.on("GET", "/v1/me/ads/blocked", 500);
    kit::await(w.page->load());
    EXPECT_EQ(w.page->state(), QStringLiteral("failed"));
    // The rows vanish from view, but the last good list of three is kept behind the failed state.
    EXPECT_TRUE(w.page->rows().isEmpty());
    ASSERT_TRUE(w.page->blocked());
    EXPECT_EQ(w.page->blocked()->size(), 3);
}

TEST(AdsSettings, UnblockingTellsTheServerFreesTheMemoryAndTheLastLeavesTheEmptyText) {
    SettingsWorld w;
    w.on("GET", "/v1/me/ads/blocked", 200, R"({"advertisers":[{"id":"a1","name":"Acme"}]})");
    w.on("DELETE", "/v1/ads/advertisers/a1/block", 200);
    kit::await(w.page->load());
    // The ad's own id is x, so only the block on a1 can make it gone.
    Reel ad =
        ads_support::sponsoredReel(QStringLiteral("r"), QStringLiteral("x"), QStringLiteral("a1"));
    // Blocked by hand here, so the later check can see that unblocking frees it.
    adsMemory(*w.api).block(QStringLiteral("a1"), true);
    ASSERT_TRUE(adsMemory(*w.api).gone(ad));
    kit::await(w.page->unblock(QStringLiteral("a1")));
    EXPECT_EQ(w.count("DELETE", "/v1/ads/advertisers/a1/block"), 1);
    EXPECT_FALSE(adsMemory(*w.api).gone(ad));
    // The list route would still return Acme, so the empty state shows that the row was removed
    // locally and not by loading again.
    EXPECT_EQ(w.page->state(), QStringLiteral("empty"));
    EXPECT_EQ(w.said, QStringList{"Acme unblocked."});
}

// Row and memory change only once the server has accepted, so after a 500 the two still agree with
// it.
TEST(AdsSettings, AFailedUnblockSaysSoAndKeepsTheRowAndTheMemory) {
    SettingsWorld w;
    w.on("GET", "/v1/me/ads/blocked", 200, R"({"advertisers":[{"id":"a1","name":"Acme"}]})");
    w.on("DELETE", "/v1/ads/advertisers/a1/block", 500);
    kit::await(w.page->load());
    adsMemory(*w.api).block(QStringLiteral("a1"), true);
    kit::await(w.page->unblock(QStringLiteral("a1")));
    EXPECT_EQ(w.keys(), QStringList{"ads-blocked-a1"});
    EXPECT_TRUE(adsMemory(*w.api).blocked().contains(QStringLiteral("a1")));
    EXPECT_EQ(w.said, QStringList{adsEnglish().adsError()});
}

TEST(AdsSettings, TheInformationAddressIsTheOneTheLearnMoreTextNamesInEveryLanguage) {
    const QString url = adsInfoUrl();
    EXPECT_TRUE(url.startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(url.endsWith(QStringLiteral("/ads")));
    // The address is written into each translation, so changing it means changing every language's
    // text as well.
    for (const QString& language : appLanguages()) {
        const auto texts = lookupAdsL10n(Locale(language));
        EXPECT_TRUE(texts->adsLearnMore().endsWith(url)) << language.toStdString();
    }
    // The link opens through the replaceable opener and its answer is ignored.
    const AdsOpener saved = adsOpenExternal();
    QStringList opened;
    adsOpenExternal() = [&](QString a) -> QCoro::Task<bool> {
        opened << a;
        co_return false;
    };
    SettingsWorld w;
    w.page->openLearnMore();
    kit::spin();
    // Put back before the function ends, because the replacement refers to the local list.
    adsOpenExternal() = saved;
    EXPECT_EQ(opened, QStringList{url});
    // The opener answered false, yet no text appears, unlike a refused open from a website ad's
    // button.
    EXPECT_TRUE(w.said.isEmpty());
}
