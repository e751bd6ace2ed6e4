/*
 * Checks how links and notice actions reach the right reader, slot, tab or page. The first part
 * hands plain URLs to the three link readers; the rest starts one or two stored accounts, sends an
 * action or a link, and reads the outcome from the shared log, the queue, the active slot and the
 * snack text. Log lines carry the verb, the job and the slot, such as "handle wake 0" for the
 * running chat and "run wake s1" for a background engine. Since starting writes to the same log,
 * tests clear it between the start and the step they examine.
 */
#include "contacts/group_links.h"
#include "contacts/invite_links.h"
#include "notices/reels_notices.h"
#include "profiles_public/profile_link.h"
#include "profiles_public/public_profiles.h"
#include "shell/app_navigator.h"
#include "shell_fixture.h"

#include <QUrl>

namespace {

const QString kWeb = QStringLiteral("https://web.varnok.invalid");

// An action without a slot is a case of its own, not a shorthand for the active slot, so the
// default stays empty instead of "0".
NoticeAction action(const QString& job, std::optional<QString> slot = std::nullopt,
                    std::optional<QString> conversation = std::nullopt) {
    NoticeAction a;
    a.job = job;
    a.slot = std::move(slot);
    a.conversationId = std::move(conversation);
    return a;
}

// Which reader takes a link: the profile handle, the group token or the invite username.
struct LinkCase {
    const char* url;
    // At most one of the three is set. An empty one means that this reader has to refuse the link,
    // not merely that its result doesn't matter.
    std::optional<QString> profile;
    std::optional<QString> group;
    std::optional<QString> invite;
};

} // namespace

TEST(LinkReaders, EachLinkIsReadByExactlyItsOwnShape) {
    // The token has 22 characters. The row that lacks the final "-" has 21 and is refused, so the
    // length counts as well as the alphabet.
    const QString token = QStringLiteral("AbCdEfGhIjKlMnOpQrSt_-");
    // The readers differ in detail. A profile handle is lower-cased ("@Anna_K" gives "anna_k")
    // while an invite keeps its case ("Bob"), and both lose a leading "@". Two-letter names are
    // too short for either. Percent escapes are decoded, so "b%6Fb" reads as "bob", but an escaped
    // slash does not pass as part of a name. The path letter is case-sensitive: "/G/" is no group
    // link.
    const std::vector<LinkCase> cases = {
        {"https://web.varnok.invalid/r/anna.k", "anna.k", {}, {}},
        {"https://www.web.varnok.invalid/r/@Anna_K", "anna_k", {}, {}},
        {"https://web.varnok.invalid:8443//r//anna//", "anna", {}, {}},
        {"https://web.varnok.invalid/r/an", {}, {}, {}},
        {"https://web.varnok.invalid/r/anna?x=1#y", "anna", {}, {}},
        {"http://web.varnok.invalid/r/anna", {}, {}, {}},
        {"https://other.invalid/r/anna", {}, {}, {}},
        {"https://sub.web.varnok.invalid/r/anna", {}, {}, {}},
        {"https://web.varnok.invalid/r/anna/more", {}, {}, {}},
        {"https://web.varnok.invalid/g/AbCdEfGhIjKlMnOpQrSt_-", {}, token, {}},
        {"https://web.varnok.invalid/g/AbCdEfGhIjKlMnOpQrSt_", {}, {}, {}},
        {"https://web.varnok.invalid/G/AbCdEfGhIjKlMnOpQrSt_-", {}, {}, {}},
        {"https://web.varnok.invalid/u/Bob", {}, {}, "Bob"},
        {"https://www.web.varnok.invalid/u/@bob_1", {}, {}, "bob_1"},
        {"https://web.varnok.invalid/u/1bob", {}, {}, {}},
        {"https://web.varnok.invalid/u/bo", {}, {}, {}},
        {"http://web.varnok.invalid/u/bob", {}, {}, {}},
        {"https://web.varnok.invalid/u/b%6Fb", {}, {}, "bob"},
        {"https://web.varnok.invalid/u/bob%2Fx", {}, {}, {}},
    };
    // Every URL goes through all three readers, so a link that two of them would accept fails here
    // even if the right one reads it.
    for (const LinkCase& c : cases) {
        const QUrl url(QString::fromUtf8(c.url));
        EXPECT_EQ(profileLinkHandle(url, kWeb), c.profile) << c.url;
        EXPECT_EQ(groupLinkToken(url, kWeb), c.group) << c.url;
        EXPECT_EQ(inviteUsername(url, kWeb), c.invite) << c.url;
    }
}

TEST(LinkReaders, AnUnsetWebAddressReadsNoLink) {
    // The link has a valid invite shape, so the empty web address is the only ground for refusing
    // it.
    const QUrl url(QStringLiteral("https://web.varnok.invalid/u/bob"));
    EXPECT_EQ(inviteUsername(url, QString()), std::nullopt);
}

// The root with account "a" in slot "0" and, optionally, account "c" in slot "s1" with a chat
// folder.
class RoutingTest : public ShellFixture {
protected:
    // Slot "0" belongs to account "a" and "s1" to "c". The list text is built with the active slot
    // put in, and everything is stored before the start because the restore reads it from there.
    void startTwo(const QString& active = QStringLiteral("0")) {
        storeSlots(qPrintable(
            QStringLiteral(R"({"accounts":[{"slot":"0","account_id":"a"},)"
                           R"({"slot":"s1","account_id":"c","label":"Carol"}],"active":"%1"})")
                .arg(active)));
        storeSession("0", "a");
        storeSession("s1", "c");
        storeSlotData("s1");
        storeSlotData("0");
        startAndSettle();
    }
    void startOne() {
        storeSlots(R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})");
        storeSession("0", "a");
        startAndSettle();
    }
    // Actions enter through the process-wide queue, as they would from a notice, and settling lets
    // the routing finish before the log is read.
    void send(const NoticeAction& a) {
        appNoticeActions().add(a);
        settle();
    }
    // Keeps the order of the log. A prefix also matches longer words: "run wake" takes in "run
    // wake_call s1" too, which is why the sweep check below spells out the slot as well.
    QStringList linesWith(const QString& prefix) const {
        QStringList found;
        for (const QString& line : log)
            if (line.startsWith(prefix))
                found << line;
        return found;
    }
};

// Every job word against where its slot points and whether a chat runs.
TEST_F(RoutingTest, EachActionReachesTheSlotItNames) {
    // "none" is an action that names no slot, "other" is the stored but inactive "s1", and
    // "unlisted" is "s2", which the stored list does not contain.
    enum class Slot { none, active, other, unlisted };
    struct Row {
        const char* job;
        Slot slot;
        bool chat;
        // What happens: "handle" (the active chat), "queue", "switch" (queued, then the other
        // slot's chat handles it), "fetch" (the other slot's background engine), "inbox",
        // "drop".
        const char* outcome;
    };
    // The table is computed, not written out: 11 jobs, with and without a chat, for 4 kinds of
    // slot, make 88 rows.
    std::vector<Row> rows;
    const char* jobs[] = {"wake",   "wake_call", "wake_reels", "open", "open_call", "open_reels",
                          "answer", "reply",     "read",       "mute", "decline"};
    for (const char* job : jobs) {
        const QString j = QString::fromLatin1(job);
        // Reels actions go to the inbox whether or not a chat runs, so the chat flag makes no
        // difference to them in the active slot.
        const bool reels = j == u"wake_reels" || j == u"open_reels";
        const bool wake = j.startsWith(u"wake");
        // These jobs need the other account on screen. What is left, reply, read, mute and
        // decline, is done in the background while the active slot stays.
        const bool switches = j == u"open" || j == u"open_call" || j == u"answer" || reels;
        for (bool chat : {true, false}) {
            const char* here = reels ? "inbox" : (chat ? "handle" : "queue");
            rows.push_back({job, Slot::none, chat, here});
            rows.push_back({job, Slot::active, chat, here});
            // The wake test comes first, because wake_reels counts as reels and would otherwise be
            // expected to switch. For "s1" without a chat, "wake_call" gives "queue", "open" gives
            // "switch" and "reply" gives "fetch".
            rows.push_back({job, Slot::other, chat, wake ? here : (switches ? "switch" : "fetch")});
            // A wake still concerns the active chat when its slot is unknown, but any other job
            // has nobody left to act for and is dropped.
            rows.push_back({job, Slot::unlisted, chat, wake ? here : "drop"});
        }
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 slot=%2 chat=%3")
                         .arg(row.job)
                         .arg(int(row.slot))
                         .arg(row.chat)
                         .toStdString());
        // A row may leave the state in "s1" or with a queued action, so the next one starts from a
        // new state and an empty log.
        state.reset();
        log.clear();
        chatStarts = row.chat;
        bareEngines = true;
        startTwo();
        ASSERT_EQ(state->slot(), "0");
        log.clear();
        QStringList inbox;
        // Attached after the start, this reader receives the reels actions in place of the home's
        // own. It is detached within the row because it holds the row's local list by reference.
        const int token = reelsInbox().attach([&](const NoticeAction& a) { inbox << a.job; });
        std::optional<QString> slot;
        if (row.slot == Slot::active)
            slot = QStringLiteral("0");
        else if (row.slot == Slot::other)
            slot = QStringLiteral("s1");
        else if (row.slot == Slot::unlisted)
            slot = QStringLiteral("s2");
        const QString job = QString::fromLatin1(row.job);
        send(action(job, slot, QStringLiteral("conv-1")));
        reelsInbox().detach(token);
        const QString outcome = QString::fromLatin1(row.outcome);
        const QStringList handled = linesWith("handle ");
        // Narrowed to the action's own job, so that the sweep a wake sets off isn't mistaken for
        // the action being run.
        const QStringList runs = linesWith("run " + job);
        if (outcome == u"handle") {
            EXPECT_EQ(handled, QStringList{"handle " + job + " 0"});
            EXPECT_TRUE(state->queuedNotices().isEmpty());
        } else if (outcome == u"queue") {
            EXPECT_TRUE(handled.isEmpty());
            ASSERT_EQ(state->queuedNotices().size(), 1);
            EXPECT_EQ(state->queuedNotices().first().job, job);
        } else if (outcome == u"switch") {
            // The slot changes even when no chat starts there. The action then stays queued in
            // "s1", as the last check of this branch shows.
            EXPECT_EQ(state->slot(), "s1");
            if (row.chat) {
                // Replayed in the other slot: a reels action goes to that slot's home, which
                // has taken the inbox over.
                if (job == u"open_reels")
                    EXPECT_TRUE(handled.isEmpty());
                else
                    EXPECT_EQ(handled, QStringList{"handle " + job + " s1"});
                EXPECT_TRUE(state->queuedNotices().isEmpty());
            } else {
                EXPECT_EQ(state->queuedNotices().size(), 1);
            }
        } else if (outcome == u"fetch") {
            // The whole line is compared: the job runs once, in the engine of "s1", and neither
            // the active chat nor the active slot is touched.
            EXPECT_EQ(runs, QStringList{"run " + job + " s1"});
            EXPECT_TRUE(handled.isEmpty());
            EXPECT_EQ(state->slot(), "0");
        } else if (outcome == u"inbox") {
            EXPECT_EQ(inbox, QStringList{job});
            EXPECT_TRUE(handled.isEmpty());
        } else {
            EXPECT_TRUE(handled.isEmpty());
            EXPECT_TRUE(runs.isEmpty());
            EXPECT_TRUE(state->queuedNotices().isEmpty());
            EXPECT_TRUE(inbox.isEmpty());
        }
        // Only a wake sweeps: it fetches slot "s1" with its own job, never the action's.
        const bool sweeps = job == u"wake" || job == u"wake_call";
        // Switch rows are left out because "s1" is then the active slot. In the others one sweep
        // is expected for wake and wake_call and none for wake_reels.
        if (outcome != u"switch") {
            EXPECT_EQ(linesWith("run wake s1").size(), sweeps ? 1 : 0);
        }
    }
}

TEST_F(RoutingTest, AWakeForAnotherSlotSweepsAndRefreshesTheActiveChat) {
    bareEngines = true;
    startTwo();
    log.clear();
    // One action has two effects: a background run fetches for "s1", and the chat of slot "0"
    // handles the wake as well.
    send(action("wake", "s1"));
    EXPECT_EQ(linesWith("run "), QStringList{"run wake s1"});
    EXPECT_EQ(linesWith("handle "), QStringList{"handle wake 0"});
}

TEST_F(RoutingTest, AnAnswerForASlotThatFailedToSwitchIsDroppedNotAnsweredHere) {
    // The refusal is set only after the start, so it meets the switch and both accounts are still
    // listed when the answer arrives.
    startTwo();
    // Carol's session is refused: the switch removes her slot and restarts Alice's chat, whose
    // replay must not answer Carol's call.
    api->refusals["rt-c"] = {401, QStringLiteral("invalid_token")};
    log.clear();
    send(action("answer", "s1"));
    EXPECT_EQ(slotIds(), QStringList{"0"});
    EXPECT_EQ(state->slot(), "0");
    // The log was cleared after the first start, so this line proves that Alice's chat was started
    // again.
    EXPECT_TRUE(log.contains("start 0"));
    EXPECT_TRUE(linesWith("handle ").isEmpty());
    EXPECT_TRUE(state->queuedNotices().isEmpty());
}

TEST_F(RoutingTest, ForgettingASlotDropsItsQueuedActions) {
    // Without a running chat the action has to wait in the queue; with one it would be handled at
    // once and there would be nothing left to forget.
    chatStarts = false;
    startTwo();
    send(action("read", "0"));
    ASSERT_EQ(state->queuedNotices().size(), 1);
    kit::await(state->signOutSlot(QStringLiteral("0")));
    settle();
    EXPECT_TRUE(state->queuedNotices().isEmpty());
}

TEST_F(RoutingTest, OpenPopsThePagesAndShowsTheConversationOnTheChatsTab) {
    chatTabs = true;
    // Only the conversations named here are held by the engine, which is what separates "conv-1"
    // from "conv-x" below.
    chatThreads = {QStringLiteral("conv-1")};
    startOne();
    // The page belongs to the state, so popping it need not delete it.
    auto* page = new QObject(state.get());
    state->navigator()->push(QStringLiteral("settings"), page);
    log.clear();
    send(action("open", std::nullopt, QStringLiteral("conv-1")));
    EXPECT_EQ(state->navigator()->top(), nullptr);
    EXPECT_EQ(state->home()->property("index").toInt(), 0);
    EXPECT_TRUE(log.contains("show conv-1"));
    // A conversation the engine does not hold opens nothing.
    log.clear();
    state->openChat(QStringLiteral("conv-x"));
    EXPECT_FALSE(log.contains("show conv-x"));
}

TEST_F(RoutingTest, LinksAreTriedAsProfileThenGroupThenInvite) {
    // Heard before the home shell, which takes each request out at once.
    QStringList seen;
    // The request holders outlive the test, so the connections are tied to this object. It is
    // declared after the list and therefore destroyed before it, which ends the connections while
    // the list still exists.
    QObject guard;
    QObject::connect(&profileLinkRequests(), &ProfileLinkRequests::changed, &guard, [&] {
        // Taking a request out leaves nothing pending; such a change is skipped, so each link is
        // noted once.
        if (!profileLinkRequests().pending().isEmpty())
            seen << "profile " + profileLinkRequests().pending();
    });
    QObject::connect(&groupLinkRequests(), &GroupLinkRequests::changed, &guard, [&] {
        if (groupLinkRequests().pending())
            seen << "group " + *groupLinkRequests().pending();
    });
    startOne();
    // The username resolves to account "b", and the log names the account: "open direct b", not
    // "bob".
    api->usernames["bob"] = QStringLiteral("b");
    links->send(QStringLiteral("https://web.varnok.invalid/r/anna"));
    links->send(QStringLiteral("https://web.varnok.invalid/g/AbCdEfGhIjKlMnOpQrSt_-"));
    links->send(QStringLiteral("https://web.varnok.invalid/u/bob"));
    // The last two links, one over plain http and one from a foreign host, must add nothing to
    // either list.
    links->send(QStringLiteral("http://web.varnok.invalid/u/bob"));
    links->send(QStringLiteral("https://elsewhere.invalid/u/bob"));
    settle();
    EXPECT_EQ(seen, (QStringList{"profile anna", "group AbCdEfGhIjKlMnOpQrSt_-"}));
    EXPECT_EQ(linesWith("open direct "), QStringList{"open direct b"});
    // Both holders are process-wide, so anything still pending would reach the next test's home.
    profileLinkRequests().setPending(QString());
    groupLinkRequests().setPending(std::nullopt);
}

TEST_F(RoutingTest, TheSameInviteWithinThreeSecondsOpensOnce) {
    startOne();
    api->usernames["bob"] = QStringLiteral("b");
    const QString link = QStringLiteral("https://web.varnok.invalid/u/bob");
    struct Step {
        // Counted from the step before, not from the first link: the steps fall at 0, 2999, 3000
        // and 6000 ms.
        std::chrono::milliseconds after;
        // A running total, since the log is not cleared between steps.
        int opens;
    };
    // The gap is measured from the last link taken.
    const std::vector<Step> steps = {{std::chrono::milliseconds(0), 1},
                                     {std::chrono::milliseconds(2999), 1},
                                     {std::chrono::milliseconds(1), 2},
                                     {std::chrono::milliseconds(3000), 3}};
    // The link at 2999 ms is ignored and must not restart the gap: the one at 3000 ms is exactly
    // three seconds after the first and opens. The last comes three seconds after that one and
    // opens too, so the limit itself is already outside the gap.
    for (const Step& step : steps) {
        clock.advance(std::chrono::duration_cast<std::chrono::microseconds>(step.after));
        links->send(link);
        settle();
        EXPECT_EQ(linesWith("open direct b").size(), step.opens)
            << step.after.count() << " " << log.join(" | ").toStdString();
    }
}

TEST_F(RoutingTest, InviteOutcomesShowTheirTexts) {
    startOne();
    // The name resolves to account "a", which is the one signed in, so the invite is the user's
    // own. "nobody" is not registered, and "boom" has to end in the text for a lookup that failed
    // for some other reason.
    api->usernames["alice"] = QStringLiteral("a");
    struct Row {
        const char* user;
        const char* snack;
    };
    const std::vector<Row> rows = {{"alice", "That is your own code."},
                                   {"nobody", "No one has that username."},
                                   {"boom", "Couldn't open the chat. Try again."}};
    for (const Row& row : rows) {
        links->send("https://web.varnok.invalid/u/" + QString::fromLatin1(row.user));
        settle();
        EXPECT_EQ(state->snack(), QString::fromUtf8(row.snack)) << row.user;
    }
    EXPECT_TRUE(linesWith("open direct").isEmpty());
}

TEST_F(RoutingTest, AnInviteAtLaunchOpensOnceTheChatRuns) {
    links->launch = QUrl(QStringLiteral("https://web.varnok.invalid/u/bob"));
    api->usernames["bob"] = QStringLiteral("b");
    // With no chat to open it in, the launch invite is held as pending; the launch link itself is
    // read just once.
    chatStarts = false;
    startOne();
    EXPECT_EQ(links->launchReads, 1);
    EXPECT_EQ(state->pendingInvite(), "bob");
    EXPECT_TRUE(linesWith("open direct").isEmpty());
    // A later invite replaces the waiting one.
    links->send(QStringLiteral("https://web.varnok.invalid/u/Carl"));
    // The waiting invite is a single value, not a list, so "bob" is gone. The name keeps its
    // capital letter.
    EXPECT_EQ(state->pendingInvite(), "Carl");
    api->usernames["Carl"] = QStringLiteral("k");
    chatStarts = true;
    kit::await(state->switchTo(QStringLiteral("0")));
    state.reset();
    log.clear();
    // A new source and a new state make this a second launch, this time with a chat that starts.
    links = std::make_shared<kit::FakeLinkSource>();
    links->launch = QUrl(QStringLiteral("https://web.varnok.invalid/u/bob"));
    startAndSettle();
    EXPECT_EQ(linesWith("open direct"), QStringList{"open direct b"});
    // The invite is cleared once it has been opened, so a later chat start can't open it again.
    EXPECT_FALSE(state->pendingInvite());
}
