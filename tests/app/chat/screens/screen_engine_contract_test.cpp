// The screens run on the fake in their tests and on the adapter over the real engine in the
// app; both must answer the same way for what the screens rely on.
#include "../chat_world.h"
#include "api/api_error.h"
#include "api/http_messaging_api.h"
#include "chat/chat_errors.h"
#include "chat/chat_screen_engine.h"
#include "chat/payloads.h"
#include "fake_chat_screen_engine.h"
#include "kit/await.h"
#include "kit/temp_dir.h"
#include "memory_media_api.h"

#include <gtest/gtest.h>

using std::chrono::hours;
using std::chrono::seconds;

namespace {

// Runs the same behaviour tests against two chat engines: the live one, on a test device with a
// scripted API, and the in-memory fake. RealWorld and FakeWorld offer helpers with the same names,
// so one test body drives either: it sets up threads and messages through w, acts through the
// ChatScreenEngine interface, and checks what that interface reports. Each world has its own
// manual clock, so time-based rules move when a test advances it. Refusals and mid-send hooks have
// to be set up before the call they are meant to affect.
const QString kMe = QStringLiteral("alice-account-id");
const QString kPeer = QStringLiteral("bob-account-id");

// The message id is the sender plus the short id, such as bob-account-id/a, so both accounts can
// use the same short id in one chat. The text is the short id alone, which lets a test recognise a
// message by its text. out is derived from the sender, so the two agree unless a test overrides
// them.
ChatMessage textOf(const QString& sender, const QString& conv, const QString& id, Time at,
                   bool seen) {
    ChatMessage m;
    m.id = sender + QLatin1Char('/') + id;
    m.conversationId = conv;
    m.sender = sender;
    m.out = sender == kMe;
    m.text = id;
    m.sentAt = at;
    m.seen = seen;
    return m;
}

// Unseen by default, so a message added this way counts as unread unless the test says otherwise.
ChatMessage fromPeer(const QString& conv, const QString& id, Time at, bool seen = false) {
    return textOf(kPeer, conv, id, at, seen);
}

ChatMessage fromMe(const QString& conv, const QString& id, Time at) {
    return textOf(kMe, conv, id, at, true);
}

// The order of the members matters: media and the device take the clock, the device's store
// factory reads media through this, and the screen wraps the device's engine. Because that factory
// keeps this, a copied world would go on using the media of the one it was copied from.
struct RealWorld {
    kit::ManualClock clock;
    std::shared_ptr<chattest::MemoryMediaApi> media =
        std::make_shared<chattest::MemoryMediaApi>(clock);
    chattest::Device me{kMe, QStringLiteral("d1"), clock, [this](const QString& folder) {
                            return std::make_shared<AttachmentStore>(
                                folder, media, attachment_test::fakeCrypto(nullptr));
                        }};
    LiveChatScreenEngine screen{*me.engine};
    // Goes up with each delivered entry, so no two entries handed to receive() share a cursor.
    int64_t cursor = 1;

    void thread(const Conversation& c) { me.ready(c); }
    // Puts the message into the engine directly, without passing through receive(), so a test can
    // set any state it likes, such as failed or deleted.
    void add(const ChatMessage& m) { ChatEngineTestAccess::add(*me.engine, m); }
    void hide(const QString& id) { me.engine->hidden.insert(id); }
    // Takes the incoming path: an encoded typing payload, stamped with the manual clock, goes
    // through receive(). Expiry can then be measured from this moment.
    void peerTypes(const QString& conv) {
        kit::await(me.engine->receive({me.entryFrom(kPeer, QStringLiteral("p1"), conv,
                                                    encodeTyping(clock.now()), cursor++)}));
    }
    // Queues a callback that throws in place of an answer. It is used up by one send, so the send
    // after it goes through again.
    void refuseNextSend(const QString& code) {
        me.api->sendOutcomes.push_back([code] { throw ApiError(403, code); });
    }
    // Shares the queue with refuseNextSend. A callback that returns normally lets the send carry
    // on, so it can look at the engine while the message is still under way.
    void duringNextSend(std::function<void()> f) { me.api->sendOutcomes.push_back(std::move(f)); }
    size_t posts() const { return me.api->posts.size(); }
    void refuseNextChange(const QString& code) {
        me.api->refuseNext = [code] { throw ApiError(403, code); };
    }
};

// The counterpart of RealWorld. The test bodies are templates, so a helper used in a test must
// exist under the same name in both worlds, or the test does not compile for one of them.
struct FakeWorld {
    kit::ManualClock clock;
    FakeChatScreenEngine screen{kMe, clock};

    void thread(const Conversation& c) { screen.addThread(c); }
    void add(const ChatMessage& m) { screen.addMessage(m); }
    void hide(const QString& id) { screen.hidden.insert(id); }
    void peerTypes(const QString& conv) { screen.typing(conv, kPeer); }
    void refuseNextSend(const QString& code) { screen.sendOutcomes.push_back({code, false}); }
    // A single slot: a second call replaces the first hook, whereas the real world queues them.
    // Set one hook per send to get the same result in both.
    void duringNextSend(std::function<void()> f) { screen.duringSend = std::move(f); }
    // Counts read receipts, while the real world counts whatever the device posted. The two
    // numbers match as long as a test compares them around calls that post receipts or nothing.
    size_t posts() const { return size_t(screen.readReceipts.size()); }
    // Keyed by the verb's name, so it refuses updateChatSettings and leaves other changes alone. A
    // test of another verb needs its own key here.
    void refuseNextChange(const QString& code) {
        screen.refuseNext.insert(QStringLiteral("updateChatSettings"), {403, code});
    }
};

// The test framework builds a new fixture for each test, so no thread, message or clock setting
// carries over from one test to the next.
template <typename World> class ScreenEngineContract : public testing::Test {
protected:
    World w;
    // Typed as the interface, so the tests reach just what both engines share. It stays below w,
    // because it is bound to a member of w. The tests write this-> since the base class depends on
    // the template parameter.
    ChatScreenEngine& e = w.screen;
};

using Worlds = testing::Types<RealWorld, FakeWorld>;
// Puts real or fake into the test's name, so a failure tells which engine broke the contract.
// Whatever is not RealWorld is called fake, so a third world would need a branch of its own.
class WorldNames {
public:
    template <typename T> static std::string GetName(int) {
        return std::is_same_v<T, RealWorld> ? "real" : "fake";
    }
};
TYPED_TEST_SUITE(ScreenEngineContract, Worlds, WorldNames);

// Keeps the order of the threads, so comparing the result checks sorting as well as membership.
QStringList ids(const QList<ChatThread>& threads) {
    QStringList out;
    for (const ChatThread& t : threads)
        out.append(t.conversation.id);
    return out;
}

TYPED_TEST(ScreenEngineContract, ThreadsAreNewestFirstWithoutIncomingRequestsOrHiddenOnes) {
    auto& w = this->w;
    const Time t0 = w.clock.now();
    w.thread(chattest::direct(QStringLiteral("old"), kMe, kPeer));
    w.thread(chattest::direct(QStringLiteral("empty"), kMe, QStringLiteral("carol")));
    w.thread(chattest::direct(QStringLiteral("new"), kMe, QStringLiteral("dave")));
    // The last argument names the account that is being asked. With kMe there the request is
    // incoming; with erin, as in the next thread, it is outgoing.
    w.thread(chattest::direct(QStringLiteral("req"), kPeer, kMe, kMe));
    w.thread(chattest::direct(QStringLiteral("out"), kMe, QStringLiteral("erin"),
                              QStringLiteral("erin")));
    w.thread(chattest::direct(QStringLiteral("gone"), kMe, QStringLiteral("fay")));
    w.add(fromPeer(QStringLiteral("old"), QStringLiteral("1"), t0));
    w.add(fromPeer(QStringLiteral("new"), QStringLiteral("2"), t0 + hours(2)));
    w.add(fromPeer(QStringLiteral("req"), QStringLiteral("3"), t0 + hours(3)));
    w.add(fromPeer(QStringLiteral("out"), QStringLiteral("4"), t0 + hours(1)));
    // The hidden chat and the incoming request get the two latest messages, at 4 and 3 hours.
    // Either would head the list if it were not filtered out.
    w.add(fromPeer(QStringLiteral("gone"), QStringLiteral("5"), t0 + hours(4)));
    w.hide(QStringLiteral("gone"));
    // The latest messages are at 2 hours, 1 hour and 0 hours for new, out and old. A thread
    // without messages comes last.
    EXPECT_EQ(ids(this->e.threads()), (QStringList{"new", "out", "old", "empty"}));
    // Left out of the list, but still found by its id, so a screen can open the request.
    EXPECT_TRUE(this->e.thread(QStringLiteral("req")));
    EXPECT_TRUE(this->e.isIncomingRequest(QStringLiteral("req")));
    EXPECT_TRUE(this->e.isOutgoingRequest(QStringLiteral("out")));
    EXPECT_FALSE(this->e.isRequest(QStringLiteral("old")));
}

TYPED_TEST(ScreenEngineContract, MarkReadClearsUnseenOnceAndSendsOneReceipt) {
    auto& w = this->w;
    const QString dm = QStringLiteral("dm");
    w.thread(chattest::direct(dm, kMe, kPeer));
    int changed = 0;
    QObject::connect(&this->e, &ChatScreenEngine::changed, [&changed] { ++changed; });
    // Run on an empty thread first, to show that a call with nothing to do neither signals nor
    // posts.
    kit::await(this->e.markRead(dm));
    EXPECT_EQ(changed, 0) << "nothing unseen must not notify";
    EXPECT_EQ(w.posts(), 0u);

    w.add(fromPeer(dm, QStringLiteral("a"), w.clock.now()));
    w.add(fromPeer(dm, QStringLiteral("b"), w.clock.now()));
    w.add(fromPeer(dm, QStringLiteral("seen"), w.clock.now(), true));
    // Left unseen on purpose: what keeps it out of the count is the system flag. Of the four
    // messages added here, only a and b are unread.
    ChatMessage notice = fromPeer(dm, QStringLiteral("n"), w.clock.now());
    notice.system = true;
    w.add(notice);
    EXPECT_EQ(this->e.unreadCount(dm), 2);
    kit::await(this->e.markRead(dm));
    EXPECT_EQ(this->e.unreadCount(dm), 0);
    // One signal for two messages: the whole chat is marked in a single step. It also means that
    // adding messages through w emits no changed signal.
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(w.posts(), 1u);
    kit::await(this->e.markRead(dm));
    EXPECT_EQ(w.posts(), 1u) << "a second mark finds nothing";
}

TYPED_TEST(ScreenEngineContract, SendTextStoresSendingThenEndsSentOrFailedWithTheCode) {
    auto& w = this->w;
    const QString dm = QStringLiteral("dm");
    w.thread(chattest::direct(dm, kMe, kPeer));
    // Stays empty if the hook does not run or finds no message, so the check below fails instead
    // of comparing with a default status.
    std::optional<MessageStatus> during;
    ChatScreenEngine& e = this->e;
    // Runs in the middle of the send. It finds the message only if the engine stored it before
    // posting, which is what lets a screen show it at once.
    w.duringNextSend([&] {
        const auto list = e.messages(dm);
        if (!list.isEmpty())
            during = list.last().status;
    });
    const ChatMessage sent = kit::await(e.sendText(dm, QStringLiteral("hello"), std::nullopt));
    EXPECT_EQ(during, MessageStatus::sending);
    EXPECT_EQ(sent.status, MessageStatus::sent);
    EXPECT_TRUE(sent.out);
    EXPECT_EQ(sent.text, QStringLiteral("hello"));
    EXPECT_FALSE(e.lastError());

    w.refuseNextSend(QStringLiteral("request_pending"));
    // A refused send does not throw. It returns the message as failed and leaves the code in
    // lastError, so callers have to look at the status.
    const ChatMessage failed = kit::await(e.sendText(dm, QStringLiteral("again"), std::nullopt));
    EXPECT_EQ(failed.status, MessageStatus::failed);
    EXPECT_EQ(e.lastError(), QStringLiteral("request_pending"));
    // The failed message stays in the thread, where the user can still see it.
    EXPECT_EQ(e.messages(dm).last().status, MessageStatus::failed);

    // The queued refusal was used up by the send before, so this one succeeds.
    kit::await(e.sendText(dm, QStringLiteral("third"), std::nullopt));
    EXPECT_FALSE(e.lastError()) << "a success clears the last error";
}

TYPED_TEST(ScreenEngineContract, ReactKeepsOneReactionPerAccountAndRefusesUnsentMessages) {
    auto& w = this->w;
    const QString dm = QStringLiteral("dm");
    w.thread(chattest::direct(dm, kMe, kPeer));
    ChatMessage m = fromPeer(dm, QStringLiteral("m"), w.clock.now(), true);
    m.reactions.insert(kPeer, QStringLiteral("👍"));
    w.add(m);
    ChatScreenEngine& e = this->e;
    // Fetches the message again on each call, because m is a local value that does not change when
    // the engine stores a reaction.
    const auto current = [&] { return e.messages(dm).first(); };

    kit::await(e.react(current(), QStringLiteral("❤️")));
    EXPECT_EQ(current().reactions.value(kMe), QStringLiteral("❤️"));
    kit::await(e.react(current(), QStringLiteral("🔥")));
    EXPECT_EQ(current().reactions.value(kMe), QStringLiteral("🔥"));
    // Two accounts, one reaction each: the second emoji replaced the first one under kMe instead
    // of being added to it.
    EXPECT_EQ(current().reactions.size(), 2);
    // An empty reaction takes back the account's own one and leaves the peer's in place.
    kit::await(e.react(current(), std::nullopt));
    EXPECT_FALSE(current().reactions.contains(kMe));
    EXPECT_EQ(current().reactions.value(kPeer), QStringLiteral("👍"));

    struct Case {
        const char* name;
        MessageStatus status;
        bool system, deleted;
    };
    // Each row has exactly one reason for refusal, so a missing check cannot hide behind another.
    // The last two are sent, which shows that the flags count apart from the status.
    const Case cases[] = {
        {"sending", MessageStatus::sending, false, false},
        {"failed", MessageStatus::failed, false, false},
        {"system", MessageStatus::sent, true, false},
        {"deleted", MessageStatus::sent, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives bad0 to bad3, so every case has an id of its own in the thread.
        ChatMessage bad = fromPeer(dm, QStringLiteral("bad%1").arg(n++), w.clock.now(), true);
        bad.status = c.status;
        bad.system = c.system;
        bad.deleted = c.deleted;
        // Added before reacting, so that the refusal comes from the message's state and not from
        // its absence.
        w.add(bad);
        EXPECT_THROW(kit::await(e.react(bad, QStringLiteral("❤️"))), StateError) << c.name;
    }
}

TYPED_TEST(ScreenEngineContract, TypingShowsForLessThanSixSeconds) {
    auto& w = this->w;
    const QString dm = QStringLiteral("dm");
    w.thread(chattest::direct(dm, kMe, kPeer));
    EXPECT_TRUE(this->e.typingIn(dm).isEmpty());
    w.peerTypes(dm);
    EXPECT_EQ(this->e.typingIn(dm), QStringList{kPeer});
    // One millisecond short of six seconds still shows the typing; the next step reaches 6000 ms
    // exactly, and there it is gone. The limit itself is already too late.
    w.clock.advance(std::chrono::milliseconds(5999));
    EXPECT_EQ(this->e.typingIn(dm), QStringList{kPeer});
    w.clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(this->e.typingIn(dm).isEmpty());
}

// Follows one outgoing request through a notice, a refused send, a send under way and a finished
// one. The order matters, since the answer stays true once a message has gone out.
TYPED_TEST(ScreenEngineContract, RequestIsUsedByAnOwnSendingOrSentMessageOnly) {
    auto& w = this->w;
    ChatScreenEngine& e = this->e;
    const QString out = QStringLiteral("out");
    const QString in = QStringLiteral("in");
    w.thread(chattest::direct(out, kMe, kPeer, kPeer));
    w.thread(chattest::direct(in, kPeer, kMe, kMe));
    EXPECT_FALSE(e.requestUsed(out));

    ChatMessage notice = fromPeer(out, QStringLiteral("n"), w.clock.now(), true);
    notice.system = true;
    // Made to look like an own message in every other way, so the system flag is the one thing
    // that can keep it from using the request.
    notice.out = true;
    notice.sender = kMe;
    w.add(notice);
    EXPECT_FALSE(e.requestUsed(out)) << "a notice does not use the request";

    w.refuseNextSend(QStringLiteral("too_many_requests"));
    kit::await(e.sendText(out, QStringLiteral("hi"), std::nullopt));
    EXPECT_FALSE(e.requestUsed(out)) << "a failed message does not use the request";

    // An optional tells a hook that did not run from one that ran and saw false.
    std::optional<bool> usedWhileSending;
    w.duringNextSend([&] { usedWhileSending = e.requestUsed(out); });
    kit::await(e.sendText(out, QStringLiteral("hi again"), std::nullopt));
    EXPECT_EQ(usedWhileSending, true);
    EXPECT_TRUE(e.requestUsed(out));

    // Answers with the same kind of own sent message that used up the outgoing request, so the
    // difference lies in the request's direction.
    kit::await(e.sendText(in, QStringLiteral("answer"), std::nullopt));
    EXPECT_FALSE(e.requestUsed(in)) << "an incoming request is never used";
}

TYPED_TEST(ScreenEngineContract, RequestsListOnlyIncomingRequestsNewestFirst) {
    auto& w = this->w;
    const Time t0 = w.clock.now();
    w.thread(chattest::direct(QStringLiteral("older"), kPeer, kMe, kMe));
    w.thread(chattest::direct(QStringLiteral("plain"), kMe, QStringLiteral("carol")));
    w.thread(chattest::direct(QStringLiteral("newer"), QStringLiteral("dave"), kMe, kMe));
    w.thread(chattest::direct(QStringLiteral("out"), kMe, QStringLiteral("erin"),
                              QStringLiteral("erin")));
    w.add(fromPeer(QStringLiteral("older"), QStringLiteral("1"), t0));
    w.add(fromPeer(QStringLiteral("newer"), QStringLiteral("2"), t0 + hours(1)));
    // The latest message of all belongs to an ordinary chat, so sorting alone cannot give the
    // expected list.
    w.add(fromPeer(QStringLiteral("plain"), QStringLiteral("3"), t0 + hours(2)));
    EXPECT_EQ(ids(this->e.requests()), (QStringList{"newer", "older"}));
}

TYPED_TEST(ScreenEngineContract, TogglePinChatPinsUpToTenAndUnpinsAPinnedChat) {
    auto& w = this->w;
    ChatScreenEngine& e = this->e;
    QStringList chats;
    // Makes c0 to c10, one more than the ten that can be pinned.
    for (int i = 0; i < 11; ++i) {
        chats.append(QStringLiteral("c%1").arg(i));
        w.thread(chattest::direct(chats.last(), kMe, QStringLiteral("peer%1").arg(i)));
    }
    int changed = 0;
    QObject::connect(&e, &ChatScreenEngine::changed, [&changed] { ++changed; });
    kit::await(e.togglePinChat(chats[0]));
    EXPECT_TRUE(e.isPinnedChat(chats[0]));
    EXPECT_GE(changed, 1) << "the list must hear of a pin";
    // The last round, with c10, finds ten pinned chats. The toggle then leaves the list as it is
    // and does not throw, so the loop needs no special case.
    for (int i = 1; i < 11; ++i)
        kit::await(e.togglePinChat(chats[i]));
    // Pinned chats come back in the order they were pinned, here c0 to c9.
    EXPECT_EQ(e.pinnedChats(), chats.mid(0, 10)) << "an eleventh chat is not pinned";

    // Taking out c3 brings the ten down to nine, so the c10 refused above now fits.
    kit::await(e.togglePinChat(chats[3]));
    EXPECT_FALSE(e.isPinnedChat(chats[3]));
    EXPECT_EQ(e.pinnedChats().size(), 9);
    kit::await(e.togglePinChat(chats[10]));
    EXPECT_TRUE(e.isPinnedChat(chats[10])) << "an unpin frees a place";
}

TYPED_TEST(ScreenEngineContract, FavoriteAndArchivedMarksFollowTheirVerbs) {
    auto& w = this->w;
    ChatScreenEngine& e = this->e;
    const QString dm = QStringLiteral("dm");
    // A second chat that no verb touches, to show that a mark stays with its own chat.
    const QString other = QStringLiteral("other");
    w.thread(chattest::direct(dm, kMe, kPeer));
    w.thread(chattest::direct(other, kMe, QStringLiteral("carol")));

    kit::await(e.setFavorite(dm, true));
    EXPECT_TRUE(e.isFavorite(dm));
    EXPECT_FALSE(e.isFavorite(other));
    kit::await(e.setFavorite(dm, false));
    EXPECT_FALSE(e.isFavorite(dm));

    kit::await(e.setArchived(dm, true));
    EXPECT_TRUE(e.thread(dm)->archived);
    EXPECT_FALSE(e.thread(other)->archived);
    kit::await(e.setArchived(dm, false));
    EXPECT_FALSE(e.thread(dm)->archived);
}

} // namespace

namespace {

// Gives a marker for a missing folder, so a failed comparison tells it apart from a folder that
// exists but is empty, and nothing is read from an empty optional.
QStringList folderChats(const ChatScreenEngine& e, const QString& id) {
    const auto f = e.folder(id);
    return f ? f->chats : QStringList{QStringLiteral("<none>")};
}

TYPED_TEST(ScreenEngineContract, FoldersKeepTheirLimitOrderAndChatsWithoutDuplicates) {
    ChatScreenEngine& e = this->e;
    // The last argument is the limit on the number of folders. Spaces around the name are cut off.
    // No thread called x exists in this test, so a folder takes chat ids without asking for a
    // thread.
    const auto a = kit::await(e.createFolder(QStringLiteral(" Work "), {QStringLiteral("x")}, 2));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, QStringLiteral("Work"));
    const auto b = kit::await(e.createFolder(QStringLiteral("Home"), {}, 2));
    ASSERT_TRUE(b);
    EXPECT_NE(a->id, b->id);
    // Refused with an empty result instead of an exception, so a caller has to test what it gets.
    EXPECT_FALSE(kit::await(e.createFolder(QStringLiteral("Third"), {}, 2))) << "at the limit";
    EXPECT_EQ(e.folders().size(), 2);

    kit::await(e.setInFolder(a->id, QStringLiteral("y"), true));
    // Repeated on purpose: adding a chat that is already in the folder must not list it twice.
    kit::await(e.setInFolder(a->id, QStringLiteral("y"), true));
    EXPECT_EQ(folderChats(e, a->id), (QStringList{"x", "y"}));
    kit::await(e.setInFolder(a->id, QStringLiteral("x"), false));
    EXPECT_EQ(folderChats(e, a->id), QStringList{"y"});

    // Work is at 0 and Home at 1. The target 5 is cut to the last place, which gives Home, Work.
    kit::await(e.moveFolder(0, 5));
    EXPECT_EQ(e.folders().last().id, a->id) << "clamped to the end";
    // The source index is treated differently from the target: 7 names no folder, so the move is
    // dropped instead of being cut to the last one. Otherwise Work would go back to the front.
    kit::await(e.moveFolder(7, 0));
    EXPECT_EQ(e.folders().last().id, a->id) << "an invalid index changes nothing";
    kit::await(e.renameFolder(a->id, QStringLiteral(" Job ")));
    EXPECT_EQ(e.folder(a->id)->name, QStringLiteral("Job"));
    kit::await(e.deleteFolder(a->id));
    EXPECT_FALSE(e.folder(a->id));
    EXPECT_EQ(e.folders().size(), 1);
}

TYPED_TEST(ScreenEngineContract, PinChatRefusesAtItsLimitAndTopicsNeedAnAdmin) {
    auto& w = this->w;
    ChatScreenEngine& e = this->e;
    for (const char* id : {"a", "b", "c"})
        w.thread(chattest::direct(QString::fromLatin1(id), kMe, kPeer));
    // Unlike togglePinChat, pinChat takes its limit from the caller and says whether the chat is
    // pinned afterwards.
    EXPECT_TRUE(kit::await(e.pinChat(QStringLiteral("a"), 2)));
    EXPECT_TRUE(kit::await(e.pinChat(QStringLiteral("b"), 2)));
    // Both places are taken here, so the check for an existing pin has to come before the limit,
    // or this would be refused.
    EXPECT_TRUE(kit::await(e.pinChat(QStringLiteral("a"), 2))) << "already pinned";
    EXPECT_FALSE(kit::await(e.pinChat(QStringLiteral("c"), 2)));
    kit::await(e.unpinChat(QStringLiteral("a")));
    EXPECT_TRUE(kit::await(e.pinChat(QStringLiteral("c"), 2)));
    // Removing a leaves b first, and c is added behind it.
    EXPECT_EQ(e.pinnedChats(), (QStringList{"b", "c"}));

    w.thread(chattest::group(QStringLiteral("team"),
                             {{kMe, QStringLiteral("member")}, {kPeer, QStringLiteral("admin")}}));
    // Written as a try block because the status and the code are checked too, not just that
    // something was thrown. ADD_FAILURE covers the case where the call returns.
    try {
        kit::await(e.setTopics(QStringLiteral("team"),
                               {{QStringLiteral("general"), QStringLiteral("General"), {}}}));
        ADD_FAILURE() << "a member set the topics";
    } catch (const ApiError& error) {
        EXPECT_EQ(error.status(), 403);
        EXPECT_EQ(error.error(), QStringLiteral("not_admin"));
    }
    EXPECT_TRUE(e.thread(QStringLiteral("team"))->topics.isEmpty());
}

} // namespace

TYPED_TEST(ScreenEngineContract, EditAndDeleteForEveryoneCloseAtTheirWindows) {
    auto& w = this->w;
    const QString dm = QStringLiteral("dm");
    w.thread(chattest::direct(dm, kMe, kPeer));
    ChatScreenEngine& e = this->e;
    using std::chrono::minutes;
    struct Case {
        minutes age;
        bool edit, deleteAll;
    };
    // Tests both sides of each limit. At 1439 minutes an edit is still allowed, at 1440 it is not;
    // deleting for everyone is still allowed at 2879 and no longer at 2880. The limit itself is
    // already outside.
    const Case cases[] = {
        {minutes(0), true, true},         {minutes(23 * 60 + 59), true, true},
        {minutes(24 * 60), false, true},  {minutes(47 * 60 + 59), false, true},
        {minutes(48 * 60), false, false},
    };
    for (const Case& c : cases) {
        // The message is dated back instead of moving the clock, so the rows do not depend on each
        // other. The age in the id keeps the ids distinct.
        const ChatMessage mine =
            fromMe(dm, QStringLiteral("age%1").arg(c.age.count()), w.clock.now() - c.age);
        w.add(mine);
        EXPECT_EQ(e.canEdit(mine), c.edit) << c.age.count();
        EXPECT_EQ(e.canDeleteForEveryone(mine), c.deleteAll) << c.age.count();
    }
    // This message and the failed one below are sent at the current time, so the windows are open
    // and the refusal comes from the sender or the status.
    const ChatMessage theirs = fromPeer(dm, QStringLiteral("theirs"), w.clock.now(), true);
    EXPECT_FALSE(e.canEdit(theirs));
    EXPECT_FALSE(e.canDeleteForEveryone(theirs));
    ChatMessage failed = fromMe(dm, QStringLiteral("failed"), w.clock.now());
    failed.status = MessageStatus::failed;
    EXPECT_FALSE(e.canEdit(failed));
    EXPECT_FALSE(e.canDeleteForEveryone(failed));
}

TYPED_TEST(ScreenEngineContract, DeleteForMeRemovesTheMessageAndSendsNothing) {
    auto& w = this->w;
    const QString dm = QStringLiteral("dm");
    w.thread(chattest::direct(dm, kMe, kPeer));
    const ChatMessage theirs = fromPeer(dm, QStringLiteral("a"), w.clock.now(), true);
    w.add(theirs);
    w.add(fromPeer(dm, QStringLiteral("b"), w.clock.now(), true));
    // Taken just before the deletion, so the comparison at the end covers that call alone.
    const size_t before = w.posts();
    kit::await(this->e.deleteForMe(theirs));
    ASSERT_EQ(this->e.messages(dm).size(), 1);
    EXPECT_EQ(this->e.messages(dm).first().text, QStringLiteral("b"));
    EXPECT_EQ(w.posts(), before);
}

TYPED_TEST(ScreenEngineContract, ForwardRefusesDeletedAndSystemMessagesAndProtectedSources) {
    auto& w = this->w;
    const QString dm = QStringLiteral("dm");
    const QString safe = QStringLiteral("safe");
    w.thread(chattest::direct(dm, kMe, kPeer));
    Conversation locked = chattest::direct(safe, kMe, QStringLiteral("carol"));
    locked.settings.protectedChat = true;
    w.thread(locked);
    ChatScreenEngine& e = this->e;
    ChatMessage deleted = fromPeer(dm, QStringLiteral("deleted"), w.clock.now(), true);
    deleted.deleted = true;
    ChatMessage notice = fromPeer(dm, QStringLiteral("notice"), w.clock.now(), true);
    notice.system = true;
    // An ordinary message that could be forwarded from any other chat. It is refused because of
    // the chat it comes from; the target dm is not protected.
    const ChatMessage secret = fromPeer(safe, QStringLiteral("secret"), w.clock.now(), true);
    for (const ChatMessage& m : {deleted, notice, secret}) {
        w.add(m);
        EXPECT_THROW(kit::await(e.forward(m, dm)), StateError) << m.text.toStdString();
    }
}

// --- mute, settings, receipts and membership -------------------------------------------------

namespace {
const QString kCarol = QStringLiteral("carol-account-id");

// Collects the notice codes in thread order. System messages without a code are passed over, as
// are ordinary ones.
QStringList noticesIn(const ChatScreenEngine& e, const QString& id) {
    QStringList out;
    for (const ChatMessage& m : e.messages(id)) {
        if (m.system && m.notice)
            out.append(*m.notice);
    }
    return out;
}
} // namespace

TYPED_TEST(ScreenEngineContract, SettingsChangeAddsOneNoticePerChangedSwitch) {
    auto& w = this->w;
    ChatScreenEngine& e = this->e;
    const QString g = QStringLiteral("g");
    w.thread(
        chattest::group(g, {{kMe, QStringLiteral("admin")}, {kPeer, QStringLiteral("member")}}));
    // Fields that are not set mean no change, so a caller fills in just the switches it wants to
    // move.
    SettingsChange change;
    change.hideMembers = true;
    change.protectedChat = true;
    change.reactions = true; // already on: no notice
    kit::await(e.updateChatSettings(g, change));
    // hideMembers was set first, yet its notice comes second: the notices have a fixed order that
    // does not follow the assignments.
    EXPECT_EQ(noticesIn(e, g), (QStringList{"protected_on", "members_hidden"}));
    EXPECT_TRUE(e.thread(g)->conversation.settings.hideMembers);

    // The group holds both switches on at this point, so a refused change that was applied anyway
    // would show up as protectedChat being off.
    w.refuseNextChange(QStringLiteral("not_admin"));
    SettingsChange off;
    off.protectedChat = false;
    EXPECT_THROW(kit::await(e.updateChatSettings(g, off)), ApiError);
    EXPECT_TRUE(e.thread(g)->conversation.settings.protectedChat) << "a refusal changes nothing";
    // Still the two notices from before: a refused change must not announce itself in the chat.
    EXPECT_EQ(noticesIn(e, g).size(), 2);
}

// In a group the role decides about settings. In a direct chat either side may change them, but
// calls can be allowed only by the one who did not start it, and a request still waiting for me
// gives neither right.
TYPED_TEST(ScreenEngineContract, WhoMayChangeSettingsAndAllowCalls) {
    auto& w = this->w;
    ChatScreenEngine& e = this->e;
    w.thread(chattest::group(QStringLiteral("admin"),
                             {{kMe, QStringLiteral("admin")}, {kPeer, QStringLiteral("member")}}));
    w.thread(chattest::group(QStringLiteral("member"),
                             {{kPeer, QStringLiteral("admin")}, {kMe, QStringLiteral("member")}}));
    w.thread(chattest::direct(QStringLiteral("mine"), kMe, kPeer));
    w.thread(chattest::direct(QStringLiteral("theirs"), kPeer, kMe));
    w.thread(chattest::direct(QStringLiteral("asked"), kPeer, kMe, kMe));
    struct Case {
        const char* id;
        bool settings, calls;
    };
    // The last row has no thread at all. Both questions then answer false, so a screen can ask
    // before the thread is there.
    const Case cases[] = {
        {"admin", true, false}, {"member", false, false}, {"mine", true, false},
        {"theirs", true, true}, {"asked", false, false},  {"unknown", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(e.canChangeSettings(QString::fromLatin1(c.id)), c.settings) << c.id;
        EXPECT_EQ(e.canAllowCalls(QString::fromLatin1(c.id)), c.calls) << c.id;
    }
}

TYPED_TEST(ScreenEngineContract, HiddenMembersShowAdminsAndMeToAMemberAndAllToAnAdmin) {
    auto& w = this->w;
    ChatScreenEngine& e = this->e;
    const QList<Member> asMember{{kPeer, QStringLiteral("admin")},
                                 {kCarol, QStringLiteral("member")},
                                 {kMe, QStringLiteral("member")}};
    // Carol is an ordinary member listed between the admin and me, so the expected list shows both
    // that she is left out and that the others keep their order.
    Conversation hidden = chattest::group(QStringLiteral("m"), asMember);
    hidden.settings.hideMembers = true;
    w.thread(hidden);
    Conversation mine = chattest::group(
        QStringLiteral("a"), {{kMe, QStringLiteral("admin")}, {kCarol, QStringLiteral("member")}});
    mine.settings.hideMembers = true;
    w.thread(mine);
    EXPECT_TRUE(e.membersHiddenIn(QStringLiteral("m")));
    EXPECT_EQ(e.visibleMembers(QStringLiteral("m")), (QStringList{kPeer, kMe}));
    // The setting is on here too, but the answer is about what this account can see, and an admin
    // sees everyone.
    EXPECT_FALSE(e.membersHiddenIn(QStringLiteral("a")));
    EXPECT_EQ(e.visibleMembers(QStringLiteral("a")), (QStringList{kMe, kCarol}));
}

TYPED_TEST(ScreenEngineContract, LeaveGroupDropsTheThread) {
    auto& w = this->w;
    ChatScreenEngine& e = this->e;
    const QString g = QStringLiteral("g");
    w.thread(
        chattest::group(g, {{kPeer, QStringLiteral("admin")}, {kMe, QStringLiteral("member")}}));
    kit::await(e.leaveGroup(g));
    // Checked by id as well as in the list, because a thread can be missing from the list and
    // still be found by its id, as a request is.
    EXPECT_FALSE(e.thread(g));
    EXPECT_FALSE(ids(e.threads()).contains(g));
}

// Three states share one optional: empty for not muted, zero for muted without an end, and any
// other value for the second at which the mute ends. Testing the value for zero is therefore not
// the same as testing for a mute.
TYPED_TEST(ScreenEngineContract, MuteEndsAtItsTimeAndAlwaysStoresZero) {
    auto& w = this->w;
    ChatScreenEngine& e = this->e;
    const QString dm = QStringLiteral("dm");
    w.thread(chattest::direct(dm, kMe, kPeer));
    QStringList signalled;
    QObject::connect(&e, &ChatScreenEngine::mutedChanged,
                     [&signalled](const QString& id) { signalled.append(id); });
    EXPECT_FALSE(e.mutedUntil(dm));

    kit::await(e.mute(dm, std::nullopt));
    EXPECT_EQ(e.mutedUntil(dm), int64_t(0));
    EXPECT_TRUE(e.isMuted(dm));

    kit::await(e.mute(dm, seconds(28'800)));
    // The end is stored as a point in time, not as a length: the clock's microseconds cut to whole
    // seconds, plus 28,800 seconds, which is eight hours.
    const int64_t end = w.clock.now().micros / 1'000'000 + 28'800;
    EXPECT_EQ(e.mutedUntil(dm), end) << "muting again replaces the old end";
    // Moves to the end exactly, where the mute no longer counts. Nothing has to clear it: the
    // answer comes from comparing with the clock.
    w.clock.advance(seconds(28'800));
    EXPECT_FALSE(e.mutedUntil(dm)) << "a mute whose end has come is over";
    EXPECT_FALSE(e.isMuted(dm));

    kit::await(e.mute(dm, std::nullopt));
    kit::await(e.unmute(dm));
    EXPECT_FALSE(e.isMuted(dm));
    // Three mutes and one unmute make four signals. The mute that ran out sent none, so a screen
    // that shows the state has to watch the time itself.
    EXPECT_EQ(signalled, (QStringList{dm, dm, dm, dm}));
}

// Switches the chat's own setting off and on while the global switch stays on, so each change in
// the answer comes from the chat alone.
TYPED_TEST(ScreenEngineContract, ReceiptsHereFollowTheChatAndTheGlobalSwitch) {
    auto& w = this->w;
    ChatScreenEngine& e = this->e;
    const QString dm = QStringLiteral("dm");
    w.thread(chattest::direct(dm, kMe, kPeer));
    EXPECT_TRUE(e.sendReadReceipts());
    EXPECT_TRUE(e.sendsReceiptsIn(dm));
    kit::await(e.setReceiptsIn(dm, false));
    EXPECT_FALSE(e.sendsReceiptsIn(dm));
    kit::await(e.setReceiptsIn(dm, true));
    EXPECT_TRUE(e.sendsReceiptsIn(dm));
}

TYPED_TEST(ScreenEngineContract, SearchGivesMatchingThreadsFirstThenTheNewest200MessagesOnly) {
    auto& w = this->w;
    ChatScreenEngine& e = this->e;
    const Time t0 = w.clock.now();
    w.thread(chattest::direct(QStringLiteral("dm"), kMe, kPeer));
    w.thread(chattest::direct(QStringLiteral("other"), kMe, QStringLiteral("carol")));
    // Adds needle 0 to needle 204, one second apart. With 200 kept, the newest is 204 and the
    // oldest still found is 5.
    for (int i = 0; i < 205; ++i)
        w.add(
            fromPeer(QStringLiteral("other"), QStringLiteral("needle %1").arg(i), t0 + seconds(i)));
    // Newer than all the others and containing the word, so it would be the first hit if system
    // messages were searched.
    ChatMessage notice =
        fromPeer(QStringLiteral("dm"), QStringLiteral("needle notice"), t0 + seconds(500));
    notice.system = true;
    w.add(notice);

    // Spaces around the query are cut off and case is ignored, or none of the lower-case texts
    // would match.
    const QList<SearchHit> hits = e.search(QStringLiteral("  NEEDLE "));
    ASSERT_EQ(hits.size(), 200);
    EXPECT_EQ(hits.first().message->text, QStringLiteral("needle 204")) << "newest first";
    EXPECT_EQ(hits.last().message->text, QStringLiteral("needle 5"));
    EXPECT_EQ(hits.first().thread.conversation.id, QStringLiteral("other"));

    // The text is the peer's own name, so one query matches both the thread and a message in it.
    // The 205 messages the peer sent to the other chat are not found, since the text is searched
    // and not the sender.
    w.add(fromPeer(QStringLiteral("dm"), e.displayNameOf(kPeer), t0));
    const QList<SearchHit> byName = e.search(e.displayNameOf(kPeer));
    ASSERT_EQ(byName.size(), 2);
    EXPECT_FALSE(byName.at(0).message) << "the thread comes before its messages";
    EXPECT_EQ(byName.at(0).thread.conversation.id, QStringLiteral("dm"));
    EXPECT_TRUE(byName.at(1).message);
    // A query of spaces is empty once trimmed. It finds nothing instead of matching every message.
    EXPECT_TRUE(e.search(QStringLiteral("   ")).isEmpty());
}

TYPED_TEST(ScreenEngineContract, SharedInSortsAVideoFileIntoDocumentsAndTrimsALinksEnd) {
    auto& w = this->w;
    const QString dm = QStringLiteral("dm");
    w.thread(chattest::direct(dm, kMe, kPeer));
    const auto withFile = [&](const QString& id, const QString& mime,
                              std::optional<AttachmentKind> kind) {
        ChatMessage m = fromPeer(dm, id, w.clock.now());
        m.text.clear();
        // The optional needs a value before its fields can be set through the arrow below.
        m.attachment = Attachment{};
        m.attachment->mediaId = id;
        m.attachment->mime = mime;
        m.attachment->kind = kind;
        w.add(m);
    };
    withFile(QStringLiteral("photo"), QStringLiteral("image/png"), std::nullopt);
    // With no kind given, the type decides: an image goes to media, but a video goes to files. The
    // voice message is sorted by its kind.
    withFile(QStringLiteral("movie"), QStringLiteral("video/mp4"), std::nullopt);
    withFile(QStringLiteral("voice"), QStringLiteral("audio/ogg"), AttachmentKind::voice);
    // The closing bracket and full stop belong to the sentence, so the link that comes back must
    // end before them.
    w.add(fromPeer(dm, QStringLiteral("see https://example.org/a)."), w.clock.now()));

    const SharedInChat shared = this->e.sharedIn(dm);
    ASSERT_EQ(shared.media.size(), 1);
    EXPECT_EQ(shared.media.first().attachment->mediaId, QStringLiteral("photo"));
    ASSERT_EQ(shared.files.size(), 1);
    EXPECT_EQ(shared.files.first().attachment->mediaId, QStringLiteral("movie"));
    ASSERT_EQ(shared.voice.size(), 1);
    ASSERT_EQ(shared.links.size(), 1);
    EXPECT_EQ(shared.links.first().link, QStringLiteral("https://example.org/a"));
}

namespace {

// Hands back the error so that a test can check both status and code. If the attachment opens, it
// returns status 0 with the code opened, which fails the comparison with a readable value.
ApiError openFailure(ChatScreenEngine& e, const Attachment& a) {
    try {
        kit::await(e.openAttachment(a));
    } catch (const ApiError& error) {
        return error;
    }
    return ApiError(0, QStringLiteral("opened"));
}

} // namespace

// The first three ids are malformed in different ways: a path, upper-case letters, and a line
// break at the end, which a pattern ending in a dollar sign can let through. The last id is well
// formed and its size is one byte over 100 MiB. No media is stored for it, so the size is judged
// before anything is fetched.
TYPED_TEST(ScreenEngineContract, OpenAttachmentRefusesAMalformedIdAndWhatOnlyFitsInAFile) {
    struct Case {
        const char* mediaId;
        int64_t size;
        int status;
        const char* error;
    };
    const Case cases[] = {
        {"../escape", 10, 404, "not_found"},
        {"0B7E2C4A-8F31-4D6E-A9B2-3C4D5E6F7A8B", 10, 404, "not_found"},
        {"0b7e2c4a-8f31-4d6e-a9b2-3c4d5e6f7a8b\n", 10, 404, "not_found"},
        {"0b7e2c4a-8f31-4d6e-a9b2-3c4d5e6f7a8b", 104857601, 413, "open_as_file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mediaId);
        Attachment a;
        a.mediaId = QString::fromLatin1(c.mediaId);
        a.size = c.size;
        a.mime = QStringLiteral("application/pdf");
        const ApiError error = openFailure(this->e, a);
        EXPECT_EQ(error.status(), c.status);
        EXPECT_EQ(error.error(), QString::fromLatin1(c.error));
    }
}

TYPED_TEST(ScreenEngineContract, SendAttachmentFileReportsProgressThatEndsAtTheTotal) {
    auto& w = this->w;
    const QString dm = QStringLiteral("dm");
    w.thread(chattest::direct(dm, kMe, kPeer));
    // Has to live until the send is finished, because the file is passed by its path.
    kit::TempDir dir;
    dir.write(QStringLiteral("report.pdf"), Bytes(300 * 1024, 'r'));
    QList<std::pair<int64_t, int64_t>> steps;
    const ChatMessage sent = kit::await(this->e.sendAttachmentFile(
        dm, dir.path(QStringLiteral("report.pdf")), QStringLiteral("application/pdf"),
        QStringLiteral("report.pdf"), [&](int64_t done, int64_t total) {
            steps.append({done, total});
        }));
    ASSERT_TRUE(sent.attachment);
    EXPECT_EQ(sent.attachment->name, QStringLiteral("report.pdf"));
    EXPECT_EQ(sent.attachment->mime, QStringLiteral("application/pdf"));
    ASSERT_FALSE(steps.isEmpty());
    // The total may be larger than the file's 307,200 bytes, so a screen should take it from the
    // callback and not from the file size.
    EXPECT_GE(steps.back().second, 300 * 1024);
    EXPECT_EQ(steps.back().first, steps.back().second);
    // Equal neighbours are allowed, and a single step passes too. What must not happen is a
    // progress bar that jumps back.
    for (qsizetype i = 1; i < steps.size(); ++i)
        EXPECT_LE(steps[i - 1].first, steps[i].first) << "progress never goes back";
}
