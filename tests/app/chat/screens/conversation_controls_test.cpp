/*
 * Checks the controls around a conversation's messages (pinned bar, request bar, menu, timer,
 * blocking and calls) and what the chat tab hands to the screens it opens. The models act on a
 * fake engine and on FakeCalls, which log what they were asked, and answer through signals,
 * properties and snack texts. Many actions finish asynchronously, so a test calls spin() before it
 * reads their outcome. A failure is armed beforehand and hits the next engine action. Later tests
 * delete a screen while its step still waits, and expect the text on the window's bar instead.
 */
#include "chat/bubble_model.h"
#include "chat/chat_tab.h"
#include "chat/conversation_model.h"
#include "chat/frame_clock.h"
#include "chat/wallpaper.h"
#include "contacts/new_chat_model.h"
#include "contacts/new_group_model.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/chat/chat_l10n.h"
#include "screen_fixture.h"
#include "shell/snack_messenger.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

namespace {

// The account's calls with a group call manager whose state the test sets.
class FakeCalls final : public ConversationCalls {
public:
    // Group controls need both switches: a manager can be present while group calls are turned
    // off. Assigning these fields or joined announces nothing, so a test that changes them under
    // an open model emits changed() itself.
    bool groupManager = true;
    bool on = true;
    QSet<QString> joined;
    // One string for each request, in order. The video flag is written as a digit, so a video call
    // to dm is logged as place dm 1.
    QStringList asked;
    // Keeps the context of a call being placed instead of ending it.
    bool holdPlace = false;
    // Keeps the call's context alive after place() has returned, so the test chooses when the call
    // ends and what happens to the screen, the language and the scope before that.
    std::optional<CallsContext> held;

    // The parameters are taken by value, so the coroutine owns them and does not depend on what
    // its caller keeps.
    QCoro::Task<void> place(CallsContext context, QString id, bool video) override {
        asked.append(QStringLiteral("place %1 %2").arg(id).arg(video));
        if (holdPlace) {
            held = std::move(context);
            co_return;
        }
        // Without holdPlace the call ends at once with this text, which a test can then find as
        // the conversation's snack.
        context.showSnack(context.texts().callFromPhone());
        co_return;
    }
    bool hasGroupCalls() const override { return groupManager; }
    bool groupCallsOn() const override { return on; }
    bool inGroupCall(const QString& id) const override { return joined.contains(id); }
    // Starting and joining are logged and nothing more. Neither adds to joined, so a test sets
    // that state by hand.
    QCoro::Task<void> startGroupCall(CallsContext, QString id, bool video) override {
        asked.append(QStringLiteral("start %1 %2").arg(id).arg(video));
        co_return;
    }
    QCoro::Task<void> joinGroupCall(CallsContext, QString id) override {
        asked.append(QStringLiteral("join ") + id);
        co_return;
    }
};

// The counters belong to the fixture, not to a model, so signals from several open conversations
// add up in them. A test that repeats a scenario resets them in between.
class Controls : public ScreenFixture {
protected:
    ManualFrameClock frames;
    // open() passes these on to the model, so a test sets features.calls before it opens the
    // conversation.
    ConversationFeatures features;
    int closes = 0, deleteAsks = 0, timerAsks = 0, blockAsks = 0;

    Controls() { engine.mismatches = QStringList{}; }

    // The signals are connected before spin(), so one sent while the opening work runs is counted
    // as well. The lambdas use the fixture through this; the connections end with the model, which
    // a test holds locally and so destroys before the fixture.
    std::unique_ptr<ConversationModel> open(const QString& id) {
        auto m = std::make_unique<ConversationModel>(engine, id, std::nullopt, nullptr, ctx, clock,
                                                     clock, &frames, features);
        QObject::connect(m.get(), &ConversationModel::closeRequested, [this] { ++closes; });
        QObject::connect(m.get(), &ConversationModel::deleteRequestAsked, [this] { ++deleteAsks; });
        QObject::connect(m.get(), &ConversationModel::timerDialogAsked, [this] { ++timerAsks; });
        QObject::connect(m.get(), &ConversationModel::blockDialogAsked, [this] { ++blockAsks; });
        spin();
        return m;
    }
    // Started by kBob and addressed to the own account, so the thread is a request the user still
    // has to answer.
    ChatThread& incoming(const QString& id) {
        return engine.addThread(fakeDirect(id, kBob, kMe, kMe));
    }
    // An entry without a key comes out as an empty string instead of being skipped, so it cannot
    // go unnoticed in a comparison.
    static QStringList keysOf(const QVariantList& entries) {
        QStringList keys;
        for (const QVariant& e : entries)
            keys.append(e.toMap().value(QStringLiteral("key")).toString());
        return keys;
    }
    // Meant for failNextAction, which is used up by one action: the same step tried again goes
    // through, and several tests rely on that to check the retry.
    std::function<void()> throwing() {
        return [] { throw std::runtime_error("offline"); };
    }
};

// --- pinned bar -------------------------------------------------------------------------------

TEST_F(Controls, PinnedBarShowsTheNewestPinAndCountsTheOthers) {
    direct(QStringLiteral("dm"), kBob);
    auto m = open(QStringLiteral("dm"));
    EXPECT_FALSE(m->pinnedVisible()) << "no pins, no bar";

    // say returns the stored message, so the pin is set in the engine's own data and the open
    // model picks it up on notify().
    say(QStringLiteral("dm"), kBob, QStringLiteral("first"), 30).pinned = true;
    engine.notify();
    EXPECT_TRUE(m->pinnedVisible());
    EXPECT_EQ(m->pinnedText(), QStringLiteral("first"));
    EXPECT_EQ(m->pinnedMore(), QString()) << "one pin shows no count";

    say(QStringLiteral("dm"), kMe, QStringLiteral("second"), 20).pinned = true;
    say(QStringLiteral("dm"), kBob, QStringLiteral("third"), 10).pinned = true;
    // This is the newest message but has no pin. The bar has to stay on third, the newest pinned
    // one.
    say(QStringLiteral("dm"), kBob, QStringLiteral("not pinned"), 5);
    engine.notify();
    EXPECT_EQ(m->pinnedText(), QStringLiteral("third"));
    EXPECT_EQ(m->pinnedLabel(), L10nContext::chatL10n(ctx).pinnedSemantics("third"));
    // The count leaves out the pin already on the bar: three pins, one shown, gives +2. With a
    // single pin the text is empty rather than +0.
    EXPECT_EQ(m->pinnedMore(), QStringLiteral("+2"));
    QStringList texts;
    for (const QVariant& row : m->pinnedRows()) {
        texts.append(row.toMap().value(QStringLiteral("text")).toString());
        EXPECT_TRUE(row.toMap().value(QStringLiteral("unpinnable")).toBool());
    }
    // Newest first by age, 10, 20 and 30 minutes, so the first row is the one the bar shows.
    EXPECT_EQ(texts, (QStringList{"third", "second", "first"}));
}

TEST_F(Controls, UnpinAsksTheEngineAndWordsAFailure) {
    direct(QStringLiteral("dm"), kBob);
    const QString id = say(QStringLiteral("dm"), kBob, QStringLiteral("keep"), 3).id;
    engine.message(QStringLiteral("dm"), id)->pinned = true;
    auto m = open(QStringLiteral("dm"));
    // The first try fails and the second succeeds. The pin must survive the failure, or there
    // would be nothing left to try again on.
    engine.failNextAction = throwing();
    m->unpin(id);
    spin();
    EXPECT_EQ(m->snack(), QStringLiteral("Couldn't unpin the message. Check your connection."));
    EXPECT_TRUE(m->pinnedVisible());
    m->unpin(id);
    spin();
    EXPECT_FALSE(m->pinnedVisible());
    // The failed try is logged too, so a count of two shows that each unpin reached the engine.
    EXPECT_EQ(engine.calls.count(QStringLiteral("setPinned %1 0").arg(id)), 2);
}

// --- request bar ------------------------------------------------------------------------------

TEST_F(Controls, RequestBarShowsOnlyForAnIncomingRequestWithTheSendersPhoneWhenKnown) {
    incoming(QStringLiteral("req"));
    direct(QStringLiteral("dm"), kBob);
    auto req = open(QStringLiteral("req"));
    EXPECT_TRUE(req->requestBarVisible());
    EXPECT_EQ(req->requestName(), QStringLiteral("Bob"));
    EXPECT_EQ(req->requestPhone(), QString()) << "no known number, no phone line";
    // The number becomes known while the request is already open, so the bar has to read it again
    // on notify() and not keep the empty value from opening.
    engine.phones.insert(kBob, QStringLiteral("+46 70 123 45 67"));
    engine.notify();
    EXPECT_EQ(req->requestPhone(), QStringLiteral("+46 70 123 45 67"));
    EXPECT_FALSE(open(QStringLiteral("dm"))->requestBarVisible());
    // The thread is still an unanswered request here; the block alone takes the bar away.
    engine.blocked.insert(kBob);
    engine.notify();
    EXPECT_FALSE(req->requestBarVisible()) << "a blocked sender shows the blocked footer";
}

TEST_F(Controls, AcceptingEndsTheRequest) {
    incoming(QStringLiteral("req"));
    auto m = open(QStringLiteral("req"));
    // The bar goes because the engine no longer holds the thread as a request, so it is read after
    // the loop has run.
    m->acceptRequest();
    spin();
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("accept req")));
    EXPECT_FALSE(m->requestBarVisible());
}

TEST_F(Controls, DeletingARequestAsksFirstAndClosesOnlyAfterTheEngineDroppedIt) {
    incoming(QStringLiteral("req"));
    auto m = open(QStringLiteral("req"));
    // Without an argument this just raises the question and leaves the engine alone. Passing false
    // skips the question and deletes.
    m->deleteRequest();
    EXPECT_EQ(deleteAsks, 1);
    EXPECT_FALSE(engine.calls.contains(QStringLiteral("decline req")));

    // The first delete throws and the second goes through, so closes stays at 0 and then becomes
    // 1. Closing earlier would take away the screen on which the failure is told.
    engine.failNextAction = throwing();
    m->deleteRequest(false);
    spin();
    EXPECT_EQ(closes, 0) << "a failed delete keeps the screen";
    EXPECT_EQ(m->snack(), QStringLiteral("Couldn't do that. Check your connection."));

    m->deleteRequest(false);
    spin();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(engine.thread(QStringLiteral("req")));
}

// Blocking from the bar is two engine calls, the block and then the decline. The armed failure is
// spent on the block, so the decline still succeeds and the screen closes in both cases, without
// the question that deleting would ask.
TEST_F(Controls, BlockingFromTheBarDeletesWithoutAskingEvenWhenTheBlockFails) {
    struct Case {
        const char* name;
        bool blockFails;
    };
    for (const Case c : {Case{"block works", false}, Case{"block fails", true}}) {
        // Both rounds share the engine and the counters, so the block, the log and the counts are
        // cleared. The request is added again because the round before declined it, which removes
        // the thread.
        engine.blocked.clear();
        incoming(QStringLiteral("req"));
        closes = deleteAsks = 0;
        engine.calls.clear();
        auto m = open(QStringLiteral("req"));
        if (c.blockFails)
            engine.failNextAction = throwing();
        m->blockRequest();
        spin();
        EXPECT_TRUE(engine.calls.contains(QStringLiteral("block ") + kBob)) << c.name;
        EXPECT_TRUE(engine.calls.contains(QStringLiteral("decline req"))) << c.name;
        EXPECT_EQ(deleteAsks, 0) << c.name;
        EXPECT_EQ(closes, 1) << c.name;
    }
}

TEST_F(Controls, ReportingSpamCountsOnlyTheSendersMessagesThenDeletes) {
    incoming(QStringLiteral("req"));
    for (int i = 0; i < 3; ++i)
        say(QStringLiteral("req"), kBob, QStringLiteral("buy %1").arg(i), 10 - i, false);
    // This line names kBob as its sender but is a system line, so it is not something he wrote.
    // The report counts 3 messages, not 4.
    say(QStringLiteral("req"), kBob, QStringLiteral("joined"), 1).system = true;
    auto m = open(QStringLiteral("req"));

    // Unlike a failed block, a failed report stops the whole step: nothing is declined, and the
    // request stays for another try.
    engine.failNextAction = throwing();
    m->reportSpam();
    spin();
    EXPECT_EQ(m->snack(), QStringLiteral("Couldn't do that. Check your connection."));
    EXPECT_FALSE(engine.calls.contains(QStringLiteral("decline req")))
        << "a failed report keeps it";

    m->reportSpam();
    spin();
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("report %1 1 req 3 spam").arg(kBob)));
    EXPECT_EQ(m->snack(), QStringLiteral("Reported as spam and blocked."));
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("decline req")));
    EXPECT_EQ(closes, 1);
}

// --- the "more" menu and its dialogs -----------------------------------------------------------

TEST_F(Controls, MoreMenuEntriesByKindRequestAndBlock) {
    // 604800 seconds are 7 times 86400, which the menu entry words as 7 days.
    direct(QStringLiteral("dm"), kBob).timer = std::chrono::seconds(604800);
    engine.addThread(fakeDirect(QStringLiteral("blocked"), kMe, kCarol));
    engine.blocked.insert(kCarol);
    incoming(QStringLiteral("in"));
    engine.addThread(fakeDirect(QStringLiteral("out"), kMe, kBob, kBob));
    group(QStringLiteral("team"));
    struct Case {
        const char* id;
        QStringList keys;
    };
    // A request loses the timer entry whether it came in or went out, a block swaps block for
    // unblock in the same place, and a group offers the timer alone.
    const Case cases[] = {
        {"dm", {"timer", "report", "block"}},
        {"blocked", {"timer", "report", "unblock"}},
        {"in", {"report", "block"}},
        {"out", {"report", "block"}},
        {"team", {"timer"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keysOf(open(QString::fromLatin1(c.id))->moreEntries()), c.keys) << c.id;

    // The entries are read by position below, which rests on the order checked in the table above:
    // timer, report, then block or unblock.
    const QVariantList dm = open(QStringLiteral("dm"))->moreEntries();
    EXPECT_EQ(dm[0].toMap().value("text").toString(),
              QStringLiteral("Disappearing messages: 7 days"));
    EXPECT_EQ(dm[1].toMap().value("text").toString(), QStringLiteral("Report Bob"));
    EXPECT_TRUE(dm[1].toMap().value("destructive").toBool());
    EXPECT_EQ(dm[2].toMap().value("text").toString(), QStringLiteral("Block Bob"));
    EXPECT_TRUE(dm[2].toMap().value("destructive").toBool());
    const QVariantList blocked = open(QStringLiteral("blocked"))->moreEntries();
    EXPECT_EQ(blocked[2].toMap().value("text").toString(), QStringLiteral("Unblock Carol"));
    // Unblocking takes the place of blocking but not its destructive mark.
    EXPECT_FALSE(blocked[2].toMap().value("destructive").toBool());
}

TEST_F(Controls, MenuChoicesOpenTheirDialogsOrUnblock) {
    direct(QStringLiteral("dm"), kBob);
    auto m = open(QStringLiteral("dm"));
    m->choose(QStringLiteral("timer"));
    // Choosing block merely asks for the dialog. The engine hears of it from confirmBlock(), after
    // which the unblock choice that did nothing before takes effect.
    m->choose(QStringLiteral("block"));
    m->choose(QStringLiteral("unblock")); // not offered: nothing
    EXPECT_EQ(timerAsks, 1);
    EXPECT_EQ(blockAsks, 1);
    EXPECT_FALSE(engine.calls.contains(QStringLiteral("unblock ") + kBob));

    EXPECT_EQ(m->blockDialogTitle(), QStringLiteral("Block Bob?"));
    m->confirmBlock();
    spin();
    EXPECT_EQ(m->bottomName(), QStringLiteral("blocked"));
    m->choose(QStringLiteral("unblock"));
    spin();
    // Unblocking brings the full bottom part back on the same model, without opening the
    // conversation again.
    EXPECT_EQ(m->bottomName(), QStringLiteral("full"));
}

TEST_F(Controls, TimerRowsMarkTheCurrentValueAndFollowTheRight) {
    group(QStringLiteral("team")).timer = std::chrono::seconds(86400);
    auto m = open(QStringLiteral("team"));
    QStringList labels;
    for (const QVariant& row : m->timerRows()) {
        const QVariantMap r = row.toMap();
        labels.append(r.value("label").toString());
        // Compares the mark with the value on each row, so it fails both when 86400 is not marked
        // and when another row is.
        EXPECT_EQ(r.value("selected").toBool(), r.value("seconds").toInt() == 86400);
        EXPECT_TRUE(r.value("enabled").toBool());
    }
    // The rows read as disappearText words them: one day is "24 hours".
    EXPECT_EQ(labels, (QStringList{"Off", "24 hours", "7 days", "90 days"}));
    EXPECT_EQ(m->timerAdminsOnly(), QString());

    // The right is withdrawn while the model is open. The rows stay listed with the current one
    // marked, so a member can still read the setting, but they can no longer be chosen.
    engine.noTimerChange.insert(QStringLiteral("team"));
    engine.notify();
    EXPECT_EQ(m->timerAdminsOnly(), QStringLiteral("Only group admins can change this."));
    EXPECT_FALSE(m->timerRows()[2].toMap().value("enabled").toBool());
    EXPECT_TRUE(m->timerRows()[1].toMap().value("selected").toBool()) << "still marked";
    // Calls the model directly, past the disabled row, to check that the model refuses the change
    // itself and does not leave that to the view.
    m->chooseTimer(604800);
    spin();
    EXPECT_FALSE(engine.calls.contains(QStringLiteral("timer team 604800")));
}

TEST_F(Controls, ChoosingATimerSendsOnlyAChange) {
    direct(QStringLiteral("dm"), kBob);
    auto m = open(QStringLiteral("dm"));
    m->chooseTimer(0);     // off while off: nothing
    m->chooseTimer(12345); // no such choice
    spin();
    EXPECT_TRUE(engine.calls.filter(QStringLiteral("timer ")).isEmpty());

    m->chooseTimer(604800);
    spin();
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("timer dm 604800")));
    // The rows write off as 0, but the engine receives no duration at all, which its log shows as
    // -1.
    m->chooseTimer(0);
    spin();
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("timer dm -1"))) << "off reaches it as none";

    // The timer was just turned off, so after this failure it must still be off and not show the
    // 24 hours that were asked for.
    engine.failNextAction = throwing();
    m->chooseTimer(86400);
    spin();
    EXPECT_EQ(m->snack(),
              QStringLiteral("Couldn't change disappearing messages. Check your connection."));
    EXPECT_FALSE(m->timerVisible());
}

// --- call controls ----------------------------------------------------------------------------

TEST_F(Controls, DirectCallButtonsOnlyForAReadyOpenChatThatAllowsCalls) {
    FakeCalls calls;
    direct(QStringLiteral("dm"), kBob);
    direct(QStringLiteral("waiting"), kBob, ThreadState::waitingForWelcome);
    incoming(QStringLiteral("in"));
    direct(QStringLiteral("off"), kCarol);
    engine.callsOff.insert(QStringLiteral("off"));
    group(QStringLiteral("team"));
    struct Case {
        const char* id;
        bool withCalls;
        bool shown;
    };
    // The first row meets the conditions, and each row after it breaks one: no call manager,
    // encryption still being set up, an unanswered request, calls turned off, and a group, which
    // has controls of its own.
    const Case cases[] = {
        {"dm", true, true},  {"dm", false, false}, {"waiting", true, false},
        {"in", true, false}, {"off", true, false}, {"team", true, false},
    };
    for (const Case& c : cases) {
        features.calls = c.withCalls ? &calls : nullptr;
        EXPECT_EQ(open(QString::fromLatin1(c.id))->callButtonsVisible(), c.shown)
            << c.id << " calls " << c.withCalls;
    }
    features.calls = &calls;
    auto m = open(QStringLiteral("dm"));
    engine.blocked.insert(kBob);
    engine.notify();
    EXPECT_FALSE(m->callButtonsVisible()) << "a blocked peer";
    // The block is lifted before the call is placed, since a blocked peer has no call buttons.
    engine.blocked.clear();
    engine.notify();
    m->call(true);
    spin();
    // Comparing the whole log also shows that working out the buttons above asked for no call.
    EXPECT_EQ(calls.asked, QStringList{"place dm 1"});
    EXPECT_EQ(m->snack(), L10nContext::callsL10n(ctx).callFromPhone());
}

// A call placed before a change of language ends in the new one, on the screen while it lives,
// else on the window's bar; once the texts' scope went, in English.
TEST_F(Controls, ACallThatEndsAfterAChangeOfLanguageWordsItsTextInTheNewOne) {
    FakeCalls calls;
    // The calls stay open until end() is run, which leaves room to change the language or delete
    // the screen in between.
    calls.holdPlace = true;
    features.calls = &calls;
    direct(QStringLiteral("dm"), kBob);
    SnackMessenger bar(clock);
    auto m = open(QStringLiteral("dm"));
    m->setMessenger(&bar);
    // Ends the held call the way a real one would, asking the context for its texts at this moment
    // and not when the call was placed. The reset afterwards lets go of the context, so the next
    // round has to bring a new one.
    const auto end = [&] {
        ASSERT_TRUE(calls.held);
        calls.held->showSnack(calls.held->texts().callFromPhone());
        calls.held.reset();
    };

    m->call(false);
    spin();
    scope->setFixedLocale(Locale(QStringLiteral("sv")));
    end();
    // The model still lives, so the text shows on the screen itself. The expected words are looked
    // up by locale and not through ctx, which also works in the last round, when the scope is
    // gone.
    EXPECT_EQ(m->snack(), lookupCallsL10n(Locale(QStringLiteral("sv")))->callFromPhone());

    m->call(false);
    spin();
    // The screen goes while the call is still held, so the bar it was given is the one place left
    // for the text.
    m.reset();
    scope->setFixedLocale(Locale(QStringLiteral("ar")));
    end();
    EXPECT_EQ(bar.text(), lookupCallsL10n(Locale(QStringLiteral("ar")))->callFromPhone());

    m = open(QStringLiteral("dm"));
    m->setMessenger(&bar);
    m->call(false);
    spin();
    m.reset();
    // This round was placed under Arabic, so the English text below can come neither from the
    // language at placing nor from the round before. It is what the texts fall back to without
    // their scope.
    scope.reset();
    end();
    EXPECT_EQ(bar.text(), lookupCallsL10n(Locale(QStringLiteral("en")))->callFromPhone());
}

TEST_F(Controls, GroupCallControlsFollowTheManagerAndTheRunningCall) {
    FakeCalls calls;
    features.calls = &calls;
    group(QStringLiteral("team"));
    auto m = open(QStringLiteral("team"));
    struct Case {
        const char* name;
        bool manager, on, joined, running, mayStart;
        bool start, join;
    };
    // A running call turns start into join, and being in that call removes both. The last case has
    // a call running and the right to start one, yet offers nothing, because there is no manager
    // to carry it out.
    const Case cases[] = {
        {"no call: start", true, true, false, false, true, true, false},
        {"no right to start", true, true, false, false, false, false, false},
        {"a call runs: join", true, true, false, true, true, false, true},
        {"already in it", true, true, true, true, true, false, false},
        {"group calls off", true, false, false, false, true, false, false},
        {"no group call manager", false, true, false, true, true, false, false},
    };
    for (const Case& c : cases) {
        // One model lives through the whole table, so each case sets the full state over and
        // nothing carries on from the case before.
        calls.groupManager = c.manager;
        calls.on = c.on;
        calls.joined = c.joined ? QSet<QString>{"team"} : QSet<QString>{};
        engine.groupCalls.clear();
        if (c.running) {
            GroupCallInfo running;
            running.call = QStringLiteral("call-1");
            running.by = kBob;
            running.video = true;
            engine.groupCalls.insert(QStringLiteral("team"), running);
        }
        engine.noGroupCallStart = c.mayStart ? QSet<QString>{} : QSet<QString>{"team"};
        // This is the one signal sent, although the engine's data changed as well, so the model
        // has to read the engine again when the calls change.
        emit calls.changed();
        EXPECT_EQ(m->groupCallStartVisible(), c.start) << c.name;
        EXPECT_EQ(m->groupCallJoinVisible(), c.join) << c.name;
    }
    // The last case left call-1 running in the engine with the right to start intact. Turning the
    // manager on again therefore offers joining, and the start below is refused because of the
    // running call alone.
    calls.groupManager = calls.on = true;
    calls.joined.clear();
    emit calls.changed();
    EXPECT_TRUE(m->groupCallJoinVideo());
    m->startGroupCall(false); // a call runs: no start
    m->joinGroupCall();
    spin();
    EXPECT_EQ(calls.asked, QStringList{"join team"});
    EXPECT_EQ(m->joinText(), QStringLiteral("Join"));
}

TEST_F(Controls, OnlyTheRunningCallsLineOffersJoining) {
    FakeCalls calls;
    features.calls = &calls;
    group(QStringLiteral("team"));
    // Adds a system line about a call and returns its id by value, so the id stays usable while
    // more messages are added. The arguments travel as text, with video as 0 or 1.
    const auto line = [&](const char* code, const char* call, const char* video, int ago) {
        ChatMessage& m = say(QStringLiteral("team"), kBob, QString(), ago);
        m.system = true;
        m.notice = QString::fromLatin1(code);
        m.noticeArgs = {{QStringLiteral("call"), QString::fromLatin1(call)},
                        {QStringLiteral("video"), QString::fromLatin1(video)},
                        {QStringLiteral("by"), kBob}};
        return m.id;
    };
    // The history is one finished call and one still running: call-0 began 30 minutes ago and
    // ended 20 minutes ago, and call-1 began 10 minutes ago.
    const QString earlier = line("group_call", "call-0", "0", 30);
    const QString ended = line("group_call_ended", "call-0", "0", 20);
    const QString running = line("group_call", "call-1", "1", 10);
    GroupCallInfo info;
    info.call = QStringLiteral("call-1");
    info.by = kBob;
    engine.groupCalls.insert(QStringLiteral("team"), info);
    auto m = open(QStringLiteral("team"));
    // Looks the row up again on each use, so a value from before the last changed() is never
    // compared.
    const auto action = [&](const QString& id) { return m->bubbles().row(id)->noticeAction; };
    EXPECT_EQ(action(running), QStringLiteral("Join"));
    EXPECT_EQ(action(earlier), QString()) << "an earlier call's line";
    EXPECT_EQ(action(ended), QString());
    // The icon follows each line's own video argument, so an earlier voice call keeps its call
    // icon while a video call runs.
    EXPECT_EQ(m->bubbles().row(running)->noticeIcon, QStringLiteral("video"));
    EXPECT_EQ(m->bubbles().row(earlier)->noticeIcon, QStringLiteral("call"));

    calls.joined.insert(QStringLiteral("team"));
    emit calls.changed();
    EXPECT_EQ(action(running), QString()) << "already in the call";
    calls.joined.clear();
    calls.on = false;
    emit calls.changed();
    EXPECT_EQ(action(running), QString()) << "group calls off";
    // Group calls are switched on again first, so the missing call is the one reason left for Join
    // to be gone.
    calls.on = true;
    engine.groupCalls.clear();
    emit calls.changed();
    EXPECT_EQ(action(running), QString()) << "the call is over";
}

// --- what the tab hands each conversation -------------------------------------------------------

TEST_F(Controls, EachConversationTakesTheSettingsWallpaperAsItOpensAndTheCalls) {
    FakeCalls calls;
    direct(QStringLiteral("dm"), kBob);
    int index = 0;
    // The wallpaper index comes through a function, which lets the test change it after the tab
    // was built. The first conversation opens under 0 and has none; the second opens under 3 and
    // takes that gradient.
    ChatTab tab(
        engine, ctx, clock, clock, nullptr, &frames, [&] { return index; }, &calls);
    QList<ConversationModel*> shown;
    QObject::connect(&tab, &ChatTab::show, [&](const QString&, QObject* model, bool) {
        shown.append(qobject_cast<ConversationModel*>(model));
    });
    // The same thread is shown twice and gives two models, so the first can be checked for keeping
    // what it opened with after the index changed.
    tab.showConversation(QStringLiteral("dm"), false);
    index = 3;
    tab.showConversation(QStringLiteral("dm"), false);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_FALSE(shown[0]->hasWallpaper());
    EXPECT_TRUE(shown[1]->hasWallpaper());
    EXPECT_EQ(shown[1]->wallpaperTop(), wallpaperGradient(3)->first);
    EXPECT_TRUE(shown[1]->callButtonsVisible());
    // Built without the wallpaper function and the calls, which the tab has to accept and pass on
    // as no wallpaper and no call buttons.
    ChatTab bare(engine, ctx, clock, clock, nullptr, &frames);
    QObject::connect(&bare, &ChatTab::show, [&](const QString&, QObject* model, bool) {
        shown.append(qobject_cast<ConversationModel*>(model));
    });
    bare.showConversation(QStringLiteral("dm"), false);
    EXPECT_FALSE(shown.last()->hasWallpaper()) << "no settings, no wallpaper";
    EXPECT_FALSE(shown.last()->callButtonsVisible()) << "no call manager, no call buttons";
}

// The list and every screen the tab opens say things on the window's one bar, the newest
// replacing the one shown.
TEST_F(Controls, TheTabsScreensSayTheirTextsOnTheWindowsBar) {
    direct(QStringLiteral("dm"), kBob);
    const QString id = say(QStringLiteral("dm"), kBob, QStringLiteral("keep"), 3).id;
    engine.message(QStringLiteral("dm"), id)->pinned = true;
    SnackMessenger messenger(clock);
    ChatTab tab(engine, ctx, clock, clock, nullptr, &frames);
    tab.setMessenger(&messenger);
    ConversationModel* shown = nullptr;
    QObject::connect(&tab, &ChatTab::show, [&](const QString&, QObject* model, bool) {
        shown = qobject_cast<ConversationModel*>(model);
    });

    auto* list = qobject_cast<ChatListModel*>(tab.list());
    engine.failNextAction = throwing();
    list->runAction(QStringLiteral("dm"), QStringLiteral("chat-favorite"));
    spin();
    EXPECT_TRUE(messenger.shown());
    EXPECT_EQ(messenger.text(), QStringLiteral("Couldn't do that. Check your connection."));

    tab.showConversation(QStringLiteral("dm"), false);
    ASSERT_NE(shown, nullptr);
    // The clock has not moved, so the list's text is still up when this failure comes. The new
    // text has to replace it at once instead of waiting its turn.
    engine.failNextAction = throwing();
    shown->unpin(id);
    spin();
    EXPECT_EQ(messenger.text(),
              QStringLiteral("Couldn't unpin the message. Check your connection."));
    EXPECT_TRUE(messenger.shown());
}

// A step that ends after its screen went still tells its failure, on the bar the screen had.
TEST_F(Controls, AFailureAfterTheScreenWentShowsOnTheWindowsBar) {
    direct(QStringLiteral("dm"), kBob);
    const QString id = say(QStringLiteral("dm"), kBob, QStringLiteral("hi"), 3).id;
    SnackMessenger messenger(clock);
    ChatTab tab(engine, ctx, clock, clock, nullptr, &frames);
    tab.setMessenger(&messenger);
    // A QPointer becomes null when its object is deleted, which is how the test can tell that the
    // screen's model is really gone.
    QPointer<ConversationModel> shown;
    QObject::connect(&tab, &ChatTab::show, [&](const QString&, QObject* model, bool) {
        shown = qobject_cast<ConversationModel*>(model);
    });
    tab.showConversation(QStringLiteral("dm"), false);
    ASSERT_TRUE(shown);
    // Holds the reaction for one second of the manual clock, so the screen can be closed while the
    // step is still under way.
    engine.holdReact = [this]() -> QCoro::Task<void> {
        auto waiting = clock.sleep(std::chrono::seconds(1));
        co_await std::move(waiting);
    };
    engine.failNextAction = throwing();
    shown->like(id);
    tab.closed(shown);
    // closed() leaves the model to be deleted later by the event loop. Sending just the deferred
    // deletes carries that out now, while the reaction goes on waiting for the clock.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(shown) << "the screen's model is gone";
    EXPECT_FALSE(messenger.shown());

    // The held step resumes and throws with its model already deleted, so the text can reach the
    // user only through the messenger the screen was given.
    clock.advance(std::chrono::seconds(1));
    spin();
    EXPECT_TRUE(messenger.shown());
    EXPECT_EQ(messenger.text(), QStringLiteral("Couldn't react. Check your connection."));
}

// The tab gives its bar to the new-chat and new-group screens it presents, so their steps speak
// there once the screen went.
TEST_F(Controls, TheTabsNewChatAndNewGroupScreensSpeakOnItsBarAfterTheyWent) {
    direct(QStringLiteral("dm"), kBob);
    // Gives both screens below the same one-second wait, long enough for them to be closed before
    // their step ends.
    const auto aSecond = [this]() -> QCoro::Task<void> {
        auto waiting = clock.sleep(std::chrono::seconds(1));
        co_await std::move(waiting);
    };
    // The two screens differ in how they are opened and what starts their step; closing, waiting
    // and checking are shared by the loop below.
    struct Screen {
        const char* name;
        std::function<void(ChatTab&)> open;
        std::function<void(QObject&)> start;
    };
    const Screen screens[] = {
        {"new chat", [](ChatTab& tab) { tab.openNewChat(); },
         [&](QObject& m) {
             // The wait and the failure sit in one hook here. The group screen uses two settings
             // for the same effect: holdGroup waits and failNextGroup throws.
             engine.openDirectHook = [&](QString) -> QCoro::Task<ChatThread> {
                 auto waiting = aSecond();
                 co_await std::move(waiting);
                 throw std::runtime_error("offline");
             };
             qobject_cast<NewChatModel*>(&m)->openPerson(kCarol);
         }},
        {"new group", [](ChatTab& tab) { tab.openNewGroup(); },
         [&](QObject& m) {
             engine.holdGroup = aSecond;
             engine.failNextGroup = throwing();
             auto* group = qobject_cast<NewGroupModel*>(&m);
             group->toggle(kBob);
             group->setName(QStringLiteral("Lunch"));
             group->create();
         }},
    };
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.name);
        // Each round has its own messenger and tab, so a text left by the first screen cannot pass
        // for the second one's. The messenger is declared first and so outlives the tab that
        // points to it.
        SnackMessenger messenger(clock);
        ChatTab tab(engine, ctx, clock, clock, nullptr, &frames);
        tab.setMessenger(&messenger);
        QPointer<QObject> shown;
        QObject::connect(&tab, &ChatTab::show,
                         [&](const QString&, QObject* model, bool) { shown = model; });
        s.open(tab);
        ASSERT_TRUE(shown);
        s.start(*shown);
        // As with a conversation, the model has to be gone before the clock moves; otherwise the
        // step could still speak through its own screen.
        tab.closed(shown);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(shown) << "the screen's model is gone";

        clock.advance(std::chrono::seconds(1));
        spin();
        EXPECT_TRUE(messenger.shown());
        EXPECT_EQ(messenger.text(), L10nContext::chatL10n(ctx).errorGeneric());
    }
}

} // namespace
