// The library's four boxes: what each peek counts and shows, a failed peek, and what a box opens.
#include "discover/discover_api.h"
#include "discover/library/library_screen.h"
#include "kit/await.h"
#include "kit/recording_proxy.h"
#include "profiles_public/reel_grid_tab.h"
#include "reels_support.h"
#include "shell/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using kit::ProxyAnswer;
using kit::RecordingProxy;

namespace {

// Builds one page of `n` reels. `next` is pasted in unquoted, so "12" becomes a number and "null"
// a JSON null. For (2, false, "20") the result holds r0 and r1 without covers and ends in
// "next_offset":20.
QByteArray reelsJson(int n, bool covers, const char* next) {
    QByteArray out = R"({"reels":[)";
    for (int i = 0; i < n; ++i) {
        out += (i ? "," : "") + QByteArray(R"({"id":"r)") + QByteArray::number(i) +
               R"(","author":{"handle":"bob"})";
        // The reel at index 1 gets no cover even when covers are wanted, which puts a gap inside
        // the first three thumbs.
        if (covers && i != 1)
            out += R"(,"cover_url":"https://cdn.example/c/)" + QByteArray::number(i) + R"(.jpg")";
        out += "}";
    }
    return out + "],\"next_offset\":" + next + "}";
}

// Paths without a scripted answer get a 500, so a test names just the boxes that should succeed
// and the other peeks fail.
struct LibraryWorld : ::testing::Test {
    RecordingProxy proxy;
    std::unique_ptr<DiscoverApi> api = reels_support::client(proxy.url());
    AppNavigator navigator;

    LibraryWorld() { proxy.answer(RecordingProxy::any(), ProxyAnswer{500, "{}", {}}); }
    // Runs before the members are destroyed, so pages left open by a failed assertion are popped
    // while the navigator and the client still exist.
    ~LibraryWorld() override { navigator.popToHome(); }

    // Matches by prefix, so "/v1/me/saved" also answers "/v1/me/saved?offset=0".
    void on(const QByteArray& path, int status, const QByteArray& body) {
        proxy.answer(RecordingProxy::targetStartsWith("/discover" + path),
                     ProxyAnswer{status, body, {}});
    }
    ProfilesEnv env() {
        ProfilesEnv e;
        e.discover = api.get();
        e.navigator = &navigator;
        return e;
    }
    // Compares the whole target, unlike on(): a query such as "?offset=0" has to be part of what
    // is passed in.
    int asked(const QByteArray& target) const {
        int n = 0;
        for (const kit::RecordedRequest& r : proxy.requests())
            n += r.target == "/discover" + target;
        return n;
    }
    // An id that no box has gives an empty map, and thumbs() then gives an empty list.
    static QVariantMap box(const LibraryScreen& s, const char* id) {
        for (const QVariant& b : s.boxes())
            if (b.toMap().value("box") == QLatin1String(id))
                return b.toMap();
        return {};
    }
    static QStringList thumbs(const LibraryScreen& s, const char* id) {
        QStringList out;
        for (const QVariant& t : box(s, id).value("thumbs").toList())
            out << t.toMap().value("source").toString();
        return out;
    }
};

} // namespace

TEST_F(LibraryWorld, EachBoxCountsItsFirstAnswerAndShowsUpToThreeCovers) {
    // Twelve reels with a next offset read as "12 reels+". The single liked reel has a null offset
    // and reads as "1 reel", without the plus.
    on("/v1/me/saved", 200, reelsJson(12, true, "12"));
    on("/v1/me/liked", 200, reelsJson(1, true, "null"));
    // Only-me, a draft, one sent without a status (a draft too) and a public approved reel.
    on("/v1/me/reels", 200,
       R"({"reels":[{"id":"a","only_me":true,"status":"approved","cover_url":"https://cdn.example/a.jpg"},)"
       R"({"id":"b","status":"draft"},{"id":"c"},{"id":"d","status":"approved"}]})");
    // The reposts fail.
    LibraryScreen screen(env(), QStringLiteral("alice"), {});
    screen.start();
    ASSERT_TRUE(kit::eventually([&] { return screen.peek("private").has_value(); }, 5s));
    // The reposts answer with a 500, so this box is waited for by its request rather than by a
    // value; the spin follows before the boxes are read.
    ASSERT_TRUE(kit::eventually([&] { return asked("/v1/profiles/alice/reposts") == 1; }, 5s));
    kit::spin();

    struct Row {
        const char* box;
        // Holds UTF-8 because of the middle dot, hence fromUtf8 below; read as Latin-1, its two
        // bytes would become two characters.
        const char* subtitle;
        QStringList thumbs;
    };
    // Of the four private reels, "d" is approved and not only-me, so three count. Only "a" has a
    // cover, and the other two keep their places as empty sources. The failed reposts show a text
    // without a number.
    const std::vector<Row> rows{
        {"saved",
         "12 reels+ · Only you",
         {"https://cdn.example/c/0.jpg", "", "https://cdn.example/c/2.jpg"}},
        {"liked", "1 reel · Only you", {"https://cdn.example/c/0.jpg"}},
        {"reposts", "Show on your profile", {}},
        {"private", "3 reels · Drafts and hidden", {"https://cdn.example/a.jpg", "", ""}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(screen.subtitle(r.box), QString::fromUtf8(r.subtitle)) << r.box;
        EXPECT_EQ(thumbs(screen, r.box), r.thumbs) << r.box;
    }
    QStringList keys;
    // The order on screen is checked apart from the table above: reposts come before liked.
    for (const QVariant& b : screen.boxes())
        keys << b.toMap().value("key").toString();
    EXPECT_EQ(keys, (QStringList{"library-saved", "library-reposts", "library-liked",
                                 "library-private"}));
}

TEST_F(LibraryWorld, ABoxOpensItsFirstPageAndThePrivateBoxTheCallersPageWithoutNewPeeks) {
    on("/v1/me/saved", 200, reelsJson(2, false, "20"));
    QString builtTitle;
    LibraryScreen screen(env(), QStringLiteral("alice"), [&](const QString& title) {
        builtTitle = title;
        return LibraryScreen::Page{QStringLiteral("studioPrivate"), new QObject};
    });
    screen.start();
    ASSERT_TRUE(kit::eventually([&] { return screen.peek("saved").has_value(); }, 5s));
    // The box page asks for the same target as the peek, so its request can only be told apart by
    // comparing with the count before opening.
    const int peeksAsked = asked("/v1/me/saved?offset=0");

    // The page is on the navigator as soon as openBox returns its task, but the task ends only
    // after the page is popped.
    auto opening = screen.openBox(QStringLiteral("saved"));
    ASSERT_EQ(navigator.topKind(), QStringLiteral("libraryBox"));
    auto* page = qobject_cast<LibraryBoxPage*>(navigator.top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), QStringLiteral("Saved"));
    // The tab loads when started, which the test does by hand.
    page->tab().start();
    ASSERT_TRUE(kit::eventually([&] { return page->tab().state() == QLatin1String("grid"); }, 5s));
    // The answer names 20 as the next offset, so there is more to fetch, yet only the two reels of
    // the first page are there.
    EXPECT_EQ(page->tab().reels().size(), 2) << "only the first page";
    EXPECT_EQ(asked("/v1/me/saved?offset=0"), peeksAsked + 1);
    navigator.pop(page);
    kit::await(std::move(opening));
    EXPECT_EQ(asked("/v1/me/saved?offset=0"), peeksAsked + 1) << "the peeks stay as they were";

    // This box goes through the callback given to the screen: it receives the title "Private", and
    // the page it returns decides the kind on top of the navigator.
    auto privateBox = screen.openBox(QStringLiteral("private"));
    EXPECT_EQ(navigator.topKind(), QStringLiteral("studioPrivate"));
    EXPECT_EQ(builtTitle, QStringLiteral("Private"));
    navigator.pop(navigator.top());
    kit::await(std::move(privateBox));
}
