// The owner's roads over the real local server: profile views with a named visitor, call hours
// stored with this zone's offset, verification through the server's check page, shelves made
// and seen by others, and a second profile that acts and is remembered for the slot.
#include "discover/discover_api.h"
#include "discover/ui/reel_sheets.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/recording_proxy.h"
#include "kit/reel_media_bytes.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/json.h"
#include "profiles_e2e.h"
#include "profiles_public/call_hours.h"
#include "profiles_public/call_hours_screen.h"
#include "profiles_public/live/scheduled_lives.h"
#include "profiles_public/profile_photo.h"
#include "profiles_public/profile_switcher.h"
#include "profiles_public/profile_views.h"
#include "profiles_public/public_profiles.h"
#include "profiles_public/shelves.h"
#include "profiles_public/verified_screen.h"
#include "settings/app_settings.h"
#include "shell/app_lifecycle.h"
#include "shell/app_navigator.h"
#include "shell/shell_types.h"
#include "ui/profiles_ui_host.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QImage>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickItem>
#include <QVariantMap>
#include <QWindow>
#include <ctime>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Drives the owner's screens, sheets and API client against a local server, with a proxy that
// records what was sent. A test acts on a screen, waits with until or kit::await, then usually
// asks the server again, so that both the shown and the stored result are checked. The fixture's
// said collects the notices, failNext makes the next matching request be refused, and navigator
// and proxy show where the app went and what it asked. Phone numbers differ from test to test
// while the handle alice_e2e recurs. The constructor registers the shell types before a test body
// runs.
struct OwnerRoads : ProfileRoads {
    OwnerRoads() { registerShellTypes(); }
};

// A plain GET without any token, as the browser opens the page.
int fetchStatus(const QUrl& url) {
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(url));
    // The request is asynchronous, so a local loop holds the function until finished arrives.
    // Connecting after get() misses nothing, since no events are processed before exec().
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Without an HTTP answer the attribute is an invalid QVariant and toInt() gives 0, so a failed
    // connection can't pass for a 200.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

} // namespace

TEST_F(OwnerRoads, ProfileViewsNameAVisitorWhoHasThemOnToo) {
    auto alice = client("+15556100001", "alice_e2e", "Alice");
    auto bob = client("+15556100002", "bob_e2e", "Bob");
    // Bob switches his own views on before he visits, and Alice does the same below. The named
    // visitor expected later rests on both, so the visit must come after the two switches.
    kit::await(bob->setProfileViews(true));
    {
        // This screen lives only in this block. The visit is then read by a second screen that
        // loads from nothing, so the count can't be left over from this one.
        ProfileViewsScreen s(env(*alice));
        ASSERT_TRUE(until([&] { return s.state() == QLatin1String("loaded"); }));
        EXPECT_FALSE(s.on());
        kit::await(s.set(true));
        ASSERT_TRUE(s.on());
    }
    // Fetching the profile is the visit itself; one fetch gives the total of 1 and the single row
    // below.
    kit::await(bob->profile(QStringLiteral("alice_e2e")));
    ProfileViewsScreen s(env(*alice));
    ASSERT_TRUE(until([&] { return s.state() == QLatin1String("loaded"); }));
    EXPECT_EQ(s.totalText(), QStringLiteral("1 profile visit"));
    const QVariantList visitors = s.visitors();
    ASSERT_EQ(visitors.size(), 1);
    EXPECT_EQ(visitors[0].toMap()["key"], QStringLiteral("visitor-bob_e2e"));
    EXPECT_EQ(visitors[0].toMap()["age"], QStringLiteral("Just now"));

    // Off deletes the statistics, and the answer shows at once.
    kit::await(s.set(false));
    // There is no until here: the switch and the list must already be right when set(false) has
    // been awaited, without another load.
    EXPECT_FALSE(s.on());
    EXPECT_TRUE(s.visitors().isEmpty());
}

TEST_F(OwnerRoads, CallHoursAreStoredWithThisZonesOffsetAndKeptInStep) {
    struct Zone {
        kit::ScopedEnv tz{"TZ", "America/New_York"};
        // The tz member is initialised before this body runs, so tzset() already reads New York.
        // The zone is set before the client and the screen exist.
        Zone() { tzset(); }
        ~Zone() { tzset(); }
    } zone;
    auto alice = client("+15556100003", "alice_e2e", "Alice");
    int step = 0;
    // This lambda takes the place of the time dialog. Its first call answers 9:00 and later ones
    // 17:30, so the start has to be picked before the end.
    CallHoursScreen picking(env(*alice), std::nullopt,
                            [&step](QTime) -> QCoro::Task<std::optional<QTime>> {
                                co_return ++step == 1 ? QTime(9, 0) : QTime(17, 30);
                            });
    picking.setOn(true);
    kit::await(picking.pick(true));
    kit::await(picking.pick(false));
    kit::await(picking.save());
    ASSERT_TRUE(picking.result() && picking.result()->has_value());
    const CallHours stored = **picking.result();
    // Times are kept as minutes after midnight: 9 * 60 = 540, and 17 * 60 + 30 = 1050.
    EXPECT_EQ(stored.from, 540);
    EXPECT_EQ(stored.to, 1050);
    EXPECT_EQ(stored.utcOffset, phoneUtcOffset());
    // New York is 300 minutes behind UTC in winter and 240 in summer, so the test passes at any
    // time of year. It also shows that the zone really took effect, which comparing with
    // phoneUtcOffset() alone would not.
    EXPECT_TRUE(stored.utcOffset == -240 || stored.utcOffset == -300);
    const DiscoverMe me = kit::await(alice->me());
    ASSERT_TRUE(me.callHours);
    EXPECT_EQ(me.callHours->utcOffset, phoneUtcOffset());

    // Hours stored under another offset are stored again with this one.
    kit::await(alice->setCallHours(540, 1050, 60));
    kit::await(keepCallHoursInStep(*alice, kit::await(alice->me()).callHours));
    EXPECT_EQ(kit::await(alice->me()).callHours->utcOffset, phoneUtcOffset());
}

TEST_F(OwnerRoads, APersonsCheckPageOpensWithoutATokenAndTheBadgeShowsAfterTheCheck) {
    auto alice = client("+15556100004", "alice_e2e", "Alice");
    // Declared before the screen that gets its address, so it is destroyed after it.
    AppLifecycle lifecycle;
    VerifiedScreen s(env(*alice), &lifecycle);
    ASSERT_TRUE(until([&] { return s.state() == QLatin1String("loaded"); }));
    EXPECT_EQ(s.step(), QStringLiteral("form"));
    int opened = 0;
    // Replaces the browser: the page is fetched without a token and counts as opened only on a
    // 200. The counter goes up before the fetch, so it tells of attempts; the empty said and the
    // pending step below show that the opening worked.
    s.openUrl = [&](const QUrl& url) {
        ++opened;
        return fetchStatus(url) == 200;
    };
    // A business number with a blank sends nothing.
    s.setBusiness(true);
    s.setOrgText(QStringLiteral("12 34"));
    kit::await(s.apply());
    EXPECT_EQ(opened, 0);
    // The bad number is still in the field. As a person, apply() must go through in spite of it.
    s.setBusiness(false);
    kit::await(s.apply());
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(said.isEmpty());
    EXPECT_EQ(s.step(), QStringLiteral("pending"));

    // The development route settles the check on the server alone; nothing here hands the new
    // status to the screen.
    const Json done = {{"handle", "alice_e2e"}, {"status", "verified"}};
    int status = 0;
    server.dev("POST", "/dev/discover/verification", &done, &status);
    ASSERT_EQ(status, 204);
    // Hiding the window and showing it again imitates coming back from the browser, which is what
    // makes the screen ask for the status again. Both calls are needed for the return to be a
    // change.
    lifecycle.setWindowVisibility(QWindow::Hidden);
    lifecycle.setWindowVisibility(QWindow::Windowed);
    ASSERT_TRUE(until([&] { return s.statusText() == QLatin1String("ID checked"); }));
    EXPECT_TRUE(s.badge());
}

TEST_F(OwnerRoads, AShelfHoldsThePicksInOrderAndOthersSeeItAsItsVisibilityAllows) {
    auto alice = client("+15556100005", "alice_e2e", "Alice");
    auto bob = client("+15556100006", "bob_e2e", "Bob");
    const QString a = publish(*alice, "A");
    const QString b = publish(*alice, "B");
    const QString c = publish(*alice, "C");
    ShelfEditor editor(env(*alice), std::nullopt);
    ASSERT_TRUE(until([&] { return editor.reelsState() == QLatin1String("grid"); }));
    // A second tap takes a reel out again: after a, b, c and b, the picks are a and c, in the
    // order they were tapped.
    for (const QString& id : {a, b, c, b})
        editor.tapReel(id);
    editor.setTitleText(QStringLiteral("Trips"));
    editor.setVisibilityIndex(1); // followers
    kit::await(editor.save());
    ASSERT_TRUE(editor.shelfId());
    const QList<Shelf> mine = kit::await(alice->myShelves());
    ASSERT_EQ(mine.size(), 1);
    ASSERT_TRUE(mine[0].reelIds);
    EXPECT_EQ(*mine[0].reelIds, (QStringList{a, c}));

    // Bob sees a followers' shelf only once he follows.
    auto bobsView = [&] {
        DiscoverApi* viewer = bob.get();
        // A new section is built at every call, so the answer after following can't come from a
        // list loaded before it.
        ShelvesSection section(env(*bob), [viewer]() -> QCoro::Task<QList<Shelf>> {
            auto asking = viewer->shelvesOf(QStringLiteral("alice_e2e"));
            QList<Shelf> list = co_await std::move(asking);
            co_return list;
        });
        kit::await(section.load());
        return section.shown();
    };
    EXPECT_FALSE(bobsView());
    kit::await(bob->follow(QStringLiteral("alice_e2e"), true));
    EXPECT_TRUE(bobsView());

    // The most there can be is 20.
    for (int i = 1; i < 20; ++i)
        kit::await(alice->addShelf(QStringLiteral("S%1").arg(i), ShelfVisibility::onlyMe));
    // "Trips" and the 19 shelves from the loop make 20, so this save asks for the twenty-first and
    // must end in the notice.
    ShelfEditor more(env(*alice), std::nullopt);
    more.setTitleText(QStringLiteral("One more"));
    kit::await(more.save());
    EXPECT_EQ(said.last(), QStringLiteral("You have 20 shelves, the most there can be."));
}

TEST_F(OwnerRoads, ASecondProfileIsAddedActsAndIsRememberedForTheSlot) {
    auto alice = client("+15556100007", "alice_e2e", "Alice");
    AppSettings settings;
    // The slot is chosen before binding, because the acting profile is remembered per slot.
    settings.setCurrentSlot(QStringLiteral("0"));
    auto unbind = bindReelsProfile(*alice, settings);
    ReelSheetHost sheets;
    QObject caller;
    // The task is started but not awaited: it ends only after a choice in the sheet, so waiting
    // here would block the steps that make that choice.
    auto switching = showProfileSwitcher(&caller, env(*alice), sheets);
    ASSERT_TRUE(until([&] {
        // Until the switcher is up the cast gives null, the condition is false and the wait goes
        // on.
        auto* sheet = qobject_cast<SwitcherSheet*>(sheets.model());
        return sheet && sheet->state() == QLatin1String("list");
    }));
    auto* sheet = qobject_cast<SwitcherSheet*>(sheets.model());
    EXPECT_EQ(sheet->rows().size(), 1);
    sheet->chooseAdd();
    ASSERT_TRUE(until([&] { return navigator.topKind() == QLatin1String("addProfile"); }));
    auto* add = qobject_cast<AddProfileScreen*>(navigator.top());
    // Blanks and capitals are put in on purpose; the handle must come out as alice.art, both in
    // the notice and from the server.
    add->setHandleText(QStringLiteral(" Alice.Art "));
    add->setNameText(QStringLiteral("Alice draws"));
    kit::await(add->create());
    // The profile now exists, so the switcher's task can end, with true for a switch that
    // happened.
    EXPECT_TRUE(kit::await(std::move(switching)));
    EXPECT_EQ(said.last(), QStringLiteral("You are now @alice.art"));
    const std::optional<QString> acting = alice->profileId();
    ASSERT_TRUE(acting);
    // The setting is waited for, as it may be written a little later than the client changes its
    // profile.
    ASSERT_TRUE(until([&] { return settings.reelsProfile() == acting; }));

    // The next request names the profile, and the server answers as it.
    proxy->clearRequests();
    const DiscoverMe me = kit::await(alice->me());
    ASSERT_TRUE(me.profile);
    EXPECT_EQ(me.profile->handle, QStringLiteral("alice.art"));
    bool named = false;
    for (const kit::RecordedRequest& r : proxy->requests())
        named = named || r.header("X-Varnok-Profile") == acting->toUtf8();
    EXPECT_TRUE(named);
    unbind();
}

TEST_F(OwnerRoads, ATurnedPhotoIsStoredAsAnUprightSquareAndTheOldPictureIsForgotten) {
    auto alice = client("+15556100008", "alice_e2e", "Alice");
    QImage tall(300, 400, QImage::Format_RGB32);
    tall.fill(Qt::darkCyan);
    QByteArray jpeg;
    {
        QBuffer out(&jpeg);
        out.open(QIODevice::WriteOnly);
        QImageWriter writer(&out, "jpeg");
        // For JPEG the writer stores the turn as orientation metadata and leaves the pixels 3000
        // wide and 4000 high. The code under test therefore has to read the metadata to set the
        // picture upright.
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        ASSERT_TRUE(writer.write(tall.scaled(3000, 4000)));
    }
    kit::TempDir dir;
    dir.write(QStringLiteral("photo.jpg"), jpeg);
    const QString path = dir.path(QStringLiteral("photo.jpg"));
    QStringList dropped;
    PhotoChange change;
    // These hooks replace the photo picker and the picture caches; dropCached notes which
    // addresses it is asked to forget.
    change.pick = [path]() -> QCoro::Task<std::optional<QString>> { co_return path; };
    change.dropCached = [&](const QString& address) { dropped << address; };
    change.clearCache = [] {};
    // The longer limit leaves time to decode, crop and upload a picture of 12 million pixels.
    EXPECT_TRUE(kit::await(
        changeProfilePhoto(env(*alice), QStringLiteral("http://127.0.0.1/old.jpg"), change), 30s));
    EXPECT_EQ(dropped, QStringList{"http://127.0.0.1/old.jpg"});
    const DiscoverMe me = kit::await(alice->me());
    ASSERT_TRUE(me.profile && me.profile->photoUrl);
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(*me.profile->photoUrl)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QImage stored = QImage::fromData(reply->readAll(), "JPEG");
    reply->deleteLater();
    EXPECT_EQ(stored.size(), QSize(640, 640));
}

TEST_F(OwnerRoads, ARefusedStoredProfileIsClearedAndTheRepeatGoesAsTheMainProfile) {
    auto alice = client("+15556100009", "alice_e2e", "Alice");
    const QString second = kit::await(alice->addProfile(QStringLiteral("Art"), "alice.art"));
    AppSettings settings;
    settings.setCurrentSlot(QStringLiteral("0"));
    // The profile is stored before binding, and the check after it has no wait, so
    // bindReelsProfile must hand the stored value to the client at once.
    kit::await(settings.update([second](AppSettings& s) { s.setReelsProfile(second); }));
    auto unbind = bindReelsProfile(*alice, settings);
    ASSERT_EQ(alice->profileId(), std::optional<QString>(second));
    // Only one request is refused. The single me() call below must therefore clear the profile and
    // repeat itself without help from its caller.
    failNext("GET /discover/v1/me", 403, "not_your_profile");
    // Cleared after the setup, so the two requests counted below are the refused one, with the
    // header, and its repeat, without it.
    proxy->clearRequests();
    const DiscoverMe me = kit::await(alice->me());
    ASSERT_TRUE(me.profile);
    EXPECT_EQ(me.profile->handle, QStringLiteral("alice_e2e"));
    EXPECT_EQ(alice->profileId(), std::nullopt);
    ASSERT_TRUE(until([&] { return !settings.reelsProfile().has_value(); }));
    const QList<kit::RecordedRequest> sent = proxy->requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].header("X-Varnok-Profile").has_value());
    EXPECT_FALSE(sent[1].header("X-Varnok-Profile").has_value());
    unbind();
}

TEST_F(OwnerRoads, AnOpenCheckReloadsTheStatusAndSaysSo) {
    auto alice = client("+15556100010", "alice_e2e", "Alice");
    VerifiedScreen s(env(*alice));
    ASSERT_TRUE(until([&] { return s.state() == QLatin1String("loaded"); }));
    failNext("POST /discover/v1/verification", 409, "verification_open");
    // Taken before apply(), so that the refusal can be seen to cause exactly one further load,
    // which may still be running when apply() returns.
    const int before = s.loads();
    kit::await(s.apply());
    EXPECT_EQ(said.last(), texts().verifiedOpenAlready());
    ASSERT_TRUE(until([&] { return s.loads() == before + 1; }));
}

TEST_F(OwnerRoads, ASecondProfileRefusedForAgeSaysSoOnTheAddScreen) {
    auto alice = client("+15556100011", "alice_e2e", "Alice");
    failNext("POST /discover/v1/me/profiles", 403, "age_restricted");
    // Declared before the interface that shows it, so it outlives the QML items bound to it.
    AddProfileScreen add(env(*alice));
    auto ui = showProfilesPart(&add, QStringLiteral("AddProfileScreen.qml"));
    add.setHandleText(QStringLiteral("alice.art"));
    add.setNameText(QStringLiteral("Alice draws"));
    // The real button is clicked, which gives no task to await; the error text is the sign that
    // the refusal has arrived.
    ui->click(ui->find(QStringLiteral("add-profile-create")));
    ui->waitUntil([&] { return !add.errorText().isEmpty(); }, 15s);
    EXPECT_EQ(add.errorText(), texts().profileAgeRestricted());
    QQuickItem* error = ui->find(QStringLiteral("add-profile-error"));
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->property("text").toString(), texts().profileAgeRestricted());
    // Not busy again means that the form can be sent once more after a refusal.
    EXPECT_FALSE(add.busy());
    EXPECT_EQ(kit::await(alice->myProfiles()).profiles.size(), 1);
}

TEST_F(OwnerRoads, AnAnnouncementPastTheLimitSaysTooManyScheduled) {
    auto alice = client("+15556100012", "alice_e2e", "Alice");
    failNext("POST /discover/v1/live/scheduled", 409, "too_many_scheduled");
    ReelSheetHost sheets;
    QObject caller;
    // As with the switcher, this task waits for the dialog's answer, so it is awaited only after
    // answer(true).
    auto announcing = announceLive(&caller, sheets, env(*alice));
    ASSERT_TRUE(until([&] { return qobject_cast<AnnounceLiveDialog*>(sheets.model()); }));
    auto* dialog = qobject_cast<AnnounceLiveDialog*>(sheets.model());
    dialog->setLiveTitle(QStringLiteral("Sunday sketching"));
    dialog->answer(true);
    EXPECT_FALSE(kit::await(std::move(announcing)));
    // The whole list is compared, so a second notice would fail the test too.
    EXPECT_EQ(said, QStringList{texts().tooManyScheduled()});
    EXPECT_TRUE(kit::await(alice->scheduledOf(QStringLiteral("alice_e2e"))).isEmpty());
}
