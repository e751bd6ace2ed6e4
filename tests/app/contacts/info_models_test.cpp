/*
 * Drives the models behind the mute row, the privacy section, the safety number and the contact
 * and group info screens without loading QML. A test seeds the fake engine, opens a model on a
 * conversation id, calls what a click would call, and reads back the model, the engine's recorded
 * calls or the text on the window's bar. Verbs run as coroutines, so the tests spin the event loop
 * before they look at an outcome. Time comes from a manual clock, which lets a test keep an answer
 * pending or stop one second before a mute ends. An entry in refuseNext makes the next call of the
 * named verb fail, which is how the error texts are reached.
 */
#include "../chat/screens/screen_fixture.h"
#include "api/http_messaging_api.h"
#include "chat/report_dialog.h"
#include "contacts/chat_privacy_model.h"
#include "contacts/contact_info_model.h"
#include "contacts/group_info_model.h"
#include "contacts/mute_tile_model.h"
#include "contacts/safety_number_model.h"
#include "shell/snack_messenger.h"

#include <deque>

using std::chrono::seconds;

namespace {

// The info screens' tests: the window's bar they speak through, and a hold that the manual
// clock releases.
class InfoFixture : public ScreenFixture {
protected:
    // Models get a pointer to this bar. It belongs to the fixture, so it outlives the models,
    // which are locals of the test bodies.
    SnackMessenger bar{clock};

    // Makes the engine wait on the clock for one second inside a verb, so a test can look at the
    // model while a change is still running. The second has to match the one in release().
    void holdVerbs() {
        engine.holdInfo = [this]() -> QCoro::Task<void> {
            auto sleeping = clock.sleep(seconds(1));
            co_await std::move(sleeping);
        };
    }
    // Moves the clock by the second that holdVerbs() sleeps, then spins so the woken coroutine can
    // run to its end. The safety number script holds its answers for the same second, so this
    // frees those as well.
    void release() {
        clock.advance(seconds(1));
        spin();
    }
    // Mute ends are stored in whole seconds, so the microseconds are divided down, dropping any
    // fraction.
    int64_t nowSeconds() const { return clock.now().micros / 1'000'000; }
};

// --- mute row ---------------------------------------------------------------------------------

class MuteTile : public InfoFixture {
protected:
    const QString dm = QStringLiteral("dm");
    int dialogs = 0;
    MuteTile() { direct(dm, kBob); }
    // The manual clock is passed twice, once to tell the time and once to sleep on. The counter
    // records how often the model asked for the duration dialog.
    std::unique_ptr<MuteTileModel> open() {
        auto m = std::make_unique<MuteTileModel>(engine, dm, ctx, clock, clock);
        m->setMessenger(&bar);
        QObject::connect(m.get(), &MuteTileModel::chooseAsked, [this] { ++dialogs; });
        return m;
    }
};

// A mute counts only while its end lies strictly ahead: 60 seconds from now is muted, while an end
// at this very second or one second ago reads as no mute.
TEST_F(MuteTile, RowReadsTheMuteStateAnEndedMuteCountsAsNone) {
    struct Case {
        const char* name;
        std::optional<int64_t> endFromNow; // none: no entry; 0 with untilUnmuted
        bool untilUnmuted;
        bool muted;
    };
    const Case cases[] = {
        {"no entry", std::nullopt, false, false},
        {"until unmuted", std::nullopt, true, true},
        {"ends later", 60, false, true},
        {"ended", -1, false, false},
        {"ends now", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The engine is shared by all cases, so both tables are emptied and a new model is opened
        // for each.
        engine.muted.clear();
        engine.muteEnds.clear();
        if (c.untilUnmuted)
            engine.muted.insert(dm);
        if (c.endFromNow)
            engine.muteEnds.insert(dm, nowSeconds() + *c.endFromNow);
        auto m = open();
        EXPECT_EQ(m->muted(), c.muted);
        EXPECT_EQ(m->text(), c.muted ? QStringLiteral("Unmute notifications")
                                     : QStringLiteral("Mute notifications"));
        EXPECT_EQ(m->icon(), c.muted ? QStringLiteral("muted") : QStringLiteral("bell"));
    }
}

// tap() goes one of two ways: on a muted chat it calls the engine right away, on an unmuted one it
// only asks for the dialog. The counter staying at 0 shows the second way was not taken.
TEST_F(MuteTile, TapWhileMutedUnmutesAtOnceWithoutTheDialog) {
    engine.muted.insert(dm);
    auto m = open();
    m->tap();
    spin();
    EXPECT_EQ(dialogs, 0);
    EXPECT_FALSE(engine.isMuted(dm));
    EXPECT_EQ(engine.calls.last(), QStringLiteral("unmute dm"));
}

TEST_F(MuteTile, OnlyAPickedDurationMutesAndItStoresItsEnd) {
    auto m = open();
    m->tap();
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(engine.isMuted(dm)) << "asking is no mute; dismissing leaves it unmuted";
    QStringList keys, texts;
    // Options come as maps with a key and a text, and their position in the list is the index that
    // choose() takes.
    for (const QVariant& o : m->options()) {
        keys.append(o.toMap().value(QStringLiteral("key")).toString());
        texts.append(o.toMap().value(QStringLiteral("text")).toString());
    }
    EXPECT_EQ(keys, (QStringList{"mute-8h", "mute-1w", "mute-always"}));
    EXPECT_EQ(texts, (QStringList{"8 hours", "1 week", "Always"}));
    EXPECT_EQ(m->dialogTitle(), QStringLiteral("Mute notifications"));

    // 8 hours are 8 * 3,600 = 28,800 seconds and a week is 7 * 86,400 = 604,800. An end of 0
    // stands for a mute that lasts until it is lifted.
    const struct {
        int index;
        int64_t end;
    } picks[] = {{0, 28'800}, {1, 604'800}, {2, 0}};
    // The picks run one after the other on the same chat, each replacing the mute before it. The
    // clock stands still meanwhile, so the expected end can be computed after the call.
    for (const auto& p : picks) {
        m->choose(p.index);
        spin();
        EXPECT_EQ(engine.mutedUntil(dm), p.end ? nowSeconds() + p.end : 0) << p.index;
    }
    // The last valid index is 2. The 0 expected here is what "Always" has just left behind.
    m->choose(3);
    spin();
    EXPECT_EQ(engine.mutedUntil(dm), int64_t(0)) << "an index out of range does nothing";
}

// The model does not poll: picking 8 hours leaves a single sleep of 28,800 seconds on the clock,
// and its end is what makes the row change.
TEST_F(MuteTile, RowTurnsBackByItselfWhenTheMuteEnds) {
    auto m = open();
    m->choose(0);
    spin();
    ASSERT_TRUE(m->muted());
    EXPECT_EQ(clock.pendingDelays(), (std::vector<std::chrono::microseconds>{seconds(28'800)}));
    // Counting starts after the mute itself, so the one change seen later can only come from its
    // end.
    int changes = 0;
    QObject::connect(m.get(), &MuteTileModel::changed, [&changes] { ++changes; });
    // One second short of the end nothing may happen yet; the next second brings exactly one
    // change.
    clock.advance(seconds(28'799));
    EXPECT_EQ(changes, 0);
    clock.advance(seconds(1));
    spin();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(m->muted());
    EXPECT_EQ(m->text(), QStringLiteral("Mute notifications"));
    // No further sleep is left behind once the mute has ended.
    EXPECT_TRUE(clock.pendingSleeps().empty());
}

TEST_F(MuteTile, ARefusedMuteSaysSoOnTheWindowsBar) {
    // The refusal is filed under the verb's name. A code with no text of its own ends in the
    // general message.
    engine.refuseNext.insert(QStringLiteral("mute"), {500, QStringLiteral("disk")});
    auto m = open();
    m->choose(2);
    spin();
    EXPECT_FALSE(engine.isMuted(dm));
    EXPECT_EQ(bar.text(), QStringLiteral("Something went wrong. Try again."));
}

// --- privacy section -------------------------------------------------------------------------

class Privacy : public InfoFixture {
protected:
    std::unique_ptr<ChatPrivacyModel> open(const QString& id) {
        auto m = std::make_unique<ChatPrivacyModel>(engine, id, ctx);
        m->setMessenger(&bar);
        return m;
    }
    // Returns a copy of the row, or nothing if the section does not show it. A copy taken before a
    // change does not follow it, so the tests ask again after each step.
    static std::optional<ChatPrivacyModel::Row> row(const ChatPrivacyModel& m, const QString& key) {
        for (const ChatPrivacyModel::Row& r : m.rows()) {
            if (r.key == key)
                return r;
        }
        return std::nullopt;
    }
    // Here Bob is the admin and the own account a plain member, so the permissions can be seen but
    // not changed.
    ChatThread& memberGroup(const QString& id) {
        return engine.addThread(
            fakeGroup(id, {{kBob, QStringLiteral("admin")}, {kMe, QStringLiteral("member")}}));
    }
};

// The first account given to fakeDirect is the one who started the chat. That decides the calls
// row: the person written to gets the switch, the starter only a line saying that calls are off.
TEST_F(Privacy, RowsShownAndEnabledByKindAndRole) {
    // Calls off everywhere, so the calls rows show where they may.
    engine.addThread(fakeDirect(QStringLiteral("started"), kMe, kBob)).conversation.settings.calls =
        false;
    engine.addThread(fakeDirect(QStringLiteral("peer"), kBob, kMe)).conversation.settings.calls =
        false;
    engine.addThread(fakeDirect(QStringLiteral("request"), kBob, kMe, kMe));
    group(QStringLiteral("admin"));
    memberGroup(QStringLiteral("member"));

    // The order of this list is the order of the marks below. In "------e--de" the seventh mark is
    // protected-chat, enabled, the tenth calls-off-row, shown but disabled, and the last
    // read-receipts-here, enabled.
    const QStringList keys{"admins-only",    "member-reactions",   "group-calls-admins",
                           "hide-members",   "member-direct",      "show-handles",
                           "protected-chat", "only-admins-change", "allow-calls",
                           "calls-off-row",  "read-receipts-here"};
    // Per chat, per key: '-' absent, 'e' enabled, 'd' shown disabled.
    const struct {
        const char* chat;
        const char* marks;
    } cases[] = {
        {"started", "------e--de"}, {"peer", "------e-e-e"},   {"request", "-----------"},
        {"admin", "eeeeeee---e"},   {"member", "dddddddd--e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chat);
        auto m = open(QString::fromLatin1(c.chat));
        QString got;
        for (const QString& k : keys) {
            const auto r = row(*m, k);
            got.append(!r ? QLatin1Char('-') : r->enabled ? QLatin1Char('e') : QLatin1Char('d'));
        }
        EXPECT_EQ(got, QString::fromLatin1(c.marks));
        // A request shows no section at all, not merely an empty one.
        EXPECT_EQ(m->shown(), QLatin1String(c.chat) != QLatin1String("request"));
    }
    EXPECT_EQ(open(QStringLiteral("admin"))->header(), QStringLiteral("Group permissions"));
    EXPECT_EQ(open(QStringLiteral("peer"))->header(), QStringLiteral("Privacy in this chat"));
    // The two rows that only tell something have kinds of their own, "note" and "info"; both
    // counted as disabled in the marks above.
    EXPECT_EQ(row(*open(QStringLiteral("member")), QStringLiteral("only-admins-change"))->kind,
              QStringLiteral("note"));
    EXPECT_EQ(row(*open(QStringLiteral("started")), QStringLiteral("calls-off-row"))->kind,
              QStringLiteral("info"));
}

// With calls on, the starter sees neither calls row, while the other person keeps the switch, now
// turned on.
TEST_F(Privacy, CallsRowsInADirectChatWithCallsOn) {
    engine.addThread(fakeDirect(QStringLiteral("started"), kMe, kBob));
    engine.addThread(fakeDirect(QStringLiteral("peer"), kBob, kMe));
    EXPECT_FALSE(row(*open(QStringLiteral("started")), QStringLiteral("calls-off-row")))
        << "calls on need no explanation";
    EXPECT_FALSE(row(*open(QStringLiteral("started")), QStringLiteral("allow-calls")));
    const auto allow = row(*open(QStringLiteral("peer")), QStringLiteral("allow-calls"));
    ASSERT_TRUE(allow);
    EXPECT_TRUE(allow->value);
}

// This switch is kept on the device: turning it off puts the chat into the engine's quiet set and
// sends no settings change. With receipts off globally the row reads off and disabled, whatever
// the chat's own choice.
TEST_F(Privacy, ReadReceiptsHereFollowTheGlobalSwitch) {
    direct(QStringLiteral("dm"), kBob);
    auto m = open(QStringLiteral("dm"));
    auto r = row(*m, QStringLiteral("read-receipts-here"));
    EXPECT_TRUE(r->value);
    EXPECT_TRUE(r->enabled);
    EXPECT_EQ(r->hint, QStringLiteral("Off: they don't see when you've read their messages. "
                                      "You still see when they read yours."));
    m->change(QStringLiteral("read-receipts-here"), false);
    spin();
    EXPECT_TRUE(engine.quietReceipts.contains(QStringLiteral("dm")));
    EXPECT_TRUE(engine.settingsChanges.isEmpty()) << "nothing goes to the server";

    engine.globalReceipts = false;
    // The chat's own choice is cleared as well, so the false read next can only come from the
    // global switch. The same model shows it without being notified, as the rows are worked out
    // when they are read.
    engine.quietReceipts.clear();
    r = row(*m, QStringLiteral("read-receipts-here"));
    EXPECT_FALSE(r->value);
    EXPECT_FALSE(r->enabled);
    EXPECT_EQ(r->hint, QStringLiteral("Read receipts are off for all chats in Settings."));
    // A disabled row is refused by change() itself, so the quiet set stays empty.
    m->change(QStringLiteral("read-receipts-here"), false);
    spin();
    EXPECT_FALSE(engine.quietReceipts.contains(QStringLiteral("dm"))) << "a disabled switch";
}

TEST_F(Privacy, EachSwitchSendsExactlyItsOwnSetting) {
    group(QStringLiteral("g"));
    engine.addThread(fakeDirect(QStringLiteral("peer"), kBob, kMe));
    // Builds a change with a single field set, chosen by member pointer. Comparing the whole
    // struct later also catches a switch that sends a second setting along.
    const auto one = [](auto field, bool v) {
        SettingsChange c;
        c.*field = v;
        return c;
    };
    const struct {
        const char* chat;
        const char* key;
        SettingsChange want;
    } cases[] = {
        {"g", "admins-only", one(&SettingsChange::adminsOnly, true)},
        {"g", "member-reactions", one(&SettingsChange::reactions, false)},
        {"g", "group-calls-admins", one(&SettingsChange::groupCallsAdmins, true)},
        {"g", "hide-members", one(&SettingsChange::hideMembers, true)},
        {"g", "member-direct", one(&SettingsChange::memberDirect, false)},
        {"g", "show-handles", one(&SettingsChange::showHandles, false)},
        {"g", "protected-chat", one(&SettingsChange::protectedChat, true)},
        {"peer", "allow-calls", one(&SettingsChange::calls, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        engine.settingsChanges.clear();
        auto m = open(QString::fromLatin1(c.chat));
        // The new value is the opposite of the one shown, so the expected values also tell how
        // each row starts: member-reactions is on and sends false, admins-only is off and sends
        // true.
        const bool to = !row(*m, QString::fromLatin1(c.key))->value;
        m->change(QString::fromLatin1(c.key), to);
        spin();
        // Exactly one change, for the right chat and with nothing else in it; after that the row
        // must show the new value.
        ASSERT_EQ(engine.settingsChanges.size(), 1);
        EXPECT_EQ(engine.settingsChanges.first().first, QString::fromLatin1(c.chat));
        EXPECT_TRUE(engine.settingsChanges.first().second == c.want);
        EXPECT_EQ(row(*m, QString::fromLatin1(c.key))->value, to);
    }
}

// A refused change must leave the row as it was, off and usable again, with the reason on the bar.
TEST_F(Privacy, ARefusedChangeLeavesTheSwitchAndSaysWhy) {
    group(QStringLiteral("g"));
    const struct {
        int status;
        const char* code;
        const char* text;
    } cases[] = {
        {403, "not_admin", "Only an admin can do that."},
        {0, "network", "You're offline. Try again when you're connected."},
        {500, "internal", "Something went wrong. Try again."},
    };
    auto m = open(QStringLiteral("g"));
    // One model goes through all three refusals, so a row left pending by the first would make the
    // next change be ignored. Status 0 with the code "network" stands for no connection, and a
    // code without its own text gets the general message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        engine.refuseNext.insert(QStringLiteral("updateChatSettings"),
                                 {c.status, QString::fromLatin1(c.code)});
        m->change(QStringLiteral("hide-members"), true);
        spin();
        EXPECT_FALSE(row(*m, QStringLiteral("hide-members"))->value);
        EXPECT_TRUE(row(*m, QStringLiteral("hide-members"))->enabled);
        EXPECT_EQ(bar.text(), QString::fromUtf8(c.text));
    }
}

TEST_F(Privacy, ARunningChangeDisablesItsRowAndIgnoresASecondClick) {
    group(QStringLiteral("g"));
    // The hold goes in before the first change, which then stays parked inside the engine. The
    // second click finds the row pending and is dropped, so one change is recorded after the
    // release.
    holdVerbs();
    auto m = open(QStringLiteral("g"));
    m->change(QStringLiteral("admins-only"), true);
    m->change(QStringLiteral("admins-only"), true);
    const auto r = row(*m, QStringLiteral("admins-only"));
    EXPECT_TRUE(r->pending);
    EXPECT_FALSE(r->enabled);
    EXPECT_TRUE(row(*m, QStringLiteral("hide-members"))->enabled) << "other rows stay usable";
    release();
    EXPECT_EQ(engine.settingsChanges.size(), 1);
    EXPECT_FALSE(row(*m, QStringLiteral("admins-only"))->pending);
    EXPECT_TRUE(row(*m, QStringLiteral("admins-only"))->value);
}

// The rows of a plain member are shown disabled, but the model does not rely on that: asking for
// the change directly sends nothing either.
TEST_F(Privacy, AMemberCannotAskForAChange) {
    memberGroup(QStringLiteral("g"));
    auto m = open(QStringLiteral("g"));
    m->change(QStringLiteral("admins-only"), true);
    spin();
    EXPECT_TRUE(engine.settingsChanges.isEmpty());
}

// --- safety number ---------------------------------------------------------------------------

// The verifier as a script: each state() answer is the next queued one (or a failure), and
// can be held until the test lets it go.
class ScriptedSafety : public SafetySource {
public:
    // One scripted reply. Without a state the call throws; when held, it waits for the fixture's
    // release() first.
    struct Answer {
        std::optional<SafetyState> state; // none: fails
        bool held = false;
    };
    std::deque<Answer> answers;
    QStringList calls;
    // Has to be set before a held answer is used. The fixture below points it at its manual clock.
    Timers* timers = nullptr;

    QCoro::Task<SafetyState> state(QString id, std::optional<QString> account) override {
        // Recorded before the first wait, so the list shows the order in which calls were started.
        // A dash stands for no account.
        calls.append(QStringLiteral("state %1 %2").arg(id, account.value_or(QStringLiteral("-"))));
        // The answer is taken off the queue before any hold, so a second call made meanwhile gets
        // the next one. An empty queue answers with a default state.
        Answer a = answers.empty() ? Answer{SafetyState{}} : answers.front();
        if (!answers.empty())
            answers.pop_front();
        if (a.held) {
            auto sleeping = timers->sleep(std::chrono::seconds(1));
            co_await std::move(sleeping);
        }
        // Thrown inside the coroutine, so it reaches the model where it awaits the answer, as a
        // failed read would.
        if (!a.state)
            throw std::runtime_error("keys unreadable");
        co_return *a.state;
    }
    QCoro::Task<void> acknowledge(QString id, std::optional<QString> account) override {
        calls.append(QStringLiteral("ack %1 %2").arg(id, account.value_or(QStringLiteral("-"))));
        co_return;
    }
    QCoro::Task<void> markVerified(QString id, std::optional<QString> account) override {
        calls.append(QStringLiteral("mark %1 %2").arg(id, account.value_or(QStringLiteral("-"))));
        co_return;
    }
};

// 60 equal digits make the grid easy to predict: the model splits them into 12 groups of five.
SafetyState numbered(bool verified = false, bool changed = false, char digit = '1') {
    return SafetyState{QString(60, QLatin1Char(digit)), verified, changed};
}

class SafetyNumber : public InfoFixture {
protected:
    ScriptedSafety safety;
    SafetyNumber() {
        safety.timers = &clock;
        direct(QStringLiteral("dm"), kBob);
        group(QStringLiteral("g"));
    }
    // The model asks for the state by itself once it is made. Spinning here means an answer that
    // is not held has already arrived when the test gets the model.
    std::unique_ptr<SafetyNumberModel> open(const QString& id = QStringLiteral("dm"),
                                            std::optional<QString> member = std::nullopt) {
        auto m = std::make_unique<SafetyNumberModel>(engine, safety, id, member, ctx);
        m->setMessenger(&bar);
        spin();
        return m;
    }
};

// The held answer keeps the model in "loading" through the spin in open(), and release() brings
// the number. A failed read ends in "unavailable". In both states without a number the button is
// disabled.
TEST_F(SafetyNumber, StatesLoadingUnavailableAndShown) {
    safety.answers = {{numbered(), true}};
    auto m = open();
    EXPECT_EQ(m->stateName(), QStringLiteral("loading"));
    EXPECT_FALSE(m->buttonEnabled());
    release();
    EXPECT_EQ(m->stateName(), QStringLiteral("shown"));
    EXPECT_EQ(m->groups().size(), 12);
    EXPECT_EQ(m->gridLabel(), QStringLiteral("Safety number ") +
                                  QStringList(12, QStringLiteral("11111")).join(' '));
    EXPECT_FALSE(m->warningShown());
    EXPECT_FALSE(m->verified());
    EXPECT_EQ(m->buttonText(), QStringLiteral("Mark as verified"));

    safety.answers = {{std::nullopt}};
    auto failed = open();
    EXPECT_EQ(failed->stateName(), QStringLiteral("unavailable"));
    EXPECT_EQ(failed->unavailableText(),
              QStringLiteral("The safety number is not available until encryption is set up."));
    EXPECT_FALSE(failed->buttonEnabled());
}

// The model acknowledges a changed number as soon as it is read, before the user does anything,
// yet keeps its own note of the change. The warning therefore survives the reload after toggle(),
// whose answer no longer says changed.
TEST_F(SafetyNumber, AChangedNumberIsAcknowledgedAtOnceAndWarnsWhileTheScreenLives) {
    safety.answers = {{numbered(false, true)}, {numbered(true)}};
    auto m = open();
    EXPECT_EQ(safety.calls, (QStringList{"state dm -", "ack dm -"}));
    EXPECT_TRUE(m->warningShown());
    m->toggle();
    spin();
    // The first two calls were checked above. Marking is followed by a new read, so the verified
    // mark comes from the source and is not assumed.
    EXPECT_EQ(safety.calls.mid(2), (QStringList{"mark dm -", "state dm -"}));
    EXPECT_TRUE(m->verified());
    EXPECT_TRUE(m->warningShown()) << "the warning stays although the change was seen";
    EXPECT_EQ(m->verifiedText(), QStringLiteral("You've verified Bob"));
    EXPECT_EQ(m->buttonText(), QStringLiteral("Clear verification"));

    // The new model reads a state without the change and has no note of the earlier one.
    safety.answers = {{numbered(true)}};
    EXPECT_FALSE(open()->warningShown()) << "a new screen after the change warns no more";
}

// There is no separate verb for taking the mark back: toggle() on a verified number acknowledges
// it instead of marking it, then reads the state again. The false at the end comes from the second
// answer.
TEST_F(SafetyNumber, ToggleClearsAVerifiedMarkByAcknowledging) {
    safety.answers = {{numbered(true)}, {numbered(false)}};
    auto m = open();
    m->toggle();
    spin();
    EXPECT_EQ(safety.calls, (QStringList{"state dm -", "ack dm -", "state dm -"}));
    EXPECT_FALSE(m->verified());
}

// With a member given, the name is that member's, as when opened from a group. Without one it is
// the direct chat's peer, and an id with no thread gives an empty name.
TEST_F(SafetyNumber, NameIsTheMembersElseTheDirectPeersElseEmpty) {
    const struct {
        const char* chat;
        std::optional<QString> member;
        const char* name;
    } cases[] = {
        {"dm", std::nullopt, "Bob"},
        {"g", kCarol, "Carol"},
        {"gone", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto m = open(QString::fromLatin1(c.chat), c.member);
        EXPECT_EQ(m->name(), QString::fromLatin1(c.name)) << c.chat;
    }
    // The second opening was the group one, and it must ask for Carol's number, not for the
    // conversation alone.
    EXPECT_EQ(safety.calls[1], QStringLiteral("state g ") + kCarol);
}

TEST_F(SafetyNumber, TheNewestOfTwoOverlappingLoadsWins) {
    // The first answer (not verified) is held past the second (verified).
    safety.answers = {{numbered(false), true}, {numbered(true)}};
    // The first load starts in open() and is held. The second takes the next answer, which is not
    // held, and so finishes first.
    auto m = open();
    m->load();
    spin();
    EXPECT_TRUE(m->verified());
    // Now the older answer arrives. Were it taken, verified() would fall back to false.
    release();
    EXPECT_TRUE(m->verified()) << "the older answer came last and is dropped";
}

// Pins the colours and sizes the model hands to the screen under the fixture's own context.
TEST_F(SafetyNumber, ColoursFollowTheTheme) {
    safety.answers = {{numbered(true)}};
    auto m = open();
    EXPECT_EQ(m->warningGround(), QColor(0xFF, 0xF4, 0xE0));
    EXPECT_EQ(m->warningInk(), QColor(0x5E, 0x3B, 0x07));
    EXPECT_EQ(m->warningRadius(), 14);
    EXPECT_EQ(m->buttonHeight(), 54);
    EXPECT_EQ(m->buttonRadius(), 16);
}

// --- contact info ------------------------------------------------------------------------------

class ContactInfo : public InfoFixture {
protected:
    std::unique_ptr<ContactInfoModel> open(const QString& id = QStringLiteral("dm")) {
        auto m = std::make_unique<ContactInfoModel>(engine, id, ctx, clock, clock);
        m->setMessenger(&bar);
        return m;
    }
};

// The handle row appears when there is a display name, since otherwise the name shown is already
// the handle. An empty about text counts as none. The safety row needs a thread that is ready,
// while blocking hides no row and only turns the block button round.
TEST_F(ContactInfo, RowsShownByThePeersState) {
    struct Case {
        const char* name;
        const char* display; // none: known by the handle only
        const char* about;
        ThreadState state;
        bool blocked;
        bool handleShown, aboutShown, safetyShown;
    };
    const Case cases[] = {
        {"named, ready", "Bob", "Sailing", ThreadState::ready, false, true, true, true},
        {"handle only", nullptr, nullptr, ThreadState::ready, false, false, false, true},
        {"empty about", "Bob", "", ThreadState::ready, false, true, false, true},
        {"waiting for a welcome", "Bob", nullptr, ThreadState::waitingForWelcome, false, true,
         false, false},
        {"blocked", "Bob", nullptr, ThreadState::ready, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Names, profiles and blocks are emptied so that no case inherits them. The username is
        // put back each time, so the handle is known even where its row is hidden.
        engine.names.clear();
        engine.profiles.clear();
        engine.blocked.clear();
        engine.usernames.insert(kBob, QStringLiteral("bob"));
        if (c.display)
            engine.names.insert(kBob, QString::fromLatin1(c.display));
        if (c.about)
            engine.profiles.insert(kBob, Profile(clock.now(), QStringLiteral("Bob"), std::nullopt,
                                                 QString::fromLatin1(c.about)));
        if (c.blocked)
            engine.blocked.insert(kBob);
        // Adds the chat again in the state of this case; the model opened next reads that thread.
        direct(QStringLiteral("dm"), kBob, c.state);
        auto m = open();
        EXPECT_TRUE(m->exists());
        EXPECT_EQ(m->title(), QStringLiteral("Contact info"));
        EXPECT_EQ(m->handleShown(), c.handleShown) << m->name().toStdString();
        EXPECT_EQ(m->aboutShown(), c.aboutShown);
        EXPECT_EQ(m->safetyShown(), c.safetyShown);
        EXPECT_TRUE(m->blockShown());
        EXPECT_TRUE(m->reportShown());
        EXPECT_EQ(m->blockIcon(), c.blocked ? QStringLiteral("lock") : QStringLiteral("block"));
        EXPECT_TRUE(m->blockText().startsWith(c.blocked ? QStringLiteral("Unblock ")
                                                        : QStringLiteral("Block ")));
    }
}

TEST_F(ContactInfo, AChatWithMyselfOffersNoBlockOrReport) {
    // Built as a group with a single member and then declared direct, which leaves no second
    // person. The model then takes the own account as the peer.
    engine.addThread(fakeGroup(QStringLiteral("self"), {{kMe, QStringLiteral("member")}}))
        .conversation.kind = QStringLiteral("direct");
    auto m = open(QStringLiteral("self"));
    EXPECT_EQ(m->peerId(), kMe);
    EXPECT_FALSE(m->blockShown());
    EXPECT_FALSE(m->reportShown());
    // The hidden button is not the only guard: both steps of blocking, called directly, must do
    // nothing.
    m->tapBlock();
    m->confirmBlock();
    spin();
    EXPECT_FALSE(engine.isBlocked(kMe));
    EXPECT_TRUE(m->safetyShown()) << "the rest of the screen stays";
}

// tapBlock() depends on the present state: it only asks while the person is not blocked, and lifts
// a block straight away. The block itself is placed by confirmBlock(), so cancelling the dialog
// needs no call.
TEST_F(ContactInfo, BlockingAsksFirstUnblockingActsAtOnce) {
    direct(QStringLiteral("dm"), kBob);
    auto m = open();
    int asked = 0;
    QObject::connect(m.get(), &ContactInfoModel::blockConfirmAsked, [&asked] { ++asked; });
    m->tapBlock();
    spin();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(engine.isBlocked(kBob)) << "asking, or cancelling, blocks nobody";
    EXPECT_EQ(m->blockDialogTitle(), QStringLiteral("Block Bob?"));
    m->confirmBlock();
    spin();
    EXPECT_TRUE(engine.isBlocked(kBob));
    EXPECT_EQ(m->blockText(), QStringLiteral("Unblock Bob"));
    m->tapBlock();
    spin();
    EXPECT_EQ(asked, 1) << "no question before unblocking";
    EXPECT_FALSE(engine.isBlocked(kBob));
}

TEST_F(ContactInfo, ReportOpensTheDialogWithBlockingOnAndNoMessages) {
    direct(QStringLiteral("dm"), kBob);
    auto m = open();
    // The dialog comes with the signal, and the test does not own it. The guarded pointer turns
    // null if it is deleted in the meantime.
    QPointer<ReportDialogModel> dialog;
    QObject::connect(m.get(), &ContactInfoModel::reportPresented,
                     [&dialog](ReportDialogModel* d) { dialog = d; });
    m->tapReport();
    spin();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->block());
    dialog->chooseCode(QStringLiteral("spam"));
    dialog->report();
    spin();
    // Opened from the contact screen, the report names the person and the chat but carries no
    // messages, and it blocks as well because that switch was left on.
    ASSERT_EQ(engine.reports.size(), 1);
    EXPECT_EQ(engine.reports.first().account, kBob);
    EXPECT_EQ(engine.reports.first().count, 0);
    EXPECT_EQ(engine.reports.first().conversation, QStringLiteral("dm"));
    EXPECT_TRUE(engine.reports.first().blocked);
}

// A model can be opened on an id the engine has no thread for. It then reports that nothing exists
// and hides its rows.
TEST_F(ContactInfo, AGoneThreadLeavesAnEmptyPage) {
    auto m = open(QStringLiteral("gone"));
    EXPECT_FALSE(m->exists());
    EXPECT_FALSE(m->blockShown());
    EXPECT_FALSE(m->safetyShown());
    EXPECT_FALSE(m->handleShown());
}

// --- group info --------------------------------------------------------------------------------

TEST(GroupPowers, WhoMayDoWhat) {
    // Only opening the safety number depends on the group being ready, so its second set of
    // answers is all false while the other actions repeat the first. No one may remove themselves,
    // admin or not: leaving is the action for that, and it is open to everybody.
    const struct {
        GroupAction action;
        const char* name;
        // admin other row, admin own row, member other row, member own row; then not ready
        bool may[4];
        bool mayNotReady[4];
    } cases[] = {
        {GroupAction::rename, "rename", {true, true, false, false}, {true, true, false, false}},
        {GroupAction::addMember, "add", {true, true, false, false}, {true, true, false, false}},
        {GroupAction::removeMember,
         "remove",
         {true, false, false, false},
         {true, false, false, false}},
        {GroupAction::leave, "leave", {true, true, true, true}, {true, true, true, true}},
        {GroupAction::openSafety,
         "safety",
         {true, false, true, false},
         {false, false, false, false}},
    };
    for (const auto& c : cases) {
        int i = 0;
        // The nested loops have to follow the column order of the table: index 0 is an admin on
        // another's row, 1 an admin on their own, 2 a member on another's, 3 a member on their
        // own.
        for (const bool admin : {true, false}) {
            for (const bool own : {false, true}) {
                EXPECT_EQ(groupMay(c.action, admin, own, true), c.may[i]) << c.name << i;
                EXPECT_EQ(groupMay(c.action, admin, own, false), c.mayNotReady[i]) << c.name << i;
                ++i;
            }
        }
    }
}

class GroupInfo : public InfoFixture {
protected:
    static inline const QString kDana = QStringLiteral("dana-account-id");
    std::unique_ptr<GroupInfoModel> open(const QString& id = QStringLiteral("g")) {
        auto m = std::make_unique<GroupInfoModel>(engine, id, ctx, clock, clock, nullptr);
        m->setMessenger(&bar);
        return m;
    }
    // Bob admin, me, Carol and Dana members.
    ChatThread& asMember(bool hidden = false) {
        // Adding the group under an id already in use puts this one in its place for models opened
        // afterwards, which lets one test go from the admin's view to the member's.
        ChatThread& t =
            engine.addThread(fakeGroup(QStringLiteral("g"), {{kBob, QStringLiteral("admin")},
                                                             {kMe, QStringLiteral("member")},
                                                             {kCarol, QStringLiteral("member")},
                                                             {kDana, QStringLiteral("member")}}));
        t.conversation.settings.hideMembers = hidden;
        return t;
    }
    // Keeps the order of the rows, so comparing the result checks the sorting as well as who is
    // listed.
    static QStringList ids(const GroupInfoModel& m) {
        QStringList out;
        for (const MemberRow& r : m.members())
            out.append(r.accountId);
        return out;
    }
};

TEST_F(GroupInfo, AdminMemberAndHiddenLayouts) {
    group(QStringLiteral("g"), QStringLiteral("Team"));
    auto admin = open();
    EXPECT_EQ(admin->name(), QStringLiteral("Team"));
    EXPECT_EQ(admin->countText(), QStringLiteral("3 members"));
    EXPECT_TRUE(admin->renameShown());
    EXPECT_TRUE(admin->addShown());
    EXPECT_FALSE(admin->hiddenShown());
    // For an admin the own row comes first.
    EXPECT_EQ(ids(*admin), (QStringList{kMe, kBob, kCarol}));
    for (const MemberRow& r : admin->members())
        EXPECT_EQ(r.removable, r.accountId != kMe) << "an admin removes anyone but themself";

    // The title is taken away to see what the page falls back to.
    asMember().title.reset();
    auto member = open();
    EXPECT_EQ(member->name(), QStringLiteral("Group")) << "no title";
    EXPECT_FALSE(member->renameShown());
    EXPECT_FALSE(member->addShown());
    for (const MemberRow& r : member->members())
        EXPECT_FALSE(r.removable);
    EXPECT_EQ(member->rowCount(), 4);

    asMember(true);
    auto hidden = open();
    EXPECT_TRUE(hidden->hiddenShown());
    EXPECT_EQ(hidden->hiddenText(),
              QStringLiteral("The admins have hidden the member list. You see the admins."));
    // Hiding leaves the admins and the own row, so Carol and Dana drop out and Bob, the admin,
    // leads. The count still covers all four, so it can't be taken from the number of rows.
    EXPECT_EQ(ids(*hidden), (QStringList{kBob, kMe}));
    EXPECT_EQ(hidden->countText(), QStringLiteral("4 members")) << "the count counts everyone";
}

// With handles turned off for the group, a handle still shows for an admin and for a contact, but
// not on the own row or for other members. Bob and Carol keep theirs for these two different
// reasons.
TEST_F(GroupInfo, MemberRowTitlesAndSubtitles) {
    ChatThread& t = asMember();
    t.conversation.settings.showHandles = false;
    engine.usernames.insert(kBob, QStringLiteral("bob"));
    engine.usernames.insert(kCarol, QStringLiteral("carol"));
    engine.usernames.insert(kDana, QStringLiteral("dana"));
    engine.usernames.insert(kMe, QStringLiteral("me"));
    engine.profiles.insert(kMe, Profile(clock.now(), QStringLiteral("Me"), std::nullopt));
    engine.profiles.insert(kBob, Profile(clock.now(), QStringLiteral("Bob"), std::nullopt));
    engine.profiles.insert(kCarol, Profile(clock.now(), QStringLiteral("Carol"), std::nullopt));
    // Dana's profile carries no name, so her title comes from what the engine falls back to. The
    // expected titles ask the engine as well, which keeps this test about the rows and not about
    // how names are formed.
    engine.profiles.insert(kDana, Profile(clock.now(), std::nullopt, std::nullopt));
    engine.contacts.insert(kCarol);
    const QString bob = engine.handleOf(kBob) + QStringLiteral(" · Admin");
    const struct {
        QString account;
        QString title;
        QString subtitle;
    } cases[] = {
        {kMe, QStringLiteral("You"), QString()},               // own row: no handle
        {kBob, engine.nameIn(QStringLiteral("g"), kBob), bob}, // admins' handles always show
        {kCarol, engine.nameIn(QStringLiteral("g"), kCarol), engine.handleOf(kCarol)}, // a contact
        {kDana, engine.nameIn(QStringLiteral("g"), kDana), QString()}, // no profile name
    };
    auto m = open();
    for (const auto& c : cases) {
        const auto it = std::find_if(m->members().begin(), m->members().end(),
                                     [&c](const MemberRow& r) { return r.accountId == c.account; });
        // The iterator is read right below, so a missing row has to stop the test here.
        ASSERT_NE(it, m->members().end());
        EXPECT_EQ(it->title, c.title) << c.account.toStdString();
        EXPECT_EQ(it->subtitle, c.subtitle) << c.account.toStdString();
    }

    // Without a shown handle, a member who is no contact loses it.
    engine.contacts.clear();
    // The contact set was changed directly, without a notification from the engine, so the rows
    // have to be rebuilt by hand.
    m->rebuild();
    for (const MemberRow& r : m->members()) {
        if (r.accountId == kCarol) {
            EXPECT_EQ(r.subtitle, QString());
        }
    }
}

TEST_F(GroupInfo, RenameTrimsAndBlankChangesNothing) {
    group(QStringLiteral("g"), QStringLiteral("Team"));
    auto m = open();
    EXPECT_EQ(m->renameInitial(), QStringLiteral("Team"));
    int asked = 0;
    QObject::connect(m.get(), &GroupInfoModel::renameAsked, [&asked] { ++asked; });
    m->askRename();
    EXPECT_EQ(asked, 1);
    // Trimming comes first, so three spaces become an empty name and no rename reaches the engine.
    // Surrounding spaces are cut from a real name in the same way.
    m->rename(QStringLiteral("   "));
    spin();
    EXPECT_FALSE(engine.calls.join(' ').contains(QStringLiteral("rename")));
    m->rename(QStringLiteral("  Crew  "));
    spin();
    EXPECT_EQ(engine.thread(QStringLiteral("g"))->title, QStringLiteral("Crew"));
    // A name longer than 100 characters is shortened and not refused: of the 150 given, 100 are
    // stored.
    m->rename(QString(150, QLatin1Char('x')));
    spin();
    EXPECT_EQ(engine.thread(QStringLiteral("g"))->title->size(), 100);
}

TEST_F(GroupInfo, RemoveActsAtOnceAndARefusalSaysWhy) {
    group(QStringLiteral("g"));
    auto m = open();
    // Removal has no dialog step in the model: the one call takes Carol out, and the rows follow.
    m->remove(kCarol);
    spin();
    EXPECT_EQ(ids(*m), (QStringList{kMe, kBob}));
    const struct {
        const char* code;
        const char* text;
    } cases[] = {
        {"not_admin", "Only an admin can do that."},
        {"recipient_restricted", "This person can only be added by someone in their contacts."},
        {"network", "You're offline. Try again when you're connected."},
        {"too_many", "Something went wrong. Try again."},
    };
    // All four refusals carry status 403, even the "network" one, so the text must be chosen by
    // the code. A code without a text of its own gets the general message. Bob has to stay in the
    // list each time.
    for (const auto& c : cases) {
        engine.refuseNext.insert(QStringLiteral("removeFromGroup"),
                                 {403, QString::fromLatin1(c.code)});
        m->remove(kBob);
        spin();
        EXPECT_EQ(bar.text(), QString::fromUtf8(c.text)) << c.code;
        EXPECT_TRUE(ids(*m).contains(kBob));
    }
}

TEST_F(GroupInfo, AddingAPersonFoundByUsernameRemembersTheNameFirst) {
    group(QStringLiteral("g"));
    auto m = open();
    m->addMember(kDana, QStringLiteral("dana"));
    spin();
    // indexOf() gives -1 for a call that was not made. The check for 0 or more must come first,
    // and with it the comparison also fails if the add is missing.
    const qsizetype remember =
        engine.calls.indexOf(QStringLiteral("remember ") + kDana + QStringLiteral(" dana"));
    const qsizetype add = engine.calls.indexOf(QStringLiteral("add g ") + kDana);
    ASSERT_GE(remember, 0) << engine.calls.join(" | ").toStdString();
    EXPECT_LT(remember, add);
    EXPECT_TRUE(ids(*m).contains(kDana));
}

TEST_F(GroupInfo, LeavingGoesBackOnlyWhenTheThreadIsGone) {
    asMember();
    auto m = open();
    int left = 0;
    QObject::connect(m.get(), &GroupInfoModel::left, [&left] { ++left; });
    // The refusal is used up by the first attempt, so the second confirmLeave() on the same model
    // goes through.
    engine.refuseNext.insert(QStringLiteral("leaveGroup"), {500, QStringLiteral("internal")});
    m->confirmLeave();
    spin();
    EXPECT_EQ(left, 0) << "a refused leave keeps the screen";
    EXPECT_TRUE(m->exists());
    EXPECT_EQ(bar.text(), QStringLiteral("Something went wrong. Try again."));
    m->confirmLeave();
    spin();
    // The signal comes once the thread has really gone. The model stays alive after that and has
    // to cope with having no thread, giving no rows.
    EXPECT_EQ(left, 1);
    EXPECT_FALSE(m->exists());
    EXPECT_EQ(m->rowCount(), 0) << "an empty page with its way back";
}

TEST_F(GroupInfo, OnlyOtherRowsOfAReadyGroupOpenTheSafetyNumber) {
    group(QStringLiteral("g"));
    auto m = open();
    QStringList opened;
    QObject::connect(m.get(), &GroupInfoModel::safetyRequested,
                     [&opened](const QString&, const QString& member) { opened.append(member); });
    // Tapping the own row asks for nothing, while Bob's row does as long as the group is ready.
    m->tapMember(kMe);
    m->tapMember(kBob);
    // The state is changed behind the model's back, so the engine is told to notify before the
    // next tap. Carol's row, which would have worked a moment ago, is now ignored.
    engine.threadRef(QStringLiteral("g")).state = ThreadState::waitingForWelcome;
    engine.notify();
    m->tapMember(kCarol);
    EXPECT_EQ(opened, (QStringList{kBob}));
}

} // namespace
