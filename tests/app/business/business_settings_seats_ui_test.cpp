// The settings and seats pages offscreen: what an agent may not touch, a switch that asks for
// its text first, a removal confirmed in the danger dialog, labels shown as plain text, and the
// seat code read back from its QR picture.
#include "api/api_error.h"
#include "api/identity_api.h"
#include "business/business_settings_screen.h"
#include "business/inbox_screens.h"
#include "business/join_business.h"
#include "business/seats_screen.h"
#include "business_ui.h"
#include "chat/chat_qml.h"
#include "device/device_key.h"
#include "fake_business.h"
#include "inbox_desk.h"
#include "kit/fake_secure_values.h"
#include "kit/qml_harness.h"
#include "kit/qr_decode.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "l10n/l10n_locale.h"
#include "l10n/l10n_qml_register.h"
#include "l10n/locale_scope.h"
#include "linking/qr_code_item.h"
#include "platform/clock.h"
#include "scanner/frame_source.h"
#include "session/identity_device.h"
#include "session/session_manager.h"
#include "shell/add_account_page.h"
#include "shell/shell_types.h"
#include "storage/secure_session_store.h"
#include "theme/theme_types.h"

#include <QDir>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace {

using namespace businesstest;
using std::chrono::seconds;

// Answers false for an item that does not exist yet, so it can be polled in waitUntil while a page
// is still loading. Only the first match counts, and its object name must equal the key exactly.
bool shownItem(const kit::QmlHarness& ui, const QString& key) {
    const QList<QQuickItem*> found = ui.findAll(key);
    return !found.isEmpty() && found.first()->objectName() == key && found.first()->isVisible();
}

// The same two seats come back whoever is asking; only the own seat and the own role vary. A test
// can therefore compare what an owner and an agent may do on identical rows.
SeatList bakery(SeatRole own, const QString& ownSeat) {
    SeatList list;
    list.mySeatId = ownSeat;
    list.myRole = own;
    list.organisation.name = QStringLiteral("Bakery");
    // Aga's label carries markup for the plain text check. The two devices differ in their last
    // flag, which is set for o1 alone and does not depend on ownSeat.
    list.seats = {Seat{"seat-o",
                       "Olga",
                       SeatRole::owner,
                       {SeatDevice{"o1", "Olga's PC", "linux", true, true, {}}}},
                  Seat{"seat-a",
                       "<b>Aga</b>",
                       SeatRole::agent,
                       {SeatDevice{"a1", "Aga's phone", "ios", true, false, {}}}}};
    return list;
}

// SetUp runs before each test's body, so the types are registered before a page that imports them
// is loaded. It runs again for every test in the process, so the registrations must bear being
// repeated.
struct PagesUi : ::testing::Test {
    void SetUp() override {
        registerThemeTypes();
        registerL10nQml();
        registerChatQml();
        registerShellTypes();
    }
};

// Two kinds of lock are checked: controls that show a value stay on the page but are disabled,
// while those that only serve editing are hidden. isEnabled and isVisible take the parents into
// account, so a lock set on an enclosing item counts as well.
TEST_F(PagesUi, AnAgentSeesTheSettingsButCannotTouchThem) {
    InboxDesk desk{
        BusinessInfo{QStringLiteral("seat-a"), SeatRole::agent, QStringLiteral("Bakery")}};
    BusinessSettingsModel page{BuildContext{}};
    kit::QmlHarness ui(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/business/BusinessSettingsScreen.qml")),
        {{"model", QVariant::fromValue(static_cast<QObject*>(&page))}}, QSize(720, 1000));
    ui.grab();
    EXPECT_TRUE(shownItem(ui, QStringLiteral("settings-read-only")));
    EXPECT_FALSE(ui.find(QStringLiteral("welcome-tile-switch"))->isEnabled());
    EXPECT_FALSE(ui.find(QStringLiteral("welcome-tile-edit"))->isVisible());
    EXPECT_FALSE(ui.find(QStringLiteral("timezone-box"))->isVisible());
    EXPECT_FALSE(ui.find(QStringLiteral("reply-new"))->isVisible());
    EXPECT_FALSE(ui.find(QStringLiteral("day-1"))->isEnabled());
    shotOf(ui, QStringLiteral("settings-agent"));
    EXPECT_TRUE(ui.takeWarnings().isEmpty());
}

// The click alone must not turn the welcome on. It opens the text editor, and one save then stores
// the text and the switch state together, after which the switch follows the stored value.
TEST_F(PagesUi, SwitchingTheWelcomeOnAsksForItsTextFirst) {
    InboxDesk desk{
        BusinessInfo{QStringLiteral("seat-o"), SeatRole::owner, QStringLiteral("Bakery")}};
    BusinessSettingsModel page{BuildContext{}};
    kit::QmlHarness ui(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/business/BusinessSettingsScreen.qml")),
        {{"model", QVariant::fromValue(static_cast<QObject*>(&page))}}, QSize(720, 1000));
    ui.grab();
    EXPECT_FALSE(shownItem(ui, QStringLiteral("settings-read-only")));
    ui.click(ui.find(QStringLiteral("welcome-tile-switch")));
    ui.waitUntil([&] { return insideWindow(ui, QStringLiteral("auto-save")); });
    // Checked only once the editor is up, so the click has surely been handled and a switch that
    // flipped by itself would be caught here.
    EXPECT_FALSE(ui.find(QStringLiteral("welcome-tile-switch"))->property("checked").toBool())
        << "off until a text came back";
    ui.type(ui.find(QStringLiteral("auto-text")), QStringLiteral("Welcome to the bakery!"));
    ui.click(ui.find(QStringLiteral("auto-save")));
    ui.waitUntil([&] {
        // The view is built afresh on each poll so that it reads the team's present state. Both
        // parts must match: a stored text with the switch still off keeps the wait going.
        return InboxView(desk.controller->team()).welcome() ==
               AutoText{true, QStringLiteral("Welcome to the bakery!")};
    });
    ui.waitUntil([&] {
        return ui.find(QStringLiteral("welcome-tile-switch"))->property("checked").toBool();
    });
    shotOf(ui, QStringLiteral("settings-owner"));
    EXPECT_TRUE(ui.takeWarnings().isEmpty());
}

TEST_F(PagesUi, AnOwnerRemovesASeatThroughTheDangerDialogAndLabelsStayPlain) {
    InboxDesk desk{
        BusinessInfo{QStringLiteral("seat-o"), SeatRole::owner, QStringLiteral("Bakery")}, true,
        [] { return bakery(SeatRole::owner, "seat-o"); }};
    // Declared before the handler and the page, since the handler writes into it by reference.
    QStringList removed;
    // The fake only notes the seat id. bakery() goes on listing seat-a afterwards, so the test
    // checks the recorded call and does not expect the row to vanish.
    desk.api->onRemoveSeat = [&](QString seat) -> QCoro::Task<QStringList> {
        removed << seat;
        co_return QStringList{};
    };
    SeatsScreenModel page(BuildContext{}, desk.clock, desk.clock);
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral("qrc:/varnok/business/SeatsScreen.qml")),
                       {{"model", QVariant::fromValue(static_cast<QObject*>(&page))}},
                       QSize(720, 900));
    ui.waitUntil([&] { return shownItem(ui, QStringLiteral("seat-seat-a")); });
    ui.grab();
    EXPECT_TRUE(ui.find(QStringLiteral("seat-add"))->isVisible());
    EXPECT_TRUE(ui.find(QStringLiteral("seat-audit"))->isVisible());
    EXPECT_FALSE(ui.find(QStringLiteral("device-remove-o1"))->isVisible()) << "this device";
    EXPECT_TRUE(ui.find(QStringLiteral("device-remove-a1"))->isVisible());
    // The label's markup is text, never formatting.
    QQuickItem* title = ui.find(QStringLiteral("seat-title-seat-a"));
    // The tags must still be in the text itself; a label that had been stripped or escaped would
    // fail here. The format check below then makes sure they are drawn as they stand.
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("<b>Aga</b>"));
    EXPECT_EQ(title->property("textFormat").toInt(), int(Qt::PlainText));
    shotOf(ui, QStringLiteral("seats-owner"));

    ui.click(ui.find(QStringLiteral("seat-menu-seat-a")));
    // The menu and the dialog open in answer to a click, so each step waits until its button lies
    // inside the window before clicking it.
    ui.waitUntil([&] { return insideWindow(ui, QStringLiteral("seat-menu-remove")); });
    ui.click(ui.find(QStringLiteral("seat-menu-remove")));
    ui.waitUntil([&] { return insideWindow(ui, QStringLiteral("seat-confirm-ok")); });
    shotOf(ui, QStringLiteral("remove-confirm"));
    ui.click(ui.find(QStringLiteral("seat-confirm-ok")));
    ui.waitUntil([&] { return removed == QStringList{"seat-a"}; });
    // The recorded call shows only that the request was made. Waiting for busy to end lets the
    // page finish its own work before the warnings are read and the page is destroyed.
    ui.waitUntil([&] { return !page.busy(); });
    EXPECT_TRUE(ui.takeWarnings().isEmpty());
}

// The agent's own seat is the strictest case: even on seat-a and its device a1 there is no menu
// and no remove button.
TEST_F(PagesUi, AnAgentSeesTheSeatsReadOnly) {
    InboxDesk desk{
        BusinessInfo{QStringLiteral("seat-a"), SeatRole::agent, QStringLiteral("Bakery")}, true,
        [] { return bakery(SeatRole::agent, "seat-a"); }};
    SeatsScreenModel page(BuildContext{}, desk.clock, desk.clock);
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral("qrc:/varnok/business/SeatsScreen.qml")),
                       {{"model", QVariant::fromValue(static_cast<QObject*>(&page))}},
                       QSize(720, 900));
    // The read-only note is awaited first, because a page that has not loaded its list yet would
    // not show the right rows for the checks below.
    ui.waitUntil([&] { return shownItem(ui, QStringLiteral("seats-read-only")); });
    EXPECT_FALSE(ui.find(QStringLiteral("seat-add"))->isVisible());
    EXPECT_FALSE(ui.find(QStringLiteral("seat-audit"))->isVisible());
    EXPECT_FALSE(ui.find(QStringLiteral("seat-menu-seat-a"))->isVisible());
    EXPECT_FALSE(ui.find(QStringLiteral("device-remove-a1"))->isVisible());
    shotOf(ui, QStringLiteral("seats-agent"));
    EXPECT_TRUE(ui.takeWarnings().isEmpty());
}

// The life of the code is driven by a manual clock, so the test steps over three minutes without
// waiting for them. It checks both ends: a picture that decodes to the exact code, then an expired
// dialog from which nothing can be decoded.
TEST_F(PagesUi, TheSeatCodeReadsBackFromItsPictureAndExpires) {
    kit::ManualClock clock;
    FakeBusinessApi api;
    const QString code = QStringLiteral(
        "varnok-seat:1:0f8fad5b-d9cb-469f-a165-70867728950e:c2VjcmV0LXNlY3JldC1zZWNyZXQ");
    // The link is handed out with a life of 180 seconds, the figure that both the countdown text
    // and the later clock step rest on.
    api.onCreateLink = [&](QString) -> QCoro::Task<SeatLink> {
        co_return SeatLink{"0f8fad5b-d9cb-469f-a165-70867728950e", "s", code, seconds(180)};
    };
    SeatCodeModel model(api, Seat{"seat-a", "Aga", SeatRole::agent, {}}, clock, clock,
                        BuildContext{});
    kit::TempDir dir;
    // The dialog needs an item to open over, so a small host page is written to a temporary
    // folder. The model is named as host.model because a bare model inside the dialog would mean
    // the dialog's own property.
    dir.write("host.qml", R"(
        import QtQuick
        import "qrc:/varnok/business"
        Item {
            id: host
            property QtObject model
            SeatCodeDialog { model: host.model; visible: true }
        }
    )");
    kit::QmlHarness ui(kit::QmlSource::file(dir.path("host.qml")),
                       {{"model", QVariant::fromValue(static_cast<QObject*>(&model))}},
                       QSize(720, 720));
    ui.waitUntil([&] { return insideWindow(ui, QStringLiteral("seat-qr")); });
    // The test has not moved the clock yet, and the text expected for a 180-second link is 2:59
    // and not 3:00, so a change in rounding shows up here.
    EXPECT_EQ(ui.find(QStringLiteral("seat-code-left"))->property("text").toString(),
              QStringLiteral("Valid for 2:59"));
    EXPECT_FALSE(ui.find(QStringLiteral("seat-code-new"))->isVisible());
    // The whole window is decoded, not the item alone, so the code must be readable at the size
    // and on the background that the dialog gives it.
    EXPECT_EQ(kit::decodeQr(ui.grab()), code);
    shotOf(ui, QStringLiteral("seat-code"));

    // The step equals the full life, 180 - 180 = 0 seconds left, so the code must count as expired
    // at the limit itself and not only after it.
    clock.advance(seconds(180));
    ui.waitUntil([&] { return shownItem(ui, QStringLiteral("seat-code-expired")); });
    EXPECT_TRUE(ui.find(QStringLiteral("seat-code-new"))->isVisible());
    EXPECT_FALSE(ui.find(QStringLiteral("seat-qr"))->isVisible());
    // Hiding the item is not enough if some trace of the code is still drawn, so the picture is
    // decoded again and must yield nothing.
    EXPECT_TRUE(kit::decodeQr(ui.grab()).isEmpty());
    shotOf(ui, QStringLiteral("seat-code-expired"));
    EXPECT_EQ(ui.takeWarnings(), QStringList());
}

// What the camera would see: the code drawn as the seat code dialog draws it.
QImage codeInView(const QString& text) {
    // The item is painted straight into an image, with no window or scene, so it needs its size
    // set by hand.
    QrCodeItem item;
    item.setText(text);
    item.setSize(QSizeF(320, 320));
    QImage image(320, 320, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it is filled before painting; the white also
    // gives the code its light ground.
    image.fill(Qt::white);
    QPainter painter(&image);
    item.paint(&painter);
    return image;
}

// A device with a fixed filler key that keeps each token it is enrolled with, so a test can see
// what the join handed over and how often.
struct StillKey final : JoiningDevice {
    QStringList enrolled;
    QCoro::Task<Bytes> publicKey() override { co_return Bytes(44, 'k'); }
    QCoro::Task<void> enroll(QString token) override {
        enrolled << token;
        co_return;
    }
};

// One scanning session runs through a foreign code, then a seat code seen twice. The first must
// only produce an error and leave the scanner working, and the second must lead to a single claim
// whose token reaches the device.
TEST_F(PagesUi, TheScannerJoinsFromASeatCodeAndNamesAnyOtherCode) {
    auto frames = std::make_unique<ImageFrameSource>();
    // The model takes ownership of the source and the key below, so plain pointers are kept to
    // feed the one and inspect the other. They are valid only while the model lives.
    ImageFrameSource* camera = frames.get();
    auto key = std::make_unique<StillKey>();
    StillKey* device = key.get();
    // Counted outside the fake, because the factory makes a new one on each call and a count
    // inside it would start again from zero.
    int claims = 0;
    JoinBusinessScreenModel model(
        std::move(key),
        [&claims]() -> std::unique_ptr<BusinessApi> {
            auto api = std::make_unique<FakeBusinessApi>();
            api->onClaim = [&claims](QString, Bytes, QString, QString,
                                     QString) -> QCoro::Task<SeatClaim> {
                ++claims;
                co_return SeatClaim{"acc-bakery", "enrol-token"};
            };
            return api;
        },
        std::move(frames), BuildContext{});
    bool joined = false;
    QObject::connect(&model, &JoinBusinessScreenModel::joined, [&] { joined = true; });
    kit::QmlHarness ui(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/business/JoinBusinessScreen.qml")),
        {{"model", QVariant::fromValue(static_cast<QObject*>(&model))}}, QSize(720, 720));
    ui.grab();
    // Stops the test here, since without a running camera the frames fed below could not bring
    // about what the waits look for.
    ASSERT_TRUE(camera->running()) << "the page never started its camera";

    camera->feed(codeInView(QStringLiteral("https://example.com/menu")));
    ui.waitUntil([&] {
        return ui.find(QStringLiteral("join-error"))->property("text").toString() ==
               englishBusiness().joinNotACode();
    });
    shotOf(ui, QStringLiteral("join-error"));
    camera->feed(
        codeInView(QStringLiteral("varnok-seat:1:0f8fad5b-d9cb-469f-a165-70867728950e:c2VjcmV0")));
    // The same code again, as a camera delivers it in successive frames. The second sight must not
    // start another claim, hence the count of 1 below.
    camera->feed(
        codeInView(QStringLiteral("varnok-seat:1:0f8fad5b-d9cb-469f-a165-70867728950e:c2VjcmV0")));
    ui.waitUntil([&] { return joined; });
    EXPECT_EQ(claims, 1);
    // The token is the one the fake claim returned, so this ties the claim's answer to the
    // enrolment.
    EXPECT_EQ(device->enrolled, QStringList{"enrol-token"});
    EXPECT_EQ(ui.takeWarnings(), QStringList());
}

TEST_F(PagesUi, TheSeatsPageAndTheInboxStandRightToLeftInArabic) {
    // The context holds only a pointer to the scope, so the scope is declared before both models
    // and outlives them. The fixed locale makes the test independent of the machine's language.
    LocaleScope scope(appDelegates());
    scope.setDeviceLocales({});
    scope.setFixedLocale(Locale(QStringLiteral("ar")));
    BuildContext ctx;
    ctx.scope = &scope;
    InboxDesk desk{
        BusinessInfo{QStringLiteral("seat-o"), SeatRole::owner, QStringLiteral("Bakery")}, true,
        [] { return bakery(SeatRole::owner, "seat-o"); }};
    SeatsScreenModel seats(ctx, desk.clock, desk.clock);
    BusinessInboxModel inbox(std::make_unique<FakeCaseChat>(), ctx, [](const QString&) {});
    EXPECT_EQ(seats.title(), lookupBusinessL10n(Locale(QStringLiteral("ar")))->seatsTitle());
    kit::TempDir dir;
    // Mirroring is set on the host and inherited by both pages. It turns anchors and positioners
    // but not a plain x, so the seats stay in the left 640 pixels of the 1280 and the inbox in the
    // right.
    dir.write("host.qml", R"(
        import QtQuick
        import "qrc:/varnok/business"
        Item {
            id: host
            required property QtObject seats
            required property QtObject inbox
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true
            SeatsScreen { width: host.width / 2; height: host.height; model: host.seats }
            BusinessInboxScreen {
                x: host.width / 2
                width: host.width / 2
                height: host.height
                model: host.inbox
            }
        }
    )");
    kit::QmlHarness ui(kit::QmlSource::file(dir.path("host.qml")),
                       {{"seats", QVariant::fromValue(static_cast<QObject*>(&seats))},
                        {"inbox", QVariant::fromValue(static_cast<QObject*>(&inbox))}},
                       QSize(1280, 720));
    ui.waitUntil([&] { return shownItem(ui, QStringLiteral("seat-seat-a")); });
    ui.grab();
    // Items sit in different parents, so their left edges are compared in scene coordinates.
    const auto left = [&](const char* key) {
        QQuickItem* item = ui.find(QString::fromLatin1(key));
        return item->mapToScene({0, 0}).x();
    };
    // Left to right, the title comes before the menu; mirrored, the menu has the smaller x. Each
    // comparison stays within one page, as the two halves do not swap.
    EXPECT_LT(left("seat-menu-seat-a"), left("seat-title-seat-a")) << "the menu ends the row";
    EXPECT_LT(left("seat-audit"), left("seats-back"));
    EXPECT_LT(left("business-settings"), left("inbox-back"));
    EXPECT_LT(left("inbox-tab-3"), left("inbox-tab-0")) << "the tabs read from the right";
    shotOf(ui, QStringLiteral("seats-inbox-ar"));
    EXPECT_EQ(ui.takeWarnings(), QStringList());
}

// The add-account page's entry opens the scanning page over it for the new slot's device, and
// closing that page leaves the add-account flow as it was.
TEST_F(PagesUi, TheJoinEntryOpensTheScanningPageForTheNewSlot) {
    // These objects hold on to one another, so they are declared in order of need and destroyed in
    // reverse, with the slot going before the device it wraps.
    SystemClock clock;
    SystemTimers timers;
    IdentityApi identity(QStringLiteral("http://127.0.0.1:9"), clock, timers);
    kit::FakeSecureValues values;
    SessionManager sessions(identity,
                            SecureSessionStore(QStringLiteral("varnok.session.v1"), values), clock);
    SoftwareDeviceKey key;
    IdentityDevice device(identity, key, sessions, QStringLiteral("Till"));
    NewSlotDevice slot(device, QStringLiteral("1"));
    slot.setServer(QStringLiteral("http://127.0.0.1:9"), &timers);
    kit::TempDir dir;
    // The host counts the done signals, so the test can tell a page that was merely closed from a
    // flow that was finished.
    dir.write("host.qml", R"(
        import QtQuick
        import "qrc:/varnok/business"
        Item {
            id: host
            required property QtObject device
            property int done: 0
            JoinBusinessEntry { device: host.device; onDone: host.done++ }
        }
    )");
    kit::QmlHarness ui(kit::QmlSource::file(dir.path("host.qml")),
                       {{"device", QVariant::fromValue(static_cast<QObject*>(&slot))}},
                       QSize(720, 720));
    ui.grab();
    QQuickItem* entry = ui.find(QStringLiteral("join-business"));
    EXPECT_TRUE(entry->isEnabled());
    ui.click(entry);
    ui.waitUntil([&] { return insideWindow(ui, QStringLiteral("join-scanner")); });
    EXPECT_EQ(ui.find(QStringLiteral("join-error"))->property("text").toString(), QString());
    ui.click(ui.find(QStringLiteral("join-back")));
    // The page must leave the item tree altogether; one that was only hidden would keep this wait
    // going.
    ui.waitUntil([&] { return ui.findAll(QStringLiteral("join-scanner")).isEmpty(); });
    EXPECT_EQ(ui.root()->property("done").toInt(), 0) << "closing the page finished the flow";
    EXPECT_EQ(ui.takeWarnings(), QStringList());
}

} // namespace
