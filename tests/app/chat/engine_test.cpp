/*
 * Runs a chat engine for one account against a hand-driven clock and a fake server and
 * group-encryption layer, and checks what it stores, sends, shows and refuses. Tests put state in
 * directly through A, or pass encoded payloads through receive() as a sync batch, then read the
 * result back from the engine and from what the fake api recorded. kit::await runs a coroutine to
 * its end, so each step has finished before the next assertion. Server failures are queued in
 * sendOutcomes before the call they should hit. The text payload, ciphertext header and profile
 * tests use the same helpers, the last with an engine built from its own parts.
 */
#include "chat/avatar.h"
#include "chat/chat_errors.h"
#include "chat/ciphertext_epoch.h"
#include "chat/payloads.h"
#include "chat_world.h"
#include "kit/await.h"
#include "l10n/app_text_rtl.h"
#include "profile/profile.h"
#include "storage/argument_error.h"

#include <gtest/gtest.h>

using namespace chattest;
using A = ChatEngineTestAccess;
using std::chrono::hours;
using std::chrono::seconds;

namespace {

const QString kMe = QStringLiteral("alice-account-id");
// The first eight characters, "bob-acco", are spelled out in the test of the fallback name, so
// changing this id breaks that expectation.
const QString kPeer = QStringLiteral("bob-account-id");
const QString kEngineDm = QStringLiteral("dm");

// Gives each test its own clock, device and engine, with one ready direct chat between kMe and
// kPeer. GoogleTest builds a new fixture object per test, so messages, queued outcomes and
// recorded posts do not carry over.
class EngineTest : public testing::Test {
protected:
    // Must stay above me: members are initialised in the order they are declared, and me takes a
    // reference to this clock.
    kit::ManualClock clock;
    Device me{kMe, QStringLiteral("d1"), clock};
    // An alias into me, so it has to be declared after it and is valid as long as me keeps that
    // engine.
    ChatEngine& e = *me.engine;

    void SetUp() override { me.ready(direct(kEngineDm, kMe, kPeer)); }

    // Builds an unread message from kPeer without any encryption. The id gets the sender as a
    // prefix, as in "bob-account-id/x", while the text is the bare id, so tests can recognise a
    // message by its text.
    ChatMessage received(const QString& conv, const QString& id, Time at) {
        ChatMessage m;
        m.id = kPeer + QLatin1Char('/') + id;
        m.conversationId = conv;
        m.sender = kPeer;
        m.text = id;
        m.sentAt = at;
        m.seen = false;
        return m;
    }
    // Delivers one payload as a batch of its own, through the whole receive path, and returns the
    // chat's messages afterwards. Tests that deliver several payloads in a row pass a rising
    // cursor.
    QList<ChatMessage> receiveFromPeer(const Bytes& payload, int64_t cursor = 1) {
        kit::await(
            e.receive({me.entryFrom(kPeer, QStringLiteral("p1"), kEngineDm, payload, cursor)}));
        return e.messages(kEngineDm);
    }
    // Encodes a text payload stamped with the current clock time. The sixth argument is the
    // disappearing timer, left unset here; the timer test further down passes a length in that
    // place.
    Bytes text(const QString& body, const QString& id) {
        return encodeText(body, clock.now(), id, std::nullopt, false, std::nullopt, std::nullopt,
                          false);
    }
};

// --- state ------------------------------------------------------------------------------------

TEST_F(EngineTest, FailingActionDoesNotStopTheNextWhichSeesItsChanges) {
    std::vector<int> order;
    // The message is added before the throw and is not rolled back. That is what the second action
    // has to see.
    auto first = A::serial(e, [&]() -> QCoro::Task<void> {
        A::add(e, received(kEngineDm, QStringLiteral("x"), clock.now()));
        order.push_back(1);
        throw ApiError(500, QStringLiteral("boom"));
        // Never reached, but it makes the lambda a coroutine. The exception is then held in the
        // task and comes out when the task is awaited, not while it is being queued.
        co_return;
    });
    // Queued before the first task is awaited, so both wait on the same serial queue, and the
    // order vector shows that they ran one after the other.
    auto second = A::serial(e, [&]() -> QCoro::Task<int> {
        order.push_back(2);
        co_return int(e.messages(kEngineDm).size());
    });
    EXPECT_THROW(kit::await(std::move(first)), ApiError);
    EXPECT_EQ(kit::await(std::move(second)), 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// A closed engine reports an ApiError with status 0 and the code "closed" instead of returning a
// failed message, as sendText does on a network failure. The try block is there because both
// fields are checked.
TEST_F(EngineTest, AfterCloseASendFailsClosed) {
    kit::await(e.close());
    try {
        kit::await(e.sendText(kEngineDm, QStringLiteral("late")));
        FAIL() << "sent after close";
    } catch (const ApiError& err) {
        EXPECT_EQ(err.status(), 0);
        EXPECT_EQ(err.error(), QStringLiteral("closed"));
    }
}

// Three distinct ids are stored, but just the first raises arrivals. A repeated id makes add()
// return false and changes nothing.
TEST_F(EngineTest, DuplicateIdsAndOwnOrSystemMessagesNeverReachArrivals) {
    int arrivals = 0;
    QObject::connect(&e, &ChatEngine::arrivals, [&arrivals](auto&&...) { ++arrivals; });
    const ChatMessage m = received(kEngineDm, QStringLiteral("a"), clock.now());
    EXPECT_TRUE(A::add(e, m));
    EXPECT_FALSE(A::add(e, m));
    // The copy keeps kPeer as its sender, so it is the out flag that keeps this message from
    // counting as an arrival.
    ChatMessage own = m;
    own.id = QStringLiteral("own");
    own.out = true;
    A::add(e, own);
    ChatMessage notice = m;
    notice.id = QStringLiteral("notice-1");
    notice.system = true;
    A::add(e, notice);
    EXPECT_EQ(arrivals, 1);
    EXPECT_EQ(e.messages(kEngineDm).size(), 3);
}

// Visible threads are sorted by their latest message, newest first: "newer" at +1 h, then the
// fixture's chat at +0 h, then "empty" with no message. "req" at +2 h and "team" at +3 h would
// lead the list if they were not filtered out.
TEST_F(EngineTest, ThreadOrderHidesRequestsAndHiddenAndPutsEmptyThreadsLast) {
    A::upsert(e, direct(QStringLiteral("empty"), kMe, QStringLiteral("c")), ThreadState::ready);
    // The fourth argument makes this a request that waits for an answer from this account, which
    // keeps it out of threads().
    A::upsert(e, direct(QStringLiteral("req"), kPeer, kMe, kMe), ThreadState::ready);
    A::upsert(e, group(QStringLiteral("team"), {{kMe, QStringLiteral("admin")}}),
              ThreadState::ready);
    A::upsert(e, group(QStringLiteral("newer"), {{kMe, QStringLiteral("admin")}}),
              ThreadState::ready);
    A::add(e, received(kEngineDm, QStringLiteral("1"), clock.now()));
    A::add(e, received(QStringLiteral("newer"), QStringLiteral("2"), clock.now() + hours(1)));
    A::add(e, received(QStringLiteral("req"), QStringLiteral("3"), clock.now() + hours(2)));
    A::add(e, received(QStringLiteral("team"), QStringLiteral("4"), clock.now() + hours(3)));
    e.hidden.insert(QStringLiteral("team"));
    QStringList ids;
    for (const auto& t : e.threads())
        ids.append(t.conversation.id);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("newer"), kEngineDm, QStringLiteral("empty")}));
    // Filtering affects the list alone: a request or a hidden thread can still be looked up by its
    // id.
    EXPECT_TRUE(e.thread(QStringLiteral("req")));
    EXPECT_TRUE(e.thread(QStringLiteral("team")));
}

// Expiry includes its end: with the clock moved exactly 10 seconds, to expiresAt itself, the
// message is already gone from messages(). lastMessage() does not filter by expiry and still
// returns it.
TEST_F(EngineTest, ExpiredMessagesLeaveMessagesButNotLastMessage) {
    ChatMessage m = received(kEngineDm, QStringLiteral("gone"), clock.now());
    m.expiresAt = clock.now() + seconds(10);
    A::add(e, m);
    EXPECT_EQ(e.messages(kEngineDm).size(), 1);
    clock.advance(seconds(10));
    EXPECT_TRUE(e.messages(kEngineDm).isEmpty());
    EXPECT_EQ(e.lastMessage(kEngineDm)->id, m.id);
}

TEST_F(EngineTest, SearchFindsUntitledGroupsAndCutsMessagesToNewest200) {
    A::upsert(e, group(QStringLiteral("g1"), {{kMe, QStringLiteral("admin")}}), ThreadState::ready);
    A::upsert(e, group(QStringLiteral("g2"), {{kMe, QStringLiteral("admin")}}), ThreadState::ready);
    for (int i = 0; i < 205; ++i) {
        // Each message is one second later than the one before, so the cut to the newest ones has
        // a single right answer.
        ChatMessage m = received(kEngineDm, QString::number(i), clock.now() + seconds(i));
        m.text = QStringLiteral("word %1").arg(i);
        A::add(e, m);
    }
    // The query is trimmed and compared without regard to case. The groups were given no title and
    // their ids do not contain the word, so they are found by the name shown for an untitled
    // group.
    const auto groups = e.search(QStringLiteral("  gROUp "));
    ASSERT_EQ(groups.size(), 2);
    // A hit on the conversation itself carries no message, which is how callers tell it from a hit
    // on a text.
    EXPECT_FALSE(groups[0].message);
    const auto words = e.search(QStringLiteral("WORD"));
    ASSERT_EQ(words.size(), 200);
    // Of the 205 messages, numbered 0 to 204, the newest 200 run from 204 down to 5; 0 to 4 are
    // cut.
    EXPECT_EQ(words.first().message->text, QStringLiteral("word 204"));
    EXPECT_EQ(words.last().message->text, QStringLiteral("word 5"));
    // A query of spaces is empty after trimming and finds nothing, rather than matching
    // everything.
    EXPECT_TRUE(e.search(QStringLiteral("   ")).isEmpty());
}

// Received messages carry the sender before the slash while payloads and receipts name the bare
// id, so ref() yields that part. An id without a slash is returned whole.
TEST(ChatMessageRef, IsTheTextAfterTheLastSlash) {
    ChatMessage m;
    m.id = QStringLiteral("acc/x/payload");
    EXPECT_EQ(m.ref(), QStringLiteral("payload"));
    m.id = QStringLiteral("ownid");
    EXPECT_EQ(m.ref(), QStringLiteral("ownid"));
}

// --- permissions and names --------------------------------------------------------------------

TEST_F(EngineTest, EditAndDeleteWindowsAndStates) {
    // One row per limit. Editing ends at exactly 24 hours and deleting for everyone at exactly 48,
    // so a message 24 hours old can still be deleted but no longer edited. An attachment rules out
    // editing but not deleting, and a message that is sending, failed, deleted, a system notice or
    // someone else's allows neither.
    struct Case {
        const char* name;
        std::chrono::minutes age;
        MessageStatus status;
        bool own, deleted, system, attachment;
        bool edit, del;
    };
    using std::chrono::minutes;
    const Case cases[] = {
        {"own_23h59", minutes(23 * 60 + 59), MessageStatus::sent, true, false, false, false, true,
         true},
        {"own_24h", minutes(24 * 60), MessageStatus::sent, true, false, false, false, false, true},
        {"own_48h", minutes(48 * 60), MessageStatus::sent, true, false, false, false, false, false},
        {"sending", minutes(1), MessageStatus::sending, true, false, false, false, false, false},
        {"failed", minutes(1), MessageStatus::failed, true, false, false, false, false, false},
        {"deleted", minutes(1), MessageStatus::sent, true, true, false, false, false, false},
        {"system", minutes(1), MessageStatus::sent, true, false, true, false, false, false},
        {"someone_elses", minutes(1), MessageStatus::sent, false, false, false, false, false,
         false},
        {"with_attachment", minutes(1), MessageStatus::sent, true, false, false, true, false, true},
    };
    for (const auto& c : cases) {
        ChatMessage m;
        m.id = QStringLiteral("m");
        m.conversationId = kEngineDm;
        // Ownership is expressed through the sender alone here; the out flag keeps its default.
        m.sender = c.own ? kMe : kPeer;
        m.sentAt = clock.now() - c.age;
        m.status = c.status;
        m.deleted = c.deleted;
        m.system = c.system;
        if (c.attachment)
            m.attachment = Attachment{};
        EXPECT_EQ(e.canEdit(m), c.edit) << c.name;
        EXPECT_EQ(e.canDeleteForEveryone(m), c.del) << c.name;
    }
}

// In a group, pinning and the disappearing timer need the admin role, which kPeer has and this
// account does not. In a direct chat both sides may do either.
TEST_F(EngineTest, PinsAndReactionsFollowGroupRoles) {
    Conversation g = group(QStringLiteral("g"),
                           {{kPeer, QStringLiteral("admin")}, {kMe, QStringLiteral("member")}});
    // Turning reactions off binds plain members only: kPeer, as admin, may still react in this
    // group.
    g.settings.reactions = false;
    A::upsert(e, g, ThreadState::ready);
    ChatMessage m;
    m.id = QStringLiteral("m");
    m.sender = kPeer;
    m.conversationId = kEngineDm;
    EXPECT_TRUE(e.canPin(m));
    m.conversationId = QStringLiteral("g");
    EXPECT_FALSE(e.canPin(m));
    EXPECT_FALSE(e.canReact(QStringLiteral("g")));
    EXPECT_TRUE(e.mayReact(QStringLiteral("g"), kPeer));
    EXPECT_TRUE(e.canReact(kEngineDm));
    EXPECT_FALSE(e.canSetDisappearing(QStringLiteral("g")));
    EXPECT_TRUE(e.canSetDisappearing(kEngineDm));
    // A direct chat whose request kPeer has not answered yet; its settings stay locked until then,
    // as they do for a chat still waiting for its welcome.
    A::upsert(e, direct(QStringLiteral("out"), kMe, kPeer, kPeer), ThreadState::ready);
    EXPECT_FALSE(e.canChangeSettings(QStringLiteral("out")));
    EXPECT_TRUE(e.canChangeSettings(kEngineDm));
    A::upsert(e, direct(QStringLiteral("wait"), kMe, kPeer), ThreadState::waitingForWelcome);
    EXPECT_FALSE(e.canChangeSettings(QStringLiteral("wait")));
}

// The word follows the language code, with three-letter codes such as "ckb" and "kmr" matched as
// well. A code without a translation, like "C", gets the English word.
TEST(AccountWord, ChosenByLanguageCode) {
    const std::pair<const char*, const char*> cases[] = {
        {"sv", "Konto"},   {"nn", "Konto"},  {"de", "Konto"},   {"fa", "حساب"},
        {"es", "Cuenta"},  {"pt", "Conta"},  {"fi", "Tili"},    {"ur", "اکاؤنٹ"},
        {"ckb", "هەژمار"}, {"kmr", "Hesab"}, {"en", "Account"}, {"C", "Account"},
    };
    for (const auto& [code, word] : cases)
        EXPECT_EQ(ChatEngine::accountWordFor(QString::fromUtf8(code)), QString::fromUtf8(word))
            << code;
}

// Each step adds a better source and expects it to win: first the account word with eight
// characters of the id, then the handle with its @, then the address book's name.
TEST_F(EngineTest, NamesFallBackToTheAccountWordAndIsolateRightToLeft) {
    const QString word = ChatEngine::accountWord();
    EXPECT_EQ(e.displayNameOf(kPeer), word + QStringLiteral(" bob-acco"));
    A::username(e, kPeer, QStringLiteral("bob"));
    EXPECT_EQ(e.displayNameOf(kPeer), QStringLiteral("@bob"));
    A::bookName(e, kPeer, QStringLiteral("Bobby"));
    EXPECT_EQ(e.displayNameOf(kPeer), QStringLiteral("Bobby"));
    // A global, not engine state. It has to be set back at the end, or tests that run later in the
    // same process would expect plain names and get isolated ones.
    appTextRtl = true;
    // U+2068 and U+2069 isolate the name, so its own direction does not reorder the text around
    // it. For a handle the @ belongs inside the pair.
    EXPECT_EQ(e.displayNameOf(kPeer), QStringLiteral("\u2068Bobby\u2069"));
    EXPECT_EQ(e.handleOf(kPeer), QStringLiteral("\u2068@bob\u2069"));
    appTextRtl = false;
}

// What a person is called and which letters their avatar shows, from what is known of them: the
// name comes from the address book, the profile, then the handle; the letters only ever from the
// profile's name, else from the account id.
TEST_F(EngineTest, APersonsNameAndAvatarLettersFollowWhatIsKnownOfThem) {
    struct Case {
        const char* what;
        const char* seed;
        // Null: not known.
        const char* username;
        const char* book;
        // Null: no profile came in; empty: one without a name.
        const char* displayName;
        bool rightToLeft;
        // Null: the account word and the id's first 8 characters.
        const char* name;
        const char* letters;
    };
    // The letters come from the first two words of the profile's name, upper-cased: "bob stone"
    // gives BS, and the single word "émile" gives one letter. Without a profile they are the first
    // two characters of the id, and a profile with an empty name gives a question mark, not the
    // id's letters.
    const Case cases[] = {
        {"an account id only", "co7Xk2pQ9", nullptr, nullptr, nullptr, false, nullptr, "CO"},
        {"an id of digits", "33f0c2aa", nullptr, nullptr, nullptr, false, nullptr, "33"},
        {"a username, no profile", "co7Xk2pQ9", "bob", nullptr, nullptr, false, "@bob", "CO"},
        {"a profile without a name", "co7Xk2pQ9", "bob", nullptr, "", false, "@bob", "?"},
        {"a display name", "co7Xk2pQ9", "bob", nullptr, "Bob Stone", false, "Bob Stone", "BS"},
        {"the address book over the profile", "co7Xk2pQ9", "bob", "Robert", "bob stone", false,
         "Robert", "BS"},
        {"the address book, no profile", "co7Xk2pQ9", nullptr, "Robert", nullptr, false, "Robert",
         "CO"},
        {"an emoji first", "co7Xk2pQ9", nullptr, nullptr, "🎉 party crew", false, "🎉 party crew",
         "🎉P"},
        {"an emoji with a skin tone: its first code point", "co7Xk2pQ9", nullptr, nullptr,
         "👍🏽 sam", false, "👍🏽 sam", "👍S"},
        {"a combining accent stays out", "co7Xk2pQ9", nullptr, nullptr, "e\u0301mile zola", false,
         "e\u0301mile zola", "EZ"},
        {"a precomposed letter stays whole", "co7Xk2pQ9", nullptr, nullptr, "émile", false, "émile",
         "É"},
        {"Arabic, isolated right to left", "co7Xk2pQ9", nullptr, nullptr, "محمد علي", true,
         "محمد علي", "مع"},
        {"a handle, isolated right to left", "co7Xk2pQ9", "bob", nullptr, nullptr, true, "@bob",
         "CO"},
    };
    // Appended to the seed to make ids unique. The seeds are at least eight characters long, so
    // the number never shows in the eight characters that the fallback name takes from the id.
    int n = 0;
    for (const Case& c : cases) {
        // A fresh account per case: nothing known of one case leaks into the next.
        const QString id = QString::fromUtf8(c.seed) + QString::number(n++);
        if (c.username)
            A::username(e, id, QString::fromUtf8(c.username));
        if (c.book)
            A::bookName(e, id, QString::fromUtf8(c.book));
        if (c.displayName)
            A::profile(e, id, Profile(clock.now(), QString::fromUtf8(c.displayName), std::nullopt));
        // The fallback is put together at run time because the account word depends on the
        // language the tests run in.
        QString name = c.name ? QString::fromUtf8(c.name)
                              : ChatEngine::accountWord() + QLatin1Char(' ') + id.left(8);
        if (c.rightToLeft)
            name = QChar(0x2068) + name + QChar(0x2069);
        appTextRtl = c.rightToLeft;
        EXPECT_EQ(e.displayNameOf(id), name) << c.what;
        const auto profile = e.profileOf(id);
        // A null pointer means that no profile is known and leads to the id's letters. A profile
        // with an empty name must be passed as a real object, since it leads to "?" instead.
        EXPECT_EQ(avatarLetters(id, profile ? &*profile : nullptr), QString::fromUtf8(c.letters))
            << c.what;
        appTextRtl = false;
    }
}

// With showHandles off, a plain member's handle is hidden in that group. It still shows for this
// account itself, for kPeer, who is the admin, for a contact, in a direct chat, and for a
// conversation id the engine does not know.
TEST_F(EngineTest, HandlesInGroupsShowInTheGivenOrder) {
    const QString stranger = QStringLiteral("stranger-id");
    Conversation g = group(QStringLiteral("g"), {{kPeer, QStringLiteral("admin")},
                                                 {kMe, QStringLiteral("member")},
                                                 {stranger, QStringLiteral("member")}});
    g.settings.showHandles = false;
    A::upsert(e, g, ThreadState::ready);
    A::username(e, stranger, QStringLiteral("hidden"));
    EXPECT_TRUE(e.showsHandleIn(QStringLiteral("none"), stranger));
    EXPECT_TRUE(e.showsHandleIn(kEngineDm, stranger));
    EXPECT_TRUE(e.showsHandleIn(QStringLiteral("g"), kPeer));
    EXPECT_TRUE(e.showsHandleIn(QStringLiteral("g"), kMe));
    EXPECT_FALSE(e.showsHandleIn(QStringLiteral("g"), stranger));
    // With the handle hidden, the name falls back to the account word and the first eight
    // characters of "stranger-id", so the handle does not leak through the name either.
    EXPECT_EQ(e.nameIn(QStringLiteral("g"), stranger),
              ChatEngine::accountWord() + QStringLiteral(" stranger"));
    // Becoming a contact lifts the restriction for this person while the group's setting stays the
    // same.
    A::contact(e, stranger);
    EXPECT_TRUE(e.showsHandleIn(QStringLiteral("g"), stranger));
    EXPECT_EQ(e.nameIn(QStringLiteral("g"), stranger), QStringLiteral("@hidden"));
}

// --- sending ----------------------------------------------------------------------------------

TEST_F(EngineTest, NetworkFailureThenRetrySendsTheSameCiphertextUnderTheSameId) {
    // Each queued outcome is used up by one post; once the queue is empty, posts succeed. The fake
    // records a post even when its outcome throws, so the failed attempt counts in posts too.
    me.api->sendOutcomes.push_back([] { throw ApiError::network(); });
    // A network failure does not throw out of sendText: the message comes back marked failed, and
    // the reason is left in lastError.
    const ChatMessage m = kit::await(e.sendText(kEngineDm, QStringLiteral("hi")));
    EXPECT_EQ(m.status, MessageStatus::failed);
    EXPECT_EQ(e.lastError, QStringLiteral("network"));
    kit::await(e.retry(m));
    ASSERT_EQ(me.api->posts.size(), 2u);
    // The retry sends the stored ciphertext again instead of encrypting anew, under the message's
    // own id, so both attempts stand for one and the same message.
    EXPECT_EQ(me.api->posts[0].ciphertext, me.api->posts[1].ciphertext);
    EXPECT_EQ(me.api->posts[1].clientMessageId, m.id);
    EXPECT_EQ(me.api->posts[0].wake, std::nullopt);
    EXPECT_EQ(e.messages(kEngineDm).last().status, MessageStatus::sent);
    EXPECT_FALSE(e.lastError);
    EXPECT_FALSE(me.engine->hasOutbox(m.id));
    // Retrying a message that is already sent does nothing: its outbox entry is gone and no third
    // post is made.
    kit::await(e.retry(e.messages(kEngineDm).last()));
    EXPECT_EQ(me.api->posts.size(), 2u);
}

// On a first send, a stale epoch does not lead to a second encryption. The message waits as failed
// for a retry, and lastError stays empty, unlike after a network failure.
TEST_F(EngineTest, FirstSendRefusedAsStaleStaysFailedWithoutError) {
    me.api->sendOutcomes.push_back([] { throw StaleEpoch(3); });
    const ChatMessage m = kit::await(e.sendText(kEngineDm, QStringLiteral("hi")));
    EXPECT_EQ(m.status, MessageStatus::failed);
    EXPECT_FALSE(e.lastError);
    EXPECT_EQ(me.mls->encryptions, 1);
}

// The text is encrypted in epoch 4 and the group then moves on to 6. The retry still has to
// announce 4, because it delivers the old ciphertext and the epoch sent along must match it.
TEST_F(EngineTest, DeliveryCarriesTheCiphertextsEpochNotTheVaults) {
    me.mls->epochs[kEngineDm] = 4;
    me.api->sendOutcomes.push_back([] { throw ApiError::network(); });
    const ChatMessage m = kit::await(e.sendText(kEngineDm, QStringLiteral("hi")));
    me.mls->epochs[kEngineDm] = 6;
    me.api->sendOutcomes.push_back([] { throw ApiError::network(); });
    kit::await(e.retry(m));
    ASSERT_EQ(me.api->posts.size(), 2u);
    EXPECT_EQ(me.api->posts[0].epoch, 4);
    EXPECT_EQ(me.api->posts[1].epoch, 4);
}

// Three posts in all: the first fails on the network, the retry offers the epoch 1 ciphertext and
// is refused as stale, and since the group is now at 2 the same retry encrypts again and posts
// once more. The message id stays the same throughout.
TEST_F(EngineTest, RetryAfterStaleEpochReencryptsOnceInTheNewerEpoch) {
    me.mls->epochs[kEngineDm] = 1;
    me.api->sendOutcomes.push_back([] { throw ApiError::network(); });
    const ChatMessage m = kit::await(e.sendText(kEngineDm, QStringLiteral("hi")));
    me.mls->epochs[kEngineDm] = 2;
    me.api->sendOutcomes.push_back([] { throw StaleEpoch(2); });
    kit::await(e.retry(m));
    ASSERT_EQ(me.api->posts.size(), 3u);
    EXPECT_EQ(me.api->posts[1].epoch, 1);
    EXPECT_EQ(me.api->posts[2].epoch, 2);
    EXPECT_EQ(me.api->posts[2].clientMessageId, m.id);
    // The new ciphertext really belongs to epoch 2; it is not the old one sent with a different
    // number beside it.
    EXPECT_EQ(ciphertextEpoch(me.api->posts[2].ciphertext), 2);
    EXPECT_EQ(me.mls->encryptions, 2);
    EXPECT_EQ(e.messages(kEngineDm).last().status, MessageStatus::sent);
    EXPECT_FALSE(e.hasOutbox(m.id));
}

// The server refuses the ciphertext as stale, but this device's group is still at epoch 1, so
// encrypting again would give the same stale epoch. The retry stops after its one post and keeps
// the outbox entry, so a later retry is possible.
TEST_F(EngineTest, RetryAfterStaleEpochWithoutNewerEpochStaysFailedAndPostsOnce) {
    me.mls->epochs[kEngineDm] = 1;
    me.api->sendOutcomes.push_back([] { throw ApiError::network(); });
    const ChatMessage m = kit::await(e.sendText(kEngineDm, QStringLiteral("hi")));
    me.api->sendOutcomes.push_back([] { throw StaleEpoch(2); });
    kit::await(e.retry(m));
    EXPECT_EQ(me.api->posts.size(), 2u);
    EXPECT_EQ(me.mls->encryptions, 1);
    EXPECT_EQ(e.messages(kEngineDm).last().status, MessageStatus::failed);
    EXPECT_TRUE(e.hasOutbox(m.id));
}

TEST_F(EngineTest, UnreadableCiphertextIsNotPostedAndFails) {
    me.api->sendOutcomes.push_back([] { throw ApiError::network(); });
    const ChatMessage m = kit::await(e.sendText(kEngineDm, QStringLiteral("hi")));
    // Replaces the stored ciphertext with four bytes that have kind 1 instead of 2 and no epoch
    // after them, so ciphertextEpoch finds none. The length is passed because the literal contains
    // zero bytes.
    A::outbox(e)[m.id].ciphertext = Bytes("\x00\x01\x00\x01", 4);
    kit::await(e.retry(m));
    // The one post is the original failed send; the retry gives up before it reaches the server.
    EXPECT_EQ(me.api->posts.size(), 1u);
    EXPECT_EQ(e.messages(kEngineDm).last().status, MessageStatus::failed);
}

// Unlike sendText, a refused action throws and leaves the local state as it was, so a reaction is
// not shown as removed while the server still has it.
TEST_F(EngineTest, ActionsApplyLocallyOnlyAfterTheServerAccepts) {
    A::add(e, received(kEngineDm, QStringLiteral("m1"), clock.now()));
    // A copy taken before any reaction. It only serves to point out the message, so the assertions
    // read the engine's list again.
    ChatMessage target = e.messages(kEngineDm).last();
    kit::await(e.react(target, QStringLiteral("👍")));
    kit::await(e.react(target, QStringLiteral("❤️")));
    // Reactions are keyed by account, so a second emoji from the same account replaces the first.
    EXPECT_EQ(e.messages(kEngineDm).last().reactions,
              (QMap<QString, QString>{{kMe, QStringLiteral("❤️")}}));
    me.api->sendOutcomes.push_back([] { throw ApiError(500, QStringLiteral("down")); });
    EXPECT_THROW(kit::await(e.react(target, std::nullopt)), ApiError);
    EXPECT_EQ(e.messages(kEngineDm).last().reactions.size(), 1);
    kit::await(e.react(target, std::nullopt));
    EXPECT_TRUE(e.messages(kEngineDm).last().reactions.isEmpty());
    // The message belongs to kPeer, so editing it is refused with a StateError.
    EXPECT_THROW(kit::await(e.editMessage(target, QStringLiteral("mine now"))), StateError);
}

// The payload decodes properly and names an existing message, but it comes from kPeer while the
// message was written by this account. Only an edit by the author may change the text or set
// editedAt.
TEST_F(EngineTest, ReceivedEditFromAnotherAccountChangesNothing) {
    const ChatMessage own = kit::await(e.sendText(kEngineDm, QStringLiteral("original")));
    const Bytes forged = encodeAction(QStringLiteral("edit"), own.key(),
                                      {std::nullopt, false, QStringLiteral("forged")});
    const auto list = receiveFromPeer(forged);
    EXPECT_EQ(list.first().text, QStringLiteral("original"));
    EXPECT_FALSE(list.first().editedAt);
}

// The message is pinned and reacted to first, so the test can show that deletion strips both and
// leaves just the placeholder text.
TEST_F(EngineTest, DeleteForEveryoneKeepsThePlaceholderOnly) {
    const ChatMessage own = kit::await(e.sendText(kEngineDm, QStringLiteral("secret")));
    kit::await(e.setPinned(own, true));
    receiveFromPeer(encodeAction(QStringLiteral("react"), own.key(),
                                 {QStringLiteral("👍"), false, std::nullopt}));
    ASSERT_EQ(e.messages(kEngineDm).first().reactions.size(), 1);
    kit::await(e.deleteForEveryone(e.messages(kEngineDm).first()));
    const ChatMessage m = e.messages(kEngineDm).first();
    EXPECT_TRUE(m.deleted);
    EXPECT_EQ(m.text, QStringLiteral("This message was deleted"));
    EXPECT_TRUE(m.reactions.isEmpty());
    EXPECT_FALSE(m.pinned);
    EXPECT_FALSE(m.attachment);
    // A deleted message cannot be forwarded, or the placeholder would go out as if it were
    // content.
    EXPECT_THROW(kit::await(e.forward(m, kEngineDm)), StateError);
}

// What counts is the place in the chat, not when the pin was set. Pinning messages 1 to 4 pushes
// out 1, and pinned() lists the rest from the end backwards: 4, 3, 2.
TEST_F(EngineTest, OnlyTheThreePinsNearestTheEndStay) {
    for (int i = 0; i < 5; ++i)
        A::add(e, received(kEngineDm, QString::number(i), clock.now()));
    const auto list = e.messages(kEngineDm);
    for (int i : {1, 2, 3, 4})
        kit::await(e.setPinned(list[i], true));
    QStringList pinned;
    for (const auto& m : e.pinned(kEngineDm))
        pinned.append(m.text);
    EXPECT_EQ(pinned, (QStringList{QStringLiteral("4"), QStringLiteral("3"), QStringLiteral("2")}));
    // Message 0 lies further from the end than the three that are pinned, so its new pin does not
    // last even though it is the latest one.
    kit::await(e.setPinned(list[0], true));
    EXPECT_FALSE(e.messages(kEngineDm)[0].pinned);
}

// With nothing unseen, markRead neither emits changed nor posts. With one unseen message and
// receipts turned off for the chat, the count still drops to 0 but nothing is sent.
TEST_F(EngineTest, MarkReadSendsReceiptsOnlyWhenSomethingIsUnseenAndAllowed) {
    int changed = 0;
    QObject::connect(&e, &ChatEngine::changed, [&changed](auto&&...) { ++changed; });
    kit::await(e.markRead(kEngineDm));
    EXPECT_EQ(changed, 0);
    EXPECT_TRUE(me.api->posts.empty());
    A::add(e, received(kEngineDm, QStringLiteral("r1"), clock.now()));
    A::quietReceipts(e, kEngineDm);
    kit::await(e.markRead(kEngineDm));
    EXPECT_EQ(e.unreadCount(kEngineDm), 0);
    EXPECT_TRUE(me.api->posts.empty());
}

// The call at 0 s posts, the one at 3 s is dropped, and the one at 5 s posts again. The interval
// runs from the last notice sent: had the dropped call restarted it, only 2 seconds would have
// passed at the third.
TEST_F(EngineTest, TypingIsSentAtMostEveryFiveSeconds) {
    kit::await(e.notifyTyping(kEngineDm));
    clock.advance(seconds(3));
    kit::await(e.notifyTyping(kEngineDm));
    EXPECT_EQ(me.api->posts.size(), 1u);
    clock.advance(seconds(2));
    kit::await(e.notifyTyping(kEngineDm));
    EXPECT_EQ(me.api->posts.size(), 2u);
}

TEST_F(EngineTest, TimersAddOneNoticeAndRefuseUnknownLengths) {
    kit::await(e.setDisappearing(kEngineDm, seconds(86400)));
    // Setting the length that is already in force adds no second notice.
    kit::await(e.setDisappearing(kEngineDm, seconds(86400)));
    auto list = e.messages(kEngineDm);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].text, QStringLiteral("You turned on disappearing messages (24 hours)."));
    EXPECT_EQ(list[0].notice, QStringLiteral("timer_on"));
    EXPECT_EQ(list[0].noticeArgs.value(QStringLiteral("seconds")), QStringLiteral("86400"));
    // Just a fixed choice of lengths is accepted, and three hours is not among them.
    EXPECT_THROW(kit::await(e.setDisappearing(kEngineDm, hours(3))), ArgumentError);
    const ChatMessage m = kit::await(e.sendText(kEngineDm, QStringLiteral("brief")));
    EXPECT_EQ(m.expiresAt, m.sentAt + seconds(86400));
    // The fake ciphertext ends with the plain payload. The same payload is encoded again merely to
    // learn its size, and that many bytes are cut from the end and decoded, which shows that the
    // timer travels inside the message.
    EXPECT_EQ(decodeText(me.api->posts.back().ciphertext.mid(
                             me.api->posts.back().ciphertext.size() -
                             encodeText(QStringLiteral("brief"), m.sentAt, m.id, std::nullopt,
                                        false, seconds(86400), std::nullopt, false)
                                 .size()),
                         clock.now())
                  ->timer,
              seconds(86400));
}

// kPeer is a plain member of this group, and just an admin may change its timer. The entry
// therefore leaves neither a timer nor a notice.
TEST_F(EngineTest, TimerFromNonAdminGroupMemberIsIgnored) {
    const QString g = QStringLiteral("g");
    me.ready(group(g, {{kMe, QStringLiteral("admin")}, {kPeer, QStringLiteral("member")}}));
    kit::await(
        e.receive({me.entryFrom(kPeer, QStringLiteral("p1"), g, encodeTimer(seconds(86400)))}));
    EXPECT_FALSE(e.thread(g)->timer);
    EXPECT_TRUE(e.messages(g).isEmpty());
}

// The protection depends on the chat the message comes from; here the target is an ordinary chat
// and forwarding still fails. The second half forwards from that ordinary chat into itself, which
// works and sets the forwarded flag.
TEST_F(EngineTest, ForwardFromProtectedChatFails) {
    Conversation c = direct(QStringLiteral("prot"), kMe, kPeer);
    c.settings.protectedChat = true;
    me.ready(c);
    A::add(e, received(QStringLiteral("prot"), QStringLiteral("x"), clock.now()));
    try {
        kit::await(e.forward(e.messages(QStringLiteral("prot")).first(), kEngineDm));
        FAIL();
    } catch (const StateError& err) {
        EXPECT_EQ(err.message(), QStringLiteral("a protected chat"));
    }
    A::add(e, received(kEngineDm, QStringLiteral("open"), clock.now()));
    const ChatMessage fwd = kit::await(e.forward(e.messages(kEngineDm).first(), kEngineDm));
    EXPECT_TRUE(fwd.forwarded);
    EXPECT_EQ(fwd.text, QStringLiteral("open"));
}

// --- receiving --------------------------------------------------------------------------------

TEST_F(EngineTest, EntriesAreHandledByCursorThenSeq) {
    // Deliberately out of order. The last two arguments are cursor and seq, so receive() has to
    // sort by cursor first and by seq within cursor 5, giving the ids c, d, b, a.
    QList<SyncEntry> entries = {
        me.entryFrom(kPeer, QStringLiteral("p1"), kEngineDm, text(QStringLiteral("c7"), "a"), 7, 0),
        me.entryFrom(kPeer, QStringLiteral("p1"), kEngineDm, text(QStringLiteral("c5s2"), "b"), 5,
                     2),
        me.entryFrom(kPeer, QStringLiteral("p1"), kEngineDm, text(QStringLiteral("c3"), "c"), 3, 0),
        me.entryFrom(kPeer, QStringLiteral("p1"), kEngineDm, text(QStringLiteral("c5s1"), "d"), 5,
                     1),
    };
    const QStringList handled = kit::await(e.receive(entries));
    QStringList texts;
    for (const auto& m : e.messages(kEngineDm))
        texts.append(m.text);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("c3"), QStringLiteral("c5s1"),
                                  QStringLiteral("c5s2"), QStringLiteral("c7")}));
    EXPECT_EQ(handled.size(), 4);
    EXPECT_EQ(e.unreadCount(kEngineDm), 4);
    // One delivered receipt for the whole batch, with every id in order.
    ASSERT_EQ(me.api->posts.size(), 1u);
    // The fake ciphertext ends with the plain payload, so comparing the end is enough to check the
    // receipt's contents.
    EXPECT_TRUE(me.api->posts[0].ciphertext.endsWith(
        encodeReceipt(QStringLiteral("delivered"), {QStringLiteral("c"), QStringLiteral("d"),
                                                    QStringLiteral("b"), QStringLiteral("a")})));
}

// The 450 entries go out as acknowledgements of 200, 200 and 50, starting with the first entry.
TEST_F(EngineTest, AcknowledgesInChunksOf200) {
    QList<SyncEntry> entries;
    for (int i = 0; i < 450; ++i)
        entries.append(me.entryFrom(kPeer, QStringLiteral("p1"), kEngineDm,
                                    text(QStringLiteral("t"), QString::number(i)), i + 1));
    kit::await(e.receive(entries));
    ASSERT_EQ(me.api->acks.size(), 3u);
    EXPECT_EQ(me.api->acks[0].size(), 200);
    EXPECT_EQ(me.api->acks[1].size(), 200);
    EXPECT_EQ(me.api->acks[2].size(), 50);
    EXPECT_EQ(me.api->acks[0].first(), entries.first().messageId);
}

TEST_F(EngineTest, SenderMismatchAndUnknownGroupCountAsAcknowledgedFailures) {
    SyncEntry wrongDevice =
        me.entryFrom(kPeer, QStringLiteral("p1"), kEngineDm, text(QStringLiteral("x"), "x"), 1);
    // The entry was made as device p1 but now claims p2, so the sender inside the ciphertext and
    // the one on the envelope disagree, and the message is not shown.
    wrongDevice.senderDeviceId = QStringLiteral("p2");
    SyncEntry unknown = me.entryFrom(kPeer, QStringLiteral("p1"), QStringLiteral("nogroup"),
                                     text(QStringLiteral("y"), "y"), 2);
    // A commit for the same unknown group. It is acknowledged like the others but not counted,
    // which is why failures is 2 for three entries.
    SyncEntry commit = unknown;
    commit.kind = QStringLiteral("commit");
    commit.messageId = QStringLiteral("commit-1");
    commit.cursor = 3;
    const QStringList handled = kit::await(e.receive({wrongDevice, unknown, commit}));
    // Entries that cannot be used are still reported as handled and acknowledged, so they do not
    // hold up the ones after them.
    EXPECT_EQ(handled.size(), 3);
    EXPECT_EQ(e.failures, 2);
    EXPECT_TRUE(e.messages(kEngineDm).isEmpty());
    ASSERT_EQ(me.api->acks.size(), 1u);
    EXPECT_EQ(me.api->acks[0].size(), 3);
}

// A typing notice stamped 7 seconds ahead of the clock is ignored, while one stamped 5 seconds ago
// still counts.
TEST_F(EngineTest, TypingWindowAroundArrival) {
    receiveFromPeer(encodeTyping(clock.now() + seconds(7)), 1);
    EXPECT_TRUE(e.typingIn(kEngineDm).isEmpty());
    receiveFromPeer(encodeTyping(clock.now() - seconds(5)), 2);
    EXPECT_EQ(e.typingIn(kEngineDm), QStringList{kPeer});
    int changed = 0;
    QObject::connect(&e, &ChatEngine::changed, [&changed](auto&&...) { ++changed; });
    // No stop notice exists in this test: typing ends because time passes, and changed has to be
    // emitted so that a view knows to redraw.
    clock.advance(seconds(6));
    EXPECT_TRUE(e.typingIn(kEngineDm).isEmpty());
    EXPECT_GE(changed, 1);
}

// A blocked sender's entry is dropped without a message, a counted failure or a delivered receipt.
TEST_F(EngineTest, BlockedSenderLeavesNothingButIsHandled) {
    A::block(e, kPeer);
    receiveFromPeer(text(QStringLiteral("spam"), "s"));
    EXPECT_TRUE(e.messages(kEngineDm).isEmpty());
    EXPECT_EQ(e.failures, 0);
    EXPECT_TRUE(me.api->posts.empty());
}

// The message is stored and readable, but as long as this account has not answered the request, no
// delivered receipt is posted, unlike in an accepted chat.
TEST_F(EngineTest, NoDeliveredReceiptIntoAnUnansweredIncomingRequest) {
    const QString req = QStringLiteral("req");
    me.ready(direct(req, kPeer, kMe, kMe));
    kit::await(e.receive({me.entryFrom(kPeer, QStringLiteral("p1"), req, text("hello", "h"))}));
    EXPECT_EQ(e.messages(req).size(), 1);
    EXPECT_TRUE(me.api->posts.empty());
}

TEST_F(EngineTest, ReadReceiptsFromOwnDevicesAndPeers) {
    const ChatMessage own = kit::await(e.sendText(kEngineDm, QStringLiteral("mine")));
    receiveFromPeer(text(QStringLiteral("theirs"), "t1"), 1);
    EXPECT_EQ(e.unreadCount(kEngineDm), 1);
    // A read receipt from this account's other device, d2, marks the message as seen here too, so
    // the unread count follows reading done elsewhere.
    kit::await(e.receive({me.entryFrom(kMe, QStringLiteral("d2"), kEngineDm,
                                       encodeReceipt(QStringLiteral("read"), {"t1"}), 2)}));
    EXPECT_EQ(e.unreadCount(kEngineDm), 0);
    // This receipt from kPeer names a message of this account and one of kPeer's own. It counts
    // for the first only, so the second keeps an empty readBy.
    kit::await(e.receive({me.entryFrom(kPeer, QStringLiteral("p1"), kEngineDm,
                                       encodeReceipt(QStringLiteral("read"), {own.id, "t1"}), 3)}));
    const auto list = e.messages(kEngineDm);
    EXPECT_EQ(list[0].readBy, QSet<QString>{kPeer});
    // No separate delivered receipt came in: being read implies being delivered.
    EXPECT_EQ(list[0].deliveredTo, QSet<QString>{kPeer});
    EXPECT_TRUE(list[1].readBy.isEmpty());
}

TEST_F(EngineTest, WelcomeForAnotherGroupLeavesNothingBehind) {
    SyncEntry welcome;
    welcome.cursor = 1;
    welcome.messageId = QStringLiteral("w1");
    welcome.conversationId = QStringLiteral("new-conv");
    welcome.kind = QStringLiteral("welcome");
    // The fake takes the welcome's ciphertext as the id of the group to join. Here it differs from
    // the conversation named on the envelope, so the group must not stay behind in the encryption
    // state.
    welcome.ciphertext = Bytes("other-conv");
    kit::await(e.receive({welcome}));
    EXPECT_FALSE(me.mls->epochs.contains(QStringLiteral("other-conv")));
    EXPECT_FALSE(e.thread(QStringLiteral("new-conv")));
    EXPECT_EQ(e.failures, 1);

    // The engine fetches the conversation from the server when a welcome arrives, so the fake
    // needs to know it. Without this entry, receive() would throw, as the next test shows.
    me.api->conversationsById.insert(QStringLiteral("new-conv"),
                                     direct(QStringLiteral("new-conv"), kPeer, kMe));
    welcome.ciphertext = Bytes("new-conv");
    welcome.messageId = QStringLiteral("w2");
    kit::await(e.receive({welcome}));
    EXPECT_EQ(e.thread(QStringLiteral("new-conv"))->state, ThreadState::ready);
}

// A failed fetch is not a bad entry: receive() throws and acknowledges nothing, whereas an
// unreadable entry is counted and acknowledged. The welcome would otherwise be lost over a passing
// server error.
TEST_F(EngineTest, WelcomeWhoseConversationCannotBeFetchedFailsTheBatchUnacknowledged) {
    SyncEntry welcome;
    welcome.cursor = 1;
    welcome.messageId = QStringLiteral("w1");
    welcome.conversationId = QStringLiteral("unknown-conv");
    welcome.kind = QStringLiteral("welcome");
    welcome.ciphertext = Bytes("unknown-conv");
    EXPECT_THROW(kit::await(e.receive({welcome})), ApiError);
    EXPECT_TRUE(me.api->acks.empty());
}

// --- ciphertext epochs ------------------------------------------------------------------------

TEST(CiphertextEpoch, ReadsPrivateMessagesOnly) {
    EXPECT_EQ(ciphertextEpoch(fakeMessage(QStringLiteral("g"), 0, "x", "p")), 0);
    // A group id of 70 bytes no longer fits a one-byte length, which goes up to 63, so this covers
    // the two-byte form.
    EXPECT_EQ(ciphertextEpoch(fakeMessage(QString(70, QLatin1Char('g')), 2, "x", "p")), 2);
    // Built by hand: version, kind 2 for a private message, the length 3, "grp", then the epoch as
    // eight bytes with the highest first. The size is passed because the literal contains zero
    // bytes.
    Bytes oneByte("\x00\x01\x00\x02\x03grp\x00\x00\x00\x00\x00\x00\x00\x05", 16);
    EXPECT_EQ(ciphertextEpoch(oneByte), 5);
    // The two top bits of the length's first byte tell how wide it is; 0x80 means four bytes, here
    // with the value 1. The epoch bytes end in 01 00, which is 256.
    Bytes fourByte("\x00\x01\x00\x02\x80\x00\x00\x01g\x00\x00\x00\x00\x00\x00\x01\x00", 17);
    EXPECT_EQ(ciphertextEpoch(fourByte), 256);
    const Bytes full = fakeMessage(QStringLiteral("g"), 1, "x", "");
    // A header that breaks off before the epoch is complete must give nothing, not a number made
    // from the bytes that are there.
    for (qsizetype cut = 0; cut < 15; ++cut)
        EXPECT_FALSE(ciphertextEpoch(full.left(cut))) << cut;
    // The fourth byte holds the kind of message. The rest stays a valid private message, so it is
    // the kind alone that makes these three variants unreadable.
    Bytes publicMessage = full;
    publicMessage[3] = 1;
    EXPECT_FALSE(ciphertextEpoch(publicMessage));
    Bytes welcome = full;
    welcome[3] = 3;
    EXPECT_FALSE(ciphertextEpoch(welcome));
    Bytes keyPackage = full;
    keyPackage[3] = 5;
    EXPECT_FALSE(ciphertextEpoch(keyPackage));
    // Both top bits set is no valid length width, so the header is refused rather than read as an
    // eight-byte length.
    Bytes badPrefix("\x00\x01\x00\x02\xc0\x00\x00\x00\x00\x00\x00\x01", 12);
    EXPECT_FALSE(ciphertextEpoch(badPrefix));
}

} // namespace

namespace {

// Walks one engine through a series of profile payloads and checks which details it takes over. A
// username counts only when the server's lookup gives the sender's account, a phone number only
// when the check confirms it, and a profile only when it is newer than the known one. The steps
// build on each other, so their order matters.
TEST(ProfilePayloadTest, PhoneChecksConfirmedUsernamesAndOnlyNewerDetailsAreTaken) {
    kit::ManualClock clock;
    Device me{kMe, QStringLiteral("d1"), clock};
    // Filled by the callbacks below through references, so both lists are declared before the
    // engine and outlive it.
    QStringList lookups, checks;
    ChatEngineParts parts;
    parts.accountId = kMe;
    parts.api = me.api;
    parts.deviceId = QStringLiteral("d1");
    parts.store = me.store;
    parts.vault = me.vault;
    // Three kinds of answer: "boom" fails as if the network were down, "bob" belongs to kPeer, and
    // any other name belongs to nobody. The engine has to treat failure and nobody differently.
    parts.lookupUsername = [&lookups](QString name) -> QCoro::Task<std::optional<QString>> {
        lookups << name;
        if (name == QLatin1String("boom"))
            throw ApiError(0, QStringLiteral("network"));
        if (name == QLatin1String("bob"))
            co_return kPeer;
        co_return std::nullopt;
    };
    ChatEngine e(std::move(parts), clock, clock);
    // The group state and the thread are set up by hand, since this engine is a separate one
    // beside the device's own.
    me.mls->epochs.insert(kEngineDm, 0);
    A::upsert(e, direct(kEngineDm, kMe, kPeer), ThreadState::ready);
    e.phoneCheck = [&checks](QString account, QString phone) -> QCoro::Task<bool> {
        checks << account + QLatin1Char(' ') + phone;
        co_return phone == QLatin1String("+46701234567");
    };
    const Time t0 = clock.now();
    const Time t1 = t0 + seconds(60);
    int cursor = 0;
    // Sends one profile payload from a device: d2 stands for this account, any other for kPeer.
    // The cursor rises with each call, so every payload counts as a later entry.
    auto from = [&](const QString& device, std::optional<QString> username,
                    std::optional<Profile> profile, std::optional<QString> phone) {
        const QString account = device == QLatin1String("d2") ? kMe : kPeer;
        kit::await(e.receive({me.entryFrom(account, device, kEngineDm,
                                           encodeProfile(username, profile, phone), ++cursor)}));
    };

    from("p1", "bob", Profile(t1, QStringLiteral("Bob"), std::nullopt), "+46701234567");
    EXPECT_EQ(e.usernameOf(kPeer), QStringLiteral("bob"));
    EXPECT_EQ(A::verifiedPhone(e, kPeer), QStringLiteral("+46701234567"));
    EXPECT_EQ(e.profileOf(kPeer)->displayName(), QStringLiteral("Bob"));

    // An older profile and a failing lookup change nothing; the known number is not asked again.
    from("p1", "boom", Profile(t0, QStringLiteral("Old"), std::nullopt), "+46701234567");
    EXPECT_EQ(e.usernameOf(kPeer), QStringLiteral("bob"));
    EXPECT_EQ(e.profileOf(kPeer)->displayName(), QStringLiteral("Bob"));
    EXPECT_EQ(checks, QStringList{kPeer + " +46701234567"});

    // A name the server gives to nobody else, and a number it does not match.
    from("p1", "mallory", std::nullopt, "+46700000000");
    // A clear answer that the name is not kPeer's clears the username, whereas the failed lookup
    // before it kept the old one. A number that does not match leaves the confirmed one in place.
    EXPECT_EQ(e.usernameOf(kPeer), std::nullopt);
    EXPECT_EQ(A::verifiedPhone(e, kPeer), QStringLiteral("+46701234567"));

    from("p1", "bob", std::nullopt, std::nullopt);
    EXPECT_EQ(e.usernameOf(kPeer), QStringLiteral("bob"));
    // A payload without a username withdraws the one known so far.
    from("p1", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(e.usernameOf(kPeer), std::nullopt);

    // From another device of this account: the own profile, no phone check, no lookup.
    const qsizetype asked = lookups.size();
    from("d2", "me", Profile(t1, QStringLiteral("Me"), std::nullopt), "+46701234567");
    ASSERT_TRUE(e.mine);
    EXPECT_EQ(e.mine->displayName(), QStringLiteral("Me"));
    EXPECT_EQ(lookups.size(), asked);
    // Two checks in all: the first number and the one that did not match. Neither the repeated
    // number nor the one from d2 added another.
    EXPECT_EQ(checks.size(), 2);
    kit::await(e.close());
}

} // namespace
