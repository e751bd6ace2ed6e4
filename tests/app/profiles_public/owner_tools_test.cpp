// The owner's tools: profile views with its card and chart, call hours, verification and the
// profile photo, over a real client behind a recording proxy.
#include "api/api_error.h"
#include "discover/library/library_screen.h"
#include "discover/studio.h"
#include "discover/ui/reel_sheets.h"
#include "kit/manual_clock.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "l10n/discover/discover_l10n.h"
#include "media/file_pick_request.h"
#include "platform/detach.h"
#include "profiles_public/call_hours.h"
#include "profiles_public/call_hours_screen.h"
#include "profiles_public/live/scheduled_lives.h"
#include "profiles_public/owner_openers.h"
#include "profiles_public/profile_header.h"
#include "profiles_public/profile_photo.h"
#include "profiles_public/profile_views.h"
#include "profiles_public/shelves.h"
#include "profiles_public/verified_screen.h"
#include "profiles_public/week_bars.h"
#include "profiles_world.h"
#include "shell/app_lifecycle.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <QSignalSpy>
#include <QVariantMap>
#include <QWindow>
#include <ctime>
#include <stdexcept>

namespace {

// Expected messages come from this text table instead of literals where a test only cares which
// message was chosen, so rewording one does not break it.
const DiscoverL10n& english() {
    return englishDiscover();
}

// The clock sits in the fixture so that it outlives the screens that hold its address. It stands
// still unless a test moves it, which keeps texts such as "1 hour ago" exact.
struct OwnerTools : ProfilesWorld {
    kit::ManualClock clock;
};

// Reduces the chart to its heights so a whole week can be compared with one list.
std::vector<double> heights(const std::vector<int64_t>& values, double h) {
    std::vector<double> out;
    for (const WeekBar& b : weekBars(values, h))
        out.push_back(b.height);
    return out;
}

// The zone takes effect for the C library and Qt's local time at once.
struct Zone {
    kit::ScopedEnv tz;
    explicit Zone(const char* zone)
        : tz("TZ", zone) {
        // The member initialiser has already put the new zone into TZ, so tzset reads that value
        // here.
        tzset();
    }
    ~Zone() { tzset(); }
};

} // namespace

TEST(WeekBarsChart, BarsStartAtThreeAndTheBusiestDayFillsTheHeight) {
    // No days means no bars at all, unlike days that are all zero, which still draw at the minimum
    // height.
    EXPECT_TRUE(weekBars({}, 40).isEmpty());
    EXPECT_EQ(heights({0, 0}, 40), (std::vector<double>{3, 3}));
    // The range above the minimum is shared out in proportion: 5 of 10 gives 3 + (40 − 3) × 5 / 10
    // = 21.5. Scaling the full height would give 20.
    EXPECT_EQ(heights({0, 5, 10}, 40), (std::vector<double>{3, 21.5, 40}));
    // A negative count is drawn as an empty day.
    EXPECT_EQ(heights({-3, 4}, 40), (std::vector<double>{3, 40}));
    std::vector<int64_t> fortnight(14, 1);
    const QList<WeekBar> bars = weekBars(fortnight, 26);
    ASSERT_EQ(bars.size(), 14);
    // Bars are 9 apart and the first starts at 1.5, so the fourteenth begins at 118.5.
    EXPECT_DOUBLE_EQ(bars[13].x, 1.5 + 13 * 9);
    // Only the last bar, the newest day, carries the accent, even when all days are equally busy.
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(bars[i].accent, i == 13) << i;
}

TEST(VisitAges, AgesRoundDownAndTurnIntoDaysAtTwentyFourHours) {
    const Time now = kit::ManualClock::kStart;
    using namespace std::chrono;
    struct Case {
        microseconds ago;
        const char* text;
    };
    // Each pair of neighbours sits on a border: 59 s is still "Just now" and 60 s is a minute,
    // while 23 h 59 min rounds down to 23 hours. The negative age is a visit five minutes ahead of
    // the clock, which must not produce a negative number.
    const std::vector<Case> cases{
        {59s, "Just now"},     {60s, "1 minute ago"},         {59min, "59 minutes ago"},
        {60min, "1 hour ago"}, {23h + 59min, "23 hours ago"}, {24h, "1 day ago"},
        {-5min, "Just now"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(visitAge(english(), now - c.ago, now), QString::fromLatin1(c.text))
            << c.ago.count();
}

TEST_F(OwnerTools, ViewsOffShowOnlyTheSwitchAndOnShowTotalsAndVisitors) {
    // The reply has to be in place before the screen is built, because the screen starts its first
    // load without being asked.
    on("GET", "/v1/me/profile-views", 200, R"({"on":false})");
    ProfileViewsScreen off(env(), &clock);
    ASSERT_TRUE(until([&] { return off.state() == QLatin1String("loaded"); }));
    EXPECT_FALSE(off.on());
    EXPECT_TRUE(off.visitors().isEmpty());

    // The counts differ on purpose: 1 in thirty days checks the singular form, and 2 today shows
    // that the two numbers are not mixed up. The week has three days, so the bar count below must
    // follow the data and not a fixed length.
    on("GET", "/v1/me/profile-views", 200,
       R"({"on":true,"today":2,"last_30_days":1,"week":[0,5,10],"visitors":[)"
       R"({"at":"2025-12-31T23:00:00Z","profile":{"handle":"bob","display_name":"Bob"}},)"
       R"({"profile":{"handle":"carol","display_name":"Carol"}}]})");
    // The trailing underscore keeps the variable from hiding the fixture's on(), which is called
    // again further down.
    ProfileViewsScreen on_(env(), &clock);
    ASSERT_TRUE(until([&] { return on_.state() == QLatin1String("loaded"); }));
    EXPECT_EQ(on_.totalText(), QStringLiteral("1 profile visit"));
    EXPECT_EQ(on_.periodText(), QStringLiteral("last 30 days · 2 today"));
    const QVariantList visitors = on_.visitors();
    ASSERT_EQ(visitors.size(), 2);
    EXPECT_EQ(visitors[0].toMap()["key"], QStringLiteral("visitor-bob"));
    // The visit is at 23:00 UTC on the last day of 2025 and the fixed clock is one hour further
    // on, so the text does not depend on when the test runs.
    EXPECT_EQ(visitors[0].toMap()["age"], QStringLiteral("1 hour ago"));
    // A visit without a time reads from the epoch.
    EXPECT_TRUE(visitors[1].toMap()["age"].toString().endsWith(QStringLiteral("days ago")));
    EXPECT_EQ(on_.bars().size(), 3);

    on("GET", "/v1/me/profile-views", 500, R"({"error":"unexpected"})");
    ProfileViewsScreen failed(env(), &clock);
    ASSERT_TRUE(until([&] { return failed.state() == QLatin1String("failed"); }));
    EXPECT_EQ(failed.failedText(), english().loadFailed());
}

TEST_F(OwnerTools, TheSwitchShowsTheServersAnswerAndAFailureKeepsTheOldState) {
    on("GET", "/v1/me/profile-views", 200, R"({"on":true,"last_30_days":4})");
    ProfileViewsScreen s(env(), &clock);
    ASSERT_TRUE(until([&] { return s.state() == QLatin1String("loaded"); }));

    // A refused change must leave the switch where the server still has it, say why, and free the
    // screen for another try.
    on("PUT", "/v1/me/profile-views", 429, R"({"error":"rate_limited"})");
    kit::await(s.set(false));
    EXPECT_TRUE(s.on());
    EXPECT_EQ(said.last(), english().retryLater());
    EXPECT_FALSE(s.saving());

    // The delay keeps the first change under way long enough for the second call to arrive while
    // saving is still true.
    hold("PUT", "/v1/me/profile-views", std::chrono::milliseconds(300));
    on("PUT", "/v1/me/profile-views", 200, R"({"on":false})");
    // The task runs up to its first wait as soon as it is called, so saving is already set on the
    // next line. It is kept and awaited later, after the overlapping call.
    auto first = s.set(false);
    EXPECT_TRUE(s.saving());
    kit::await(s.set(true)); // ignored while saving
    kit::await(std::move(first));
    EXPECT_FALSE(s.on());
    // Two bodies in total: the one refused with 429 and the held one. The call made while saving
    // sent nothing, so the last body is still the one that turns views off.
    EXPECT_EQ(bodies("PUT", "/v1/me/profile-views").size(), 2);
    EXPECT_EQ(bodies("PUT", "/v1/me/profile-views").last(), QByteArray(R"({"on":false})"));
}

TEST_F(OwnerTools, TheViewsCardBeginsWithAllReelsUntilViewsAreOn) {
    // No views are set here, which stands for an owner whose profile views are not known to be on.
    // The card then falls back to the reel total and draws no bars.
    ProfileViewsCard::Inputs in;
    in.reelViews = 1234;
    in.followers = 10;
    in.following = 3;
    int opened = 0;
    in.open = [&] { ++opened; };
    ProfileViewsCard card(env(), in);
    EXPECT_EQ(card.firstLine(), QStringLiteral("1234 views"));
    EXPECT_EQ(card.secondLine(), QStringLiteral("on all your reels · followed by 10 · follows 3"));
    EXPECT_FALSE(card.showBars());
    card.tap();
    EXPECT_EQ(opened, 1);

    ProfileViews views;
    views.on = true;
    views.last30Days = 7;
    views.week = {1, 2};
    // The same inputs are used again with only the views added, so the change of text below comes
    // from them alone.
    in.views = views;
    card.setInputs(in);
    EXPECT_TRUE(card.secondLine().startsWith(QStringLiteral("7 profile visits · ")));
    EXPECT_EQ(card.bars().size(), 2);
    // The busier day, 2 of a maximum of 2, fills the card's chart height of 26.
    EXPECT_EQ(card.bars()[1].toMap()["height"].toDouble(), 26.0);
    EXPECT_EQ(card.accessibleLabel(), card.firstLine() + ", " + card.secondLine());
}

TEST(CallHoursTimes, TimesFollowTheLocalesClock) {
    // Times are minutes since midnight: 1080 / 60 = 18:00, and 540 is 09:00 with its leading zero.
    EXPECT_EQ(dayTimeText(1080, QLocale(QLocale::English, QLocale::UnitedKingdom)),
              QStringLiteral("18:00"));
    EXPECT_EQ(dayTimeText(540, QLocale(QLocale::German)), QStringLiteral("09:00"));
    // Only the beginning is compared, since the space before PM can be an ordinary or a narrow
    // no-break one, depending on the locale data Qt carries.
    const QString us = dayTimeText(1080, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(us.startsWith(QStringLiteral("6:00"))) << us.toStdString();
}

TEST_F(OwnerTools, CallHoursStartAtSixToNineAndCannotSaveAnEmptyWindow) {
    // The second argument is the saved window, none here, and the third stands in for the time
    // picker, answering 21:00 whatever time it is offered.
    CallHoursScreen s(env(), std::nullopt,
                      [](QTime) -> QCoro::Task<std::optional<QTime>> { co_return QTime(21, 0); });
    EXPECT_FALSE(s.on());
    // With nothing saved, switching on proposes 18:00 to 21:00, which can be saved as it is.
    s.setOn(true);
    EXPECT_EQ(s.from(), 1080);
    EXPECT_EQ(s.to(), 1260);
    EXPECT_TRUE(s.canSave());
    // Passing true picks the start and false the end. The start becomes 21 × 60 = 1260, equal to
    // the end, so the window is empty and saving is blocked.
    kit::await(s.pick(true));
    EXPECT_EQ(s.from(), 1260);
    EXPECT_FALSE(s.canSave());

    // This picker returns no time, as when the user dismisses it, and the end must keep its old
    // 1050.
    CallHoursScreen dismissed(env(), CallHours{540, 1050, 60, true},
                              [](QTime) -> QCoro::Task<std::optional<QTime>> { co_return {}; });
    EXPECT_TRUE(dismissed.on());
    kit::await(dismissed.pick(false));
    EXPECT_EQ(dismissed.to(), 1050);
}

TEST_F(OwnerTools, SavingSendsTheWindowWithTheDevicesOffsetOrOnlyOff) {
    struct Case {
        // The sign in Etc zone names is reversed: Etc/GMT-2 is two hours ahead of UTC, so 120
        // minutes, and Etc/GMT+5 is five behind, so -300. These zones have no summer time, so the
        // result is the same on any date.
        const char* zone;
        bool on;
        const char* sent;
    };
    // A window past midnight is allowed as it stands.
    const std::vector<Case> cases{
        {"Etc/GMT-2", true, R"({"from":1320,"to":360,"utc_offset":120})"},
        {"Etc/GMT+5", true, R"({"from":1320,"to":360,"utc_offset":-300})"},
        {"Etc/GMT-2", false, R"({"off":true})"},
    };
    for (const Case& c : cases) {
        // The zone must be in force before the screen is built and saved, and it lasts for this
        // round only.
        Zone zone(c.zone);
        // Without this the bodies of earlier rounds would still be counted in the comparison
        // below.
        front.clearRequests();
        on("PUT", "/v1/me/call-hours", 200,
           c.on ? R"({"call_hours":{"from":1320,"to":360,"utc_offset":0}})" : R"({})");
        // The saved window has offset 0, as does the reply, so a sent 120 or -300 can only come
        // from the device's zone.
        CallHoursScreen s(env(), CallHours{1320, 360, 0, false});
        QSignalSpy closing(&s, &CallHoursScreen::closeRequested);
        s.setOn(c.on);
        kit::await(s.save());
        EXPECT_EQ(bodies("PUT", "/v1/me/call-hours"), QList<QByteArray>{c.sent}) << c.zone;
        EXPECT_EQ(closing.count(), 1);
        // The result is an optional inside an optional: the outer one is filled once a save has
        // succeeded, and the inner one is empty when the hours were switched off.
        ASSERT_TRUE(s.result().has_value());
        EXPECT_EQ(s.result()->has_value(), c.on);
    }
    // A failed save keeps the page open with the user's choice intact, so that it can be tried
    // again.
    on("PUT", "/v1/me/call-hours", 500, R"({"error":"unexpected"})");
    CallHoursScreen s(env(), std::nullopt);
    QSignalSpy closing(&s, &CallHoursScreen::closeRequested);
    s.setOn(true);
    kit::await(s.save());
    EXPECT_EQ(closing.count(), 0);
    EXPECT_EQ(said.last(), english().genericError());
    EXPECT_TRUE(s.on());
    EXPECT_FALSE(s.saving());
}

TEST(VerificationTexts, RefusalsMapByCodeThenByStatus) {
    const DiscoverL10n& t = english();
    struct Case {
        int status;
        const char* code;
        QString text;
    };
    // Statuses 403 and 409 each appear twice with different texts, so the status alone cannot
    // choose the message and the code has to be looked at first.
    const std::vector<Case> cases{
        {403, "age_restricted", t.verifiedAdultsOnly()},
        {409, "verification_off", t.verifiedChecksOff()},
        {409, "verification_open", t.verifiedOpenAlready()},
        {403, "no_profile", t.verifiedNoProfile()},
        {503, "provider_unavailable", t.verifiedProviderDown()},
        {429, "rate_limited", t.retryLater()},
        {500, "unexpected", t.genericError()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(verifiedErrorText(
                      t, std::make_exception_ptr(ApiError(c.status, QString::fromLatin1(c.code)))),
                  c.text)
            << c.code;
    // An exception that is no ApiError has neither code nor status and gets the general text.
    EXPECT_EQ(verifiedErrorText(t, std::make_exception_ptr(std::runtime_error("x"))),
              t.genericError());
}

TEST(VerificationPage, OnlyHttpsOrTheLocalServersPageOpens) {
    struct Case {
        const char* url;
        bool opens;
    };
    // Plain http is accepted for the loopback address only. The same scheme with a public host is
    // refused, as are file and javascript URLs and a relative path, which has no scheme.
    const std::vector<Case> cases{
        {"https://id.example.com/check?t=1", true},
        {"http://127.0.0.1:8080/dev/verify", true},
        {"http://id.example.com/check", false},
        {"file:///etc/passwd", false},
        {"/relative/check", false},
        {"javascript:alert(1)", false},
    };
    for (const Case& c : cases) {
        QList<QUrl> opened;
        const bool result = openCheckPage(QUrl(QString::fromLatin1(c.url)), [&](const QUrl& u) {
            opened << u;
            return true;
        });
        EXPECT_EQ(result, c.opens) << c.url;
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.url;
    }
}

TEST_F(OwnerTools, TheStatusCardAndTheCheckStepFollowTheStatus) {
    // A body without a status counts as not verified. The reason is shown only for rejected and
    // revoked, so the "x" sent with "none" stays hidden. The revoked case lacks checks_on and
    // lands on "off" in spite of can_apply, while "none" with can_apply false still gets the form.
    struct Case {
        const char* body;
        const char* status;
        const char* step;
        bool reason;
    };
    const std::vector<Case> cases{
        {R"({"can_apply":true,"checks_on":true})", "Not verified", "form", false},
        {R"({"status":"none","reason":"x","can_apply":true,"checks_on":true})", "Not verified",
         "form", false},
        {R"({"status":"pending","can_apply":true})", "ID check in progress", "pending", false},
        {R"({"status":"rejected","reason":"Blurry","can_apply":true,"checks_on":true})",
         "The ID check was not approved", "form", true},
        {R"({"status":"verified","badge":true,"can_apply":true})", "ID checked", "done", false},
        {R"({"status":"revoked","reason":"Name","can_apply":true})", "The badge was withdrawn",
         "off", true},
        {R"({"status":"none","can_apply":false,"checks_on":true})", "Not verified", "form", false},
    };
    for (const Case& c : cases) {
        on("GET", "/v1/verification", 200, c.body);
        VerifiedScreen s(env());
        ASSERT_TRUE(until([&] { return s.state() == QLatin1String("loaded"); })) << c.body;
        EXPECT_EQ(s.statusText(), QString::fromLatin1(c.status)) << c.body;
        EXPECT_EQ(s.step(), QString::fromLatin1(c.step)) << c.body;
        EXPECT_EQ(!s.reasonText().isEmpty(), c.reason) << c.body;
    }
    VerifiedScreen verified(env());
    on("GET", "/v1/verification", 200, R"({"status":"verified","badge":true,"can_apply":true})");
    // Awaiting the pull makes the new reply the one on screen without polling the state.
    kit::await(verified.pull());
    EXPECT_EQ(verified.badgeLine(), QStringLiteral("Your badge is showing."));
    // A failed pull replaces the loaded page with the failed state, even though a good status had
    // been shown just before.
    on("GET", "/v1/verification", 500, R"({"error":"unexpected"})");
    kit::await(verified.pull());
    EXPECT_EQ(verified.state(), QStringLiteral("failed"));
}

TEST_F(OwnerTools, ABusinessNumberIsTrimmedAndCheckedAndAPersonNeverSendsOne) {
    on("GET", "/v1/verification", 200, R"({"can_apply":true,"checks_on":true})");
    on("POST", "/v1/verification", 200, R"({"url":"https://id.example.com/c"})");
    VerifiedScreen s(env());
    QList<QUrl> opened;
    // Records the page instead of starting a browser. The return value tells the screen whether
    // opening worked.
    s.openUrl = [&](const QUrl& u) {
        opened << u;
        return true;
    };
    ASSERT_TRUE(until([&] { return s.state() == QLatin1String("loaded"); }));
    s.setBusiness(true);
    // Five characters are too few and twenty-one too many, and a space inside is refused because
    // trimming only touches the ends.
    for (const char* bad : {"12345", "123 456", "123456789012345678901", "12 34"}) {
        s.setOrgText(QString::fromLatin1(bad));
        kit::await(s.apply());
        EXPECT_EQ(s.orgError(), english().verifiedOrgNumberBad()) << bad;
    }
    // The check happens before any request, so the four bad numbers cost the server nothing.
    EXPECT_TRUE(bodies("POST", "/v1/verification").isEmpty());

    // Outer spaces are dropped before both the check and the request, and a hyphen is allowed. The
    // error left by the last bad number must also disappear.
    s.setOrgText(QStringLiteral("  12-3456 "));
    kit::await(s.apply());
    EXPECT_TRUE(s.orgError().isEmpty());
    // The number typed earlier is not cleared here, yet the person's body must go out without it.
    s.setBusiness(false);
    kit::await(s.apply());
    EXPECT_EQ(bodies("POST", "/v1/verification"),
              (QList<QByteArray>{R"({"kind":"business","org_number":"12-3456"})",
                                 R"({"kind":"person"})"}));
    EXPECT_EQ(opened.size(), 2);

    // The request itself succeeds here. Only opening the page fails, and that has a message of its
    // own.
    s.openUrl = [](const QUrl&) { return false; };
    kit::await(s.apply());
    EXPECT_EQ(said.last(), english().verifiedOpenFailed());

    // A conflict means the status on screen is out of date, so besides the message the screen
    // loads it again. The count is taken beforehand and then waited for, since the reload may
    // finish after apply does.
    on("POST", "/v1/verification", 409, R"({"error":"verification_open"})");
    const int before = s.loads();
    kit::await(s.apply());
    EXPECT_EQ(said.last(), english().verifiedOpenAlready());
    ASSERT_TRUE(until([&] { return s.loads() == before + 1; }));
    EXPECT_FALSE(s.applying());
}

TEST_F(OwnerTools, TheStatusLoadsAgainWhenTheAppComesBack) {
    on("GET", "/v1/verification", 200, R"({"status":"pending","can_apply":true})");
    // Declared before the screen, so it is destroyed after it.
    AppLifecycle lifecycle;
    VerifiedScreen s(env(), &lifecycle);
    ASSERT_TRUE(until([&] { return s.state() == QLatin1String("loaded"); }));
    on("GET", "/v1/verification", 200, R"({"status":"verified","badge":true,"can_apply":true})");
    // Plays a full trip to the background and back: the app loses focus, its window is hidden,
    // then both return. Nothing is called on the screen itself, so the new status can only come
    // from the lifecycle.
    lifecycle.setApplicationState(Qt::ApplicationInactive);
    lifecycle.setWindowVisibility(QWindow::Hidden);
    lifecycle.setWindowVisibility(QWindow::Windowed);
    lifecycle.setApplicationState(Qt::ApplicationActive);
    // Waits for the text and not for the state, which was already "loaded" before the app went
    // away.
    ASSERT_TRUE(until([&] { return s.statusText() == QLatin1String("ID checked"); }));
    EXPECT_TRUE(s.badge());
}

namespace {

// Writes the image in the given format into memory. Orientation 0 applies no transformation, 6
// turns by 90 degrees and 3 by 180. Any other number turns by 270, for which the tests pass 8.
QByteArray encoded(const QImage& image, const char* format, int orientation = 0) {
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, format);
    if (orientation)
        writer.setTransformation(orientation == 6   ? QImageIOHandler::TransformationRotate90
                                 : orientation == 3 ? QImageIOHandler::TransformationRotate180
                                                    : QImageIOHandler::TransformationRotate270);
    writer.write(image);
    return bytes;
}

// Left half red, right half blue; the top quarter green.
QImage marked(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    // The green test comes first, so the top band covers both halves. The colours differ at the
    // left, right and top, which lets a single pixel reveal a wrong crop or turn.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y,
                           y < h / 4   ? qRgb(0, 255, 0)
                           : x < w / 2 ? qRgb(255, 0, 0)
                                       : qRgb(0, 0, 255));
    return image;
}

// QImageReader does not apply a stored orientation unless told to, so a picture that looks upright
// here has upright pixels.
QImage decoded(const QByteArray& jpeg) {
    QBuffer in;
    in.setData(jpeg);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in, "jpeg");
    return reader.read();
}

} // namespace

TEST(ProfilePhotoSquare, TheCentreSquareIsUprightAndAtMost640) {
    struct Case {
        // The side is the smallest of width, height and 640: 3000 × 4000 shrinks to 640, while 10
        // × 4000 stays at 10 because small pictures are not enlarged. Turning 400 × 300 leaves the
        // shorter side at 300.
        int w, h;
        int orientation;
        int side;
    };
    const std::vector<Case> cases{
        {1000, 600, 0, 600}, {3000, 4000, 0, 640}, {640, 640, 0, 640}, {10, 4000, 0, 10},
        {400, 300, 3, 300},  {400, 300, 6, 300},   {400, 300, 8, 300},
    };
    for (const Case& c : cases) {
        const QByteArray file = encoded(marked(c.w, c.h), "jpeg", c.orientation);
        const std::optional<QByteArray> jpeg = squareProfilePhoto(file);
        ASSERT_TRUE(jpeg) << c.w << "x" << c.h << " " << c.orientation;
        const QImage square = decoded(*jpeg);
        EXPECT_EQ(square.size(), QSize(c.side, c.side)) << c.w << "x" << c.h;
    }
    // 1000 × 600 is cut from x 200: the left edge is red, the right edge blue.
    const QImage wide = decoded(*squareProfilePhoto(encoded(marked(1000, 600), "png")));
    // The cut starts at (1000 − 600) / 2 = 200, so pixel 5 was at x 205, in the red half, and
    // pixel 594 at x 794, in the blue one. Row 400 lies below the green band, which ends at 150.
    // JPEG is lossy, hence limits in place of exact colours.
    EXPECT_GT(qRed(wide.pixel(5, 400)), 200);
    EXPECT_GT(qBlue(wide.pixel(594, 400)), 200);
    // Orientation 6 turns the picture a quarter: the green band ends up on the right.
    const QImage turned = decoded(*squareProfilePhoto(encoded(marked(400, 300), "jpeg", 6)));
    // After the turn the picture is 300 × 400, and the 75 green rows have become columns 225 to
    // 299. Column 295 is inside that band and column 5 is far from it.
    EXPECT_GT(qGreen(turned.pixel(295, 150)), 200);
    EXPECT_LT(qGreen(turned.pixel(5, 150)), 100);
}

TEST(ProfilePhotoSquare, WhatIsNoPictureGivesNothing) {
    EXPECT_FALSE(squareProfilePhoto(QByteArray("just some text, not a picture")));
    EXPECT_FALSE(squareProfilePhoto(QByteArray()));
    // A valid PNG header claiming 60000 × 60000: past Qt's allocation limit.
    QByteArray png = encoded(QImage(1, 1, QImage::Format_RGB32), "png");
    // In a PNG the width starts at byte 16 and the height at byte 20, each four bytes with the
    // highest first. 0xEA60 is 60000.
    for (int at : {16, 20}) {
        png[at] = 0, png[at + 1] = 0, png[at + 2] = char(0xEA), png[at + 3] = char(0x60);
    }
    // The header's checksum covers its type and data, bytes 12 to 28, and is stored in the four
    // bytes after them. It has to match the new size, or the file would be refused as damaged and
    // the size limit never reached.
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 12; i < 29; ++i) {
        crc ^= uint8_t(png[i]);
        // The mask is all ones when the lowest bit is set and zero otherwise, so the polynomial is
        // applied only for set bits, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int k = 0; k < 4; ++k)
        png[29 + k] = char((crc >> (24 - 8 * k)) & 0xFF);
    QBuffer header;
    header.setData(png);
    header.open(QIODevice::ReadOnly);
    // Proves that the header can be read with its claimed size, so the refusal below is not down
    // to a broken header. At four bytes a pixel the picture would need about 14.4 GB.
    ASSERT_EQ(QImageReader(&header).size(), QSize(60000, 60000));
    EXPECT_FALSE(squareProfilePhoto(png));
}

TEST_F(OwnerTools, ThePickedPhotoIsUploadedSquaredAndTheCacheForgetsTheOldOne) {
    kit::TempDir dir;
    const QString path = dir.path() + "/big.jpg";
    {
        // The inner block closes the file, so all its bytes are written out before the path is
        // handed over.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(encoded(marked(3000, 4000), "jpeg"));
    }
    QStringList dropped;
    int cleared = 0;
    PhotoChange change;
    // Stands in for the file picker. The path is captured by value, and the lambda stays alive in
    // change while its coroutine runs.
    change.pick = [path]() -> QCoro::Task<std::optional<QString>> { co_return path; };
    change.dropCached = [&](const QString& a) { dropped << a; };
    change.clearCache = [&] { ++cleared; };
    EXPECT_TRUE(kit::await(changeProfilePhoto(env(), QStringLiteral("https://m/old.jpg"), change)));
    const QList<QByteArray> sent = bodies("PUT", "/v1/me/photo");
    ASSERT_EQ(sent.size(), 1);
    // The 3000 × 4000 file must leave the device already cut and reduced, not at its full size.
    EXPECT_EQ(decoded(sent[0]).size(), QSize(640, 640));
    // The old address is dropped by name and the cache is cleared as well, once each.
    EXPECT_EQ(dropped, QStringList{"https://m/old.jpg"});
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(said.last(), english().photoSaved());

    // Cancelled: nothing said; a text file or a refused upload: the failure snack.
    said.clear();
    change.pick = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    EXPECT_FALSE(kit::await(changeProfilePhoto(env(), std::nullopt, change)));
    EXPECT_TRUE(said.isEmpty());
    // The name ends in .jpg but the content is text, so the refusal must come from decoding and
    // not from the file name.
    const QString text = dir.path() + "/note.jpg";
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("hello");
    }
    change.pick = [text]() -> QCoro::Task<std::optional<QString>> { co_return text; };
    EXPECT_FALSE(kit::await(changeProfilePhoto(env(), std::nullopt, change)));
    EXPECT_EQ(said.last(), english().photoFailed());
    change.pick = [path]() -> QCoro::Task<std::optional<QString>> { co_return path; };
    on("PUT", "/v1/me/photo", 500, R"({"error":"unexpected"})");
    // Forgets the earlier successful change, so the check below speaks for the refused upload
    // alone. The old photo is still the valid one then and must stay cached.
    dropped.clear();
    EXPECT_FALSE(
        kit::await(changeProfilePhoto(env(), QStringLiteral("https://m/old.jpg"), change)));
    EXPECT_TRUE(dropped.isEmpty());
    // One message for the text file and one for the refused upload. The cancelled pick added none.
    EXPECT_EQ(said.size(), 2);
}

TEST_F(OwnerTools, TheStudiosEmptyOpenersOpenTheOwnersPagesAndFilledOnesStay) {
    StudioOpeners open;
    int ownViews = 0;
    // Set before the fill, so the counter shows that an opener which is already there is kept and
    // not replaced.
    open.views = [&ownViews]() -> QCoro::Task<void> {
        ++ownViews;
        co_return;
    };
    ReelSheetHost sheets;
    fillOwnerOpeners(open, env(), &sheets);
    kit::await(open.views());
    EXPECT_EQ(ownViews, 1);
    ASSERT_TRUE(open.callHours && open.verified && open.photo && open.share && open.followLists &&
                open.switchProfile && open.hearts);
    struct Case {
        std::function<void()> tap;
        const char* kind;
    };
    // The first two openers return tasks, which are detached with the sheet host as owner so that
    // the loop can go on to look at the navigator. The other two are plain calls.
    const std::vector<Case> pages{
        {[&] { detach(&sheets, open.callHours(std::nullopt), QStringLiteral("t")); }, "callHours"},
        {[&] { detach(&sheets, open.verified(), QStringLiteral("t")); }, "verified"},
        {[&] { open.share(PublicProfile{QStringLiteral("alice")}); }, "shareProfile"},
        {[&] { open.followLists(QStringLiteral("alice"), true); }, "followLists"},
    };
    for (const Case& c : pages) {
        c.tap();
        ASSERT_TRUE(until([&] { return navigator.topKind() == QLatin1String(c.kind); })) << c.kind;
        // Each opener starts from the home page, so no page from the round before is left
        // underneath.
        navigator.popToHome();
    }
    open.hearts(12);
    ASSERT_TRUE(until([&] { return sheets.kind() == QLatin1String("infoDialog"); }));
    // The open sheet is dismissed before the next opener asks the same host for another.
    qobject_cast<SheetModel*>(sheets.model())->dismiss();
    open.switchProfile();
    ASSERT_TRUE(until([&] { return sheets.kind() == QLatin1String("profileSwitcher"); }));
    qobject_cast<SheetModel*>(sheets.model())->dismiss();

    // Hearts and the profile switch appear on the sheet host, so without one these two openers
    // stay empty and callers can test for that.
    StudioOpeners withoutSheets;
    fillOwnerOpeners(withoutSheets, env(), nullptr);
    EXPECT_FALSE(withoutSheets.switchProfile);
    EXPECT_FALSE(withoutSheets.hearts);
}

TEST_F(OwnerTools, EveryStudioGetsTheOwnersToolsThroughTheInstalledHookWithItsShelves) {
    // The hook is global. A destructor resets it even when an ASSERT leaves the test early, so
    // later tests do not inherit it.
    struct Restore {
        ~Restore() { studioProfileOpeners() = {}; }
    } restore;
    // Must come before the studio is built, since the header's options are read straight after
    // construction.
    installOwnerOpeners();
    ReelSheetHost sheets;
    StudioInputs in;
    in.client = discover.get();
    in.profile.handle = QStringLiteral("alice");
    in.navigator = &navigator;
    in.sheets = &sheets;
    in.accountSlots = false;
    StudioScreen studio(std::move(in), englishDiscover());
    // The card's photo, switch and follow-list taps come from the filled openers.
    const ProfileHeaderOptions& card = studio.headerModel().options();
    EXPECT_TRUE(card.onPhoto && card.onSwitchProfile && card.onFollowers && card.onHearts);
    kit::await(studio.reloadAll());
    // The scheduled lives come first, then the shelves.
    ASSERT_EQ(studio.sectionList().size(), 2);
    const StudioSection& lives = studio.sectionList()[0];
    EXPECT_EQ(lives.source, "qrc:/varnok/profiles_public/ScheduledLivesSection.qml");
    // Names the QML property that receives the model. It differs between the two sections, so each
    // must match its own QML file.
    EXPECT_EQ(lives.property, "model");
    EXPECT_TRUE(qobject_cast<ScheduledLivesSection*>(lives.model));
    const StudioSection& shelves = studio.sectionList()[1];
    EXPECT_EQ(shelves.source, "qrc:/varnok/profiles_public/ShelvesSection.qml");
    EXPECT_EQ(shelves.property, "shelves");
    auto* section = qobject_cast<ShelvesSection*>(shelves.model);
    ASSERT_TRUE(section);
    on("GET", "/v1/me/shelves", 200,
       R"({"shelves":[{"id":"s1","title":"Best","reels":[{"id":"r1","author":{"handle":"alice"}}]}]})");
    // The section does not fetch until it is started: the single request counted below is this
    // one, although the studio has already reloaded.
    section->start();
    ASSERT_TRUE(until([&] { return section->shown(); }));
    EXPECT_EQ(asked("GET", "/v1/me/shelves"), 1) << "the owner's own shelves, hidden ones too";
    studio.choose(QStringLiteral("callhours"));
    ASSERT_TRUE(until([&] { return navigator.topKind() == QLatin1String("callHours"); }));
}

TEST_F(OwnerTools, TheStudiosLibraryOpensItsPrivateBoxAsTheStudiosOwnPage) {
    struct Restore {
        ~Restore() { studioProfileOpeners() = {}; }
    } restore;
    installOwnerOpeners();
    // Both reels are approved and differ only in only_me, so the private box has to choose by that
    // flag.
    on("GET", "/v1/me/reels", 200,
       R"({"reels":[{"id":"open","status":"approved"},{"id":"mine","status":"approved",
           "only_me":true}]})");
    StudioInputs in;
    in.client = discover.get();
    in.profile.handle = QStringLiteral("alice");
    in.navigator = &navigator;
    in.accountSlots = false;
    StudioScreen studio(std::move(in), englishDiscover());
    kit::await(studio.reloadAll());
    studio.choose(QStringLiteral("library"));
    ASSERT_TRUE(until([&] { return navigator.topKind() == QLatin1String("library"); }));
    auto* library = qobject_cast<LibraryScreen*>(navigator.top());
    ASSERT_TRUE(library);
    // The handle in the path comes from the studio's profile, which shows that the library was
    // opened for alice.
    ASSERT_TRUE(until([&] { return asked("GET", "/v1/profiles/alice/reposts") == 1; }))
        << "the reposts of the studio's profile";
    library->open(QStringLiteral("private"));
    ASSERT_TRUE(until([&] { return navigator.topKind() == QLatin1String("studioPrivateBox"); }));
    auto* box = qobject_cast<StudioPrivateBox*>(navigator.top());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title(), english().tabPrivate());
    // The rows are read without waiting, so the box must already hold its reels when it becomes
    // the top page. Of the two reels only the private one may appear.
    ASSERT_EQ(box->reelList().rows().size(), 1);
    EXPECT_EQ(box->reelList().rows()[0].reel->id, "mine");
}

TEST_F(OwnerTools, WithoutAPickerThePhotoAsksTheAppsFileDialogForOneImage) {
    FilePickRequest request;
    FilePickRequest::install(&request);
    // No PhotoChange is passed, so the default picker is used. The task is kept and not awaited
    // yet, because it cannot finish until the request below is answered.
    auto changing = changeProfilePhoto(env(), std::nullopt);
    ASSERT_TRUE(until([&] { return request.asking(); }));
    EXPECT_FALSE(request.many());
    ASSERT_EQ(request.nameFilters().size(), 1);
    EXPECT_TRUE(request.nameFilters()[0].contains(QStringLiteral("*.jpg")));
    // Cancelling lets the waiting task finish with false and, as with a cancelled custom picker,
    // without a message.
    request.cancel();
    EXPECT_FALSE(kit::await(std::move(changing)));
    EXPECT_TRUE(said.isEmpty());
    FilePickRequest::install(nullptr);
}
