// A customer's marks in a chat with a business: the badge and the notice only for a named
// business peer in a direct chat, the notice gone with the first real message, a failed lookup
// shown as nothing until a later one answers, and the staff count once asked.
#include "api/api_error.h"
#include "business/business_controller.h"
#include "business/customer_view.h"
#include "chat/chat_types.h"
#include "fake_business.h"
#include "inbox_desk.h"
#include "kit/await.h"

#include <gtest/gtest.h>

namespace {

using namespace businesstest;

// One flag sets both fields, so a system message counts as incoming and a real one as the
// customer's own. FakeBusinessChat::arrive emits arrived only for messages that are neither, so
// both kinds made here raise just changed.
ChatMessage customerMessage(const QString& conversation, const QString& id, bool system) {
    ChatMessage m;
    m.id = id;
    m.conversationId = conversation;
    m.text = QStringLiteral("hello");
    m.out = !system;
    m.system = system;
    return m;
}

struct CustomerMarksTest : ::testing::Test {
    // A customer's device: a controller without a seat.
    InboxDesk desk{std::nullopt};

    // Three kinds of answer come from here: acc-shop has a name, acc-unnamed has an empty name
    // assigned, and other accounts leave the name untouched. The rows test relies on the last two
    // being different, as it expects marks for the unnamed account and none for the friend.
    void SetUp() override {
        desk.api->onReach = [](const QString& account) {
            BusinessReach reach;
            if (account == u"acc-shop")
                reach.name = QStringLiteral("<b>Bakery</b>");
            else if (account == u"acc-unnamed")
                reach.name = QString();
            return reach;
        };
        add(QStringLiteral("shop"), {QStringLiteral("bakery"), QStringLiteral("acc-shop")});
    }
    // The thread is stored before changed goes out, so a listener that looks it up in response
    // finds it.
    void add(const QString& id, QStringList members, bool group = false) {
        desk.chat->addThread(BusinessThread{group, id, std::move(members), true});
        desk.chat->changedNow();
    }
};

// The markup in the shop's name is expected back letter for letter in both the notice and the
// name, so a change that strips or escapes it in the model fails here.
TEST_F(CustomerMarksTest, TheNoticeGoesWithTheFirstRealMessageAndTheBadgeStays) {
    CustomerMarksModel marks(QStringLiteral("shop"), BuildContext{});
    // The lookup is a coroutine, so the badge has to be waited for; the assertion stops the test
    // here because the later checks mean nothing without it.
    ASSERT_TRUE(kit::eventually([&] { return marks.badgeShown(); }));
    EXPECT_EQ(marks.badgeTip(), QStringLiteral("Business"));
    EXPECT_TRUE(marks.noticeShown());
    EXPECT_EQ(marks.notice(),
              QStringLiteral("<b>Bakery</b> uses Varnok Business. Authorised staff can read and "
                             "reply. Varnok cannot read your messages."));
    EXPECT_EQ(marks.businessName(), QStringLiteral("<b>Bakery</b>"));

    desk.chat->arrive(customerMessage(QStringLiteral("shop"), QStringLiteral("m1"), true));
    EXPECT_TRUE(marks.noticeShown()) << "a system notice hid the notice";
    // This is the first message with system false. It is outgoing, so the notice must go on
    // changed alone, without an arrived signal.
    desk.chat->arrive(customerMessage(QStringLiteral("shop"), QStringLiteral("m2"), false));
    EXPECT_FALSE(marks.noticeShown());
    EXPECT_TRUE(marks.badgeShown());
}

TEST_F(CustomerMarksTest, OnlyANamedBusinessInADirectChatIsMarked) {
    add(QStringLiteral("group"), {QStringLiteral("bakery"), QStringLiteral("acc-shop")}, true);
    add(QStringLiteral("self"), {QStringLiteral("bakery")});
    add(QStringLiteral("friend"), {QStringLiteral("bakery"), QStringLiteral("acc-friend")});
    add(QStringLiteral("unnamed"), {QStringLiteral("bakery"), QStringLiteral("acc-unnamed")});
    // Each unmarked row breaks one condition: group has the shop's members but is a group, self
    // has no second member, friend has a peer without a business name, and gone was never added,
    // so thread() returns nullopt.
    const struct {
        const char* conversation;
        bool marked;
    } rows[] = {{"group", false}, {"self", false},   {"friend", false},
                {"gone", false},  {"unnamed", true}, {"shop", true}};
    for (const auto& row : rows) {
        CustomerMarksModel marks(QString::fromLatin1(row.conversation), BuildContext{});
        // Rows that expect no marks offer no event to wait for. The fixed spins give a lookup time
        // to finish, and the two marked rows show that this is long enough for an answer to
        // appear.
        kit::spin();
        kit::spin();
        EXPECT_EQ(marks.badgeShown(), row.marked) << row.conversation;
        EXPECT_EQ(marks.noticeShown(), row.marked) << row.conversation;
    }
}

TEST_F(CustomerMarksTest, AFailedLookupShowsNothingUntilALaterOneAnswers) {
    int asked = 0;
    // Copied before onReach is replaced, so the new function can pass later calls on to the
    // answers from SetUp instead of calling itself.
    const auto named = desk.api->onReach;
    desk.api->onReach = [&asked, named](const QString& account) {
        if (++asked == 1)
            throw ApiError(0, QStringLiteral("network"));
        return named(account);
    };
    CustomerMarksModel marks(QStringLiteral("shop"), BuildContext{});
    // Waiting for the call itself proves the lookup was tried; the spin after it lets the error
    // reach the model before the marks are checked.
    ASSERT_TRUE(kit::eventually([&] { return asked == 1; }));
    kit::spin();
    EXPECT_FALSE(marks.badgeShown());
    EXPECT_FALSE(marks.noticeShown());
    // The next change of the chat asks again.
    desk.chat->changedNow();
    EXPECT_TRUE(kit::eventually([&] { return marks.badgeShown(); }));
    // Exactly two calls: the failure was not retried before the chat changed, and the change asked
    // once.
    EXPECT_EQ(asked, 2);
}

TEST_F(CustomerMarksTest, TheStaffCountShowsOnceKnown) {
    desk.chat->devices = 1;
    CustomerMarksModel marks(QStringLiteral("shop"), BuildContext{});
    ASSERT_TRUE(kit::eventually([&] { return marks.badgeShown(); }));
    // One device is already there to be counted, so an empty text shows that bringing up the badge
    // does not ask for the count.
    EXPECT_EQ(marks.staffCount(), QString()) << "a count before it was asked";
    EXPECT_EQ(marks.staffTitle(), QStringLiteral("Varnok Business"));
    marks.countStaff();
    EXPECT_TRUE(kit::eventually([&] { return !marks.staffCount().isEmpty(); }));
    EXPECT_EQ(marks.staffCount(),
              QStringLiteral("1 staff device can read and reply in this chat."));
    desk.chat->devices = 2;
    marks.countStaff();
    // Waits for the exact text, because the first count is still in place and a check for a
    // non-empty one would pass at once.
    EXPECT_TRUE(kit::eventually([&] {
        return marks.staffCount() ==
               QStringLiteral("2 staff devices can read and reply in this chat.");
    }));
}

TEST(CustomerMarksSeatTest, ASeatDeviceSeesNeitherBadgeNorNotice) {
    InboxDesk seat(
        BusinessInfo{QStringLiteral("seat-o"), SeatRole::owner, QStringLiteral("Bakery")});
    // The peer would be named if anyone asked, so missing marks come from the device having a seat
    // and not from an empty answer.
    seat.api->onReach = [](const QString&) { return BusinessReach{QStringLiteral("Other shop")}; };
    seat.chat->addThread(BusinessThread{
        false, QStringLiteral("k1"), {QStringLiteral("bakery"), QStringLiteral("acc-k1")}, true});
    seat.chat->changedNow();
    CustomerMarksModel marks(QStringLiteral("k1"), BuildContext{});
    kit::spin();
    EXPECT_FALSE(marks.badgeShown());
    EXPECT_FALSE(marks.noticeShown());
    // Indexing the map creates a zero for a name that was never counted, so this also holds when
    // reach was not called at all.
    EXPECT_EQ(seat.api->calls["reach"], 0) << "a seat device asked who its customer is";
}

// A reply marked automatic by a business is labelled once the controller believed it; one from a
// person, or any other message, never is.
TEST_F(CustomerMarksTest, AnAutomaticReplyFromTheBusinessIsLabelled) {
    CustomerMarksModel marks(QStringLiteral("shop"), BuildContext{});
    int changes = 0;
    QObject::connect(&marks, &CustomerMarksModel::changed, [&] { ++changes; });
    desk.chat->deliver(QStringLiteral("shop"), QStringLiteral("acc-shop"), QStringLiteral("dev-s"),
                       R"({"v":1,"type":"text","id":"a1","text":"We are closed","auto":true})");
    // Carries the same auto flag but comes from an account that onReach gives no name. It is
    // delivered before the wait below, so it had its chance to be labelled by the time it is
    // checked.
    desk.chat->deliver(QStringLiteral("shop"), QStringLiteral("acc-friend"),
                       QStringLiteral("dev-f"),
                       R"({"v":1,"type":"text","id":"p1","text":"Closed!","auto":true})");
    // Labels are looked up by sender account and message id joined with a slash, so acc-shop and
    // a1 give acc-shop/a1.
    EXPECT_TRUE(kit::eventually([&] { return marks.automatic(QStringLiteral("acc-shop/a1")); }));
    EXPECT_GE(changes, 1) << "the bubbles were not told";
    EXPECT_EQ(marks.automaticText(), QStringLiteral("Automatic reply"));
    EXPECT_FALSE(marks.automatic(QStringLiteral("acc-friend/p1")));
    EXPECT_FALSE(marks.automatic(QStringLiteral("m2")));
}

} // namespace
