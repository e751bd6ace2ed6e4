/*
 * Checks what the chat engine remembers and how it changes: saved history, expiry, backup import,
 * preferences, chat settings, topics, contacts and profiles. A case first seeds a conversation in
 * the MLS fake, the API fake and the engine, then runs the engine's coroutines to their end with
 * kit::await. Results are read back from the engine, from the raw files in the store, or from the
 * calls and posts the API fake recorded. Time comes from a clock that the cases move by hand, so
 * ends and sort orders can be checked exactly. Cases about persistence open a second engine on the
 * same device and compare it with the first.
 */
#include "api/http_messaging_api.h"
#include "chat/chat_errors.h"
#include "chat/payloads.h"
#include "group_world.h"
#include "kit/await.h"
#include "platform/json.h"
#include "platform/regex.h"
#include "storage/argument_error.h"

#include <gtest/gtest.h>

using namespace grouptest;
using chattest::direct;
using chattest::group;
using std::chrono::hours;
using std::chrono::seconds;

namespace {

// GoogleTest builds a fresh fixture for each case, so threads, files and recorded calls from one
// case cannot reach another.
class StateTest : public testing::Test, protected DeviceA1 {
protected:
    // Puts one conversation in the three places that must agree: the MLS fake (epoch 1), the API
    // fake's answers and the engine's threads. The MLS group gets only the own device, even when
    // the conversation has more members, so a case that depends on another member's device has to
    // append it. Holding the same id again replaces the entries in both fakes.
    void hold(const Conversation& c, ThreadState state = ThreadState::ready) {
        a1.mls->epochs.insert(c.id, 1);
        a1.mls->groups.insert(c.id, {MlsMember{"aaaa:a1", keyOf("aaaa:a1")}});
        api.conversationsById.insert(c.id, c);
        ChatEngineTestAccess::upsert(e, c, state);
    }
    // The own account comes first in the member list; the topics case relies on that when it
    // lowers the role of members[0]. The default role is admin because a plain member is refused
    // when setting topics.
    Conversation team(const QString& myRole = QStringLiteral("admin")) {
        return group(kTeam, {{kA, myRole}, {kB, QStringLiteral("member")}});
    }
    // Collects the notice codes in list order and skips ordinary messages. The notice is
    // dereferenced unchecked, so a system message a case adds by hand must carry a code before
    // this is called.
    QStringList noticeCodes(const QString& id) {
        QStringList out;
        for (const ChatMessage& m : e.messages(id)) {
            if (m.system)
                out.append(*m.notice);
        }
        return out;
    }
    // Goes around the engine's setters so that malformed text can reach the loader. The same
    // engine loads again each time, so a value left over from an earlier load would show up in the
    // next check.
    void writePrefs(const QByteArray& text) {
        kit::await(a1.store->write(ChatEngine::kPrefsFile, text));
        kit::await(e.loadPrefs());
    }
};

// --- history across a restart -----------------------------------------------------------------

TEST_F(StateTest, RestartBringsBackThreadsMarksAndAFailedMessageThatRetryThenDelivers) {
    hold(direct(kDm, kA, kB));
    hold(team());
    ChatEngineTestAccess::username(e, kB, QStringLiteral("bob"));
    kit::await(e.sendText(kDm, QStringLiteral("kept")));
    // Queued after the first send has finished, so "kept" goes out and the next application post,
    // "lost", meets the 500. The send still returns a message, marked failed, instead of throwing.
    api.outcomes[QStringLiteral("application")].push_back(
        [] { throw ApiError(500, QStringLiteral("internal")); });
    const ChatMessage failed = kit::await(e.sendText(kDm, QStringLiteral("lost")));
    ASSERT_EQ(failed.status, MessageStatus::failed);
    kit::await(e.setPinned(e.messages(kDm)[0], true));
    kit::await(e.setArchived(kDm, true));
    kit::await(e.setDisappearing(kDm, seconds(86'400)));
    const QList<GroupTopic> topics{{QStringLiteral("general"), QStringLiteral("General"), {}},
                                   {QStringLiteral("x1"), QStringLiteral("Cats"), {}}};
    kit::await(e.setTopics(kTeam, topics));
    // The first engine is closed before a second one opens the same store. Its threads in memory
    // are still read below as the expected values.
    kit::await(e.close());

    auto again = a1.reopen(clock);
    kit::await(again->loadHistory());
    for (const QString& id : {kDm, kTeam}) {
        ASSERT_TRUE(again->thread(id)) << id.toStdString();
        const ChatThread now = *again->thread(id);
        const ChatThread before = *e.thread(id);
        EXPECT_EQ(now.conversation, before.conversation);
        EXPECT_EQ(now.state, before.state);
        EXPECT_EQ(now.title, before.title);
        EXPECT_EQ(now.archived, before.archived);
        EXPECT_EQ(now.timer, before.timer);
        EXPECT_EQ(now.topics, before.topics);
        EXPECT_EQ(again->messages(id), e.messages(id)) << id.toStdString();
    }
    EXPECT_EQ(again->usernameOf(kB), QStringLiteral("bob"));
    EXPECT_TRUE(again->hasOutbox(failed.id));

    // The message failed while hold's epoch was 1, so the retry has to deliver it at a different
    // epoch from the one it was first sent in.
    a1.mls->epochs[kDm] = 2; // the group moved on
    api.sent.clear();
    kit::await(again->retry(failed));
    // "lost" was the second message, so index 1 shows that the retry changes the existing entry
    // and does not append a new one.
    EXPECT_EQ(again->messages(kDm)[1].status, MessageStatus::sent);
    EXPECT_FALSE(again->hasOutbox(failed.id));
}

TEST_F(StateTest, ExpiryRemovesDueMessagesButNeverNotices) {
    hold(direct(kDm, kA, kB));
    const Time t = clock.now();
    // Sets only the fields expiry looks at, plus id, chat and sender. The clock is not moved in
    // this case, so t is also the time at which expireNow runs.
    const auto add = [&](const QString& id, std::optional<Time> exp, bool system) {
        ChatMessage m;
        m.id = id;
        m.conversationId = kDm;
        m.sender = kB;
        m.sentAt = t;
        m.expiresAt = exp;
        m.system = system;
        ChatEngineTestAccess::add(e, m);
    };
    // An end equal to the current time already counts as due, while one second later does not. The
    // notice's end passed five seconds ago, yet it stays because it is a system message. So
    // exactly one of the four goes.
    add("due", t, false);
    add("later", t + seconds(1), false);
    add("notice", t - seconds(5), true);
    add("never", std::nullopt, false);
    EXPECT_EQ(kit::await(e.expireNow()), 1);
    QStringList left;
    for (const ChatMessage& m : ChatEngineTestAccess::list(e, kDm))
        left.append(m.id);
    EXPECT_EQ(left, (QStringList{"later", "notice", "never"}));
    // Nothing is left to remove, as the clock has not moved and "later" is still a second away.
    EXPECT_EQ(kit::await(e.expireNow()), 0);
}

TEST_F(StateTest, ImportingABackupTwiceAddsNothingTheSecondTimeAndSkipsExpired) {
    hold(direct(kDm, kA, kB));
    StoredThread s;
    s.conversation = direct(kDm, kA, kB);
    s.title = QStringLiteral("kept title");
    const auto msg = [&](const QString& id, int64_t at, std::optional<Time> exp) {
        ChatMessage m;
        m.id = id;
        m.sender = kB;
        m.sentAt = Time{at, true};
        m.expiresAt = exp;
        return m;
    };
    // The list is deliberately out of time order, and "gone" ends exactly now, so it counts as
    // expired. Two of the three remain to import.
    s.messages = {msg("late", 30, std::nullopt), msg("early", 10, std::nullopt),
                  msg("gone", 20, clock.now())};
    const QList<StoredThread> backup{s};
    EXPECT_EQ(kit::await(e.importBackup(backup, {}, std::nullopt, clock.now(), {})), 2);
    // Both ids are held by now, so the same backup adds nothing. The return value counts messages
    // really added, not messages read.
    EXPECT_EQ(kit::await(e.importBackup(backup, {}, std::nullopt, clock.now(), {})), 0);
    QStringList order;
    for (const ChatMessage& m : e.messages(kDm))
        order.append(m.id);
    // Messages come out by sent time, 10 before 30, and not in the backup's order.
    EXPECT_EQ(order, (QStringList{"early", "late"}));
    EXPECT_EQ(e.thread(kDm)->title, QStringLiteral("kept title"));
}

// Messages are filtered in the backup's own list and moved over: a repeated id inside the
// backup, an expired one between kept ones and a message already held must all come out right.
TEST_F(StateTest, ImportingIntoAHeldThreadDropsRepeatsAndExpiredAndKeepsTimeOrder) {
    hold(direct(kDm, kA, kB));
    const auto msg = [&](const QString& id, int64_t at, std::optional<Time> exp = std::nullopt) {
        ChatMessage m;
        m.id = id;
        m.conversationId = kDm;
        m.sender = kB;
        m.sentAt = Time{at, true};
        m.expiresAt = exp;
        return m;
    };
    ChatEngineTestAccess::add(e, msg("held", 20));
    StoredThread s;
    s.conversation = direct(kDm, kA, kB);
    // Traced through: "a" at 10 is new, "gone" has expired, the second "a" repeats an id, "held"
    // is already in the thread and "z" is new. That gives 2 added, and the first "a" wins, so its
    // time stays 10.
    s.messages = {msg("a", 10), msg("gone", 12, clock.now()), msg("a", 15), msg("held", 20),
                  msg("z", 30)};
    // Gives the backup's messages a foreign conversation id, so the check below proves that the
    // import rewrites it to the id of the thread they land in.
    for (ChatMessage& m : s.messages)
        m.conversationId = QStringLiteral("another id");
    EXPECT_EQ(kit::await(e.importBackup({s}, {}, std::nullopt, clock.now(), {})), 2);
    QStringList order;
    for (const ChatMessage& m : e.messages(kDm)) {
        order.append(m.id + "@" + QString::number(m.sentAt.micros));
        EXPECT_EQ(m.conversationId, kDm);
    }
    // "held" sits between the two imported messages, so the import has to merge by time and not
    // just append.
    EXPECT_EQ(order, (QStringList{"a@10", "held@20", "z@30"}));
}

// --- preferences ------------------------------------------------------------------------------

TEST_F(StateTest, PrefsFileReadingRules) {
    // One file text and the state expected after loading it; muted and favourites are entry
    // counts.
    struct Case {
        QByteArray text;
        bool receipts;
        std::optional<seconds> disappear;
        int muted;
        int favourites;
    };
    // A null switch reads as its default, true. A disappearing time of 604800 is accepted but 3600
    // is dropped. Inside a well-formed collection only the bad entries go: "x" is no mute end and
    // 3 is no favourite, leaving one of each. A collection of the wrong type voids the whole file,
    // so read_receipts comes back true although the text says false.
    const std::vector<Case> cases = {
        {R"({"read_receipts":null})", true, {}, 0, 0},
        {R"({"read_receipts":false,"default_disappear":604800})", false, seconds(604'800), 0, 0},
        {R"({"default_disappear":3600})", true, {}, 0, 0},
        {R"({"muted":{"a":"x","b":5},"favorites":["f",3]})", true, {}, 1, 1},
        {R"({"read_receipts":false,"favorites":"x"})", true, {}, 0, 0},
        {R"({"read_receipts":false,"muted":[]})", true, {}, 0, 0},
        {"not json", true, {}, 0, 0},
        {"[]", true, {}, 0, 0},
    };
    for (const Case& c : cases) {
        // The second row leaves receipts false and a time set, and the third expects true, so
        // loading must reset what the file does not mention.
        writePrefs(c.text);
        EXPECT_EQ(e.sendReadReceipts, c.receipts) << c.text.constData();
        EXPECT_EQ(e.defaultDisappear, c.disappear) << c.text.constData();
        EXPECT_EQ(e.prefsJson()["muted"].size(), size_t(c.muted)) << c.text.constData();
        EXPECT_EQ(e.prefsJson()["favorites"].size(), size_t(c.favourites)) << c.text.constData();
    }
}

TEST_F(StateTest, PrefsFileKeepsItsKeyOrderAndChangesAreWrittenAtOnce) {
    kit::await(e.setFavorite(kDm, true));
    // Read straight from the store with no close in between, so the setter must have written the
    // file before its coroutine ended.
    const Json j = parseObjectStrict(*kit::await(a1.store->read(ChatEngine::kPrefsFile)));
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    // The list is not alphabetical, so this also fails if the JSON type or the writer starts
    // sorting its keys.
    EXPECT_EQ(keys, (std::vector<std::string>{"read_receipts", "typing", "default_disappear",
                                              "notification_preview", "muted", "favorites",
                                              "quiet_receipts", "pinned_chats", "folders"}));
    EXPECT_TRUE(j["default_disappear"].is_null());
    // The setter refuses with an error the value that the loader silently drops, and leaves the
    // current setting unchanged.
    EXPECT_THROW(kit::await(e.setDefaultDisappear(seconds(3600))), ArgumentError);
    EXPECT_FALSE(e.defaultDisappear);
}

TEST_F(StateTest, MuteForeverStaysAndAPassedEndReadsUnmuted) {
    kit::await(e.mute(kDm));
    kit::await(e.mute(kTeam, seconds(60)));
    EXPECT_TRUE(e.isMuted(kDm));
    EXPECT_TRUE(e.isMuted(kTeam));
    // One second past the 60-second mute. The end is compared with the clock when isMuted is
    // asked, so no timer has to run and the stored entry can remain.
    clock.advance(seconds(61));
    EXPECT_TRUE(e.isMuted(kDm));
    EXPECT_FALSE(e.isMuted(kTeam));
    EXPECT_TRUE(e.prefsJson()["muted"].contains(kTeam.toStdString())) << "the entry stays";
}

TEST_F(StateTest, PinLimitCountsOnlyChatsThatStillExist) {
    // Fills the limit exactly: c0 to c9 are held and pinned, and each pin succeeds.
    for (int i = 0; i < 10; ++i) {
        const QString id = QStringLiteral("c%1").arg(i);
        hold(direct(id, kA, kB));
        EXPECT_TRUE(kit::await(e.pinChat(id, 10)));
    }
    hold(direct(QStringLiteral("c10"), kA, kB));
    EXPECT_FALSE(kit::await(e.pinChat(QStringLiteral("c10"), 10)));
    // Pinning a chat that is already pinned succeeds even at the limit, since it takes no new
    // place.
    EXPECT_TRUE(kit::await(e.pinChat(QStringLiteral("c3"), 10))) << "already pinned";
    // Drop one chat, then the pin goes through and the stale id is gone.
    hold(direct(QStringLiteral("c0"), kB, kA, kA));
    // Declining removes the thread. Of the ten pins only c1 to c9 still exist, so c10 fits as the
    // tenth.
    kit::await(e.declineRequest(QStringLiteral("c0")));
    EXPECT_TRUE(kit::await(e.pinChat(QStringLiteral("c10"), 10)));
    EXPECT_FALSE(e.prefsJson()["pinned_chats"].dump().find("\"c0\"") != std::string::npos);
    EXPECT_EQ(e.pinnedChats().size(), 10);
}

TEST_F(StateTest, FolderIdsMovesAndMembership) {
    // The padded name checks trimming, and the chat listed twice sets up the removal check further
    // down.
    const auto a = kit::await(e.createFolder(QStringLiteral(" One "), {kDm, kDm}, 20));
    const auto b = kit::await(e.createFolder(QStringLiteral("Two"), {}, 20));
    const auto c = kit::await(e.createFolder(QStringLiteral("Three"), {}, 20));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->name, QStringLiteral("One"));
    // Ids come from the clock, which stands still here, so the second and third folder would clash
    // with the first. Each clash is settled by adding an "x" until the id is free.
    EXPECT_EQ(b->id, a->id + QLatin1Char('x')) << "same microsecond";
    EXPECT_EQ(c->id, a->id + QStringLiteral("xx"));
    // The limit is passed with each call; three folders exist, so a limit of 3 yields no folder.
    EXPECT_FALSE(kit::await(e.createFolder(QStringLiteral("Four"), {}, 3)));

    const auto names = [&] {
        QStringList out;
        for (const ChatFolder& f : e.folders())
            out.append(f.name);
        return out;
    };
    // Targets are clamped to the list: with "One" taken out only two folders remain, so position 3
    // means the end. Below, -1 means the front, and a source index of 7 matches no folder and
    // changes nothing.
    kit::await(e.moveFolder(0, 3));
    EXPECT_EQ(names(), (QStringList{"Two", "Three", "One"}));
    kit::await(e.moveFolder(2, -1));
    EXPECT_EQ(names(), (QStringList{"One", "Two", "Three"}));
    kit::await(e.moveFolder(7, 0));
    EXPECT_EQ(names(), (QStringList{"One", "Two", "Three"}));

    kit::await(e.setInFolder(a->id, kDm, false));
    EXPECT_TRUE(e.folder(a->id)->chats.isEmpty()) << "every occurrence goes";
    kit::await(e.setInFolder(a->id, kTeam, true));
    // Adding a chat that is already in the folder leaves a single entry.
    kit::await(e.setInFolder(a->id, kTeam, true));
    EXPECT_EQ(e.folder(a->id)->chats, QStringList{kTeam});
    kit::await(e.renameFolder(a->id, QStringLiteral("  Renamed ")));
    EXPECT_EQ(e.folder(a->id)->name, QStringLiteral("Renamed"));
    kit::await(e.deleteFolder(a->id));
    EXPECT_FALSE(e.folder(a->id));
    EXPECT_EQ(e.folders().size(), 2);
}

TEST_F(StateTest, RestoringPrefsKeepsCurrentMutesAndPinsFirstAndAddsNewFolders) {
    kit::await(e.mute(QStringLiteral("x"), seconds(10)));
    hold(direct(QStringLiteral("p1"), kA, kB));
    hold(direct(QStringLiteral("p2"), kA, kB));
    kit::await(e.pinChat(QStringLiteral("p1"), 10));
    const auto f = kit::await(e.createFolder(QStringLiteral("Mine"), {}, 20));
    // Taken before the restore, so the comparison is with the mute end that was in force and not
    // with the backup's 1.
    const int64_t mine = e.prefsJson()["muted"]["x"].get<int64_t>();
    // Sets up one clash of each kind: "x" is already muted, "p1" is already pinned but listed
    // second, and the "Dup" folder carries the id of "Mine". Only "y", "p2" and "fold" are new.
    Json backup = Json::parse(R"({"read_receipts":false,"muted":{"x":1,"y":2},
        "favorites":["b1"],"pinned_chats":["p2","p1"],
        "folders":[{"id":"fold","name":"Old","chats":[]},{"id":")" +
                              f->id.toStdString() + R"(","name":"Dup"}]})");
    kit::await(e.restorePrefs(backup));
    EXPECT_FALSE(e.sendReadReceipts);
    EXPECT_EQ(e.prefsJson()["muted"]["x"].get<int64_t>(), mine);
    EXPECT_EQ(e.prefsJson()["muted"]["y"].get<int64_t>(), 2);
    // The current pin keeps its place and the backup's other pin follows, although the backup
    // lists p2 first.
    EXPECT_EQ(e.pinnedChats(), (QStringList{"p1", "p2"}));
    // "Mine" and "Old": the folder with the known id is skipped and does not rename the current
    // one.
    EXPECT_EQ(e.folders().size(), 2);
    EXPECT_EQ(e.folders()[0].name, QStringLiteral("Mine"));
    // A restore reports a wrongly typed collection to its caller, whereas loading the preferences
    // file falls back to defaults.
    EXPECT_THROW(kit::await(e.restorePrefs(Json::parse(R"({"favorites":"x"})"))), ArgumentError);
}

// --- settings and topics ----------------------------------------------------------------------

TEST_F(StateTest, SettingsChangeWritesOneNoticePerChangedSwitchInTableOrder) {
    hold(team());
    SettingsChange change;
    change.reactions = false;
    change.protectedChat = true;
    // Asking for a value the chat already has must give no notice, so three requested switches
    // lead to two notices.
    change.calls = true; // already on
    kit::await(e.updateChatSettings(kTeam, change));
    EXPECT_EQ(noticeCodes(kTeam), (QStringList{"protected_on", "reactions_off"}));
    const QList<ChatMessage> all = e.messages(kTeam);
    // Both notices carry the same time, so their order cannot come from sorting by time; it has to
    // be the order they were written in.
    EXPECT_EQ(all[0].sentAt, all[1].sentAt);
    EXPECT_EQ(all[0].noticeArgs.value("by"), kA);
    // Two changed switches still send a single signal to the other members.
    EXPECT_EQ(api.kinds(), QStringList{"application"}) << "the settings signal";
}

TEST_F(StateTest, ReceivedSettingsSignalNamesTheSenderAndAFailedFetchWritesNothing) {
    hold(team());
    // Only the API fake knows the new setting; the engine still holds the old one, and the
    // difference between them becomes the notice.
    Conversation changed = team();
    changed.settings.hideMembers = true;
    api.conversationsById.insert(kTeam, changed);
    // The cursor also goes into the message id, so the second entry is not taken for a repeat of
    // the first.
    const auto entry = [&](int64_t cursor) {
        SyncEntry en;
        en.cursor = cursor;
        en.messageId = QStringLiteral("s%1").arg(cursor);
        en.conversationId = kTeam;
        en.senderAccountId = kB;
        en.senderDeviceId = QStringLiteral("b1");
        en.kind = QStringLiteral("application");
        // The signal is encoded without any settings, so the engine has to fetch the conversation
        // to learn what changed.
        en.ciphertext = chattest::fakeMessage(kTeam, 1, "bbbb:b1", encodeSettingsChanged());
        return en;
    };
    kit::await(e.receive({entry(1)}));
    EXPECT_EQ(noticeCodes(kTeam), QStringList{"members_hidden"});
    EXPECT_EQ(e.messages(kTeam)[0].noticeArgs.value("by"), kB);
    // With the conversation gone the fetch fails. Receiving must still finish without throwing,
    // and the notice count stays at one.
    api.conversationsById.remove(kTeam);
    kit::await(e.receive({entry(2)}));
    EXPECT_EQ(noticeCodes(kTeam).size(), 1);
}

TEST_F(StateTest, SetTopicsKeepsThirtyGivesAnUntitledGroupAnEmptyTitleAndRefusesNonAdmins) {
    hold(team());
    QList<GroupTopic> many;
    // One more than the limit; the list is cut to 30 and the call is not refused.
    for (int i = 0; i < 31; ++i)
        many.append({QStringLiteral("t%1").arg(i), QStringLiteral("T"), {}});
    kit::await(e.setTopics(kTeam, many));
    EXPECT_EQ(e.thread(kTeam)->topics.size(), 30);
    EXPECT_EQ(e.thread(kTeam)->title, QString());
    EXPECT_EQ(api.kinds(), QStringList{"application"});

    // Lowers the role only in the engine's own copy. The API fake still has the account as admin,
    // so the refusal has to rest on the held role.
    ChatEngineTestAccess::thread(e, kTeam).conversation.members[0].role = "member";
    // Caught by hand because both the status and the code are checked. FAIL returns from the case
    // if nothing is thrown.
    try {
        kit::await(e.setTopics(kTeam, {}));
        FAIL() << "a member set topics";
    } catch (const ApiError& err) {
        EXPECT_EQ(err.status(), 403);
        EXPECT_EQ(err.error(), QStringLiteral("not_admin"));
    }
}

TEST_F(StateTest, TopicMessagesGatherOrphansInTheFirstTopic) {
    hold(team());
    const auto add = [&](const QString& id, std::optional<QString> topic) {
        ChatMessage m;
        m.id = id;
        m.conversationId = kTeam;
        m.sender = kB;
        m.sentAt = clock.now();
        m.topic = topic;
        ChatEngineTestAccess::add(e, m);
    };
    add("plain", std::nullopt);
    add("cats", QStringLiteral("x1"));
    add("deleted-topic", QStringLiteral("old"));
    const auto ids = [&](const QString& topic) {
        QStringList out;
        for (const ChatMessage& m : e.topicMessages(kTeam, topic))
            out.append(m.id);
        return out;
    };
    // Without a topic list the topic filter does not apply, and the thread's messages all come
    // back whichever topic is asked for.
    EXPECT_EQ(ids("x1"), (QStringList{"plain", "cats", "deleted-topic"})) << "no topics yet";
    // Topics are set after the messages were added, so the grouping is worked out when reading and
    // not fixed on arrival.
    ChatEngineTestAccess::thread(e, kTeam).topics = {
        {QStringLiteral("general"), QStringLiteral("General"), {}},
        {QStringLiteral("x1"), QStringLiteral("Cats"), {}}};
    // The first topic takes messages with no topic as well as those whose topic is not in the
    // list, so deleting a topic hides nothing.
    EXPECT_EQ(ids("general"), (QStringList{"plain", "deleted-topic"}));
    EXPECT_EQ(ids("x1"), QStringList{"cats"});
}

TEST_F(StateTest, NewTopicIdsAreEightLowerCaseLettersOrDigits) {
    const Pattern pattern(QStringLiteral("[a-z0-9]{8}"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = ChatEngine::newTopicId();
        EXPECT_TRUE(pattern.matches(id)) << id.toStdString();
        seen.insert(id);
    }
    // Eight characters out of 36 give about 2.8 trillion ids, so repeats in 200 draws are very
    // unlikely. The loose bound is there to catch a generator that is stuck or poorly seeded.
    EXPECT_GT(seen.size(), 190);
}

// --- contacts and profiles --------------------------------------------------------------------

TEST_F(StateTest, AddressBookLeavesOutSelfAddsContactsOnceAndNeverForBlocked) {
    // Blocked before the match, so that kC can be found in the address book without being added as
    // a contact on the server.
    ChatEngineTestAccess::block(e, kC);
    const AddressBookMatches matches{{kA, {"Me", "+46700000001", {}}},
                                     {kB, {"Bob", "+46700000002", QStringLiteral("proof")}},
                                     {kC, {"Cid", "+46700000003", {}}}};
    // The own account is left out of the result, but the blocked one is in it: blocking stops the
    // addContact call, not the local match.
    EXPECT_EQ(kit::await(e.applyAddressBook(matches)), (QStringList{kB, kC}));
    EXPECT_EQ(api.calls, QStringList{"addContact:bbbb"});
    EXPECT_TRUE(kit::await(e.applyAddressBook(matches)).isEmpty());
    EXPECT_EQ(e.phoneContacts(), (QStringList{kB, kC}));
    EXPECT_FALSE(e.inPhoneContacts(kA));
    EXPECT_EQ(e.displayNameOf(kB), QStringLiteral("Bob"));

    const Json file = parseObjectStrict(*kit::await(a1.store->read("address_book.json")));
    // Compares the whole text, which fixes the key order too. A match without a proof is written
    // with no "proof" key, not with a null.
    EXPECT_EQ(file.dump(), R"({"book":{"bbbb":{"name":"Bob","number":"+46700000002",)"
                           R"("proof":"proof"},"cccc":{"name":"Cid","number":"+46700000003"}},)"
                           R"("verified":{}})");
}

TEST_F(StateTest, NewMatchWithOwnPhoneSendsOneProfileIntoTheReadyDirectChat) {
    hold(direct(kDm, kA, kB));
    // A second chat, with someone who is not in the match, shows that the profile goes only to the
    // matched person's chat.
    hold(direct(QStringLiteral("other"), kA, kC));
    e.myPhone = QStringLiteral("+46700000009");
    kit::await(e.applyAddressBook({{kB, {"Bob", "+46700000002", {}}}}));
    ASSERT_EQ(api.sent.size(), 1u);
    EXPECT_EQ(api.sent[0].conversationId, kDm);
    // The MLS fake leaves the plain text readable in its ciphertext, so the phone number can be
    // searched for directly.
    const QByteArray plain = api.posts[0].ciphertext;
    EXPECT_TRUE(plain.contains("+46700000009"));
}

TEST_F(StateTest, AddressBookFileStopsAtTheFirstBrokenEntry) {
    // The entry for "cccc" has no number, and reading ends there. Bob, read before it, is kept,
    // while the well-formed "verified" part after it is never reached.
    kit::await(a1.store->write(
        "address_book.json",
        R"({"book":{"bbbb":{"name":"Bob","number":"1"},"cccc":{"name":"Cid"}},"verified":{"dddd":"2"}})"));
    kit::await(e.ready());
    EXPECT_TRUE(e.inPhoneContacts(kB));
    EXPECT_FALSE(e.inPhoneContacts(kC));
    EXPECT_FALSE(e.phoneOf(QStringLiteral("dddd")));
}

TEST_F(StateTest, ReportClampsTheCountAndBlocksFirst) {
    // The count is clamped to the range 0 to 50: 75 is sent as 50 and, in the next call, -3 as 0.
    kit::await(e.report(kB, false, kDm, 75, ReportReason::childSafety));
    kit::await(e.report(kB, true, std::nullopt, -3, ReportReason::spam));
    // With blocking asked for, the block call goes out before the report, and the report's last
    // field says so.
    EXPECT_EQ(api.calls, (QStringList{"report:bbbb:child_safety:50:false", "block:bbbb",
                                      "report:bbbb:spam:0:true"}));
    EXPECT_TRUE(e.isBlocked(kB));
}

TEST_F(StateTest, DeclineAnsweredWithNotFoundStillRemovesAndAcceptOfNonRequestDoesNothing) {
    hold(direct(kDm, kB, kA, kA));
    // A 404 means the server no longer has the request, so the decline counts as done and the
    // thread is removed locally.
    api.declineFails = [] { throw ApiError(404, QStringLiteral("not_found")); };
    kit::await(e.declineRequest(kDm));
    EXPECT_FALSE(e.thread(kDm));
    hold(direct(kTeam, kA, kB));
    kit::await(e.acceptRequest(kTeam));
    // Accepting a chat that is not a request reaches no server call; the earlier decline is still
    // the only one.
    EXPECT_EQ(api.calls, QStringList{"decline:" + kDm});
}

TEST_F(StateTest, ReceivedProfilesReplaceOnlyWhenLater) {
    hold(direct(kDm, kA, kB));
    int cursor = 0;
    // Each profile arrives as a new entry with a higher cursor, so it is the time inside the
    // profile, not the order of arrival, that decides which one stays.
    const auto receiveProfile = [&](const QString& from, int64_t at, const QString& name) {
        const Profile p(Time{at, true}, name, std::nullopt);
        SyncEntry en;
        en.cursor = ++cursor;
        en.messageId = QStringLiteral("p%1").arg(cursor);
        en.conversationId = kDm;
        en.senderAccountId = from;
        en.senderDeviceId = QStringLiteral("d");
        en.kind = QStringLiteral("application");
        en.ciphertext = chattest::fakeMessage(kDm, 1, from + ":d",
                                              encodeProfile(std::nullopt, p, std::nullopt));
        kit::await(e.receive({en}));
    };
    receiveProfile(kB, 100, QStringLiteral("Bob"));
    // An equal time is not later, so the first name stays; 200 against 100 then replaces it.
    receiveProfile(kB, 100, QStringLiteral("Same time"));
    EXPECT_EQ(e.displayNameOf(kB), QStringLiteral("Bob"));
    receiveProfile(kB, 200, QStringLiteral("Robert"));
    EXPECT_EQ(e.displayNameOf(kB), QStringLiteral("Robert"));
    // A profile from the own account updates the own profile. Its time of 50 is not measured
    // against Bob's 200, as each account's profile is judged on its own.
    receiveProfile(kA, 50, QStringLiteral("Me elsewhere"));
    EXPECT_EQ(e.mine->displayName(), QStringLiteral("Me elsewhere"));

    // The first engine was not closed, so received profiles must already be in the store by now.
    auto again = a1.reopen(clock);
    kit::await(again->loadProfiles());
    EXPECT_EQ(again->displayNameOf(kB), QStringLiteral("Robert"));
}

} // namespace

namespace {

TEST_F(StateTest, ReceivedCommitAddingADeviceWritesItsNoticeAndSendsTheProfileOnce) {
    hold(direct(kDm, kA, kB));
    // Bob's first device is in the group before the commit, so only b2 counts as added.
    a1.mls->groups[kDm].append({"bbbb:b1", keyOf("bbbb:b1")});
    e.mine = Profile(Time{1, true}, QStringLiteral("Me"), std::nullopt);
    // Stands in for applying the commit. The result says only that a commit came, so the new
    // device can be found only by comparing the group's members before and after.
    a1.mls->processHook = [this](const QString& g, const Bytes&) {
        a1.mls->groups[g].append({"bbbb:b2", keyOf("bbbb:b2")});
        MlsReceived r;
        r.kind = MlsReceivedKind::commit;
        return r;
    };
    ChatEngineTestAccess::bookName(e, kB, QStringLiteral("Bob"));
    SyncEntry en;
    en.cursor = 1;
    en.messageId = QStringLiteral("c1");
    en.conversationId = kDm;
    en.senderAccountId = kB;
    en.senderDeviceId = QStringLiteral("b1");
    en.kind = QStringLiteral("commit");
    en.ciphertext = Bytes("commit");
    kit::await(e.receive({en}));
    EXPECT_EQ(noticeCodes(kDm), QStringList{"device_added"});
    EXPECT_EQ(e.messages(kDm)[0].text, QStringLiteral("A new device was added for Bob."));
    // Exactly one post: the own profile goes out once for the new device, and the notice stays
    // local.
    EXPECT_EQ(api.kinds(), QStringList{"application"}) << "the own profile";
}

} // namespace
