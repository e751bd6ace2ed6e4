/*
 * Checks the functions that turn a chat's state into topic rows, a header and a tile, and those
 * that decide the topic switch, the limit on adding and the outcome of the topic dialog. The
 * fixture holds one device with a two-member team, and tests write topics and messages straight
 * into its engine. The row, header and tile functions read that state through the live wrapper,
 * while the switch, limit and dialog functions work on plain values and need no engine.
 */
#include "../chat_world.h"
#include "chat/chat_screen_engine.h"
#include "chat/topics/topics_plan.h"
#include "l10n/chat/chat_l10n.h"

#include <gtest/gtest.h>

using namespace chattest;
using A = ChatEngineTestAccess;

namespace {

const QString kTopicsMe = QStringLiteral("me-account");
const QString kTopicsBob = QStringLiteral("bob-account");
const QString kTopicsTeam = QStringLiteral("team");

class TopicsPlanTest : public testing::Test {
protected:
    // Declaration order matters: the device takes the clock, e refers to the device's engine and
    // live wraps e. Moving one above what it uses would hand it an object not yet constructed.
    kit::ManualClock clock;
    Device me{kTopicsMe, QStringLiteral("d1"), clock};
    ChatEngine& e = *me.engine;
    LiveChatScreenEngine live{e};
    ChatL10nEn l10n;
    PreviewText preview = [](const ChatMessage& m) { return m.text; };
    // Prints raw microseconds, so a message said at 10 has the time text "10" whatever the locale
    // or time zone.
    ShortTime shortTime = [](Time at, Time) { return QString::number(at.micros); };

    void SetUp() override {
        // The own account goes first, as admin; the tile test demotes members[0] and relies on
        // this order.
        me.ready(group(kTopicsTeam, {{kTopicsMe, QStringLiteral("admin")},
                                     {kTopicsBob, QStringLiteral("member")}}));
        A::bookName(e, kTopicsBob, QStringLiteral("Bob"));
    }
    // The id doubles as the text, so an expected preview contains the id. A message with no topic
    // belongs to the general row.
    void say(const QString& id, const QString& from, std::optional<QString> topic, int64_t at,
             bool seen = true, bool system = false) {
        ChatMessage m;
        m.id = id;
        m.conversationId = kTopicsTeam;
        m.sender = from;
        m.text = id;
        m.sentAt = Time{at, true};
        m.out = from == kTopicsMe;
        m.seen = seen;
        m.system = system;
        m.topic = topic;
        A::add(e, m);
    }
};

TEST_F(TopicsPlanTest, RowsShowLastNonNoticeMessageWithSenderAndUnreadCount) {
    A::thread(e, kTopicsTeam).topics = {{QStringLiteral("general"), QStringLiteral("General"), {}},
                                        {QStringLiteral("x1"), QStringLiteral("Cats"), {}},
                                        {QStringLiteral("x2"), QStringLiteral("Dogs"), {}}};
    say("hi", kTopicsBob, std::nullopt, 10, false);
    // Sent at 11, after "hi" at 10, so a plain newest-message rule would pick it. The row must
    // still show Bob's text and the time 10.
    say("notice", kTopicsMe, std::nullopt, 11, true, true);
    say("meow", kTopicsMe, QStringLiteral("x1"), 12);
    const QList<TopicRow> rows =
        topicRows(live, l10n, kTopicsTeam, clock.now(), preview, shortTime);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].key, QStringLiteral("topic-general"));
    EXPECT_EQ(rows[0].preview, QStringLiteral("Bob: hi")) << "notices never preview";
    EXPECT_EQ(rows[0].time, QStringLiteral("10"));
    EXPECT_EQ(rows[0].unread, 1);
    EXPECT_EQ(rows[1].preview, l10n.previewMine(QStringLiteral("meow")));
    EXPECT_EQ(rows[1].unread, 0);
    EXPECT_EQ(rows[2].preview, l10n.topicEmpty());
    EXPECT_TRUE(rows[2].time.isEmpty());
}

TEST_F(TopicsPlanTest, HeaderTileAndOpeningFollowTitleRoleAndTopics) {
    EXPECT_EQ(topicsHeader(live, l10n, kTopicsTeam).title, l10n.group());
    EXPECT_EQ(topicsHeader(live, l10n, kTopicsTeam).members, l10n.membersCount(2));
    EXPECT_FALSE(opensOnTopics(live, kTopicsTeam));
    EXPECT_EQ(topicsTile(live, l10n, kTopicsTeam).subtitle, l10n.topicsOffHint());
    A::thread(e, kTopicsTeam).topics = switchedTopics(true, l10n);
    EXPECT_TRUE(opensOnTopics(live, kTopicsTeam));
    EXPECT_EQ(topicsTile(live, l10n, kTopicsTeam).subtitle, l10n.topicsCount(1));
    // Topics stay switched on here, so the lost role alone is what hides the tile.
    A::thread(e, kTopicsTeam).conversation.members[0].role = QStringLiteral("member");
    EXPECT_FALSE(topicsTile(live, l10n, kTopicsTeam).visible) << "not for a non-admin";
    EXPECT_FALSE(topicsTile(live, l10n, QStringLiteral("none")).visible);
}

TEST_F(TopicsPlanTest, EditorSwitchAddLimitAndDialogResults) {
    const QList<GroupTopic> on = switchedTopics(true, l10n);
    ASSERT_EQ(on.size(), 1);
    EXPECT_EQ(on[0].id, QStringLiteral("general"));
    EXPECT_EQ(on[0].title, l10n.generalTopic());
    EXPECT_TRUE(switchedTopics(false, l10n).isEmpty());

    // Copies of one topic are enough because the length decides, not distinct ids: 29 may still
    // grow unless busy, 30 may not.
    QList<GroupTopic> many(29, on[0]);
    EXPECT_TRUE(canAddTopic(many, false));
    EXPECT_FALSE(canAddTopic(many, true)) << "busy";
    many.append(on[0]);
    EXPECT_FALSE(canAddTopic(many, false)) << "at 30";

    // A nullopt title means the dialog yields no topic; the loop then moves on, so keptIcon is not
    // compared for such a case.
    struct Case {
        bool confirmed;
        QString icon;
        QString name;
        std::optional<QString> title;
        QString keptIcon;
    };
    // Icon and name are trimmed, so "  Cats " gives "Cats". A nine-character icon is dropped
    // whole, not cut, and its name survives. A blank name gives no topic even when confirmed.
    const std::vector<Case> cases = {
        {true, QStringLiteral(" 🐱 "), QStringLiteral("  Cats "), QStringLiteral("Cats"),
         QStringLiteral("🐱")},
        {true, QStringLiteral("123456789"), QStringLiteral("Long icon"),
         QStringLiteral("Long icon"), QString()},
        {true, QString(), QStringLiteral("   "), std::nullopt, QString()},
        {false, QString(), QStringLiteral("Cats"), std::nullopt, QString()},
    };
    for (const Case& c : cases) {
        const auto t = topicFromDialog(std::nullopt, c.confirmed, c.icon, c.name);
        // Ends the test on a mismatch, because the checks below dereference both optionals.
        ASSERT_EQ(t.has_value(), c.title.has_value()) << c.name.toStdString();
        if (!t)
            continue;
        EXPECT_EQ(t->title, *c.title);
        EXPECT_EQ(t->icon, c.keptIcon);
        EXPECT_EQ(t->id.size(), 8);
    }
    // An edit must keep the old id, since messages point to their topic by id.
    const GroupTopic old{QStringLiteral("x1"), QStringLiteral("Old"), {}};
    EXPECT_EQ(topicFromDialog(old, true, {}, QStringLiteral("New"))->id, QStringLiteral("x1"));
}

} // namespace
