// Message actions, requests and reports, and the timer between real engines on the local
// server, each device driven through its own conversation view-model.
#include "api/http_messaging_api.h"
#include "chat/bubble_model.h"
#include "chat/chat_engine.h"
#include "chat/chat_screen_engine.h"
#include "chat/conversation_model.h"
#include "chat/frame_clock.h"
#include "chat/message_actions.h"
#include "chat/report_dialog.h"
#include "kit/await.h"
#include "kit/chat_world.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using kit::ChatDevice;

// One device's open conversation, with the sheets and dialogs it asked for.
struct Screen {
    // Both connections are made once the model exists, so a dialog or close signalled while the
    // model was being built would not be recorded here.
    Screen(ChatDevice& device, const QString& conversationId, BuildContext ctx)
        : engine(device.chat())
        , model(engine, conversationId, std::nullopt, nullptr, ctx, device.clock, device.clock,
                &frames) {
        // A later sheet or dialog of the same kind replaces the earlier one, so dialog() hands
        // back the newest.
        QObject::connect(&model, &ConversationModel::dialogAsked,
                         [this](const QString& kind, QObject* m) { asked[kind] = m; });
        QObject::connect(&model, &ConversationModel::closeRequested, [this] { closed = true; });
    }
    // Finds the first bubble whose text matches exactly, or null. The pointer leads into the
    // model's rows, so look the bubble up again after a sync or an action, and copy its message or
    // id if it must outlive one.
    const BubbleRow* bubble(const QString& text) {
        for (const BubbleRow& r : model.bubbles().rows())
            if (r.kind == QLatin1String("bubble") && r.message.text == text)
                return &r;
        return nullptr;
    }
    // The same search with a free condition, for a bubble that can no longer be found by its text,
    // such as a deleted one.
    const BubbleRow* bubbleWith(const std::function<bool(const BubbleRow&)>& f) {
        for (const BubbleRow& r : model.bubbles().rows())
            if (r.kind == QLatin1String("bubble") && f(r))
                return &r;
        return nullptr;
    }
    // Null when no such kind was asked for, when the object is of another type, or when it has
    // been destroyed since.
    template <typename T> T* dialog(const char* kind) {
        return qobject_cast<T*>(asked.value(QString::fromLatin1(kind)));
    }

    // The model is built from the engine and the frame clock, so both must stay declared above it:
    // members are built in this order and destroyed in reverse.
    LiveChatScreenEngine engine;
    ManualFrameClock frames;
    ConversationModel model;
    // The map doesn't own the dialogs; QPointer turns null when one is deleted.
    QHash<QString, QPointer<QObject>> asked;
    // Set once by closeRequested and never reset, so each Screen can report one closing only.
    bool closed = false;
};

// Four accounts with one device each. The world owns the devices, the fixture keeps bare pointers
// to them, and every test opens its own Screens on top.
class ConversationActions : public ::testing::Test {
protected:
    std::unique_ptr<kit::ChatWorld> world;
    std::unique_ptr<LocaleScope> scope;
    ChatDevice *alice = nullptr, *bob = nullptr, *carol = nullptr, *dave = nullptr;

    // A skip returns from here at once and the test body doesn't run, so the pointers that stay
    // null are not used.
    void SetUp() override {
        world = std::make_unique<kit::ChatWorld>();
        if (!world->ready())
            GTEST_SKIP() << world->skipReason().toStdString();
        scope = std::make_unique<LocaleScope>(appDelegates());
        scope->setDeviceLocales({});
        // One fixed locale, because a few expectations are literal English text, such as the timer
        // notice.
        scope->setFixedLocale(Locale(QStringLiteral("en")));
        const auto full = kit::EngineKind::full;
        alice = &world->device(world->account(QStringLiteral("alice_ca")), "A", full);
        bob = &world->device(world->account(QStringLiteral("bob_ca")), "B", full);
        carol = &world->device(world->account(QStringLiteral("carol_ca")), "C", full);
        dave = &world->device(world->account(QStringLiteral("dave_ca")), "D", full);
        // Only Alice and Bob are made friends. Carol and Dave stay strangers to Bob, which is why
        // their first messages reach him as requests.
        world->befriend(*alice, *bob);
    }
    BuildContext ctx() const { return contextOf(*scope); }
    // Expected texts come from the same localisation as the screens, so a change of wording
    // doesn't break these checks.
    const ChatL10n& chat() const { return L10nContext::chatL10n(ctx()); }
    // The condition is tested before the clock and before any sync, so one that already holds
    // costs nothing. After 20 seconds the assertion leaves this helper only, and the calling test
    // carries on with its next line.
    void until(const std::function<bool()>& done, const char* what) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            ASSERT_LT(t.elapsed(), 20000) << "timed out waiting: " << what;
            world->sync({alice, bob, carol, dave});
            QCoreApplication::processEvents();
        }
    }
    // Goes through the composer as a user would. With an edit under way the same two calls change
    // the old message, as the edit step in the first test shows.
    void send(Screen& s, const QString& text) {
        s.model.composer().edit(text);
        s.model.send();
    }
    // Asks the server itself what this account has reported, so a check doesn't rest on what the
    // app believes.
    nlohmann::ordered_json reportsBy(const ChatDevice& d) {
        return world->server.dev("GET", QStringLiteral("/dev/reports?reporter=") + d.accountId)
            .at("reports");
    }
};

TEST_F(ConversationActions, ReactEditPinDeleteAndForwardReachTheOtherSide) {
    const QString dm = world->direct(*alice, bob->accountId).id;
    const QString trip = world->group(*alice, {bob->accountId}).id;
    // Bob's engine must know both conversations before a Screen is opened on either.
    until([&] { return bob->chat().thread(dm) && bob->chat().thread(trip); }, "bob joins");
    Screen a(*alice, dm, ctx());
    Screen b(*bob, dm, ctx());

    send(b, QStringLiteral("lunch?"));
    until([&] { return a.bubble(QStringLiteral("lunch?")); }, "lunch on alice");
    // A copy, as the row may be rebuilt when the reaction arrives.
    const ChatMessage lunch = a.bubble(QStringLiteral("lunch?"))->message;

    // A reaction from the sheet, then the same one again takes it back on both sides.
    a.model.actions(lunch.id);
    auto* sheet = a.dialog<MessageActionsModel>("messageActions");
    ASSERT_TRUE(sheet);
    sheet->choose(QStringLiteral("react:😂"));
    // The first reaction on the message, or nothing when there is no such row or it has no
    // reactions.
    const auto chip = [](Screen& s) -> std::optional<ReactionChip> {
        const BubbleRow* r = s.bubble(QStringLiteral("lunch?"));
        return r && !r->reactions.isEmpty() ? std::optional(r->reactions.first()) : std::nullopt;
    };
    until([&] { return chip(b) && chip(a); }, "laugh on both");
    EXPECT_EQ(chip(b)->text, QStringLiteral("😂"));
    EXPECT_EQ(chip(b)->label, chat().reactionCount(QStringLiteral("😂"), 1));
    // The same action string as the sheet's choice, handed straight to the model. It is sent only
    // after the first reaction has shown on both sides, so it acts as the second tap.
    a.model.handleAction(a.bubble(QStringLiteral("lunch?"))->message, QStringLiteral("react:😂"));
    until([&] { return !chip(a) && !chip(b); }, "laugh gone on both");

    // An edit shows on the other side with its mark; a day later the sheet offers none.
    send(a, QStringLiteral("at noon"));
    until([&] { return b.bubble(QStringLiteral("at noon")); }, "noon on bob");
    // Puts the composer into editing, so the next send rewrites this message and Bob finds it
    // under its new text.
    a.model.handleAction(a.bubble(QStringLiteral("at noon"))->message, QStringLiteral("edit"));
    a.model.composer().edit(QStringLiteral("at one"));
    a.model.send();
    until([&] { return b.bubble(QStringLiteral("at one")); }, "the edit on bob");
    // The mark is only looked for within the line, which can hold other details too.
    EXPECT_TRUE(b.bubble(QStringLiteral("at one"))->meta.contains(chat().edited()));

    // A pin shows in the other side's bar; a delete for everyone leaves the deleted line.
    a.model.handleAction(a.bubble(QStringLiteral("lunch?"))->message, QStringLiteral("pin"));
    until([&] { return b.model.pinnedVisible(); }, "bob's pinned bar");
    EXPECT_EQ(b.model.pinnedText(), QStringLiteral("lunch?"));
    send(a, QStringLiteral("oops"));
    until([&] { return b.bubble(QStringLiteral("oops")); }, "oops on bob");
    // The id is kept before the delete, because afterwards the text is no sure way to find the
    // row.
    const QString oopsId = b.bubble(QStringLiteral("oops"))->id;
    a.model.handleDelete(a.bubble(QStringLiteral("oops"))->message, QStringLiteral("all"));
    until(
        [&] {
            const BubbleRow* r = b.bubbleWith([&](const BubbleRow& r) { return r.id == oopsId; });
            return r && r->bodyKind == QLatin1String("deleted");
        },
        "deleted on bob");
    EXPECT_EQ(b.bubbleWith([&](const BubbleRow& r) { return r.id == oopsId; })->body,
              chat().messageDeleted());

    // Forwarded into the group, marked so on the other side.
    a.model.handleForward(a.bubble(QStringLiteral("lunch?"))->message, trip);
    Screen bTrip(*bob, trip, ctx());
    until([&] { return bTrip.bubble(QStringLiteral("lunch?")); }, "forward on bob");
    EXPECT_EQ(bTrip.bubble(QStringLiteral("lunch?"))->forwardedText, chat().forwarded());
    EXPECT_EQ(a.model.snack(), chat().forwarded());

    // Two days on: no edit, and only "Delete for me".
    world->advance(48h);
    QCoreApplication::processEvents();
    const ChatMessage one = a.bubble(QStringLiteral("at one"))->message;
    // Asks for a fresh sheet, which takes the place of the one from the reaction step; what it
    // offers is judged at the advanced time.
    a.model.actions(one.id);
    EXPECT_FALSE(a.dialog<MessageActionsModel>("messageActions")->editVisible());
    // This only asks for the dialog; the deleting itself is handleDelete's work, used above with
    // "all".
    a.model.handleAction(one, QStringLiteral("delete"));
    EXPECT_FALSE(a.dialog<DeleteDialogModel>("deleteMessage")->everyoneVisible());
}

TEST_F(ConversationActions, RequestsAreReportedBlockedAndGone) {
    // Carol writes to Bob, who answers with "Report something else", Scam, the box unticked.
    const ChatThread toBob = kit::await(carol->chat().openDirect(bob->accountId));
    kit::await(carol->chat().sendText(toBob.conversation.id, QStringLiteral("win a prize")));
    const QString carolChat = toBob.conversation.id;
    until([&] { return bob->chat().isIncomingRequest(carolChat); }, "carol's request");
    {
        Screen b(*bob, carolChat, ctx());
        until([&] { return b.bubble(QStringLiteral("win a prize")); }, "the request's text");
        EXPECT_TRUE(b.model.requestBarVisible());
        b.model.blockAndReport();
        // Lets queued events run before the dialog is looked up.
        QCoreApplication::processEvents();
        auto* dialog = b.dialog<ReportDialogModel>("report");
        ASSERT_TRUE(dialog);
        dialog->choose(ReportReason::scam);
        dialog->setBlock(false);
        dialog->report();
        // Waiting for the close inside the block keeps the Screen alive until the report is
        // through; it is gone before the checks below.
        until([&] { return b.closed; }, "the request closes");
    }
    const auto reports = reportsBy(*bob);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["reason"], "scam");
    EXPECT_EQ(reports[0]["message_count"], 1);
    EXPECT_EQ(reports[0]["blocked"], false);
    EXPECT_EQ(reports[0]["conversation_id"], carolChat.toStdString());
    EXPECT_EQ(reports[0]["reported_account_id"], carol->accountId.toStdString());
    // The unticked box shows only in the report's own flag. Bob chose to block and report, so the
    // block holds both in his engine and in the server's list.
    EXPECT_TRUE(bob->chat().isBlocked(carol->accountId));
    EXPECT_TRUE(kit::await(bob->api->blocked()).contains(carol->accountId));
    EXPECT_FALSE(bob->chat().thread(carolChat));

    // Dave's request answered with "Report spam".
    const ChatThread daveToBob = kit::await(dave->chat().openDirect(bob->accountId));
    kit::await(dave->chat().sendText(daveToBob.conversation.id, QStringLiteral("cheap pills")));
    const QString daveChat = daveToBob.conversation.id;
    until([&] { return bob->chat().isIncomingRequest(daveChat); }, "dave's request");
    {
        Screen b(*bob, daveChat, ctx());
        until([&] { return b.bubble(QStringLiteral("cheap pills")); }, "the spam");
        // No dialog this time: the report goes out and the screen closes by itself, with the block
        // included, as the flag below shows.
        b.model.reportSpam();
        until([&] { return b.closed; }, "the spam closes");
    }
    const auto both = reportsBy(*bob);
    ASSERT_EQ(both.size(), 2u);
    // Index 0 is still the scam report from above, so the new one is at index 1.
    EXPECT_EQ(both[1]["reason"], "spam");
    EXPECT_EQ(both[1]["message_count"], 1);
    EXPECT_EQ(both[1]["blocked"], true);
    EXPECT_FALSE(bob->chat().thread(daveChat));
}

TEST_F(ConversationActions, FailuresSayTheirTextAndChangeNothing) {
    const QString dm = world->direct(*alice, bob->accountId).id;
    // std::function<bool()> needs a result that converts to bool implicitly. A plain pointer does,
    // a std::optional doesn't, hence has_value().
    until([&] { return bob->chat().thread(dm).has_value(); }, "bob joins");
    Screen a(*alice, dm, ctx());
    Screen b(*bob, dm, ctx());

    // A refused report says so, and nothing is blocked when the box was unticked.
    ASSERT_TRUE(
        world->server.fault({{"route", "POST /v1/reports"}, {"times", 1}, {"status", 500}}));
    a.model.choose(QStringLiteral("report"));
    QCoreApplication::processEvents();
    auto* dialog = a.dialog<ReportDialogModel>("report");
    ASSERT_TRUE(dialog);
    dialog->choose(ReportReason::harassment);
    dialog->setBlock(false);
    dialog->report();
    until([&] { return a.model.snack() == chat().reportFailed(); }, "report failed");
    EXPECT_FALSE(alice->chat().isBlocked(bob->accountId));
    EXPECT_TRUE(reportsBy(*alice).empty());

    // A refused delete for everyone leaves the message on both sides.
    send(a, QStringLiteral("keep me"));
    until([&] { return b.bubble(QStringLiteral("keep me")); }, "keep me on bob");
    // Set only after the message has reached Bob, so that the single failure is not spent on
    // sending it. It hits the delete for everyone, which goes to the server as a post to this same
    // route.
    ASSERT_TRUE(world->server.fault(
        {{"route", "POST /v1/conversations/{id}/messages"}, {"times", 1}, {"status", 500}}));
    a.model.handleDelete(a.bubble(QStringLiteral("keep me"))->message, QStringLiteral("all"));
    until([&] { return a.model.snack() == chat().deleteFailed(); }, "delete failed");
    // One more round for both devices, so a delete that had got through after all would show on
    // Bob's side.
    world->sync({alice, bob});
    EXPECT_EQ(a.bubble(QStringLiteral("keep me"))->bodyKind, QStringLiteral("text"));
    EXPECT_EQ(b.bubble(QStringLiteral("keep me"))->bodyKind, QStringLiteral("text"));
}

TEST_F(ConversationActions, OnlyTheGroupsAdminSetsTheTimerAndBothSeeIt) {
    // Bob creates the group and so is its admin; Alice is a plain member.
    const QString g = world->group(*bob, {alice->accountId}).id;
    until([&] { return alice->chat().thread(g).has_value(); }, "alice joins");
    Screen a(*alice, g, ctx());
    Screen b(*bob, g, ctx());
    EXPECT_EQ(a.model.timerAdminsOnly(), chat().disappearingAdminsOnly());
    for (const QVariant& row : a.model.timerRows())
        EXPECT_FALSE(row.toMap().value("enabled").toBool());

    // A refused change keeps the timer.
    ASSERT_TRUE(world->server.fault(
        {{"route", "POST /v1/conversations/{id}/messages"}, {"times", 1}, {"status", 500}}));
    // 604800 seconds are 7 × 24 × 60 × 60, the 7 days named in the notice below.
    b.model.chooseTimer(604800);
    until([&] { return b.model.snack() == chat().disappearingFailed(); }, "timer failed");
    EXPECT_FALSE(b.model.timerVisible());

    // The fault was good for one request, so the same choice now goes through.
    b.model.chooseTimer(604800);
    until([&] { return a.model.timerVisible() && b.model.timerVisible(); }, "the timer on both");
    // Timer changes stand among the bubbles as rows of kind "notice", which bubble() passes over.
    // Gives the first one's text, or an empty string when there is none.
    const auto notice = [](Screen& s) {
        for (const BubbleRow& r : s.model.bubbles().rows())
            if (r.kind == QLatin1String("notice") && r.noticeIcon == QLatin1String("timer"))
                return r.noticeText;
        return QString();
    };
    until([&] { return !notice(a).isEmpty(); }, "alice's timer notice");
    // Bob made the change, so his notice speaks to him as "You"; for Alice it is enough that one
    // appears.
    EXPECT_EQ(notice(b), QStringLiteral("You turned on disappearing messages (7 days)."));
}

} // namespace
