// The info screens as a user drives them: found by objectName, offscreen, any QML warning fails.
#include "../../chat/screens/screen_fixture.h"
#include "chat/chat_qml.h"
#include "chat/chat_tab.h"
#include "chat/frame_clock.h"
#include "contacts/chat_privacy_model.h"
#include "contacts/contact_info_model.h"
#include "contacts/group_info_model.h"
#include "contacts/safety_number_model.h"
#include "kit/qml_harness.h"
#include "l10n/l10n_qml_register.h"
#include "shell/snack_messenger.h"
#include "theme/theme_types.h"

#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <deque>

using std::chrono::seconds;

namespace {

// The verifier for the screens: answers in turn, counts reads, and can hold the next answer
// until the manual clock moves.
class UiSafety : public SafetySource {
public:
    // state() takes these from the front. An empty queue is not a failure by itself: the read then
    // falls back on `last`, so one queued answer can serve a whole test.
    std::deque<std::optional<SafetyState>> answers; // none: fails
    // The latest answer that was read successfully. acknowledge() and markVerified() edit it in
    // place, so a later read with an empty queue reports what the buttons did: {verified false,
    // changed true} followed by both calls reads back as {true, false}.
    std::optional<SafetyState> last;
    bool holdNext = false;
    // Counted on entry, so a read that is still held, or that goes on to fail, is included.
    int reads = 0;
    QStringList marks;
    // Has to be set before a held read, which dereferences it. SetUp points it at the fixture's
    // clock.
    Timers* timers = nullptr;

    // The answer is picked before the hold and stored after it. A test that changes `answers`
    // while a read is held therefore doesn't alter that read, and `last` still shows the older
    // state until the clock moves.
    QCoro::Task<SafetyState> state(QString, std::optional<QString>) override {
        ++reads;
        std::optional<SafetyState> a = last;
        if (!answers.empty()) {
            a = answers.front();
            answers.pop_front();
        }
        // The flag is cleared before the wait begins, so it holds one read; a second read started
        // meanwhile goes straight through.
        if (std::exchange(holdNext, false)) {
            auto sleeping = timers->sleep(seconds(1));
            co_await std::move(sleeping);
        }
        // Thrown after the hold, so a held read can fail late as well. `last` is left as it was,
        // and a next read with an empty queue can still return the older state.
        if (!a)
            throw std::runtime_error("keys unreadable");
        last = a;
        co_return *a;
    }
    // Accepting a changed number also drops its verification, so both flags go to false. With no
    // state read yet, the call is just recorded.
    QCoro::Task<void> acknowledge(QString, std::optional<QString>) override {
        marks.append(QStringLiteral("ack"));
        if (last) {
            last->verified = false;
            last->changed = false;
        }
        co_return;
    }
    // Leaves `changed` alone. Order matters between the two: marking and then acknowledging would
    // end unverified.
    QCoro::Task<void> markVerified(QString, std::optional<QString>) override {
        marks.append(QStringLiteral("mark"));
        if (last)
            last->verified = true;
        co_return;
    }
};

// Builds sixty digits that count 0 to 9 over and over. Cut into fives they read 01234 56789 six
// times, twelve groups in all, which is the text the grid's label is compared with further down.
SafetyState digits(bool verified = false, bool changed = false) {
    QString n;
    for (int i = 0; i < 60; ++i)
        n.append(QChar(u'0' + i % 10));
    return SafetyState{n, verified, changed};
}

// The engine, clock, bar and safety source are fixture members, so they outlive the models and
// harnesses that the test bodies create as locals and that refer to them.
class InfoUi : public ScreenFixture {
protected:
    // A model reports here after the test hands it over with setMessenger(), so a test that checks
    // the bar's text must make that call first.
    SnackMessenger bar{clock};
    UiSafety safety;
    ManualFrameClock frames;

    // The QML types must be registered before a harness loads a screen that imports them, so this
    // happens ahead of every test body.
    void SetUp() override {
        registerThemeTypes();
        registerL10nQml();
        registerChatQml();
        engine.mismatches = QStringList{};
        // The verifier sleeps on the same clock the models use, so clock.advance() in a test is
        // what releases a held read.
        safety.timers = &clock;
    }
    // Takes the bare file name: "ContactInfoScreen" becomes
    // qrc:/varnok/contacts/ContactInfoScreen.qml.
    static kit::QmlSource screen(const char* name) {
        return kit::QmlSource::file(QStringLiteral("qrc:/varnok/contacts/") +
                                    QString::fromLatin1(name) + QStringLiteral(".qml"));
    }
    // The group's page is long: a tall window shows it whole.
    static constexpr QSize kTall{900, 2400};
    // Passes a plain pointer and takes no ownership. Declare the model before the harness: locals
    // are destroyed in reverse order, so the screen goes first and doesn't bind to a dead model.
    static QVariantMap with(QObject* model) {
        return {{QStringLiteral("model"), QVariant::fromValue(model)}};
    }
    // A stack takes no input while a page slides in or out; a single screen is never busy.
    static void settle(kit::QmlHarness& ui) {
        // A root without a `busy` property yields an invalid QVariant, which reads as false, so
        // the wait ends at once there.
        ui.waitUntil([&] { return !ui.root()->property("busy").toBool(); });
    }
    // findAll() also returns items whose names merely begin with `name`, hence the exact
    // comparison. isVisible() takes hidden parents into account, but says nothing about whether
    // the item lies inside the window.
    static bool shown(const kit::QmlHarness& ui, const QString& name) {
        for (QQuickItem* item : ui.findAll(name)) {
            if (item->objectName() == name && item->isVisible())
                return true;
        }
        return false;
    }
};

// --- contact info ------------------------------------------------------------------------------

TEST_F(InfoUi, ContactRowsFollowTheStateOfThePeerAndTheChat) {
    // The first four flags set up the peer and the chat; the second row of flags says which rows
    // must then be visible.
    struct Case {
        const char* name;
        bool named, about, ready, self;
        bool handle, aboutRow, safetyRow, blockRow;
    };
    // The handle row appears beside a separate display name: with just the username "bob" it stays
    // away. The safety number needs a ready thread, so waiting for a welcome hides it while
    // blocking remains possible. A chat with myself is the reverse: safety number, but no block
    // row.
    const Case cases[] = {
        {"named with about", true, true, true, false, true, true, true, true},
        {"handle only, no about", false, false, true, false, false, false, true, true},
        {"waiting for a welcome", true, false, false, false, true, false, false, true},
        {"chat with myself", true, false, true, true, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The engine is shared by all the cases, so Bob's name and profile from the previous case
        // must go, or "handle only" would still find "Bob". The username is the same in each case
        // and is simply written again.
        engine.names.clear();
        engine.profiles.clear();
        engine.usernames.insert(kBob, QStringLiteral("bob"));
        if (c.named)
            engine.names.insert(kBob, QStringLiteral("Bob"));
        if (c.about)
            engine.profiles.insert(kBob, Profile(clock.now(), QStringLiteral("Bob"), std::nullopt,
                                                 QStringLiteral("Maps and trains")));
        // The case name doubles as the thread id, so threads left by earlier cases don't clash
        // with this one.
        const QString id = QString::fromLatin1(c.name);
        if (c.self)
            engine.addThread(fakeDirect(id, kMe, kMe));
        else
            direct(id, kBob, c.ready ? ThreadState::ready : ThreadState::waitingForWelcome);
        ContactInfoModel model(engine, id, ctx, clock, clock);
        kit::QmlHarness ui(screen("ContactInfoScreen"), with(&model));
        EXPECT_TRUE(shown(ui, QStringLiteral("contact-name")));
        EXPECT_EQ(shown(ui, QStringLiteral("contact-handle")), c.handle);
        EXPECT_EQ(shown(ui, QStringLiteral("contact-about")), c.aboutRow);
        EXPECT_EQ(shown(ui, QStringLiteral("safety-number-row")), c.safetyRow);
        EXPECT_EQ(shown(ui, QStringLiteral("block-row")), c.blockRow);
        // Reporting follows the same rule as blocking, so it shares the expectation.
        EXPECT_EQ(shown(ui, QStringLiteral("report-row")), c.blockRow);
        EXPECT_TRUE(shown(ui, QStringLiteral("mute-row")));
        EXPECT_TRUE(shown(ui, QStringLiteral("privacy-section")));
        // The section is in the tree even with nothing to show, so its height is what tells; the
        // test adds no messages to these chats.
        EXPECT_FALSE(ui.find(QStringLiteral("shared-section"))->height() > 0);
    }
}

// Goes through cancel, confirm and unblock on a single screen, so each step starts from the state
// the previous one left.
TEST_F(InfoUi, BlockAsksAndCancelLeavesThePeerUnblockedUnblockActsAtOnce) {
    direct(QStringLiteral("dm"), kBob);
    ContactInfoModel model(engine, QStringLiteral("dm"), ctx, clock, clock);
    kit::QmlHarness ui(screen("ContactInfoScreen"), with(&model));
    ui.click(ui.find(QStringLiteral("block-row")));
    ui.waitUntil([&] { return shown(ui, QStringLiteral("block-cancel")); });
    ui.click(ui.find(QStringLiteral("block-cancel")));
    ui.waitUntil([&] { return !shown(ui, QStringLiteral("block-dialog")); });
    // Lets pending work run before a negative check. Without it the test could pass merely because
    // a wrongly started block had not arrived yet.
    spin();
    EXPECT_FALSE(engine.isBlocked(kBob));

    ui.click(ui.find(QStringLiteral("block-row")));
    ui.waitUntil([&] { return shown(ui, QStringLiteral("block-confirm")); });
    ui.click(ui.find(QStringLiteral("block-confirm")));
    ui.waitUntil([&] { return engine.isBlocked(kBob); });
    EXPECT_EQ(model.blockText(), QStringLiteral("Unblock Bob"));

    // The dialog has to be gone before the next click; one still closing would make the final
    // check report a question that was never asked.
    ui.waitUntil([&] { return !shown(ui, QStringLiteral("block-dialog")); });
    ui.click(ui.find(QStringLiteral("block-row")));
    ui.waitUntil([&] { return !engine.isBlocked(kBob); });
    EXPECT_FALSE(shown(ui, QStringLiteral("block-dialog"))) << "no question before unblocking";
}

// --- mute ----------------------------------------------------------------------------------------

TEST_F(InfoUi, MuteRowOpensTheDialogDismissingLeavesItUnmutedAlwaysStoresZero) {
    // Dismisses the dialog first, then mutes for good, then unmutes, all on one chat.
    direct(QStringLiteral("dm"), kBob);
    ContactInfoModel model(engine, QStringLiteral("dm"), ctx, clock, clock);
    kit::QmlHarness ui(screen("ContactInfoScreen"), with(&model));
    ui.click(ui.find(QStringLiteral("mute-row")));
    ui.waitUntil([&] { return shown(ui, QStringLiteral("mute-always")); });
    ui.key(Qt::Key_Escape);
    ui.waitUntil([&] { return !shown(ui, QStringLiteral("mute-dialog")); });
    // As with blocking, a mute set off by Escape would need a turn of the event loop to show up.
    spin();
    EXPECT_FALSE(engine.isMuted(QStringLiteral("dm")));

    ui.click(ui.find(QStringLiteral("mute-row")));
    ui.waitUntil([&] { return shown(ui, QStringLiteral("mute-always")); });
    ui.click(ui.find(QStringLiteral("mute-always")));
    ui.waitUntil([&] { return engine.isMuted(QStringLiteral("dm")); });
    // Zero means muted without an end. isMuted() has just turned true with this value, so zero
    // must not be read as a deadline that has passed.
    EXPECT_EQ(engine.mutedUntil(QStringLiteral("dm")), int64_t(0));
    ui.waitUntil([&] { return !shown(ui, QStringLiteral("mute-dialog")); });
    // On a muted chat one click on the row is enough to unmute; no choice is made in a dialog.
    ui.click(ui.find(QStringLiteral("mute-row")));
    ui.waitUntil([&] { return !engine.isMuted(QStringLiteral("dm")); });
}

// --- privacy -----------------------------------------------------------------------------------

// The switch row of a key: its value is `checked`, a click asks for the other value.
QQuickItem* switchOf(const kit::QmlHarness& ui, const QString& key) {
    // Each row names its inner switch "switch", so the row has to be found first and searched
    // after. Returns null when the row or its switch is absent. Rows may be rebuilt when settings
    // change, so callers look the switch up again instead of keeping the pointer.
    for (QQuickItem* row : ui.findAll(key)) {
        if (row->objectName() != key)
            continue;
        for (QQuickItem* item : row->findChildren<QQuickItem*>()) {
            if (item->objectName() == QLatin1String("switch"))
                return item;
        }
    }
    return nullptr;
}

TEST_F(InfoUi, ARefusedSwitchStaysAsItWasAndGroupCallsAskOnThenOff) {
    group(QStringLiteral("g"));
    GroupInfoModel model(engine, QStringLiteral("g"), ctx, clock, clock, nullptr);
    model.setMessenger(&bar);
    // The switches belong to a model of their own, so it gets the bar as well as its parent; the
    // refusal then shows up whichever of the two reports it.
    model.privacyModel()->setMessenger(&bar);
    kit::QmlHarness ui(screen("GroupInfoScreen"), with(&model), kTall);

    QQuickItem* hide = switchOf(ui, QStringLiteral("hide-members"));
    ASSERT_TRUE(hide);
    // Must be in place before the click. It is spent on that one call: the group-calls switch
    // below needs its changes accepted.
    engine.refuseNext.insert(QStringLiteral("updateChatSettings"),
                             {403, QStringLiteral("not_admin")});
    ui.click(hide);
    ui.waitUntil([&] { return bar.text() == QStringLiteral("Only an admin can do that."); });
    hide = switchOf(ui, QStringLiteral("hide-members"));
    EXPECT_FALSE(hide->property("checked").toBool()) << "the switch shows the engine's value";

    // A click asks for the opposite of the current value, so the order is fixed: the first pass
    // turns the switch on, the second turns it off again.
    for (const bool on : {true, false}) {
        QQuickItem* calls = switchOf(ui, QStringLiteral("group-calls-admins"));
        ASSERT_TRUE(calls);
        // The list of changes keeps growing, so waiting for it to exceed this size ties the check
        // to this click. On the second pass the first pass's entry is already there.
        const qsizetype before = engine.settingsChanges.size();
        ui.click(calls);
        ui.waitUntil([&] { return engine.settingsChanges.size() > before; });
        // The engine records the change before the screen necessarily shows it. The switch is
        // looked up on each poll, and a null between rebuilds counts as not yet.
        ui.waitUntil([&] {
            QQuickItem* now = switchOf(ui, QStringLiteral("group-calls-admins"));
            return now && now->property("checked").toBool() == on;
        });
        EXPECT_EQ(engine.settingsChanges.last().second.groupCallsAdmins, on);
    }
}

// --- group info --------------------------------------------------------------------------------

TEST_F(InfoUi, GroupLayoutsForAnAdminAMemberAndHiddenMembers) {
    group(QStringLiteral("admin"), QStringLiteral("Team"));
    engine.addThread(fakeGroup(QStringLiteral("member"), {{kBob, QStringLiteral("admin")},
                                                          {kMe, QStringLiteral("member")},
                                                          {kCarol, QStringLiteral("member")}}));
    // addThread() returns the engine's own record, so the setting is in place before a model reads
    // it.
    engine
        .addThread(fakeGroup(QStringLiteral("hidden"), {{kBob, QStringLiteral("admin")},
                                                        {kMe, QStringLiteral("member")},
                                                        {kCarol, QStringLiteral("member")}}))
        .conversation.settings.hideMembers = true;
    // Rows keep the group's member order. With members hidden, a plain member sees the admins and
    // themselves: of Bob (admin), me and Carol, Carol drops out.
    const struct {
        const char* id;
        bool admin, hidden;
        QStringList rows;
    } cases[] = {
        {"admin", true, false, {kMe, kBob, kCarol}},
        {"member", false, false, {kBob, kMe, kCarol}},
        {"hidden", false, true, {kBob, kMe}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        GroupInfoModel model(engine, QString::fromLatin1(c.id), ctx, clock, clock, nullptr);
        kit::QmlHarness ui(screen("GroupInfoScreen"), with(&model), kTall);
        ui.waitUntil([&] { return shown(ui, QStringLiteral("member-") + kBob); });
        EXPECT_EQ(shown(ui, QStringLiteral("rename-group")), c.admin);
        EXPECT_EQ(shown(ui, QStringLiteral("add-member")), c.admin);
        EXPECT_EQ(shown(ui, QStringLiteral("members-hidden")), c.hidden);
        EXPECT_TRUE(shown(ui, QStringLiteral("leave-group")));
        QStringList rows;
        // "member-reactions" and "member-direct" are switches, not members.
        for (QQuickItem* r : ui.findAll(QStringLiteral("member-"))) {
            // Account ids end in "-account-id", which separates them from the switches. mid(7)
            // cuts off the seven letters of "member-", so "member-x-account-id" gives
            // "x-account-id".
            if (r->objectName().endsWith(QLatin1String("-account-id")))
                rows.append(r->objectName().mid(7));
        }
        EXPECT_EQ(rows, c.rows);
        // Removing is for admins, and my own row has no such button even then; leaving is a
        // separate action.
        EXPECT_EQ(shown(ui, QStringLiteral("remove-") + kCarol), c.admin);
        EXPECT_FALSE(shown(ui, QStringLiteral("remove-") + kMe));
        // The count covers the whole group, so it says three in the hidden case too, where two
        // rows are listed.
        EXPECT_EQ(ui.find(QStringLiteral("group-members-count"))->property("text").toString(),
                  QStringLiteral("3 members"));
        // The slots stand between the switches and the members.
        EXPECT_EQ(ui.find(QStringLiteral("open-group-section"))->height(), 0);
        // Compared in scene coordinates, because a plain y is relative to each item's own parent.
        EXPECT_LT(ui.find(QStringLiteral("privacy-section"))->mapToScene({0, 0}).y(),
                  ui.find(QStringLiteral("open-group-section"))->mapToScene({0, 0}).y());
    }
}

// Saves a blank name, then a padded one, through the same dialog.
TEST_F(InfoUi, RenameTrimsAndBlankChangesNothing) {
    group(QStringLiteral("g"), QStringLiteral("Team"));
    GroupInfoModel model(engine, QStringLiteral("g"), ctx, clock, clock, nullptr);
    kit::QmlHarness ui(screen("GroupInfoScreen"), with(&model), kTall);
    ui.click(ui.find(QStringLiteral("rename-group")));
    ui.waitUntil([&] { return shown(ui, QStringLiteral("rename-field")); });
    QQuickItem* field = ui.find(QStringLiteral("rename-field"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Team"));
    // Setting the property replaces the text, whereas typing would add to the "Team" already in
    // the field.
    field->setProperty("text", QStringLiteral("   "));
    ui.click(ui.find(QStringLiteral("rename-save")));
    spin();
    EXPECT_EQ(engine.thread(QStringLiteral("g"))->title, QStringLiteral("Team"));

    // Saving a blank name still closes the dialog; it must be gone before the row beneath can be
    // clicked again.
    ui.waitUntil([&] { return !shown(ui, QStringLiteral("rename-dialog")); });
    ui.click(ui.find(QStringLiteral("rename-group")));
    ui.waitUntil([&] { return shown(ui, QStringLiteral("rename-field")); });
    // Emptied first, because ui.type() appends. `field` is still the item found at the first
    // opening, so the test relies on the dialog keeping its field between openings.
    field->setProperty("text", QString());
    ui.type(field, QStringLiteral("  Crew "));
    ui.click(ui.find(QStringLiteral("rename-save")));
    ui.waitUntil(
        [&] { return engine.thread(QStringLiteral("g"))->title == QStringLiteral("Crew"); });
    // The engine's title changes first and the label follows through the model, so each gets its
    // own wait.
    ui.waitUntil([&] {
        return ui.find(QStringLiteral("group-name"))->property("text").toString() ==
               QStringLiteral("Crew");
    });
}

TEST_F(InfoUi, ARefusedRemoveSaysSoOnTheWindowsBar) {
    group(QStringLiteral("g"));
    GroupInfoModel model(engine, QStringLiteral("g"), ctx, clock, clock, nullptr);
    model.setMessenger(&bar);
    kit::QmlHarness ui(screen("GroupInfoScreen"), with(&model), kTall);
    ui.waitUntil([&] { return shown(ui, QStringLiteral("remove-") + kCarol); });
    // Set once the screen stands and before the click. Removing asks no question, so the click
    // leads straight to the refused call.
    engine.refuseNext.insert(QStringLiteral("removeFromGroup"), {403, QStringLiteral("not_admin")});
    ui.click(ui.find(QStringLiteral("remove-") + kCarol));
    ui.waitUntil([&] { return bar.text() == QStringLiteral("Only an admin can do that."); });
    // The row follows the engine's member list and not the click, so after a refusal Carol is
    // still there.
    EXPECT_TRUE(shown(ui, QStringLiteral("member-") + kCarol));
}

// --- the tab: title, banner and leaving ---------------------------------------------------------

class TabUi : public InfoUi {
protected:
    static QQuickItem* top(const kit::QmlHarness& ui) {
        return qvariant_cast<QQuickItem*>(ui.root()->property("currentItem"));
    }
    // Pages on the root stack: 1 is the list alone, 2 a conversation on it, 3 an info or safety
    // page above that. A root without the property gives 0.
    static int depth(const kit::QmlHarness& ui) { return ui.root()->property("depth").toInt(); }
};

// Walks from the conversation to contact info and back, to the safety number and back, then to the
// list and into a group, checking that the safety state is read again on each return.
TEST_F(TabUi, TitleOpensContactOrGroupInfoAndTheBannerTheSafetyNumber) {
    direct(QStringLiteral("dm"), kBob);
    group(QStringLiteral("g"), QStringLiteral("Team"));
    // One answer is enough: later reads repeat it from `last`. Nothing here acknowledges the
    // change, so the banner is due again after every read.
    safety.answers = {digits(false, true)};
    ChatTab tab(engine, ctx, clock, clock, &safety, &frames);
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ChatsTab.qml")),
                       {{QStringLiteral("tab"), QVariant::fromValue<QObject*>(&tab)}});
    tab.showConversation(QStringLiteral("dm"), false);
    ui.waitUntil([&] { return shown(ui, QStringLiteral("safety-banner")); });
    settle(ui);
    // Taken once the slide has ended, so that the read caused by coming back can be told from the
    // one made on opening.
    const int readsBefore = safety.reads;

    ui.click(ui.find(QStringLiteral("conversation-title")));
    ui.waitUntil([&] { return shown(ui, QStringLiteral("contact-info-back")); });
    settle(ui);
    ui.click(ui.find(QStringLiteral("contact-info-back")));
    ui.waitUntil([&] { return depth(ui) == 2; });
    settle(ui);
    ui.waitUntil([&] { return safety.reads > readsBefore; });

    ui.waitUntil([&] { return shown(ui, QStringLiteral("safety-banner")); });
    const int afterInfo = safety.reads;
    ui.click(ui.find(QStringLiteral("safety-banner")));
    ui.waitUntil([&] { return shown(ui, QStringLiteral("safety-grid")); });
    settle(ui);
    ui.click(ui.find(QStringLiteral("safety-back")));
    ui.waitUntil([&] { return depth(ui) == 2; });
    settle(ui);
    // Closing the safety screen reads the state again.
    ui.waitUntil([&] { return safety.reads > afterInfo + 1; });

    ui.click(ui.find(QStringLiteral("conversation-back")));
    ui.waitUntil([&] { return depth(ui) == 1; });
    settle(ui);
    tab.showConversation(QStringLiteral("g"), false);
    ui.waitUntil([&] { return shown(ui, QStringLiteral("conversation-title")); });
    settle(ui);
    ui.click(ui.find(QStringLiteral("conversation-title")));
    ui.waitUntil([&] { return shown(ui, QStringLiteral("group-info-back")); });
}

TEST_F(TabUi, LeavingThroughTheDialogGoesBackToTheList) {
    engine.addThread(fakeGroup(QStringLiteral("g"),
                               {{kBob, QStringLiteral("admin")}, {kMe, QStringLiteral("member")}}));
    ChatTab tab(engine, ctx, clock, clock, &safety, &frames);
    // The leave button sits low on a long page; the tall window keeps it where a click can reach
    // it without scrolling.
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ChatsTab.qml")),
                       {{QStringLiteral("tab"), QVariant::fromValue<QObject*>(&tab)}}, kTall);
    tab.showConversation(QStringLiteral("g"), false);
    ui.waitUntil([&] { return shown(ui, QStringLiteral("conversation-title")); });
    settle(ui);
    ui.click(ui.find(QStringLiteral("conversation-title")));
    ui.waitUntil([&] { return shown(ui, QStringLiteral("leave-group")); });
    settle(ui);
    ui.click(ui.find(QStringLiteral("leave-group")));
    ui.waitUntil([&] { return shown(ui, QStringLiteral("leave-confirm")); });
    ui.click(ui.find(QStringLiteral("leave-confirm")));
    // The info page and the conversation both have to go: the depth falls from 3 to 1, since
    // neither has a group to show any more.
    ui.waitUntil([&] { return depth(ui) == 1; });
    EXPECT_FALSE(engine.thread(QStringLiteral("g")));
}

// --- safety number -----------------------------------------------------------------------------

TEST_F(InfoUi, SafetyNumberStates) {
    direct(QStringLiteral("dm"), kBob);
    struct Case {
        const char* name;
        std::optional<SafetyState> answer;
        bool hold;
        const char* shownKey;
    };
    // "unavailable" comes first while `last` is still empty, so a repeated read fails too. After a
    // case that succeeded, a second read would return the remembered digits.
    const Case cases[] = {
        {"unavailable", std::nullopt, false, "safety-unavailable"},
        {"loading", digits(), true, "safety-loading"},
        {"shown", digits(), false, "safety-grid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        safety.answers = {c.answer};
        safety.holdNext = c.hold;
        SafetyNumberModel model(engine, safety, QStringLiteral("dm"), std::nullopt, ctx);
        kit::QmlHarness ui(screen("SafetyNumberScreen"), with(&model));
        ui.waitUntil([&] { return shown(ui, QString::fromLatin1(c.shownKey)); });
        // The three states exclude each other, so the two not expected must be hidden.
        for (const char* other : {"safety-unavailable", "safety-loading", "safety-grid"}) {
            if (QLatin1String(other) != QLatin1String(c.shownKey)) {
                EXPECT_FALSE(shown(ui, QString::fromLatin1(other))) << other;
            }
        }
        // Releases the read held by the "loading" case while its model and screen still exist, so
        // it finishes before they are destroyed at the end of the pass.
        clock.advance(seconds(1));
        spin();
    }
}

TEST_F(InfoUi, ChangedWarningVerifiedLineAndTheGridsLabel) {
    direct(QStringLiteral("dm"), kBob);
    safety.answers = {digits(false, true)};
    SafetyNumberModel model(engine, safety, QStringLiteral("dm"), std::nullopt, ctx);
    kit::QmlHarness ui(screen("SafetyNumberScreen"), with(&model));
    ui.waitUntil([&] { return shown(ui, QStringLiteral("safety-grid")); });
    settle(ui);
    EXPECT_TRUE(shown(ui, QStringLiteral("safety-changed-warning")));
    EXPECT_FALSE(shown(ui, QStringLiteral("safety-verified")));
    QQuickItem* grid = ui.find(QStringLiteral("safety-grid"));
    // Sixty digits make twelve groups of five, so four columns give three full rows.
    EXPECT_EQ(grid->property("columns").toInt(), 4);
    // The name is an attached property, which QObject::property() can't reach; QQmlProperty
    // resolves it with the item's own context.
    EXPECT_EQ(
        QQmlProperty(grid, QStringLiteral("Accessible.name"), qmlContext(grid)).read().toString(),
        QStringLiteral("Safety number 01234 56789 01234 56789 01234 56789 01234 56789 "
                       "01234 56789 01234 56789"));
    ui.click(ui.find(QStringLiteral("safety-toggle")));
    ui.waitUntil([&] { return shown(ui, QStringLiteral("safety-verified")); });
    // The source's `changed` flag is already false after the acknowledgement, so the warning must
    // come from what the screen saw on opening and not from the latest state.
    EXPECT_TRUE(shown(ui, QStringLiteral("safety-changed-warning"))) << "it stays";
    // The acknowledgement has to come first, as it clears `verified`; the other order would undo
    // the mark.
    EXPECT_EQ(safety.marks, (QStringList{"ack", "mark"}));
}

} // namespace
