/*
 * Checks how LocalNotices words, numbers and removes notices by handing it a recording service
 * instead of the desktop. Ids, payloads and group keys derive from the account slot and the
 * conversation, and the tests look notices up by the id they expect. Pending lines live in the
 * LocalNotices object, while the service is shared, which lets several slots compete for one
 * screen. Account labels put on by labelledNotices and creation through an installed service are
 * tested on top of that.
 */
#include "kit/await.h"
#include "kit/recording_notice_service.h"
#include "kit/scoped_env.h"
#include "notices/local_notices.h"
#include "notices/notice_service.h"

#include <gtest/gtest.h>

namespace {

using Recording = kit::RecordingNoticeService;

NoticeLine noticeLineOf(const QString& sender, const QString& text) {
    return NoticeLine{sender, text, Time{1'700'000'000'000'000}};
}

struct LocalNoticesFixture : ::testing::Test {
    std::shared_ptr<Recording> service = std::make_shared<Recording>();
    // Each call gives a new object on the shared service: two objects of one slot see the same
    // screen, but not each other's pending lines.
    LocalNotices notices(std::optional<QString> slot = std::nullopt,
                         std::optional<QString> label = std::nullopt,
                         QString language = QStringLiteral("en")) {
        return LocalNotices(service, language, std::move(slot), std::move(label));
    }
};

TEST(NoticeIdTest, FnvIdsFallInTheirRanges) {
    EXPECT_EQ(LocalNotices::noticeId(u""), 18'653'615);
    // The 32-bit FNV-1a hash of abc is 440,920,331, and the id is 1000 above it. The Discover id
    // builds on that: 440,921,331 is below 0x3FFF0000, so taking the remainder leaves it alone,
    // and adding 0x40000400, which is 1,073,742,848, gives 1,514,664,179.
    EXPECT_EQ(LocalNotices::noticeId(u"abc"), 440'921'331);
    EXPECT_EQ(LocalNotices::reelsNoticeId(u"abc"), 1'514'664'179);
}

TEST_F(LocalNoticesFixture, MessageIdsPayloadsAndGroupKeysFollowTheSlot) {
    struct Row {
        std::optional<QString> slot;
        QString idKey;
        QString payload;
        std::optional<QString> group;
    };
    // No slot and slot 0 are the same account: the bare conversation id as key, 0 in the payload,
    // no group key. Slot s1 puts its name before the key, so the same conversation under two
    // accounts gets two notices.
    const std::vector<Row> rows{
        {std::nullopt, "c", "chat:0:c", std::nullopt},
        {"0", "c", "chat:0:c", std::nullopt},
        {"s1", "s1/c", "chat:s1:c", "varnok.account.s1"},
    };
    for (const Row& r : rows) {
        LocalNotices n = notices(r.slot);
        kit::await(n.message("c", "Alice", false, {noticeLineOf("Alice", "hi")}, true));
        const Recording::Shown* shown = service->last(LocalNotices::noticeId(r.idKey));
        ASSERT_NE(shown, nullptr) << r.idKey.toStdString();
        EXPECT_EQ(shown->payload, r.payload);
        EXPECT_EQ(shown->details.groupKey, r.group);
        EXPECT_EQ(shown->details.category, QStringLiteral("im.received"));
    }
}

TEST_F(LocalNoticesFixture, AConversationHoldsItsLastEightLinesAndShowsTheNewest) {
    LocalNotices n = notices();
    for (int i = 1; i <= 8; ++i)
        kit::await(
            n.message("c", "Alice", false, {noticeLineOf("Alice", QString::number(i))}, true));
    ASSERT_EQ(n.pendingOf("c").size(), 8);
    kit::await(n.message("c", "Alice", false, {noticeLineOf("Alice", "9")}, true));
    const QList<NoticeLine> held = n.pendingOf("c");
    ASSERT_EQ(held.size(), 8);
    // The ninth line pushed out the first, so the list runs from 2 to 9. The body shows only the
    // newest, while the details carry all eight.
    EXPECT_EQ(held.first().text, QStringLiteral("2"));
    const Recording::Shown* shown = service->last(LocalNotices::noticeId(u"c"));
    EXPECT_EQ(shown->title, QStringLiteral("Alice"));
    EXPECT_EQ(shown->body, QStringLiteral("9"));
    EXPECT_EQ(shown->details.conversation.size(), 8);
    QStringList buttons;
    for (const NoticeButton& b : shown->details.buttons)
        buttons << b.id;
    EXPECT_EQ(buttons, (QStringList{"reply", "read", "mute"}));
    EXPECT_TRUE(shown->details.buttons[0].typed);
    EXPECT_EQ(shown->details.buttons[0].hint, QStringLiteral("Message"));
}

TEST_F(LocalNoticesFixture, WithoutPreviewsNoNameOrTextIsShown) {
    struct Row {
        std::optional<QString> label;
        bool request;
        QString title;
        QString body;
    };
    // Label and request vary independently: the label, or the app name without one, takes the
    // title, and the request flag picks the body. Neither Alice nor secret may appear.
    const std::vector<Row> rows{
        {std::nullopt, false, "Varnok", "New message"},
        {"Work", false, "Work", "New message"},
        {std::nullopt, true, "Varnok", "New message request"},
        {"Work", true, "Work", "New message request"},
    };
    for (const Row& r : rows) {
        LocalNotices n = notices(std::nullopt, r.label);
        kit::await(
            n.message("c", "Alice", false, {noticeLineOf("Alice", "secret")}, false, r.request));
        const Recording::Shown& shown = service->shows.last();
        EXPECT_EQ(shown.title, r.title);
        EXPECT_EQ(shown.body, r.body);
        EXPECT_TRUE(shown.details.conversation.isEmpty());
    }
}

TEST_F(LocalNoticesFixture, ARequestNamesItsSenderWithoutButtonsAndLeavesThePendingLines) {
    LocalNotices n = notices();
    kit::await(n.message("c", "Alice", false, {noticeLineOf("Alice", "first")}, true));
    kit::await(n.message("c", "Alice", false, {noticeLineOf("Alice", "ask")}, true, true));
    // Only the line first is held. Lines of a request are shown but not stored, so they cannot
    // turn up later in the conversation's ordinary notice.
    EXPECT_EQ(n.pendingOf("c").size(), 1);
    const Recording::Shown& shown = service->shows.last();
    EXPECT_EQ(shown.title, QStringLiteral("Message request from Alice"));
    EXPECT_EQ(shown.body, QStringLiteral("ask"));
    EXPECT_TRUE(shown.details.buttons.isEmpty());
    EXPECT_EQ(shown.details.secondaryText, QStringLiteral("Waiting for you: add, block or report"));
}

TEST_F(LocalNoticesFixture, RingsShowOnIdOneAndAMissedCallEndsTheRingFirst) {
    LocalNotices n = notices("s1");
    kit::await(n.incomingCall("k1", "c1", std::nullopt, false));
    const Recording::Shown* ring = service->last(LocalNotices::kCallId);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->title, QStringLiteral("Someone"));
    EXPECT_EQ(ring->body, QStringLiteral("Incoming voice call"));
    EXPECT_EQ(ring->payload, QStringLiteral("call:s1:c1:k1"));
    EXPECT_EQ(ring->details.urgency, NoticeUrgency::critical);
    EXPECT_TRUE(ring->details.insistent);

    // A ring from another slot lands on the same id and takes the place of the one before. Having
    // no slot leaves that part of a call payload empty, where a message payload writes 0.
    kit::await(notices().incomingCall("k2", "c1", QStringLiteral("Alice"), true));
    EXPECT_EQ(service->last(LocalNotices::kCallId)->payload, QStringLiteral("call::c1:k2"));
    EXPECT_EQ(service->last(LocalNotices::kCallId)->body, QStringLiteral("Incoming video call"));

    service->log.clear();
    kit::await(n.missedCall("c1", "Alice"));
    // A key of its own keeps the missed call from overwriting the message notice of c1, whose key
    // is s1/c1. The payload is still that of the chat.
    const int missedId = LocalNotices::noticeId(u"s1/missed:c1");
    EXPECT_EQ(service->log, (QStringList{"cancel 1", QStringLiteral("show %1").arg(missedId)}));
    const Recording::Shown* missed = service->last(missedId);
    EXPECT_EQ(missed->title, QStringLiteral("Alice"));
    EXPECT_EQ(missed->body, QStringLiteral("Missed call"));
    EXPECT_EQ(missed->payload, QStringLiteral("chat:s1:c1"));
}

TEST_F(LocalNoticesFixture, OnlyAComputerThatTakesCallsOffersAnswer) {
    struct Row {
        bool harness;
        QStringList buttons;
    };
    for (const Row& r : {Row{true, {"decline", "answer"}}, Row{false, {"decline"}}}) {
        // The optional lets either branch set up the variable for just this pass of the loop. The
        // second row unsets it explicitly, since the surrounding run may have it set.
        std::optional<kit::ScopedEnv> env;
        if (r.harness)
            env.emplace("VARNOK_TEST_HARNESS", "1");
        else
            env.emplace("VARNOK_TEST_HARNESS", kit::unset);
        kit::await(notices().incomingCall("k1", "c1", QStringLiteral("Alice"), false));
        QStringList buttons;
        for (const NoticeButton& b : service->last(LocalNotices::kCallId)->details.buttons)
            buttons << b.id;
        EXPECT_EQ(buttons, r.buttons) << r.harness;
    }
}

TEST_F(LocalNoticesFixture, ClearMessagesKeepsTheRingAndDiscoverAndRemovesOnlyItsSlotsNotices) {
    LocalNotices first = notices();
    LocalNotices other = notices("s1");
    LocalNotices third = notices("s2");
    kit::await(first.message("a", "A", false, {noticeLineOf("A", "x")}, true));
    kit::await(other.message("b", "B", false, {noticeLineOf("B", "x")}, true));
    kit::await(third.message("c", "C", false, {noticeLineOf("C", "x")}, true));
    kit::await(other.missedCall("m", "M"));
    kit::await(first.incomingCall("k", "a", QStringLiteral("A"), false));
    kit::await(first.reels(Time{}, LocalNotices::reelsNoticeId(u"g"), "reels:reel:r:", "liked"));
    // Passes the same id as the line before, but s1 mixes its slot in, so two separate Discover
    // notices end up on screen.
    kit::await(other.reels(Time{}, LocalNotices::reelsNoticeId(u"g"), "reels:reel:r:", "liked"));
    // A notice of the first slot that a fresh object of the same slot never saw pending.
    kit::await(notices().message("d", "D", false, {noticeLineOf("D", "x")}, true));

    kit::await(other.clearMessages());
    const auto ids = [this] { return service->onScreen.keys(); };
    EXPECT_FALSE(ids().contains(LocalNotices::noticeId(u"s1/b")));
    EXPECT_FALSE(ids().contains(LocalNotices::noticeId(u"s1/missed:m")));
    EXPECT_TRUE(ids().contains(LocalNotices::noticeId(u"s2/c")));
    EXPECT_TRUE(ids().contains(LocalNotices::noticeId(u"a")));
    EXPECT_EQ(other.pendingOf("b").size(), 0);

    kit::await(first.clearMessages());
    EXPECT_FALSE(ids().contains(LocalNotices::noticeId(u"a")));
    // d was shown by another object of this slot, so the clear has to go by what the service lists
    // and not by the pending lines it holds itself.
    EXPECT_FALSE(ids().contains(LocalNotices::noticeId(u"d")));
    EXPECT_TRUE(ids().contains(LocalNotices::noticeId(u"s2/c")));
    EXPECT_TRUE(ids().contains(LocalNotices::kCallId));
    int reels = 0;
    for (int id : ids())
        reels += id >= LocalNotices::kReelsIdBase ? 1 : 0;
    EXPECT_EQ(reels, 2);

    // A service that reports no group keys: the first slot takes everything but ring and reels.
    service->reportsGroupKeys = false;
    kit::await(first.clearMessages());
    EXPECT_FALSE(ids().contains(LocalNotices::noticeId(u"s2/c")));
    // Left are the ring and two Discover notices. Without group keys nothing shows that s2/c
    // belongs to another slot.
    EXPECT_EQ(ids().size(), 3);

    // Listing that fails ends the clear quietly.
    service->listingFails = true;
    EXPECT_NO_THROW(kit::await(first.clearMessages()));
}

TEST_F(LocalNoticesFixture, DiscoverNoticesOfOtherSlotsGetTheirOwnIdsAndPayloads) {
    const int id = LocalNotices::reelsNoticeId(u"likes:r1");
    kit::await(notices().reels(Time{5}, id, "reels:reel:r1:", "Carol liked your reel"));
    // This refers into the list of shows, so it is read out before the next reels call adds an
    // entry and may move it.
    const Recording::Shown& first = service->shows.last();
    EXPECT_EQ(first.id, id);
    EXPECT_EQ(first.payload, QStringLiteral("reels:reel:r1:"));
    EXPECT_EQ(first.body, std::nullopt);
    EXPECT_EQ(first.details.category, QStringLiteral("Reels"));
    EXPECT_EQ(first.details.at, Time{5});

    kit::await(notices("s2").reels(Time{5}, id, "reels:reel:r1:", "Carol liked your reel"));
    const Recording::Shown& other = service->shows.last();
    // The slot and the original id are hashed together, joined by a bar. The remainder is at most
    // 0x3FFEFFFF, so the sum peaks at 0x7FFF03FF, which still fits a positive int.
    const int mixed =
        int(uint32_t(LocalNotices::noticeId(QString("s2|" + QString::number(id)))) % 0x3FFF0000u) +
        0x40000400;
    EXPECT_EQ(other.id, mixed);
    EXPECT_GE(other.id, LocalNotices::kReelsIdBase);
    EXPECT_EQ(other.payload, QStringLiteral("reels:s2:reel:r1:"));
    EXPECT_EQ(other.details.groupKey, QStringLiteral("varnok.account.s2"));
}

TEST_F(LocalNoticesFixture, TheGenericNewMessageNoticeHasNoPayload) {
    kit::await(notices(std::nullopt, "Work").newMessageUnread());
    const Recording::Shown* shown = service->last(LocalNotices::kNewMessageId);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->title, QStringLiteral("Work"));
    EXPECT_EQ(shown->body, QStringLiteral("New message"));
    // The notice stands for no particular conversation, so there is nothing a click could name.
    EXPECT_EQ(shown->payload, std::nullopt);
}

TEST_F(LocalNoticesFixture, AccountNoticesPrefixNamesAndIsolateTheLabelInRightToLeftLanguages) {
    struct Row {
        QString language;
        QString label;
    };
    // In a right-to-left language the label is wrapped in the Unicode first-strong isolate and its
    // closing character, so a Latin label cannot disturb the order of the dot and the name beside
    // it. The sv_SE row covers a language given with a region.
    const std::vector<Row> rows{
        {"en", "Work"},
        {"sv_SE", "Work"},
        {"ar", QStringLiteral("\u2068Work\u2069")},
        {"fa", QStringLiteral("\u2068Work\u2069")},
        {"ur", QStringLiteral("\u2068Work\u2069")},
        {"ckb", QStringLiteral("\u2068Work\u2069")},
    };
    for (const Row& r : rows)
        EXPECT_EQ(accountPrefix("Work", r.language)("Alice"),
                  r.label + QStringLiteral(" \u00B7 Alice"))
            << r.language.toStdString();

    LocalNotices n = notices("s1", "Work");
    EXPECT_EQ(labelledNotices(&n, std::nullopt, "en"), &n);
    Notices* labelled = labelledNotices(&n, QStringLiteral("Work"), "en");
    ASSERT_NE(labelled, &n);
    kit::await(labelled->message(
        "c", "Alice", false, {noticeLineOf("Alice", "hi"), noticeLineOf("Alice", "again")}, true));
    EXPECT_EQ(service->shows.last().title, QStringLiteral("Work \u00B7 Alice"));
    // In a direct chat the prefix goes on the sender as well as on the title; in a group the title
    // alone says which account it is.
    EXPECT_EQ(n.pendingOf("c").first().sender, QStringLiteral("Work \u00B7 Alice"));
    // Member names of a group stay plain.
    kit::await(labelled->message("g", "Team", true, {noticeLineOf("Bob", "yo")}, true));
    EXPECT_EQ(service->shows.last().title, QStringLiteral("Work \u00B7 Team"));
    EXPECT_EQ(n.pendingOf("g").first().sender, QStringLiteral("Bob"));
    kit::await(labelled->incomingCall("k", "c", QStringLiteral("Alice"), false));
    EXPECT_EQ(service->shows.last().title, QStringLiteral("Work \u00B7 Alice"));
    kit::await(labelled->reels(Time{}, LocalNotices::kReelsIdBase, "reels:x", "Carol is live"));
    EXPECT_EQ(service->shows.last().title, QStringLiteral("Work \u00B7 Carol is live"));
}

TEST(LocalNoticesCreateTest, OnlyAnInstalledServiceIsUsedUnderTheHarnessAndStartsOnce) {
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "1");
    // Under the harness, creation gives null until a service is installed, so a test run does not
    // reach for the real desktop.
    EXPECT_EQ(kit::await(LocalNotices::create(std::nullopt, "en", {}, "0")), nullptr);
    auto service = std::make_shared<Recording>();
    installNoticeService(service);
    QList<NotificationResponse> got;
    auto made = kit::await(LocalNotices::create(
        std::nullopt, "en", [&got](const NotificationResponse& r) { got << r; }, "0"));
    // This second create brings an empty callback. It calls initialise on the service again, hence
    // the count of 2, but the first callback goes on receiving the responses.
    auto again = kit::await(LocalNotices::create(std::nullopt, "en", {}, "s1"));
    // Taken out before the assertions, because a failed ASSERT leaves the test at once and the
    // installed service would stay behind for later tests.
    installNoticeService({});
    ASSERT_NE(made, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(service->initialised, 2);
    service->onResponse({"chat:0:c", std::nullopt, std::nullopt});
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].payload, QStringLiteral("chat:0:c"));
}

} // namespace
