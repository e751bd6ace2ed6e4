// The business screens' shared texts, the inbox's tabs and rows, and the chat list's entry, over
// a controller on in-process fakes.
#include "api/api_error.h"
#include "business/business_controller.h"
#include "business/business_helpers.h"
#include "business/business_hub.h"
#include "business/customer_view.h"
#include "business/inbox_screens.h"
#include "chat/chat_errors.h"
#include "fake_business.h"
#include "inbox_desk.h"
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/manual_clock.h"
#include "l10n/business/business_l10n.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

using namespace businesstest;

// The catalogue is built on the first call and the same object is handed out afterwards, so a
// reference taken from it stays valid for the rest of the run.
const BusinessL10n& inboxTexts() {
    static const std::unique_ptr<BusinessL10n> english =
        lookupBusinessL10n(Locale(QStringLiteral("en")));
    return *english;
}

// Packs the error without throwing it, so a table row can hold it and several functions can look
// at the same one.
std::exception_ptr refusal(int status, const char* code) {
    return std::make_exception_ptr(ApiError(status, QString::fromLatin1(code)));
}

// Each row pairs an error with what seatErrorText and sayText make of it. Status 429 with
// "seat_full" gives the text for a full seat, while 429 with the unknown code "x" falls back to
// the text for the status. In these rows sayText has words of its own only for "not_seat_admin"
// and "network", and is generic for the rest.
TEST(BusinessTextsTest, SeatErrorsLookAtTheCodeBeforeTheStatus) {
    const BusinessL10n& t = inboxTexts();
    const struct {
        std::exception_ptr error;
        QString seat;
        QString say;
    } cases[] = {
        {refusal(403, "not_seat_admin"), t.errorNotAdmin(), t.errorNotAdmin()},
        {refusal(403, "owner_only"), t.errorOwnerOnly(), t.errorGeneric()},
        {refusal(403, "owner_required"), t.errorOwnerRequired(), t.errorGeneric()},
        {refusal(429, "seat_full"), t.joinSeatFull(), t.errorGeneric()},
        {refusal(403, "linking_off"), t.joinOff(), t.errorGeneric()},
        {refusal(429, "x"), t.joinTryLater(), t.errorGeneric()},
        {refusal(0, "network"), t.errorOffline(), t.errorOffline()},
        {refusal(500, "x"), t.errorGeneric(), t.errorGeneric()},
        {std::make_exception_ptr(StateError(QStringLiteral("not a business seat"))),
         t.errorGeneric(), t.errorGeneric()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(seatErrorText(t, c.error), c.seat) << c.seat.toStdString();
        EXPECT_EQ(sayText(t, c.error), c.say) << c.seat.toStdString();
    }
    EXPECT_EQ(roleText(t, SeatRole::owner), QStringLiteral("Owner"));
    EXPECT_EQ(roleText(t, SeatRole::admin), QStringLiteral("Admin"));
    EXPECT_EQ(roleText(t, SeatRole::agent), QStringLiteral("Agent"));
}

// A write that fails once the clock moves on (at once without a clock).
QCoro::Task<void> failingWrite(std::exception_ptr error, kit::ManualClock* clock = nullptr) {
    // The sleep opens a gap between the start of the write and its failure, in which a test can
    // destroy the screen.
    if (clock) {
        auto waiting = clock->sleep(std::chrono::seconds(1));
        co_await waiting;
    }
    std::rethrow_exception(error);
}

// A failed write is said once while its screen lives and never once the screen went; nothing
// escapes either way.
TEST(BusinessTextsTest, GuardSaysAFailureOnlyWhileItsScreenLives) {
    QStringList said;
    const BusinessSay say = [&](std::exception_ptr e) { said << sayText(inboxTexts(), e); };
    auto screen = std::make_unique<QObject>();
    // Comparing with a list of one entry checks both the text and that it was said only once.
    kit::await(guard(screen.get(), say, failingWrite(refusal(0, "network"))));
    EXPECT_EQ(said, QStringList{inboxTexts().errorOffline()});

    said.clear();
    kit::await(guard(screen.get(), say, []() -> QCoro::Task<void> { co_return; }()));
    EXPECT_TRUE(said.isEmpty()) << "a write that worked was said";

    kit::ManualClock clock;
    // A QPointer turns null when its QObject is destroyed, which lets the pending guard find out
    // that the screen has gone.
    QPointer<QObject> gone(screen.get());
    auto late = guard(gone, say, failingWrite(refusal(403, "not_seat_admin"), &clock));
    // The order matters: the screen goes first, then the clock releases the write, so the failure
    // arrives with nobody left to tell. The await that follows would rethrow anything that escaped
    // from guard.
    screen.reset();
    clock.advance(std::chrono::seconds(1));
    kit::await(std::move(late));
    EXPECT_TRUE(said.isEmpty()) << "a closed screen spoke";
}

// The id equals the owner's entry in the desk's default seat list, so cases assigned to "seat-o"
// count as this device's own and are shown under the name Olga.
const BusinessInfo kOwnerSeat{QStringLiteral("seat-o"), SeatRole::owner, QStringLiteral("Bakery")};

// Ten cases, each tab one column: a case nobody touched is open, Mine holds the own seat's
// cases unless closed, and a reopened case comes back to Mine.
TEST(InboxTabsTest, EachTabKeepsItsCasesInTheChatsOrder) {
    InboxDesk desk(kOwnerSeat);
    const struct {
        const char* id;
        CaseStatus status;
        std::optional<QString> assignee;
    } cases[] = {
        {"t0", CaseStatus::open, std::nullopt},
        {"t1", CaseStatus::open, QStringLiteral("seat-o")},
        {"t2", CaseStatus::waiting, QStringLiteral("seat-o")},
        {"t3", CaseStatus::closed, QStringLiteral("seat-o")},
        {"t4", CaseStatus::waiting, std::nullopt},
        {"t5", CaseStatus::closed, std::nullopt},
        {"t6", CaseStatus::open, QStringLiteral("seat-a")},
        {"t7", CaseStatus::waiting, QStringLiteral("seat-a")},
        {"t8", CaseStatus::closed, QStringLiteral("seat-a")},
        {"t9", CaseStatus::open, QStringLiteral("seat-gone")},
    };
    for (const auto& c : cases) {
        const QString id = QString::fromLatin1(c.id);
        desk.customer(id);
        // Rows that are open or unassigned write nothing for that fact, so t0 is a case without a
        // single write and tests the defaults.
        if (c.status != CaseStatus::open)
            kit::await(desk.controller->setStatus(id, c.status));
        if (c.assignee)
            kit::await(desk.controller->assign(id, c.assignee));
    }
    // The chat lists the newest first: t9 down to t0.
    const auto ids = [](std::initializer_list<const char*> list) {
        QStringList out;
        for (const char* id : list)
            out << QString::fromLatin1(id);
        return out;
    };
    // Tabs may overlap: t1 is in both Open and Mine, and t2 in both Waiting and Mine. t3 belongs
    // to seat-o as well but is closed, so it is listed under Closed and not under Mine. t9 stays
    // in Open although its seat is not in the seat list.
    EXPECT_EQ(casesIn(*desk.controller, InboxTab::open), ids({"t9", "t6", "t1", "t0"}));
    EXPECT_EQ(casesIn(*desk.controller, InboxTab::waiting), ids({"t7", "t4", "t2"}));
    EXPECT_EQ(casesIn(*desk.controller, InboxTab::closed), ids({"t8", "t5", "t3"}));
    EXPECT_EQ(casesIn(*desk.controller, InboxTab::mine), ids({"t2", "t1"}));

    // Closing did not drop the assignee, so a status change alone brings t3 back. It returns to
    // its place in the chat's order, ahead of t2, in the order of the threads and not of the
    // changes.
    kit::await(desk.controller->setStatus(QStringLiteral("t3"), CaseStatus::open));
    EXPECT_EQ(casesIn(*desk.controller, InboxTab::mine), ids({"t3", "t2", "t1"}));
}

TEST(InboxScreenTest, RowsShowThePeerTheLastTextAndTheCaseFacts) {
    InboxDesk desk(kOwnerSeat);
    for (const char* id : {"c1", "c2", "c3"})
        desk.customer(QString::fromLatin1(id));
    kit::await(desk.controller->refreshSeats());
    kit::await(desk.controller->assign(QStringLiteral("c1"), QStringLiteral("seat-a")));
    kit::await(desk.controller->setPriority(QStringLiteral("c1"), CasePriority::urgent));
    // The labels are given as "cake" first, yet the row shows them sorted, with "<b>x</b>" ahead
    // because "<" sorts before letters. The tags must come out as plain characters in the
    // subtitle.
    kit::await(desk.controller->setLabels(QStringLiteral("c1"),
                                          {QStringLiteral("cake"), QStringLiteral("<b>x</b>")}));
    kit::await(desk.controller->assign(QStringLiteral("c2"), QStringLiteral("seat-o")));
    kit::await(desk.controller->assign(QStringLiteral("c3"), QStringLiteral("seat-gone")));

    auto chat = std::make_unique<FakeCaseChat>();
    // c3 gets neither a peer nor a last message, which is why its row has an empty title and no
    // text.
    chat->peers = {{QStringLiteral("c1"), QStringLiteral("acc-c1")},
                   {QStringLiteral("c2"), QStringLiteral("acc-c2")}};
    chat->names = {{QStringLiteral("acc-c1"), QStringLiteral("Bob")},
                   {QStringLiteral("acc-c2"), QStringLiteral("Carol")}};
    ChatMessage text;
    text.text = QStringLiteral("Open on Saturday?");
    ChatMessage notice;
    notice.text = QStringLiteral("joined");
    notice.system = true;
    chat->last = {{QStringLiteral("c1"), text}, {QStringLiteral("c2"), notice}};
    QStringList opened;
    // The model takes ownership of the fake chat here, so its maps have to be filled before this
    // point.
    BusinessInboxModel inbox(std::move(chat), BuildContext{},
                             [&opened](const QString& id) { opened << id; });

    // The size is asserted, not just expected, because the loop below uses the row index on a
    // table of exactly three entries.
    const auto& rows = inbox.caseList().rows();
    ASSERT_EQ(rows.size(), 3u);
    const struct {
        QString id, title, subtitle;
    } expected[] = {
        // A seat gone from the list is named by nothing; a notice is no last text.
        {QStringLiteral("c3"), QString(), QString()},
        {QStringLiteral("c2"), QStringLiteral("Carol"), QStringLiteral("Olga")},
        {QStringLiteral("c1"), QStringLiteral("Bob"),
         QStringLiteral("Open on Saturday?\nAga · Urgent · <b>x</b> · cake")},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, expected[i].id);
        EXPECT_EQ(rows[i].title, expected[i].title) << rows[i].id.toStdString();
        EXPECT_EQ(rows[i].subtitle, expected[i].subtitle) << rows[i].id.toStdString();
        EXPECT_EQ(rows[i].status, QStringLiteral("Open"));
    }
    // Rows run from newest to oldest, so index 2 is c1, and its key is the conversation id behind
    // a "case-" prefix.
    EXPECT_EQ(inbox.caseList().data(inbox.caseList().index(2), CaseListModel::KeyRole).toString(),
              QStringLiteral("case-c1"));
    EXPECT_TRUE(inbox.empty().isEmpty());

    inbox.open(QStringLiteral("c1"));
    EXPECT_EQ(opened, QStringList{QStringLiteral("c1")});

    // No case is closed yet, so this tab has no rows and the hint for an empty tab appears; it was
    // blank while three rows were listed.
    inbox.setTab(int(InboxTab::closed));
    EXPECT_EQ(inbox.caseList().count(), 0);
    EXPECT_EQ(inbox.empty(), QStringLiteral("No cases here."));
    // The change goes through the controller and nothing is called on the model, so the new row
    // proves that the model listens to the team state by itself.
    kit::await(desk.controller->setStatus(QStringLiteral("c2"), CaseStatus::closed));
    ASSERT_EQ(inbox.caseList().count(), 1) << "the tab did not follow the team state";
    EXPECT_EQ(inbox.caseList().rows()[0].status, QStringLiteral("Closed"));
}

TEST(InboxScreenTest, TheBannerShowsOnlyWhileTheTeamGroupIsUnknown) {
    const BusinessInfo agentSeat{QStringLiteral("seat-a"), SeatRole::agent, QStringLiteral("B")};
    InboxDesk desk(agentSeat);
    QStringList opened;
    BusinessInboxModel inbox(std::make_unique<FakeCaseChat>(), BuildContext{},
                             [&opened](const QString& id) { opened << id; });
    ASSERT_FALSE(desk.controller->teamGroupId()) << "an agent waits for the owner's group";
    EXPECT_EQ(inbox.banner(), inboxTexts().teamWaiting());

    // Creating this desk publishes its controller in place of the agent's. The model stays the
    // same object, so the banner has to be worked out from whichever controller is current.
    InboxDesk owner(kOwnerSeat);
    ASSERT_TRUE(owner.controller->teamGroupId());
    EXPECT_TRUE(inbox.banner().isEmpty()) << "the hub moved to a device with a team group";
}

TEST(InboxEntryTest, TheEntryCountsOpenCasesOnASeatDeviceOnly) {
    BusinessInboxEntryModel entry(BuildContext{}, [] {});
    EXPECT_FALSE(entry.shown()) << "shown without any controller";
    {
        // The inner scope ends this desk, whose destructor withdraws its controller from the hub
        // before the owner's desk is created.
        InboxDesk customer(std::nullopt);
        EXPECT_FALSE(entry.shown()) << "shown on a device without a seat";
    }
    int opens = 0;
    // The entry is created before the desk, so it must pick up a controller that is published
    // later.
    BusinessInboxEntryModel counted(BuildContext{}, [&opens] { ++opens; });
    InboxDesk desk(kOwnerSeat);
    ASSERT_TRUE(counted.shown());
    // With no open case the title carries no count at all, rather than a zero.
    EXPECT_EQ(counted.title(), QStringLiteral("Customer inbox"));
    EXPECT_EQ(counted.subtitle(), QStringLiteral("Bakery"));
    int notified = 0;
    QObject::connect(&counted, &BusinessInboxEntryModel::changed, [&notified] { ++notified; });
    for (const char* id : {"e1", "e2", "e3"})
        desk.customer(QString::fromLatin1(id));
    EXPECT_EQ(counted.title(), QStringLiteral("Customer inbox · 3 open"));
    // Only a lower bound is checked: three new chats must cause at least three signals, and extra
    // ones do no harm.
    EXPECT_GE(notified, 3) << "a new customer chat did not reach the entry";
    // One of the three cases goes to waiting and one to closed. Neither status counts as open, so
    // the title drops from 3 to 1.
    kit::await(desk.controller->setStatus(QStringLiteral("e1"), CaseStatus::waiting));
    kit::await(desk.controller->setStatus(QStringLiteral("e2"), CaseStatus::closed));
    EXPECT_EQ(counted.title(), QStringLiteral("Customer inbox · 1 open"));
    counted.open();
    EXPECT_EQ(opens, 1);
}

} // namespace
