// The business settings (automatic replies, opening hours and their zone, saved replies) and the
// seats page (who manages what, one action at a time, the seat code's countdown), over the
// in-process bakery.
#include "api/api_error.h"
#include "business/business_controller.h"
#include "business/business_helpers.h"
#include "business/business_settings_screen.h"
#include "business/seats_screen.h"
#include "chat/chat_errors.h"
#include "fake_business.h"
#include "inbox_desk.h"
#include "kit/await.h"
#include "kit/scoped_env.h"
#include "l10n/business/business_l10n.h"
#include "l10n/l10n.h"

#include <QDateTime>
#include <QTimeZone>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

using namespace businesstest;
using std::chrono::seconds;

// Pulls one field out of each row as text, so a whole column can be compared at once. A missing
// field becomes an empty string and a boolean becomes true or false in words, which the check of
// the current role relies on.
QStringList fieldOf(const QVariantList& rows, const char* field) {
    QStringList out;
    for (const QVariant& v : rows)
        out << v.toMap().value(QString::fromLatin1(field)).toString();
    return out;
}

// --- settings: the pieces ------------------------------------------------------------------

TEST(BusinessHours, ClockTextsAndOffsets) {
    // The clock text takes a magnitude, so the loop passes the absolute value, while the offset
    // text carries the sign itself: -210 is 03:30 as a clock text and -03:30 as an offset. A full
    // day stays 24:00 and does not wrap to 00:00, which a closing time at midnight needs.
    const struct {
        int minutes;
        const char* hm;
        const char* offset;
    } rows[] = {{330, "05:30", "+05:30"},
                {1440, "24:00", "+24:00"},
                {0, "00:00", "+00:00"},
                {-210, "03:30", "-03:30"},
                {65, "01:05", "+01:05"}};
    for (const auto& r : rows) {
        EXPECT_EQ(hm(std::abs(r.minutes)), QString::fromLatin1(r.hm)) << r.minutes;
        EXPECT_EQ(utcOffsetText(r.minutes), QString::fromLatin1(r.offset)) << r.minutes;
    }
    EXPECT_EQ(englishBusiness().timeZone(utcOffsetText(-330)),
              QStringLiteral("Time zone: UTC-05:30"));
}

TEST(BusinessHours, TheZoneListAlwaysHoldsTheSelectedOffsetInItsPlace) {
    // The selection is the shown offset rounded down to a quarter of an hour, also below zero: 200
    // gives 195 and -200 gives -210, not -195. The count is 32 if the rounded value is already
    // listed, as -210 is, and 33 if it has to be added, as 195 and -810 are.
    const struct {
        int shown;
        int selected;
        std::size_t count; // 27 whole hours and five others, plus an unlisted selection
    } rows[] = {{0, 0, 32},       {330, 330, 32},   {345, 345, 32},   {200, 195, 33},
                {-200, -210, 32}, {-800, -810, 33}, {-840, -840, 33}, {840, 840, 32}};
    for (const auto& r : rows) {
        const ZoneItems items = zoneItems(r.shown);
        EXPECT_EQ(items.selected, r.selected) << r.shown;
        EXPECT_EQ(items.offsets.size(), r.count) << r.shown;
        // An added offset must go in at its sorted place and not at the end, otherwise the list
        // would jump for a user in an unlisted zone.
        EXPECT_TRUE(std::is_sorted(items.offsets.begin(), items.offsets.end())) << r.shown;
        EXPECT_NE(std::find(items.offsets.begin(), items.offsets.end(), r.selected),
                  items.offsets.end())
            << r.shown << " has no item for its selection";
    }
    // An offset below the usual range becomes the new first item. Without such a selection the
    // list runs from -720 to 840 minutes, which makes the 27 whole hours.
    EXPECT_EQ(zoneItems(-800).offsets.front(), -810);
    EXPECT_EQ(zoneItems(0).offsets.front(), -720);
    EXPECT_EQ(zoneItems(0).offsets.back(), 840);
}

TEST(BusinessHours, ThePickedTimesMakeOneRangeOrNothing) {
    // A closing time of 0 is read as the end of the day, so 1320 and 0 give 1320 to 1440, and 0
    // and 0 give the whole day. Other pairs need a closing time after the opening one. Equal times
    // and a range past midnight, such as 1080 to 540, give nothing.
    const struct {
        int opening, closing;
        std::optional<OpeningHours::Range> range;
    } rows[] = {{1320, 0, OpeningHours::Range{1320, 1440}},
                {540, 1020, OpeningHours::Range{540, 1020}},
                {1080, 540, std::nullopt},
                {540, 540, std::nullopt},
                {0, 0, OpeningHours::Range{0, 1440}}};
    for (const auto& r : rows)
        EXPECT_EQ(pickedRange(r.opening, r.closing), r.range) << r.opening << "-" << r.closing;

    OpeningHours hours;
    hours.offset = 60;
    // The days are deliberately out of weekday order and day 3 has two ranges, so the checks below
    // can show both the ordering and the replacing of ranges.
    hours.days = {{3, {{540, 720}, {780, 1020}}}, {1, {{600, 900}}}};
    EXPECT_EQ(dayStart(hours, 3), (OpeningHours::Range{540, 720}));
    // A day without hours is offered 09:00 to 17:00 as a starting point. A day with hours offers
    // its first range, so the second range of day 3 does not appear in the check above.
    EXPECT_EQ(dayStart(hours, 5), (OpeningHours::Range{540, 1020}));

    // Returns a changed copy with the new offset and puts one range in place of whatever the day
    // had. Day 3 came first in the source and is second in the result, after day 1.
    const OpeningHours one = withDay(hours, 120, 3, OpeningHours::Range{600, 660});
    EXPECT_EQ(one.offset, 120);
    ASSERT_EQ(one.days.size(), 2u);
    EXPECT_EQ(one.days[1], (OpeningHours::Day{3, {{600, 660}}})) << "the earlier two ranges went";
    // No range means closed, and a closed day is taken out of the list, not kept with empty
    // ranges. The check at the end still finds both ranges of day 3 in the source, so neither call
    // altered it.
    const OpeningHours closed = withDay(hours, 60, 1, std::nullopt);
    ASSERT_EQ(closed.days.size(), 1u);
    EXPECT_EQ(closed.days[0].weekday, 3);
    EXPECT_EQ(rangesText(hours.days[0].ranges), QStringLiteral("09:00–12:00, 13:00–17:00"));
}

TEST(BusinessHours, EditingAnAutomaticReplyNeverSwitchesItOn) {
    // The typed text is trimmed first. If nothing is left, the reply is switched off and emptied,
    // otherwise the stored switch is kept. Typing Hello into a reply that is off therefore leaves
    // it off, and the third row stays on because it was on before.
    const struct {
        AutoText stored;
        const char* typed;
        AutoText result;
    } rows[] = {{{true, "Hi"}, "   ", {false, ""}},
                {{false, "Hi"}, "Hello", {false, "Hello"}},
                {{true, ""}, "  Back soon ", {true, "Back soon"}}};
    for (const auto& r : rows)
        EXPECT_EQ(editedAuto(r.stored, QString::fromUtf8(r.typed)), r.result) << r.typed;
}

TEST(BusinessDates, MediumDateAndTwentyFourHourTimeInTheLocale) {
    kit::ScopedEnv zone{"TZ", "UTC"};
    // The time is held in microseconds, hence the factor of 1000 on Qt's milliseconds. Together
    // with the fixed zone above, the expected texts do not depend on the machine running the test.
    const Time at{QDateTime(QDate(2026, 3, 5), QTime(14, 7), QTimeZone::utc()).toMSecsSinceEpoch() *
                      1000,
                  true};
    const struct {
        const char* locale;
        const char* text;
        const char* monday;
    } rows[] = {{"en", "Mar 5, 2026 14:07", "Monday"},
                {"de", "5. März 2026 14:07", "Montag"},
                // ICU writes Arabic-Indic digits for Arabic; kept as it gives them.
                {"ar", "٥ مارس ٢٠٢٦ ١٤:٠٧", "الاثنين"}};
    for (const auto& r : rows) {
        EXPECT_EQ(businessDateTime(QString::fromLatin1(r.locale), at), QString::fromUtf8(r.text))
            << r.locale;
        EXPECT_EQ(weekdayName(QString::fromLatin1(r.locale), 1), QString::fromUtf8(r.monday))
            << r.locale;
    }
    // Weekdays count from 1 for Monday to 7 for Sunday, the numbering that the stored days and the
    // page's day calls use as well.
    EXPECT_EQ(weekdayName(QStringLiteral("en"), 7), QStringLiteral("Sunday"));
}

// --- settings: the page ------------------------------------------------------------------------

struct SettingsPageTest : ::testing::Test {
    // The role is a constructor argument because the desk is built in the initializer list. A
    // derived fixture can thus choose the role before the desk exists. The desk is declared ahead
    // of the page, so it is ready first and goes last.
    explicit SettingsPageTest(SeatRole role = SeatRole::owner)
        : desk(BusinessInfo{QStringLiteral("seat-o"), role, QStringLiteral("Bakery")}) {}
    InboxDesk desk;
    BusinessSettingsModel page{BuildContext{}};

    // Builds a new view on each call, so a check after a write reads the team's present state and
    // not one captured earlier.
    InboxView view() const { return InboxView(desk.controller->team()); }
    // The clock moves forward when a step is stored, so the value read before a step tells
    // afterwards whether it wrote. Read it again before each step, or an earlier write would
    // satisfy the wait.
    int64_t clock() const { return desk.controller->team().clock(); }
    // Waits for the write a step started; false when none came.
    bool wrote(int64_t before) {
        return kit::eventually([&] { return clock() > before; });
    }
};

TEST_F(SettingsPageTest, AWelcomeSwitchedOnWithoutTextAsksForOneFirst) {
    EXPECT_TRUE(page.canManage());
    EXPECT_TRUE(page.readOnly().isEmpty());
    EXPECT_EQ(fieldOf(page.autoTiles(), "key"), (QStringList{"welcome-tile", "away-tile"}));
    EXPECT_EQ(fieldOf(page.autoTiles(), "subtitle")[0], englishBusiness().welcomeHint());

    // True asks the caller to prompt for a text and then call switchOnWith. Nothing has been
    // stored at this point, and a blank answer to the prompt stores nothing switched on either.
    EXPECT_TRUE(page.switchAuto(QStringLiteral("welcome"), true)) << "no text yet: ask";
    page.switchOnWith(QStringLiteral("welcome"), QStringLiteral("   "));
    EXPECT_FALSE(view().welcome().on) << "a blank answer leaves it off";

    int64_t before = clock();
    page.switchOnWith(QStringLiteral("welcome"), QStringLiteral("  Hello!  "));
    ASSERT_TRUE(wrote(before));
    EXPECT_EQ(view().welcome(), (AutoText{true, "Hello!"}));

    // Off keeps the text; on again needs no question.
    before = clock();
    // False says there is nothing to ask, not that the call failed: the switch-off is still
    // written, as the wait below proves.
    EXPECT_FALSE(page.switchAuto(QStringLiteral("welcome"), false));
    ASSERT_TRUE(wrote(before));
    EXPECT_EQ(view().welcome(), (AutoText{false, "Hello!"}));
    EXPECT_FALSE(page.switchAuto(QStringLiteral("welcome"), true));
    EXPECT_TRUE(kit::eventually([&] { return view().welcome().on; }));

    // Emptying the away text switches it off.
    before = clock();
    page.switchOnWith(QStringLiteral("away"), QStringLiteral("Closed now"));
    ASSERT_TRUE(wrote(before));
    before = clock();
    // Goes through the same trimming as editedAuto, so four spaces count as empty. The tile then
    // shows its hint again, in second place because the welcome tile comes first.
    page.editAuto(QStringLiteral("away"), QStringLiteral("    "));
    ASSERT_TRUE(wrote(before));
    EXPECT_EQ(view().away(), (AutoText{false, ""}));
    EXPECT_EQ(fieldOf(page.autoTiles(), "subtitle")[1], englishBusiness().awayHint());
}

TEST_F(SettingsPageTest, TheDeviceZoneShowsUntilADayHasHoursThenTheStoredOne) {
    // The page was built before this override, so the row has to read the device's zone when asked
    // and not keep one from construction. Kathmandu is 5 hours 45 minutes ahead, which is 345
    // minutes.
    kit::ScopedEnv zone{"TZ", "Asia/Kathmandu"};
    EXPECT_EQ(page.zoneRow(), QStringLiteral("Time zone: UTC+05:45"));
    EXPECT_EQ(page.zoneItemList()[page.zoneIndex()].toMap().value("value").toInt(), 345);

    // A zone chosen while no day has hours is stored but not shown.
    int64_t before = clock();
    page.chooseZone(60);
    ASSERT_TRUE(wrote(before));
    EXPECT_EQ(view().hours().offset, 60);
    EXPECT_EQ(page.zoneRow(), QStringLiteral("Time zone: UTC+05:45"));

    // The first day's hours store the shown offset in its place.
    before = clock();
    // The stored offset goes from 60 to 345 here, because the hours were picked against the zone
    // on screen. Keeping 60 would shift the opening times away from what the user saw.
    page.setDay(2, 1320, 0);
    ASSERT_TRUE(wrote(before));
    EXPECT_EQ(view().hours().offset, 345);
    // The page gives seven rows starting on Monday, closed days included, although the stored
    // hours hold a single day. Day 2 is therefore the second entry, and its closing time of 0
    // reads 24:00.
    EXPECT_EQ(fieldOf(page.days(), "hours"), (QStringList{"Closed", "22:00–24:00", "Closed",
                                                          "Closed", "Closed", "Closed", "Closed"}));
    EXPECT_EQ(fieldOf(page.days(), "title")[0], QStringLiteral("Monday"));

    before = clock();
    // With a day set, the stored offset is the one shown. The row gives the exact 200 minutes as
    // 03:20, while the picker marks the quarter hour below, 195 minutes or 03:15.
    page.chooseZone(200);
    ASSERT_TRUE(wrote(before));
    EXPECT_EQ(page.zoneRow(), QStringLiteral("Time zone: UTC+03:20"));
    EXPECT_EQ(page.zoneItemList()[page.zoneIndex()].toMap().value("text").toString(),
              QStringLiteral("UTC+03:15"));

    // Closing before opening changes nothing; the closed day goes.
    before = clock();
    page.setDay(2, 1080, 540);
    // A rejected edit gives no signal to wait for, so the loop is run once more before comparing
    // the clock. The earlier value of before stays valid for closeDay because nothing was written
    // in between.
    kit::spin();
    EXPECT_EQ(clock(), before);
    EXPECT_EQ(page.dayStart(2), (QVariantList{1320, 1440}));
    page.closeDay(2);
    ASSERT_TRUE(wrote(before));
    // Hours without a day count as not set, even though an offset was stored earlier. Day 2 then
    // falls back to the suggested 540 to 1020.
    EXPECT_FALSE(view().hours().isSet());
    EXPECT_EQ(page.dayStart(2), (QVariantList{540, 1020}));
}

TEST_F(SettingsPageTest, AnUntitledReplyShowsItsTextTwiceAndAnEmptyOneIsNeverStored) {
    EXPECT_EQ(page.noReplies(), QStringLiteral("No saved replies yet."));
    // A title alone does not make a reply. The count of one after the next save shows that this
    // call left nothing behind.
    page.saveReply(QString(), QStringLiteral("Title"), QStringLiteral("   "));
    int64_t before = clock();
    page.saveReply(QString(), QString(), QStringLiteral("<b>We open at 9</b>"));
    ASSERT_TRUE(wrote(before));
    EXPECT_EQ(view().savedReplies().size(), 1u);
    // An untitled reply borrows its text as the title, so both columns are equal. The markup must
    // arrive as typed, since it is text a customer is meant to read.
    EXPECT_EQ(fieldOf(page.replies(), "title"), QStringList{"<b>We open at 9</b>"});
    EXPECT_EQ(fieldOf(page.replies(), "text"), QStringList{"<b>We open at 9</b>"});
    EXPECT_TRUE(page.noReplies().isEmpty());

    // The caller passes an empty id for a new reply and learns the real one from the stored entry.
    // The later edit and the delete need it to hit the same reply.
    const QString id = view().savedReplies()[0].id;
    EXPECT_EQ(page.replyDialog(id).value("title").toString(), QStringLiteral("Saved replies"));
    EXPECT_EQ(page.replyDialog(QString()).value("title").toString(),
              QStringLiteral("New saved reply"));
    before = clock();
    // A known id replaces that reply in place and keeps its id, and the title is trimmed on the
    // way. An empty id would add a second reply instead.
    page.saveReply(id, QStringLiteral(" Hours "), QStringLiteral("9 to 5"));
    ASSERT_TRUE(wrote(before));
    EXPECT_EQ(view().savedReplies()[0], (SavedReply{id, "Hours", "9 to 5"}));
    before = clock();
    page.deleteReply(id);
    ASSERT_TRUE(wrote(before));
    EXPECT_TRUE(view().savedReplies().empty());
}

struct AgentSettingsTest : SettingsPageTest {
    AgentSettingsTest()
        : SettingsPageTest(SeatRole::agent) {}
};

TEST_F(AgentSettingsTest, AnAgentReadsButWritesNothing) {
    EXPECT_FALSE(page.canManage());
    EXPECT_EQ(page.readOnly(), QStringLiteral("Only owners and admins can change these."));
    const int64_t before = clock();
    // False here means no prompt is opened, although the welcome has no text. For an owner the
    // same call returns true, so the role is checked before the text.
    EXPECT_FALSE(page.switchAuto(QStringLiteral("welcome"), true));
    page.switchOnWith(QStringLiteral("welcome"), QStringLiteral("Hi"));
    page.editAuto(QStringLiteral("away"), QStringLiteral("Away"));
    page.chooseZone(60);
    page.setDay(1, 540, 1020);
    page.closeDay(1);
    page.saveReply(QString(), QString(), QStringLiteral("x"));
    // Each call above carries content a manager could have stored. Running the loop first gives a
    // stray write the time to move the clock before it is compared.
    kit::spin();
    EXPECT_EQ(clock(), before);
}

// --- seats: the rules ------------------------------------------------------------------------

SeatDevice device(const char* id, std::optional<QString> platform, bool linked,
                  bool current = false) {
    // The name is derived from the id, so device o1 is called Phone o1, which the page test
    // expects in its title. The last field is left without a value.
    return SeatDevice{QString::fromLatin1(id),
                      QStringLiteral("Phone ") + QString::fromLatin1(id),
                      std::move(platform),
                      linked,
                      current,
                      std::nullopt};
}

TEST(SeatRules, WhoManagesWhichSeat) {
    // An owner manages seats of each role, an admin those of admins and agents, and an agent none.
    // The order of this array is also the order of the rows and columns in the table below, so the
    // two must change together.
    const SeatRole roles[] = {SeatRole::owner, SeatRole::admin, SeatRole::agent};
    // Own role by row, the seat's role by column.
    const bool expected[3][3] = {{true, true, true}, {false, true, true}, {false, false, false}};
    for (int own = 0; own < 3; ++own)
        for (int other = 0; other < 3; ++other) {
            SeatList list;
            // Just the caller's own role is filled in. The rule has to work from that and the
            // seat's role, without looking the seat up in the list.
            list.myRole = roles[own];
            EXPECT_EQ(mayManageSeat(list, Seat{"s", "S", roles[other], {}}), expected[own][other])
                << own << " over " << other;
        }
}

TEST(SeatRules, DeviceIconsAndCountdownTexts) {
    // Whether the device is linked comes before its platform: an unlinked web device gets the
    // phone icon and a linked one the globe. A linked device with no platform or an unknown one
    // falls back to the Windows laptop.
    const struct {
        SeatDevice device;
        const char* icon;
    } rows[] = {{device("1", QStringLiteral("web"), false), "phone"},
                {device("2", QStringLiteral("web"), true), "globe"},
                {device("3", std::nullopt, true), "laptop-windows"},
                {device("4", QStringLiteral("macos"), true), "laptop-mac"},
                {device("5", QStringLiteral("linux"), true), "laptop"},
                {device("6", QStringLiteral("ios"), true), "phone"},
                {device("7", QStringLiteral("android"), true), "phone"},
                {device("8", QStringLiteral("beos"), true), "laptop-windows"}};
    for (const auto& r : rows)
        EXPECT_EQ(deviceIconName(r.device), QString::fromLatin1(r.icon))
            << r.device.id.toStdString();

    // 179 seconds are two minutes and 59 seconds. The seconds are padded to two digits, and a time
    // already past is held at 0:00 instead of showing a minus sign.
    EXPECT_EQ(minutesSeconds(seconds(179)), QStringLiteral("2:59"));
    EXPECT_EQ(minutesSeconds(seconds(125)), QStringLiteral("2:05"));
    EXPECT_EQ(minutesSeconds(seconds(-3)), QStringLiteral("0:00"));
}

TEST(SeatRules, FailuresAreWordedByCodeBeforeStatus) {
    const auto e = [](auto error) { return std::make_exception_ptr(error); };
    // The two wordings differ on purpose. The seat wording knows the seat codes and the rate
    // limit, while the other one gives the general text for them and agrees on a missing admin
    // role and on being offline. In the first row seat_full wins over status 429. An exception
    // that is no ApiError ends at the general text in both.
    const struct {
        std::exception_ptr error;
        QString seat;
        QString say;
    } rows[] = {
        {e(ApiError(429, "seat_full")), englishBusiness().joinSeatFull(),
         englishBusiness().errorGeneric()},
        {e(ApiError(429, "x")), englishBusiness().joinTryLater(), englishBusiness().errorGeneric()},
        {e(ApiError(500, "x")), englishBusiness().errorGeneric(), englishBusiness().errorGeneric()},
        {e(ApiError(403, "owner_required")), englishBusiness().errorOwnerRequired(),
         englishBusiness().errorGeneric()},
        {e(ApiError(403, "not_seat_admin")), englishBusiness().errorNotAdmin(),
         englishBusiness().errorNotAdmin()},
        {e(ApiError::network()), englishBusiness().errorOffline(),
         englishBusiness().errorOffline()},
        {e(StateError("no group")), englishBusiness().errorGeneric(),
         englishBusiness().errorGeneric()},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(seatErrorText(englishBusiness(), r.error), r.seat);
        EXPECT_EQ(sayText(englishBusiness(), r.error), r.say);
    }
}

// --- seats: the page ---------------------------------------------------------------------------

SeatList bakerySeats(SeatRole own, const QString& ownSeat) {
    SeatList list;
    list.mySeatId = ownSeat;
    list.myRole = own;
    list.organisation.name = QStringLiteral("Bakery");
    // The seats have one, two and no devices, which decides whether a code is offered for them.
    // Device o1 stays marked as the current one whichever seat is passed as the caller's own.
    list.seats = {Seat{"seat-o", "Olga", SeatRole::owner, {device("o1", "linux", true, true)}},
                  Seat{"seat-m",
                       "Mia",
                       SeatRole::admin,
                       {device("m1", "ios", true), device("m2", "web", true)}},
                  Seat{"seat-a", "<b>Aga</b>", SeatRole::agent, {}}};
    return list;
}

struct SeatsPageTest : ::testing::Test {
    InboxDesk desk{
        BusinessInfo{QStringLiteral("seat-o"), SeatRole::owner, QStringLiteral("Bakery")}};
    SeatList served = bakerySeats(SeatRole::owner, "seat-o");
    std::unique_ptr<SeatsScreenModel> page;

    void SetUp() override {
        // Reads the fixture's list at the time of each request, so a test can assign a new list
        // and have the next opening or reload pick it up.
        desk.api->onSeats = [this] { return served; };
    }
    SeatsScreenModel& open() {
        // Replaces the page of an earlier call, so references returned before are dangling from
        // here on. A test that opens twice must go on with the newer one.
        page = std::make_unique<SeatsScreenModel>(BuildContext{}, desk.clock, desk.clock);
        // The list arrives through the event loop. Returning before it is there would let the row
        // helpers find nothing and make checks for emptiness pass for the wrong reason.
        EXPECT_TRUE(kit::eventually([&] { return page->hasList(); }));
        return *page;
    }
    QVariantMap seatRow(const char* id) {
        for (const QVariant& v : page->seats())
            if (v.toMap().value("id") == QString::fromLatin1(id))
                return v.toMap();
        // An unknown id gives an empty map, and with it an empty menu and no removable devices. A
        // mistyped id in a test therefore looks like a seat that may not be managed.
        return {};
    }
    QStringList menuOf(const char* id) {
        return fieldOf(seatRow(id).value("menu").toList(), "value");
    }
    QStringList removable(const char* id) {
        QStringList out;
        for (const QVariant& d : seatRow(id).value("devices").toList())
            if (d.toMap().value("removable").toBool())
                out << d.toMap().value("id").toString();
        return out;
    }
};

TEST_F(SeatsPageTest, WhatEachRoleSeesOnThePage) {
    // The columns after the manage flag are the menus expected on the owner's, the admin's and the
    // agent's seat. The owner's own seat offers neither role nor remove, while the admin's own
    // seat offers both. An admin gets no menu on the owner's seat, and an agent gets none
    // anywhere.
    const struct {
        SeatRole own;
        const char* seat;
        bool manage;
        QStringList owner, admin, agent;
        QStringList removableAdmin;
    } rows[] = {
        {SeatRole::owner,
         "seat-o",
         true,
         {"code", "rename"},
         {"role", "rename", "remove"},
         {"code", "role", "rename", "remove"},
         {"m1", "m2"}},
        {SeatRole::admin,
         "seat-m",
         true,
         {},
         {"role", "rename", "remove"},
         {"code", "role", "rename", "remove"},
         {"m1", "m2"}},
        {SeatRole::agent, "seat-a", false, {}, {}, {}, {}},
    };
    for (const auto& r : rows) {
        // The list has to be assigned before the page opens, because the page takes the caller's
        // role from the list it loads.
        served = bakerySeats(r.own, r.seat);
        SeatsScreenModel& p = open();
        EXPECT_EQ(p.manage(), r.manage);
        EXPECT_EQ(p.readOnly().isEmpty(), r.manage);
        EXPECT_EQ(menuOf("seat-o"), r.owner);
        EXPECT_EQ(menuOf("seat-m"), r.admin) << "two devices: no code";
        EXPECT_EQ(menuOf("seat-a"), r.agent);
        EXPECT_EQ(removable("seat-m"), r.removableAdmin);
        EXPECT_TRUE(removable("seat-o").isEmpty()) << "never the current device";
    }
    // The loop leaves the last page open, which is the agent's. That is why seat-a is the one
    // marked as the reader's own in the next check.
    EXPECT_EQ(page->organisation(), QStringLiteral("Bakery"));
    EXPECT_EQ(seatRow("seat-a").value("title").toString(), QStringLiteral("<b>Aga</b> (you)"));
    EXPECT_EQ(seatRow("seat-a").value("noDevices").toString(),
              QStringLiteral("No devices linked yet."));
    EXPECT_EQ(fieldOf(seatRow("seat-o").value("devices").toList(), "title"),
              QStringList{"Phone o1 (this device)"});
}

TEST_F(SeatsPageTest, RolesOfferedAndWhatAChoiceNeeds) {
    SeatsScreenModel& p = open();
    EXPECT_EQ(fieldOf(p.roleOptions("seat-a"), "role"), (QStringList{"owner", "admin", "agent"}));
    EXPECT_EQ(fieldOf(p.roleOptions("seat-a"), "current"), (QStringList{"false", "false", "true"}));
    // The answer tells the dialog what to do next: nothing for the role the seat already has, a
    // question before handing out ownership, and sending straight away for other changes.
    EXPECT_EQ(p.roleStep("seat-a", "agent"), QStringLiteral("none"));
    EXPECT_EQ(p.roleStep("seat-a", "owner"), QStringLiteral("confirm"));
    EXPECT_EQ(p.roleStep("seat-a", "admin"), QStringLiteral("send"));
    EXPECT_EQ(p.makeOwnerQuestion("seat-a").value("title").toString(),
              QStringLiteral("Make <b>Aga</b> the owner?"));

    served = bakerySeats(SeatRole::admin, "seat-m");
    // The first page is destroyed by this call, so p must not be used below. An admin is not
    // offered the owner role, which leaves two options where the owner had three.
    SeatsScreenModel& admin = open();
    EXPECT_EQ(fieldOf(admin.roleOptions("seat-a"), "role"), (QStringList{"admin", "agent"}));
    // Starts without a value, so a request that was not made cannot be mistaken for one that
    // carried a role.
    std::optional<SeatRole> sent;
    desk.api->onChangeSeat = [&](QString, std::optional<QString>,
                                 std::optional<SeatRole> role) -> QCoro::Task<Seat> {
        sent = role;
        co_return Seat{};
    };
    admin.changeRole("seat-a", "agent");
    EXPECT_EQ(desk.api->calls["changeSeat"], 0) << "the present role sends nothing";
    admin.changeRole("seat-a", "admin");
    EXPECT_TRUE(kit::eventually([&] { return !admin.busy(); }));
    EXPECT_EQ(sent, SeatRole::admin);
}

TEST_F(SeatsPageTest, OnlyAChangedTrimmedLabelIsSent) {
    SeatsScreenModel& p = open();
    QStringList labels;
    desk.api->onChangeSeat = [&](QString, std::optional<QString> label,
                                 std::optional<SeatRole> role) -> QCoro::Task<Seat> {
        EXPECT_FALSE(role) << "a rename sends the label alone";
        labels << label.value_or("?");
        co_return Seat{};
    };
    // Each of these comes down to nothing to send: the present label, two blanks, and the present
    // label with spaces around it. The trimming has to happen before the comparison, or the last
    // one would go out as a change.
    for (const char* same : {"Mia", "", "   ", " Mia "})
        p.rename("seat-m", QString::fromLatin1(same));
    EXPECT_EQ(desk.api->calls["changeSeat"], 0);
    p.rename("seat-m", QStringLiteral("  Mia B "));
    // Waits for the recorded label as well as for the page to be idle, since idle alone is also
    // true when no request was started.
    EXPECT_TRUE(kit::eventually([&] { return !p.busy() && labels.size() == 1; }));
    EXPECT_EQ(labels, QStringList{"Mia B"});
    EXPECT_FALSE(p.labelOk(QStringLiteral("   ")));
    // The limit is 64 characters: 65 are refused, 64 are accepted, and a label of spaces is
    // refused because it is empty once trimmed.
    EXPECT_FALSE(p.labelOk(QString(65, u'x')));
    EXPECT_TRUE(p.labelOk(QString(64, u'x')));
}

TEST_F(SeatsPageTest, ASecondRemovalWhileBusyIsDroppedAndRemovalsReconcileOnce) {
    SeatsScreenModel& p = open();
    desk.api->onRemoveSeat = [this](QString) -> QCoro::Task<QStringList> {
        // Holds the first removal open until the clock is advanced, so the next two calls arrive
        // while the page is busy.
        co_await desk.clock.sleep(seconds(1));
        co_return QStringList{};
    };
    // Opening the page has already caused requests, so the counts are taken here and compared as
    // differences later.
    const int seatsBefore = desk.api->calls["seats"];
    const int removalsBefore = desk.api->calls["removals"];
    p.removeSeat("seat-a");
    EXPECT_TRUE(p.busy());
    // Both calls are dropped and not queued. Once the first removal is done, the counts show one
    // seat removal and no device removal, even for the call that names another seat.
    p.removeSeat("seat-a");
    p.removeDevice("seat-m", "m1");
    desk.clock.advance(seconds(1));
    EXPECT_TRUE(kit::eventually([&] { return !p.busy(); }));
    EXPECT_EQ(desk.api->calls["removeSeat"], 1);
    EXPECT_EQ(desk.api->calls["removeSeatDevice"], 0);
    EXPECT_EQ(desk.api->calls["removals"] - removalsBefore, 1);
    EXPECT_EQ(desk.api->calls["seats"] - seatsBefore, 1) << "reloaded after the action";
}

TEST_F(SeatsPageTest, AFailedActionSaysItsTextAndClearsBusy) {
    SeatsScreenModel& p = open();
    desk.api->onRemoveSeat = [](QString) -> QCoro::Task<QStringList> {
        throw ApiError(403, QStringLiteral("owner_required"));
        co_return QStringList{};
    };
    const int seatsBefore = desk.api->calls["seats"];
    p.removeSeat("seat-m");
    EXPECT_TRUE(kit::eventually([&] { return !p.busy(); }));
    // The action uses the seat wording, which has a text of its own for owner_required. The other
    // wording would show the general error here.
    EXPECT_EQ(p.snack(), englishBusiness().errorOwnerRequired());
    EXPECT_EQ(desk.api->calls["seats"], seatsBefore) << "no reload after a failure";
}

TEST(SeatsPage, AFailedFirstLoadShowsItsTextUntilAListArrives) {
    // Declared ahead of the desk because the desk's seat function captures it by reference. The
    // function is passed to the constructor so that the very first load already fails, which the
    // fixture could not arrange.
    bool offline = true;
    InboxDesk desk(
        BusinessInfo{QStringLiteral("seat-o"), SeatRole::owner, QStringLiteral("Bakery")}, true,
        [&]() -> SeatList {
            if (offline)
                throw ApiError::network();
            return bakerySeats(SeatRole::owner, "seat-o");
        });
    SeatsScreenModel p(BuildContext{}, desk.clock, desk.clock);
    EXPECT_TRUE(kit::eventually([&] { return !p.loadError().isEmpty(); }));
    EXPECT_EQ(p.loadError(), englishBusiness().errorOffline());
    // Without a list the caller's role is unknown, so the page neither offers managing nor claims
    // that the reader may not do it.
    EXPECT_FALSE(p.manage());
    EXPECT_TRUE(p.readOnly().isEmpty());
    offline = false;
    p.reload();
    EXPECT_TRUE(kit::eventually([&] { return p.hasList(); }));
    EXPECT_TRUE(p.loadError().isEmpty());
    // With a list, a failed reload shows nowhere.
    offline = true;
    p.reload();
    // A failure kept quiet gives no signal to wait for, so the loop runs once before checking that
    // the old list is still there and no error appeared.
    kit::spin();
    EXPECT_TRUE(p.loadError().isEmpty());
    EXPECT_TRUE(p.hasList());
}

TEST_F(SeatsPageTest, AnAddedSeatIsAnnouncedAndItsCodeOpens) {
    SeatsScreenModel& p = open();
    std::optional<SeatRole> role;
    desk.api->onAddSeat = [&](QString label, SeatRole r) -> QCoro::Task<Seat> {
        role = r;
        co_return Seat{"seat-n", label, r, {}};
    };
    desk.api->onCreateLink = [](QString) -> QCoro::Task<SeatLink> {
        co_return SeatLink{"l", "s", "varnok-seat:1:l:s", seconds(180)};
    };
    QObject* code = nullptr;
    // The code dialog is announced by a signal after the seat has been added. The page serves as
    // context object, so the connection ends with it and the lambda cannot write to the local
    // pointer later.
    QObject::connect(&p, &SeatsScreenModel::codeAsked, &p, [&](QObject* c) { code = c; });
    // Passes a role the dialog does not offer. The request must go out as an agent, so an
    // unexpected role text falls to the one with the fewest rights, and the label is trimmed
    // before it is sent and announced.
    p.add(QStringLiteral("  Nina "), QStringLiteral("owner"));
    EXPECT_TRUE(kit::eventually([&] { return code != nullptr; }));
    EXPECT_EQ(role, SeatRole::agent) << "never owner from the add dialog";
    EXPECT_EQ(p.snack(), QStringLiteral("Seat added for Nina."));
    EXPECT_EQ(qobject_cast<SeatCodeModel*>(code)->title(),
              QStringLiteral("Link a device for Nina"));
    // Agent comes first here, while the options for an existing seat run from owner downwards, so
    // the two lists cannot share one order.
    EXPECT_EQ(fieldOf(p.addRoles(), "role"), (QStringList{"agent", "admin"}));
}

// --- the seat code ---------------------------------------------------------------------------

struct SeatCodeDialogTest : ::testing::Test {
    // Declared before the models that the tests create, so the clock and the fake outlive each
    // dialog and any request it leaves behind.
    kit::ManualClock clock;
    FakeBusinessApi api;
    seconds expiry{180};
    Seat seat{"seat-a", "Aga", SeatRole::agent, {}};
};

TEST_F(SeatCodeDialogTest, CountsDownOnceASecondAndExpires) {
    api.onCreateLink = [this](QString) -> QCoro::Task<SeatLink> {
        co_return SeatLink{"l", "s", "varnok-seat:1:l:s", expiry};
    };
    SeatCodeModel code(api, seat, clock, clock, BuildContext{});
    EXPECT_TRUE(kit::eventually([&] { return code.state() == u"code"; }));
    // The text runs one second under the time left: 180 seconds start at 2:59, and one second
    // later 2:58 is shown. The code is then valid for its full 180 seconds, with 0:00 shown during
    // the last one.
    EXPECT_EQ(code.leftText(), QStringLiteral("Valid for 2:59"));
    EXPECT_FALSE(code.canRenew());
    int ticks = 0;
    QObject::connect(&code, &SeatCodeModel::changed, [&] { ++ticks; });
    clock.advance(seconds(1));
    // Exactly one notification per second. More would redraw the dialog needlessly, and none would
    // leave the countdown standing.
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(code.leftText(), QStringLiteral("Valid for 2:58"));
    EXPECT_FALSE(code.title().contains(code.qrText())) << "the code is never a text";
    EXPECT_FALSE(code.leftText().contains(QStringLiteral("varnok-seat")));

    // With the second already passed this makes 180, the whole validity. The code and the
    // countdown must be gone at that moment, so an expired code cannot be scanned from the screen.
    clock.advance(seconds(179));
    EXPECT_EQ(code.state(), QStringLiteral("expired"));
    EXPECT_TRUE(code.leftText().isEmpty());
    EXPECT_TRUE(code.qrText().isEmpty());
    EXPECT_TRUE(code.canRenew());

    code.make();
    EXPECT_TRUE(kit::eventually([&] { return code.state() == u"code"; }));
    // The first request came from the constructor and the second from make(), so the countdown
    // running out did not fetch a new code by itself.
    EXPECT_EQ(api.calls["createSeatLink"], 2);
}

TEST_F(SeatCodeDialogTest, AnExpiryOfZeroIsExpiredAtOnce) {
    expiry = seconds(0);
    api.onCreateLink = [this](QString) -> QCoro::Task<SeatLink> {
        co_return SeatLink{"l", "s", "varnok-seat:1:l:s", expiry};
    };
    SeatCodeModel code(api, seat, clock, clock, BuildContext{});
    // Waits for the end of making and not for expired, so a code that was shown first would fail
    // the next check.
    EXPECT_TRUE(kit::eventually([&] { return code.state() != u"making"; }));
    EXPECT_EQ(code.state(), QStringLiteral("expired"));
}

TEST_F(SeatCodeDialogTest, AFailureShowsInsideAndALateLinkIsDropped) {
    api.onCreateLink = [](QString) -> QCoro::Task<SeatLink> {
        throw ApiError(429, QStringLiteral("x"));
        co_return SeatLink{};
    };
    {
        // The block destroys this dialog before the link function is replaced below, so the second
        // part starts with a dialog of its own.
        SeatCodeModel code(api, seat, clock, clock, BuildContext{});
        EXPECT_TRUE(kit::eventually([&] { return code.state() == u"error"; }));
        EXPECT_EQ(code.errorText(), englishBusiness().joinTryLater());
        EXPECT_TRUE(code.canRenew());
    }
    bool answered = false;
    api.onCreateLink = [&](QString) -> QCoro::Task<SeatLink> {
        // The request outlives its dialog: the block below ends while this sleep is pending, and
        // the clock is advanced afterwards. The flag lives outside that block, so the resumed
        // coroutine can still set it.
        co_await clock.sleep(seconds(2));
        answered = true;
        co_return SeatLink{"l", "s", "varnok-seat:1:l:s", seconds(180)};
    };
    {
        SeatCodeModel code(api, seat, clock, clock, BuildContext{});
        EXPECT_EQ(code.state(), QStringLiteral("making"));
    }
    clock.advance(seconds(2));
    EXPECT_TRUE(answered)
        << "the late link arrived and was dropped without touching the closed dialog";
}

} // namespace
