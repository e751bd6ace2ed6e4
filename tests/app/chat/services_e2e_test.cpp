/*
 * Runs whole chats of several accounts against a local server behind a recording proxy, and checks
 * what one side does by what the other side, the server, the desktop or the stored files then
 * show. startChat() gives an account its full services, while a device taken from `world` is moved
 * on with world->sync(). Work is asynchronous: kit::await() waits for one task, eventually() polls
 * for an effect. The notice service, the address book and the environment hook take effect when a
 * chat starts, so they are set before startChat() and taken back later.
 */
#include "services_fixture.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

using namespace services_e2e;

TEST_F(ServicesE2E, TextArrivesOverThePushSocketAndIsAcknowledgedThere) {
    Started& chatA = startChat(a, QStringLiteral("A1"));
    ChatDevice& a1 = *chatA.device;
    ChatDevice& b1 = world->device(b, QStringLiteral("B1"));
    // The two must know each other before the direct chat is made, because a chat from someone
    // unknown can arrive as a request instead.
    world->befriend(a1, b1);
    const QString dm = world->direct(b1, a).id;
    // Joining comes through the push socket too; wait for the socket first.
    ASSERT_TRUE(eventually([&] { return a1.chat().thread(dm).has_value(); }));

    const ChatMessage sent = kit::await(b1.chat().sendText(dm, QStringLiteral("live")));
    ASSERT_EQ(sent.status, MessageStatus::sent);
    // The test does not sync Alice's device itself, so her running services have to bring the
    // message in. The lookup goes by the sender's key, which both sides share.
    ASSERT_TRUE(eventually([&] { return a1.chat().findMessage(dm, sent.key()).has_value(); }));
    // A sync from position 0 that comes back empty shows that the server holds nothing more for
    // this device, so what the socket delivered was also acknowledged. It is polled because the
    // acknowledgement may trail the message.
    EXPECT_TRUE(eventually([&] { return kit::await(a1.api->sync(0)).entries.isEmpty(); }));
}

// Without a push service this desktop has no provider: no token is asked for or registered.
TEST_F(ServicesE2E, WithoutAPushServiceNoWakeUpTokenReachesTheServer) {
    Started& chatA = startChat(a, QStringLiteral("A1"));
    kit::await(chatA.services->refresh());
    kit::await(chatA.services->stop(), 30s);
    // Without a recorded request the loop below would pass while checking nothing.
    ASSERT_FALSE(world->proxy.requests().isEmpty());
    for (const kit::RecordedRequest& r : world->proxy.requests())
        EXPECT_FALSE(r.target.contains("/v1/push-token")) << r.method.constData();
    // The list names the parts that were shut down. A missing push step means that part was not
    // set up, and the engine's step proves that the list was filled at all.
    EXPECT_FALSE(chatA.services->stopSteps().contains(QStringLiteral("push wake-ups")));
    EXPECT_TRUE(chatA.services->stopSteps().contains(QStringLiteral("engine")));
}

// The model needs something that opens conversations, but the test opens the chat itself through
// the screen engine, so this one does nothing.
struct NoOpener : ChatOpener {
    void showConversation(const QString&, bool) override {}
};

// The first request of the method and target the proxy saw, as JSON.
std::optional<nlohmann::ordered_json>
firstBody(const kit::RecordingProxy& proxy, const QByteArray& method, const QByteArray& target) {
    // Targets are compared whole, so a request with a query string would not match. The ordered
    // JSON type keeps the keys as they were sent, which lets a caller compare dumps; nothing found
    // gives an empty optional.
    for (const kit::RecordedRequest& r : proxy.requests())
        if (r.method == method && r.target == target)
            return nlohmann::ordered_json::parse(r.body.toStdString());
    return std::nullopt;
}

// Where the platform has an address book, the chat's start finds its people; a found person's
// chat opens as a contact's, and a lost discover request changes nothing.
TEST_F(ServicesE2E, AnAddressBookMakesTheChatStartFindPeopleWhoseChatsOpenWithoutARequest) {
    ChatDevice& b1 = world->device(b, QStringLiteral("B1"));
    const QString carol = world->account();
    auto book = std::make_shared<kit::FakeAddressBook>();
    // Granted from the beginning, so the chat's start can read the entries without anyone being
    // asked. The permission is withdrawn further down to reach the other path.
    book->isGranted = true;
    book->entries = {{QStringLiteral("Bobby"), {world->phoneOf(b)}}};
    // Has to be in place before startChat(), since it is the start that looks for an address book
    // and searches it.
    deviceAddressBook() = book;
    // Drops what the set-up requested, so that the first discover request found below belongs to
    // Alice's start.
    world->proxy.clearRequests();
    Started& chatA = startChat(a, QStringLiteral("A1"));
    // Only the start needs the global entry. The running chat goes on with the same shared book,
    // which is why changes made to `book` later in the test still reach it.
    deviceAddressBook().reset();
    ASSERT_NE(contactSync(), nullptr);
    ChatEngine& alice = chatA.services->engine();
    ASSERT_TRUE(eventually([&] { return alice.phoneContacts().contains(b); }));
    const auto discover = firstBody(world->proxy, "POST", "/v1/contacts/discover");
    ASSERT_TRUE(discover.has_value());
    // Comparing dumps pins the order of the keys as well, and shows that the body holds the region
    // and the number and nothing more. The name "Bobby" from the address book is not sent.
    EXPECT_EQ(
        discover->dump(),
        nlohmann::ordered_json({{"region", "US"}, {"numbers", {world->phoneOf(b).toStdString()}}})
            .dump());

    LocaleScope scope(appDelegates());
    // With no device locales and a fixed one, the texts compared below do not depend on the
    // language of the computer the test runs on.
    scope.setDeviceLocales({});
    scope.setFixedLocale(Locale(QStringLiteral("en")));
    const BuildContext ctx = contextOf(scope);
    LiveChatScreenEngine screen(alice);
    EXPECT_TRUE(knownPeople(screen).contains(b));
    NoOpener opener;
    {
        NewChatModel newChat(screen, ctx, opener);
        QVariantMap bob;
        // The row is found by account id and not by position. If Bob is not listed the map stays
        // empty and the name check below fails.
        for (const QVariant& v : newChat.peopleList())
            if (v.toMap().value(QStringLiteral("accountId")).toString() == b)
                bob = v.toMap();
        // The name comes from Alice's address book, not from Bob's profile, and the number found
        // there stands below it.
        EXPECT_EQ(bob.value(QStringLiteral("name")).toString(), QStringLiteral("Bobby"));
        EXPECT_EQ(bob.value(QStringLiteral("subtitle")).toString(), world->phoneOf(b));
    }

    // The proof of the number goes with the opening, so Bob gets a chat, not a request.
    world->proxy.clearRequests();
    // The same contact is opened through the screen engine, so the proof obtained by the lookup
    // has to be found and sent along without the test passing it.
    const ChatThread opened = kit::await(screen.openDirect(b), 30s);
    EXPECT_FALSE(opened.conversation.requestTo.has_value());
    const auto opening = firstBody(world->proxy, "POST", "/v1/conversations");
    ASSERT_TRUE(opening.has_value());
    EXPECT_TRUE(opening->contains("number_proof")) << opening->dump();
    // Bob's side is a plain device here, so each poll has to sync it before looking for the new
    // conversation.
    ASSERT_TRUE(eventually([&] {
        world->sync({&b1});
        return b1.chat().thread(opened.conversation.id).has_value();
    }));
    EXPECT_FALSE(b1.chat().isRequest(opened.conversation.id));

    // Permission taken back and Carol added; asked again, the request is lost on the way.
    book->isGranted = false;
    book->entries.append({QStringLiteral("Carrie"), {world->phoneOf(carol)}});
    // The rule drops the request on its way, so the lookup fails as it would without a connection,
    // and not with an answer from the server.
    world->proxy.drop(kit::RecordingProxy::methodAndTarget("POST", "/v1/contacts/discover"));
    NewChatModel again(screen, ctx, opener);
    ASSERT_TRUE(eventually([&] { return again.findContactsVisible(); }));
    int asked = 0;
    QObject::connect(&again, &NewChatModel::findContactsAsked, [&asked] { ++asked; });
    // This only asks: the signal fires once, and the lookup waits until allowFindContacts() is
    // called. That order keeps the address book unread until the user has agreed.
    again.findContacts();
    EXPECT_EQ(asked, 1);
    again.allowFindContacts();
    ASSERT_TRUE(eventually([&] { return !again.snack().isEmpty(); }));
    EXPECT_EQ(again.snack(), L10nContext::chatL10n(ctx).lookupFailed());
    // A failed lookup must leave the earlier result alone. Bob stays known although nothing came
    // back this time, and Carol, who is new in the book, is not added.
    EXPECT_EQ(alice.phoneContacts(), QStringList{b});
    // Taken back so that later discover requests of the running chat are no longer dropped.
    world->proxy.clearRules();
}

TEST_F(ServicesE2E, ChatsOfTwoAccountsShareOneNativeStart) {
    startChat(a, QStringLiteral("A1"));
    startChat(b, QStringLiteral("B1"));
    // Two chats run in one process, yet the count is 1: the second chat has to reuse the native
    // start made for the first.
    EXPECT_EQ(NativeLib::sharedStartRuns(), 1);
}

TEST_F(ServicesE2E, CurrentMessagingClientFollowsTheForegroundAccountOnly) {
    Started& chatA = startChat(a, QStringLiteral("A1"));
    const auto mine = chatA.services->engine().api();
    EXPECT_EQ(ChatServices::currentMessagingApi(), mine);

    std::unique_ptr<ChatDevice> other = world->enrol(b, QStringLiteral("B1"), false);
    // The second account gets slot "s1", whose folder differs from that of slot "0". The folder
    // has to exist before the engine is opened in it.
    const QString folder = joinPath(other->dir.path(), SlotNames::chatDir(QStringLiteral("s1")));
    QDir().mkpath(folder);
    std::unique_ptr<ChatEngine> bare = kit::await(
        ChatServices::openAccountEngine(env(*other), QStringLiteral("s1"), other->session,
                                        fixedToken(other->session.accessToken), folder),
        30s);
    // Opening an engine for another account must not replace the current messaging client. If it
    // did, code asking for the current one would act for an account that is not in the foreground.
    EXPECT_EQ(ChatServices::currentMessagingApi(), mine);
    kit::await(bare->close());

    kit::await(chatA.services->stop());
    // Stopping clears the entry instead of leaving a client whose engine is closed, so a null
    // result means that no chat is in the foreground.
    EXPECT_EQ(ChatServices::currentMessagingApi(), nullptr);
}

TEST_F(ServicesE2E, VaultOfAnotherDeviceFailsTheBareEngineAndIsReplacedByTheChatStart) {
    std::unique_ptr<ChatDevice> d = world->enrol(a, QStringLiteral("A1"), false);
    // Slot "0" is used for the folder here and for the vault key below, so that both openings in
    // this test meet the foreign vault prepared by hand.
    const QString folder = joinPath(d->dir.path(), SlotNames::chatDir(QStringLiteral("0")));
    QDir().mkpath(folder);
    auto store = FileLocalStore::create(folder);
    {
        SecureStateKeyStore keys(SlotNames::vaultKey(QStringLiteral("0")), d->values);
        // Leaves a vault under the same key name and in the same folder, but for another device
        // id. The device enrolled above therefore meets a vault that exists and can be read, yet
        // belongs to someone else.
        kit::await(MlsVault::openIn(a + QStringLiteral(":an-older-device"), keys, store));
    }
    // A probe: whether this file is still there tells if an opening wiped the folder or left it
    // alone.
    kit::await(store->write(QStringLiteral("history/old.bin"), QByteArray("old history")));

    EXPECT_THROW(
        kit::await(ChatServices::openAccountEngine(env(*d), QStringLiteral("0"), d->session,
                                                   fixedToken(d->session.accessToken), folder),
                   30s),
        MlsVaultBroken);
    // The bare engine reports the broken vault and deletes nothing. Only the full chat start below
    // is allowed to give up the old data.
    EXPECT_TRUE(kit::await(store->exists(QStringLiteral("history/old.bin"))));

    auto actions = world->accountActions(*d);
    // The same slot, session and folder as before, but through the full start. It has to recover
    // by itself, without the caller clearing anything first.
    std::unique_ptr<ChatServices> s =
        kit::await(ChatServices::startDeviceChat(env(*d), d->session,
                                                 fixedToken(d->session.accessToken), {}, *actions),
                   30s);
    // The old history goes with the old vault. The start clears the folder rather than putting a
    // new vault beside files that were written under another one.
    EXPECT_FALSE(kit::await(store->exists(QStringLiteral("history/old.bin"))));
    SecureStateKeyStore keys(SlotNames::vaultKey(QStringLiteral("0")), d->values);
    // Reads the identity from the stored vault without going through the running chat, so this
    // also shows that the new vault reached the store and would be found by the next start.
    EXPECT_EQ(kit::await(MlsVault::storedIdentity(keys, store)), d->identity());
    kit::await(s->stop());
}

TEST_F(ServicesE2E, NoticesOfTheSlotAreUsedAndTheLaunchingTapReachesTheActionStream) {
    QList<NoticeAction> actions;
    // Connected before the chat starts, because the tap that launched the app is delivered during
    // the start and would otherwise go unheard.
    QObject::connect(&appNoticeActions(), &NoticeActions::actions,
                     [&actions](const NoticeAction& a) { actions << a; });
    auto service = std::make_shared<kit::RecordingNoticeService>();
    // The payload names kind, slot and conversation, separated by colons. Slot "0" is the one
    // startChat() uses, so this chat is the one that has to take the tap.
    service->launch = NotificationResponse{QStringLiteral("chat:0:some-conversation"), std::nullopt,
                                           std::nullopt};
    installNoticeService(service);
    Started& chat = startChat(a, QStringLiteral("A1"));
    // The running chat keeps its own reference to the service, so the global entry can go at once
    // and does not reach chats started later.
    installNoticeService({});
    // The lambda writes to a local list, so it has to be disconnected before this function ends.
    // Passing null for the rest removes every connection from the stream's signals; doing so ahead
    // of the ASSERTs covers an early return as well.
    QObject::disconnect(&appNoticeActions(), nullptr, nullptr, nullptr);
    EXPECT_EQ(service->initialised, 1);
    ASSERT_NE(chat.services->localNotices(), nullptr);
    ASSERT_NE(chat.services->chatNotifier(), nullptr);
    EXPECT_TRUE(chat.services->chatNotifier()->running());
    ASSERT_EQ(actions.size(), 1);
    // The raw tap has been turned into an action: with no button named it means "open", and the
    // conversation id is the last part of the payload.
    EXPECT_EQ(actions[0].job, QStringLiteral("open"));
    EXPECT_EQ(actions[0].conversationId, QStringLiteral("some-conversation"));
}

TEST_F(ServicesE2E, NotificationServiceThatFailsLeavesTheChatRunningWithoutNotices) {
    installNoticeService(std::make_shared<kit::RefusingNoticeService>());
    Started& chat = startChat(a, QStringLiteral("A1"));
    installNoticeService({});
    // A refused notice service leaves a null pointer here, so callers have to allow for a chat
    // without local notices. The push socket does not depend on it and must still run.
    EXPECT_EQ(chat.services->localNotices(), nullptr);
    EXPECT_TRUE(chat.services->push().running());
}

} // namespace

namespace {

// The running chat's call log is sealed under the account's vault and reads back after a fresh
// load, as a later start reads it.
TEST_F(ServicesE2E, TheCallLogIsSealedAndReadsBackAfterAFreshLoad) {
    Started& chatA = startChat(a, QStringLiteral("A1"));
    CallLog& log = chatA.services->callLog();
    EXPECT_FALSE(log.broken());
    // Every field that matters gets a value that differs from a plain default where it can, so
    // that a field lost on the way to the file shows up in the comparison of whole records below.
    CallRecord r;
    r.id = QStringLiteral("call-visible-id");
    r.conversationId = QStringLiteral("dm");
    r.peer = b;
    r.outgoing = true;
    r.video = true;
    r.at = Time{1767225600000000, true};
    r.duration = 4200ms;
    r.end = CallEnd::remoteEnded;
    log.add(r);
    log.toggleFavorite(QStringLiteral("dm"));
    // Adding and marking return before the file is written. Without this wait the read below could
    // meet an older file, or none.
    kit::await(log.saved());

    const std::shared_ptr<LocalStore> history =
        chatA.services->engine().store()->sub(QStringLiteral("history"));
    // Reads the raw bytes past the log and its vault. The call id serves as the plaintext marker:
    // it must not be found in them.
    const std::optional<Bytes> sealed = kit::await(history->read(CallLog::kFile));
    ASSERT_TRUE(sealed);
    EXPECT_FALSE(sealed->contains("call-visible-id")) << "the file is sealed";
    // A second log on the same store and vault knows nothing until load() is called, so what it
    // holds afterwards can only have come from the file.
    const std::unique_ptr<CallLog> again = CallLog::on(history, chatA.services->engine().vault());
    kit::await(again->load());
    EXPECT_FALSE(again->broken());
    ASSERT_EQ(again->entries().size(), 1);
    EXPECT_EQ(again->entries()[0], r);
    // Favourites are kept per conversation and travel in the same file as the calls.
    EXPECT_EQ(again->favorites(), QStringList{QStringLiteral("dm")});
}

} // namespace

namespace {

// Bob's call engine rings Alice's through their encrypted direct chat; Alice declines, the
// decline goes back the same way, and each call log keeps its side's record.
TEST_F(ServicesE2E, ARingThroughTheDirectChatRingsTheOtherEngineAndADeclineEndsBoth) {
    Started& chatA = startChat(a, QStringLiteral("A1"));
    Started& chatB = startChat(b, QStringLiteral("B1"));
    ChatDevice& a1 = *chatA.device;
    ChatDevice& b1 = *chatB.device;
    world->befriend(a1, b1);
    const QString dm = world->direct(b1, a).id;
    ASSERT_TRUE(eventually([&] { return a1.chat().thread(dm).has_value(); }));
    // Both chats learn the new contact, whom the reach may require for calls.
    kit::await(chatA.services->refresh());
    kit::await(chatB.services->refresh());

    CallManager& alice = chatA.services->callManager();
    CallManager& bob = chatB.services->callManager();
    // The ring goes out as a message in the direct chat, so start() can return before Alice has
    // heard anything; the next line waits for it.
    const CallSession placed = kit::await(bob.start(dm, true));
    ASSERT_TRUE(eventually([&] { return alice.ringsIncoming(); }));
    // The same id on both sides shows that they speak of one call. It is also what ties the two
    // log records together at the end of this test.
    EXPECT_EQ(alice.call->callId, placed.callId);
    EXPECT_EQ(alice.call->peer, b);
    EXPECT_TRUE(alice.call->video);

    kit::await(alice.decline());
    EXPECT_EQ(alice.call->end, CallEnd::declined);
    // The decline has to travel back to Bob, so his side is polled. The optional is tested first,
    // because reading the state without a call would be undefined.
    ASSERT_TRUE(eventually([&] { return bob.call && bob.call->state == CallState::ended; }));
    EXPECT_EQ(bob.call->end, CallEnd::declined);
    // References to the logs, not copies, paired with the direction each side must have recorded:
    // the same call is incoming for Alice and outgoing for Bob.
    struct Side {
        CallLog& log;
        bool outgoing;
    } sides[] = {{chatA.services->callLog(), false}, {chatB.services->callLog(), true}};
    for (const Side& side : sides) {
        const QList<CallRecord> entries = side.log.entries();
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0].id, placed.callId);
        EXPECT_EQ(entries[0].end, CallEnd::declined);
        EXPECT_EQ(entries[0].outgoing, side.outgoing);
        EXPECT_TRUE(entries[0].video);
        // A call that was not answered has no duration at all, which is something other than a
        // duration of zero.
        EXPECT_FALSE(entries[0].duration);
    }
}

} // namespace

namespace {

// While Bob's call rings Alice, Carol's ring is answered busy: Carol's call ends busy, Alice's
// log gets an incoming busy record and the ringing call stays. Bob then hangs up: Alice's ring
// ends as a missed call.
TEST_F(ServicesE2E, ARingDuringARingIsAnsweredBusyAndAHangUpLeavesAMissedCall) {
    const QString c = world->account();
    Started& chatA = startChat(a, QStringLiteral("A1"));
    Started& chatB = startChat(b, QStringLiteral("B1"));
    Started& chatC = startChat(c, QStringLiteral("C1"));
    world->befriend(*chatA.device, *chatB.device);
    world->befriend(*chatA.device, *chatC.device);
    const QString withBob = world->direct(*chatB.device, a).id;
    const QString withCarol = world->direct(*chatC.device, a).id;
    ASSERT_TRUE(eventually([&] {
        // Both conversations must have reached Alice, or a ring would arrive for a chat her device
        // does not know yet.
        return chatA.device->chat().thread(withBob) && chatA.device->chat().thread(withCarol);
    }));
    for (Started* s : {&chatA, &chatB, &chatC})
        kit::await(s->services->refresh());

    CallManager& alice = chatA.services->callManager();
    CallManager& bob = chatB.services->callManager();
    CallManager& carol = chatC.services->callManager();
    // Bob's call is voice and Carol's is video, and Bob's has to be ringing at Alice's before
    // Carol starts; otherwise either of the two could be the one that is turned away.
    const CallSession fromBob = kit::await(bob.start(withBob, false));
    ASSERT_TRUE(eventually([&] { return alice.ringsIncoming(); }));
    const CallSession fromCarol = kit::await(carol.start(withCarol, true));
    ASSERT_TRUE(eventually([&] { return carol.call->state == CallState::ended; }));
    EXPECT_EQ(carol.call->end, CallEnd::busy);
    EXPECT_EQ(alice.call->callId, fromBob.callId) << "the ringing call is untouched";
    EXPECT_EQ(alice.call->state, CallState::ringingIn);
    // Only Carol's attempt is in the log so far. The call that still rings gets its record when it
    // ends, so one entry here does not mean that Bob's was lost.
    ASSERT_EQ(chatA.services->callLog().entries().size(), 1);
    const CallRecord busy = chatA.services->callLog().entries()[0];
    EXPECT_EQ(busy.id, fromCarol.callId);
    EXPECT_EQ(busy.end, CallEnd::busy);
    EXPECT_EQ(busy.peer, c);
    EXPECT_FALSE(busy.outgoing);

    kit::await(bob.hangUp());
    EXPECT_EQ(bob.call->end, CallEnd::hungUp);
    ASSERT_TRUE(eventually([&] { return alice.call->state == CallState::ended; }));
    // Each side keeps its own view of the same end: Bob hung up, while for Alice it is a call
    // nobody answered.
    EXPECT_EQ(alice.call->end, CallEnd::noAnswer);
    // Two, because the incoming call that was answered busy counts as missed along with the one
    // Bob gave up.
    EXPECT_EQ(chatA.services->callLog().unseenMissed(), 2);
}

// Notice actions on an engine that no chat services run, as a fetch worker or the root's fetch
// of another slot runs them: typed replies and declines, and the notices they take away.
TEST_F(ServicesE2E, NoticeActionsOnABareEngineReplyAndDeclineAndClearTheirNotices) {
    ChatDevice& a1 = world->device(a, QStringLiteral("A1"));
    ChatDevice& b1 = world->device(b, QStringLiteral("B1"));
    world->befriend(a1, b1);
    const QString dm = world->direct(a1, b).id;
    ASSERT_TRUE(eventually([&] {
        world->sync({&b1});
        return b1.chat().thread(dm).has_value();
    }));
    auto service = std::make_shared<kit::RecordingNoticeService>();
    // Needed only while LocalNotices is created, which takes the service that is installed at that
    // moment. It is removed again right after, and `notices` goes on using it.
    installNoticeService(service);
    std::unique_ptr<LocalNotices> notices = kit::await(
        LocalNotices::create(std::nullopt, QStringLiteral("en"), {}, QStringLiteral("0")));
    installNoticeService({});
    ASSERT_TRUE(notices);
    // Builds the action that a notice button would produce and waits until it has been carried
    // out, so that the checks after each call need no polling for local effects.
    const auto act = [&](const char* job, std::optional<QString> input,
                         std::optional<QString> call) {
        NoticeAction x;
        x.job = QString::fromLatin1(job);
        x.conversationId = dm;
        x.input = std::move(input);
        x.callId = std::move(call);
        kit::await(runOnEngine(b1.chat(), notices.get(), x), 30s);
    };
    // Syncs Alice first, because her device is not kept up to date by running services, and then
    // keeps only what Bob wrote in this conversation.
    const auto bobsTexts = [&] {
        world->sync({&a1});
        QStringList texts;
        for (const ChatMessage& m : a1.chat().messages(dm))
            if (m.sender == b)
                texts << m.text;
        return texts;
    };
    const ChatMessage hello = kit::await(a1.chat().sendText(dm, QStringLiteral("hello")));

    act("reply", QStringLiteral(" \n "), std::nullopt);
    // Whitespace alone is no reply. Alice's message is still unknown to Bob's engine, which shows
    // that the action stopped before any network work, and the notice was not taken away either.
    EXPECT_FALSE(b1.chat().findMessage(dm, hello.key())) << "a blank reply does not even sync";
    EXPECT_TRUE(service->log.isEmpty());
    act("reply", QStringLiteral("  On my way "), std::nullopt);
    // A real reply syncs the engine first, so Bob's device now has the message he answered. The
    // text itself goes out trimmed, as the next check shows.
    EXPECT_TRUE(b1.chat().findMessage(dm, hello.key()));
    EXPECT_EQ(bobsTexts(), QStringList{"On my way"});
    EXPECT_TRUE(eventually([&] {
        world->sync({&a1});
        // Replying also marks the conversation as read; the receipt needs a sync on Alice's side
        // before it shows.
        const auto m = a1.chat().findMessage(dm, hello.key());
        return m && m->readBy.contains(b);
    }));
    // One entry in the log: the notice of this conversation is taken away once, under the id
    // derived from the conversation.
    EXPECT_EQ(service->log,
              QStringList{QStringLiteral("cancel %1").arg(LocalNotices::noticeId(dm))});

    // Alice's ring, kept by Bob's engine as a notifier that keeps rings would.
    QList<CallSignal> heard;
    // Listens on Alice's engine, since Bob's decline travels as a call signal in the chat and does
    // not come back as a return value.
    QObject::connect(&a1.chat(), &ChatEngine::calls, &a1.chat(),
                     [&](const CallSignal& signal) { heard << signal; });
    CallSignal ring;
    ring.conversationId = dm;
    ring.from = a;
    ring.callId = QStringLiteral("k1");
    ring.kind = QStringLiteral("ring");
    ring.at = b1.clock.now(); // the engine runs on its device's clock
    kit::await(b1.chat().keepPendingRing(ring));
    service->log.clear();
    act("decline", std::nullopt, std::nullopt); // no call named: nothing
    EXPECT_TRUE(service->log.isEmpty());
    // Taking the ring also removes it. A result here proves that the nameless decline left it in
    // place, and it is why the next line has to keep it again.
    EXPECT_TRUE(kit::await(b1.chat().takePendingRing()));
    kit::await(b1.chat().keepPendingRing(ring));
    act("decline", std::nullopt, QStringLiteral("k1"));
    // Ring notices share one fixed id, unlike message notices, whose id depends on the
    // conversation.
    EXPECT_EQ(service->log, QStringList{QStringLiteral("cancel %1").arg(LocalNotices::kCallId)});
    // Already taken by the decline, so a later start of the app cannot ring for a call that was
    // turned down.
    EXPECT_FALSE(kit::await(b1.chat().takePendingRing()));
    EXPECT_TRUE(eventually([&] {
        world->sync({&a1});
        // The decline must carry the id of the ring it answers, or the caller could not match it
        // to the call.
        return std::any_of(heard.begin(), heard.end(), [](const CallSignal& s) {
            return s.kind == u"decline" && s.callId == u"k1";
        });
    }));
}

// Bob's desktop shows his notices through the freedesktop service on a bus of the test's own.
class BackgroundNoticesE2E : public ServicesE2E {
protected:
    kit::PrivateBus bus;
    std::unique_ptr<kit::FakeNotificationServer> server;
    std::shared_ptr<FreedesktopNoticeService> service;
    QList<NoticeAction> actions;
    QMetaObject::Connection listening;

    void SetUp() override {
        ServicesE2E::SetUp();
        // A skip in the base set-up only returns from that function, so it has to be asked for
        // here before going on.
        if (IsSkipped())
            return;
        if (!bus.up())
            GTEST_SKIP() << "no dbus-daemon";
        // The server announces these capabilities. "inline-reply" is what allows a reply to be
        // typed into the notice, and "actions" is what allows buttons at all.
        server = std::make_unique<kit::FakeNotificationServer>(
            bus.connect("notification-server"), QStringList{"actions", "inline-reply", "body"});
        // The notification name must be owned on the bus before the service connects, or there
        // would be nothing for it to talk to.
        ASSERT_TRUE(server->registered());
        service = std::make_shared<FreedesktopNoticeService>(bus.connect("bob-desktop"));
        installNoticeService(service);
        listening = QObject::connect(&appNoticeActions(), &NoticeActions::actions,
                                     [this](const NoticeAction& a) { actions << a; });
    }
    // Goes in reverse order of the set-up: the listener that writes into this fixture first, then
    // the global service, then the world beneath. After a skipped set-up the connection is still
    // empty, and disconnecting an empty one does nothing.
    void TearDown() override {
        QObject::disconnect(listening);
        installNoticeService({});
        ServicesE2E::TearDown();
    }
    // What a push wake-up asks of the running app.
    void wake(ChatServices& services) {
        NoticeAction w;
        w.job = QStringLiteral("wake");
        kit::await(services.handle(w, {}, {}), 30s);
    }
    // The user's click or button on the last notice, routed to the chat as the root does.
    NoticeAction press(ChatServices& services, const QString& key, QStringList* opened = nullptr) {
        // The click crosses the bus and comes back as an action later. Remembering the count tells
        // the new action from earlier ones; waiting for a non-empty list would return at once from
        // the second press on.
        const qsizetype before = actions.size();
        server->invoke(server->notified.last().id, key);
        EXPECT_TRUE(eventually([&] { return actions.size() > before; }));
        const NoticeAction a = actions.last();
        // Plays the part of the app's root, which passes an action on to the chat it belongs to.
        // The callback is where an "open" ends up, and a null `opened` means that the caller does
        // not care.
        kit::await(services.handle(a, {},
                                   [opened](const QString& id) {
                                       if (opened)
                                           *opened << id;
                                   }),
                   30s);
        return a;
    }
};

TEST_F(BackgroundNoticesE2E, AMessageToTheHiddenWindowRaisesANoticeWhoseButtonsAct) {
    auto [chatB, b1, a1, dm] = bobBesideAlice();
    ChatServices& bob = *chatB.services;
    bob.background();
    // The socket has to be down before Alice writes. With it still open the message could arrive
    // that way, and the wake-up would prove nothing.
    ASSERT_TRUE(eventually([&] { return !bob.push().running(); }));

    kit::await(a1.chat().sendText(dm, QStringLiteral("Hi Bob")));
    wake(bob);
    ASSERT_TRUE(eventually([&] { return server->notified.size() == 1; }));
    const kit::FakeNotificationServer::Notified& n = server->notified[0];
    EXPECT_EQ(n.summary, b1.chat().displayNameOf(a));
    EXPECT_EQ(n.body, QStringLiteral("Hi Bob"));
    // The list alternates between a key and its label, as the freedesktop specification has it.
    // "default" is the click on the notice itself and needs no label, hence the empty one after
    // it.
    EXPECT_EQ(n.actions, (QStringList{"default", "", "inline-reply", "Reply", "read",
                                      "Mark as read", "mute", "Mute"}));

    // A click opens the conversation and takes the notice away.
    QStringList opened;
    const NoticeAction open = press(bob, QStringLiteral("default"), &opened);
    EXPECT_EQ(open.job, QStringLiteral("open"));
    EXPECT_EQ(open.slot, QStringLiteral("0"));
    EXPECT_EQ(open.conversationId, dm);
    EXPECT_EQ(opened, QStringList{dm});
    // Opening the conversation also withdraws its notice; the close request travels over the bus,
    // so it is polled.
    EXPECT_TRUE(eventually([&] { return server->closed.contains(n.id); }));

    // "Mark as read": Alice sees the receipt.
    const ChatMessage second = kit::await(a1.chat().sendText(dm, QStringLiteral("still there?")));
    wake(bob);
    ASSERT_TRUE(eventually([&] { return server->notified.size() == 2; }));
    // press() acts on the latest notice, so this goes to the second message, and the receipt
    // expected below is the one for that message's key.
    EXPECT_EQ(press(bob, QStringLiteral("read")).job, QStringLiteral("read"));
    EXPECT_TRUE(eventually([&] {
        world->sync({&a1});
        const auto m = a1.chat().findMessage(dm, second.key());
        return m && m->readBy.contains(b);
    }));

    // A typed reply reaches Alice as a message, pressed the moment the notice shows.
    kit::await(a1.chat().sendText(dm, QStringLiteral("coming?")));
    wake(bob);
    ASSERT_TRUE(eventually([&] { return server->notified.size() == 3; }));
    const qsizetype beforeReply = actions.size();
    // A typed reply comes as a signal of its own that carries the text, not as a button press, so
    // press() cannot be used and its steps are repeated here.
    server->reply(server->notified.last().id, QStringLiteral("On my way"));
    ASSERT_TRUE(eventually([&] { return actions.size() > beforeReply; }));
    EXPECT_EQ(actions.last().job, QStringLiteral("reply"));
    EXPECT_EQ(actions.last().input, QStringLiteral("On my way"));
    kit::await(bob.handle(actions.last(), {}, {}), 30s);
    EXPECT_TRUE(eventually([&] {
        world->sync({&a1});
        // Searches the whole conversation for the text together with its sender, so the reply must
        // have come from Bob and as an ordinary message.
        for (const ChatMessage& m : a1.chat().messages(dm))
            if (m.text == u"On my way" && m.sender == b)
                return true;
        return false;
    }));

    // Previews off: neither name nor text.
    b1.chat().notificationPreview = false;
    kit::await(a1.chat().sendText(dm, QStringLiteral("private")));
    wake(bob);
    ASSERT_TRUE(eventually([&] { return server->notified.size() == 4; }));
    // A fixed name stands in place of Alice's, and the body says only that there is a message.
    EXPECT_EQ(server->notified.last().summary, QStringLiteral("Varnok"));
    EXPECT_EQ(server->notified.last().body, QStringLiteral("New message"));
    b1.chat().notificationPreview = true;

    // "Mute": the chat still receives, but raises no notice.
    EXPECT_EQ(press(bob, QStringLiteral("mute")).job, QStringLiteral("mute"));
    EXPECT_TRUE(b1.chat().isMuted(dm));
    const ChatMessage quiet = kit::await(a1.chat().sendText(dm, QStringLiteral("hello?")));
    wake(bob);
    // Waits for the message first. Without proof that it arrived, the unchanged count below could
    // just mean that nothing had happened yet.
    ASSERT_TRUE(eventually([&] { return b1.chat().findMessage(dm, quiet.key()).has_value(); }));
    // Lets the notifier finish its pending work, so a notice that was wrongly raised would be
    // counted by now.
    kit::await(bob.chatNotifier()->flush());
    EXPECT_EQ(server->notified.size(), 4);
}

// Bob's install holds a token of the server's push service; his messages come as wake-ups.
class PushWakeupsE2E : public BackgroundNoticesE2E {
protected:
    SystemTimers pushTimers;
    // The provider's timers, for a case that moves them by hand.
    kit::ManualClock providerClock;
    // The provider reads this pointer when it is created, so a test that wants the hand-moved
    // clock has to switch it before starting the chat.
    Timers* providerTimers = &pushTimers;
    SystemClock workerClock;
    std::unique_ptr<ReceivePort> appPort;
    // The install's provider, kept when the chat that made it stops.
    std::shared_ptr<PushTokenProvider> provider;
    // What a worker that finds no app opens; without it the worker only hands its job on.
    std::optional<BackgroundChatEnv> fetchFrom;
    // The threads on which fetch workers opened a slot's chat, in order.
    QMutex seenLock;
    // Written from worker threads and read by the test, so each access holds seenLock. The order
    // of the entries is the order in which the slots were opened.
    QList<QPair<QString, QThread*>> openedOn;
    // While set, fetch workers wait before each open.
    std::atomic<bool> holdOpens{false};
    // Counts finished workers and is increased on their own threads, hence the atomic type.
    std::atomic<int> workersDone{0};
    // The context object for connections made by refreshOnWake(); when it is destroyed they end
    // with it.
    QObject routing;

    // A static coroutine that is handed all it needs as parameters, because these are kept in the
    // coroutine's frame. A coroutine lambda would reach its captures through the lambda object,
    // which may be gone after the first suspension.
    static QCoro::Task<std::unique_ptr<FetchChat>>
    watchedOpen(PushWakeupsE2E* self, Timers* timers, decltype(FetchEnv::open) open, QString slot,
                std::optional<QString> label, std::optional<QString> language) {
        {
            // The inner block releases the lock before the coroutine suspends, so it is not held
            // while other threads or the test want the list.
            QMutexLocker locked(&self->seenLock);
            self->openedOn.append({slot, QThread::currentThread()});
        }
        // Waits in short sleeps after the opening has been noted. A test can therefore see that a
        // worker has arrived at this point while it is still being held.
        while (self->holdOpens) {
            auto pause = timers->sleep(10ms);
            co_await std::move(pause);
        }
        auto opening = open(std::move(slot), std::move(label), std::move(language));
        co_return co_await std::move(opening);
    }
    // Counts after the worker's entry has run to its end, so a worker that waits in watchedOpen()
    // is not yet included.
    static QCoro::Task<void> counted(PushWakeupsE2E* self, QCoro::Task<void> entry) {
        co_await std::move(entry);
        ++self->workersDone;
    }

    void SetUp() override {
        BackgroundNoticesE2E::SetUp();
        if (IsSkipped())
            return;
        // The push service listens on the same server, only over a web socket, so just the scheme
        // of its address changes.
        QString base = world->server.url();
        base.replace(QStringLiteral("http://"), QStringLiteral("ws://"));
        // Runs for the environment of each chat that is started later, which is why it is set here
        // and not in the tests. It keeps a pointer to the device's secret values, so the device
        // has to outlive the provider.
        tweakEnv = [this, base](ChatEnvironment& e, ChatDevice& d) {
            SecureValues* values = &d.values;
            e.pushTokens = [this, base, values]() -> std::shared_ptr<PushTokenProvider> {
                Timers* timers = &pushTimers;
                // What the app's wiring does: each push starts a worker.
                auto onPush = [this, timers](const QVariantMap& data) {
                    // Copied when the push arrives, so the worker does not read the fixture's
                    // optional from its own thread while a test might be setting it.
                    const std::optional<BackgroundChatEnv> from = fetchFrom;
                    BackgroundWorker::spawn([this, timers, data, from]() {
                        FetchEnv fetch;
                        // Without an environment the fetch gets nothing but timers. Such a worker
                        // can hand its job to an app that has claimed the port, but cannot open a
                        // chat itself.
                        if (from) {
                            fetch = backgroundFetchEnv(*from);
                            // Replaces `open` with a version that calls the old one. The
                            // init-capture copies the old function before the assignment takes
                            // place, so the wrapper does not end up calling itself.
                            fetch.open = [this, timers, open = fetch.open](
                                             QString slot, std::optional<QString> label,
                                             std::optional<QString> lang) {
                                return watchedOpen(this, timers, open, std::move(slot),
                                                   std::move(label), std::move(lang));
                            };
                        }
                        fetch.timers = timers;
                        return counted(this, onBackgroundPush(data, fetch));
                    });
                };
                // Stored in the fixture as well as returned, so the socket that brings pushes
                // stays alive after the chat has stopped. A chat started later replaces it.
                provider =
                    std::make_shared<SocketPushProvider>(base, *values, *providerTimers, onPush);
                return provider;
            };
        };
    }
    // The port goes first, so that no more jobs are handed to an app that is closing down. Then
    // the workers have to finish, because they use the timers, the lock and the lists of this
    // fixture; only after that may the base tear down the world.
    void TearDown() override {
        appPort.reset();
        kit::eventually([] { return BackgroundWorker::live() == 0; });
        BackgroundNoticesE2E::TearDown();
    }
    // The root's part for the running chat: the wake-ups that reach the app refresh it.
    void refreshOnWake(ChatServices& chat) {
        QObject::connect(&appNoticeActions(), &NoticeActions::actions, &routing,
                         [this, &chat](const NoticeAction& a) {
                             // Only wake-ups are handled here. press() passes its own action to
                             // the chat, so handling every job would carry out such an action
                             // twice. The slot cannot wait for a task, hence detach().
                             if (a.job == u"wake" || a.job == u"wake_call")
                                 detach(&routing, chat.handle(a, {}, {}), QStringLiteral("wake"));
                         });
    }
    // What the fetch worker opens for the device: its support folder, secrets and servers.
    BackgroundChatEnv fetchEnvOf(ChatDevice& d) {
        // Only pointers to the clock, the timers and the device's secrets are stored, so the
        // fixture and the device must live as long as a worker may use them. All servers are
        // reached through the proxy, like those of a running chat.
        BackgroundChatEnv from;
        from.chat.clock = &workerClock;
        from.chat.timers = &pushTimers;
        from.chat.secrets = &d.values;
        from.chat.supportFolder = d.dir.path();
        from.chat.messagingBase = world->proxy.url();
        from.chat.mediaBase = world->proxy.url();
        from.chat.callsBase = world->proxy.url();
        from.identityBase = world->proxy.url();
        return from;
    }
    // Goes straight to the server's development routes and not through the proxy, so it leaves no
    // trace among the recorded requests. The body is taken by value because its address is passed
    // on.
    void devPost(const QString& path, Json body) { world->server.dev("POST", path, &body); }
    // Reads the record kept in the device's support folder, as the worker wrote it for this slot;
    // an empty optional means that no check has been recorded.
    std::optional<PushCheck> lastCheck(ChatDevice& d, const QString& slot) {
        return kit::await(PushCheck::last(d.dir.path(), slot));
    }
    bool installed(const QString& device) {
        // Asks the server and not the client, so a true result means that the registration really
        // arrived. A device can be listed under any of the installs.
        const auto installs = world->server.dev("GET", "/dev/push-service")["installs"];
        for (const auto& i : installs)
            for (const auto& d : i["device_ids"])
                if (d.get<std::string>() == device.toStdString())
                    return true;
        return false;
    }
};

TEST_F(PushWakeupsE2E, AMessageToTheHiddenWindowArrivesAsAWakeUpOnTheAppsPort) {
    auto claiming =
        claimForApp([](const NoticeAction& a) { appNoticeActions().add(a); }, world->systemTimers);
    // Claimed before the chat starts and kept in the fixture. As long as it is held, a worker
    // finds the app and passes the wake-up on instead of opening a chat.
    appPort = kit::await(std::move(claiming));
    auto [chatB, b1, a1, dm] = bobBesideAlice();
    // Registration goes on after the start has returned. A message sent before it is complete
    // would wake nobody, and the test would wait in vain.
    ASSERT_TRUE(eventually([&] { return installed(b1.session.deviceId); }));
    ChatServices& bob = *chatB.services;
    bob.background();
    ASSERT_TRUE(eventually([&] { return !bob.push().running(); }));

    kit::await(a1.chat().sendText(dm, QStringLiteral("Hi Bob")));
    // A worker handed the wake-up to the app; the root routes it to the running chat.
    ASSERT_TRUE(eventually([&] {
        // The action has come from the server's push through the provider, a worker and the app's
        // port. Nothing else in this test adds a "wake" to the stream.
        return std::any_of(actions.begin(), actions.end(),
                           [](const NoticeAction& x) { return x.job == u"wake"; });
    }));
    // Nobody routes actions to the chat here, so the test does the root's part and hands over an
    // equal wake-up itself.
    NoticeAction woken;
    woken.job = QStringLiteral("wake");
    kit::await(bob.handle(woken, {}, {}), 30s);
    ASSERT_TRUE(eventually([&] { return server->notified.size() == 1; }));
    EXPECT_EQ(server->notified[0].body, QStringLiteral("Hi Bob"));
}

TEST_F(PushWakeupsE2E, ARefusedRegistrationIsLoggedAndTheChatRunsOn) {
    ASSERT_TRUE(
        world->server.fault({{"route", "PUT /v1/push-token"}, {"times", 1}, {"status", 500}}));
    // Collects debug lines from here on, so it has to exist before the start that is going to fail
    // to register.
    kit::DebugLines lines;
    Started& chatB = startChat(b, QStringLiteral("B1"));
    ASSERT_TRUE(eventually([&] { return lines.lines.filter("push: not registered").size() == 1; }));
    // The line names the type of the error only, which keeps the server's answer out of the log.
    EXPECT_EQ(lines.lines.filter("push: not registered").first(),
              QStringLiteral("push: not registered (ApiError)"));
    EXPECT_FALSE(installed(chatB.device->session.deviceId));
    // A missing registration costs only the wake-ups; the push socket of the running chat does not
    // need it.
    EXPECT_TRUE(chatB.services->push().running());
}

TEST_F(PushWakeupsE2E, WithoutTheAppAWorkerOpensBobsChatRaisesTheNoticeAndRecordsIt) {
    auto [chatB, b1, a1, dm] = bobBesideAlice();
    ASSERT_TRUE(eventually([&] { return installed(b1.session.deviceId); }));
    // What the app keeps for slot "0" in the secret store; its vault key is there already.
    kit::await(
        SecureSessionStore(SlotNames::session(QStringLiteral("0")), b1.values).save(b1.session));
    // No port is claimed in this test, so a worker finds no app. This environment is what lets it
    // open the slot's chat by itself, and it must be set before the push arrives.
    fetchFrom = fetchEnvOf(b1);
    // The app has gone; the install stays registered.
    kit::await(chatB.services->stop(), 30s);

    kit::await(a1.chat().sendText(dm, QStringLiteral("Hi Bob")));
    ASSERT_TRUE(eventually([&] { return server->notified.size() == 1; }, 30s));
    EXPECT_EQ(server->notified[0].body, QStringLiteral("Hi Bob"));
    EXPECT_TRUE(eventually(
        [&] {
            // The outcome may be written after the notice has been shown, so it is polled on its
            // own. "done" is the step recorded when nothing stopped the fetch.
            const std::optional<PushCheck> check =
                kit::await(PushCheck::last(b1.dir.path(), QStringLiteral("0")));
            return check && check->ok && check->step == u"done";
        },
        30s));
    EXPECT_TRUE(actions.isEmpty()); // nothing reached an app
}

TEST_F(PushWakeupsE2E, ARingToTheHiddenWindowShowsTheRingNoticeAndAnUnansweredOneAMissedCall) {
    auto claiming =
        claimForApp([](const NoticeAction& a) { appNoticeActions().add(a); }, world->systemTimers);
    appPort = kit::await(std::move(claiming));
    Started& chatA = startChat(a, QStringLiteral("A1"));
    Started& chatB = startChat(b, QStringLiteral("B1"));
    ChatDevice& b1 = *chatB.device;
    world->befriend(*chatA.device, b1);
    const QString dm = world->direct(*chatA.device, b).id;
    ASSERT_TRUE(eventually([&] { return b1.chat().thread(dm).has_value(); }));
    kit::await(chatA.services->refresh());
    kit::await(chatB.services->refresh());
    ASSERT_TRUE(eventually([&] { return installed(b1.session.deviceId); }));
    ChatServices& bob = *chatB.services;
    // From here on wake-ups are handled as they arrive, so the ring notice below appears without
    // the test asking for a refresh.
    refreshOnWake(bob);
    bob.background();
    ASSERT_TRUE(eventually([&] { return !bob.push().running(); }));
    const QString alice = b1.chat().displayNameOf(a);

    // The ring wakes Bob's install with "c"; his refresh finds it ringing.
    CallManager& calling = chatA.services->callManager();
    kit::await(calling.start(dm, false), 30s);
    ASSERT_TRUE(eventually([&] { return server->notified.size() == 1; }, 30s));
    // Taken as a copy, because the server's list grows with later notices and a reference into it
    // might not survive that.
    const kit::FakeNotificationServer::Notified ring = server->notified[0];
    // A ring comes with a wake-up job of its own, so the app can tell it from an ordinary message
    // before it has fetched anything.
    EXPECT_TRUE(std::any_of(actions.begin(), actions.end(),
                            [](const NoticeAction& x) { return x.job == u"wake_call"; }));
    EXPECT_EQ(ring.summary, alice);
    EXPECT_EQ(ring.body, QStringLiteral("Incoming voice call"));
    // In the freedesktop specification urgency 2 is critical, a resident notice stays after one of
    // its actions is used, and a timeout of 0 means that it does not expire. Together they keep
    // the ring on the screen until it is withdrawn.
    EXPECT_EQ(ring.hints.value("urgency").value<uchar>(), 2);
    EXPECT_TRUE(ring.hints.value("resident").toBool());
    EXPECT_EQ(ring.timeout, 0);
    EXPECT_EQ(ring.actions, (QStringList{"default", "", "decline", "Decline", "answer", "Answer"}));

    // Alice gives up. Her hang-up wakes nobody, so Bob's next refresh brings it.
    kit::await(calling.hangUp(), 30s);
    wake(bob);
    // The ring's notice is withdrawn and a new one is raised for the missed call, so the second
    // entry in the list is not an update of the first.
    EXPECT_TRUE(eventually([&] { return server->closed.contains(ring.id); }));
    ASSERT_TRUE(eventually([&] { return server->notified.size() == 2; }));
    EXPECT_EQ(server->notified[1].summary, alice);
    EXPECT_EQ(server->notified[1].body, QStringLiteral("Missed call"));
    EXPECT_EQ(server->notified[1].hints.value("category").toString(),
              QStringLiteral("im.received"));
    const NoticeAction missed = press(bob, QStringLiteral("default"));
    EXPECT_EQ(missed.job, QStringLiteral("open"));
    EXPECT_EQ(missed.conversationId, dm);

    // A computer that does not take calls offers only "decline", and it declines.
    kit::ScopedEnv noCalls("VARNOK_TEST_HARNESS", kit::unset);
    // The chats are already running when the variable is removed. Only the buttons on offer
    // change: the ring still arrives and is still shown.
    kit::await(calling.start(dm, false), 30s);
    ASSERT_TRUE(eventually([&] { return server->notified.size() == 3; }, 30s));
    EXPECT_EQ(server->notified[2].actions, (QStringList{"default", "", "decline", "Decline"}));
    EXPECT_EQ(press(bob, QStringLiteral("decline")).job, QStringLiteral("decline"));
    // Declining from the notice must reach the caller, so the proof is taken from Alice's call and
    // not from Bob's.
    ASSERT_TRUE(
        eventually([&] { return calling.call && calling.call->state == CallState::ended; }, 30s));
    EXPECT_EQ(calling.call->end, CallEnd::declined);
    EXPECT_TRUE(eventually([&] { return server->closed.contains(server->notified[2].id); }));
}

// Bob's computer holds two accounts, Bob's ("0", active) and Carol's ("s1", labelled "Work"),
// and a third slot whose session is gone; no app runs.
TEST_F(PushWakeupsE2E, OneFetchWorkerOpensEverySlotInTurnAndRecordsEachOutcome) {
    auto [chatB, b1, a1, dm] = bobBesideAlice();
    ASSERT_TRUE(eventually([&] { return installed(b1.session.deviceId); }));
    kit::await(chatB.services->stop(), 30s);

    // Carol's chat lives beside Bob's in the same support folder and secret store.
    const QString c = world->account();
    std::unique_ptr<ChatDevice> carolHere = world->enrol(c, QStringLiteral("B1 Carol"), false);
    // Copied now, because the device object is given away below while its session is still needed
    // for the store.
    const Session carolSession = carolHere->session;
    const QString carolFolder = joinPath(b1.dir.path(), SlotNames::chatDir(QStringLiteral("s1")));
    QDir().mkpath(carolFolder);
    // Opened with Bob's environment and the folder of slot "s1", so Carol's vault key and files
    // end up beside Bob's, where the worker will look for them.
    std::unique_ptr<ChatEngine> carolEngine = kit::await(
        ChatServices::openAccountEngine(env(b1), QStringLiteral("s1"), carolSession,
                                        fixedToken(carolSession.accessToken), carolFolder),
        30s);
    // Lets the world treat Carol's engine like that of any other device, so that befriend() and
    // sync() work on it.
    ChatDevice& carol = world->adopt(std::move(carolHere), *carolEngine);
    world->befriend(a1, carol);
    const QString withCarol = world->direct(a1, c).id;
    ASSERT_TRUE(eventually([&] {
        world->sync({&carol});
        return carolEngine->thread(withCarol).has_value();
    }));
    // Must be closed before a worker opens the same folder, or two engines would work on one
    // store.
    kit::await(carolEngine->close());

    kit::await(
        SecureSessionStore(SlotNames::session(QStringLiteral("0")), b1.values).save(b1.session));
    kit::await(
        SecureSessionStore(SlotNames::session(QStringLiteral("s1")), b1.values).save(carolSession));
    PhoneAccounts phones(b1.values, world->systemClock);
    kit::await(phones.put({QStringLiteral("0"), b, QString(), std::nullopt, {}}));
    kit::await(phones.put({QStringLiteral("s1"), c, QStringLiteral("Work"), std::nullopt, {}}));
    // Listed among the accounts, but no session is saved for it. This is the slot the worker has
    // to report as signed out without giving up on the others.
    kit::await(phones.put({QStringLiteral("s2"), world->account(), QString(), std::nullopt, {}}));
    fetchFrom = fetchEnvOf(b1);

    // Carol's message is sent first, so it is already waiting when Bob's arrives. The notices
    // still come out in the order of the slots: Bob's, then Carol's.
    kit::await(a1.chat().sendText(withCarol, QStringLiteral("Hi Carol")));
    kit::await(a1.chat().sendText(dm, QStringLiteral("Hi Bob")));
    ASSERT_TRUE(eventually([&] { return server->notified.size() == 2; }, 30s));
    const QString alice = b1.chat().displayNameOf(a);
    EXPECT_EQ(server->notified[0].summary, alice);
    EXPECT_EQ(server->notified[0].body, QStringLiteral("Hi Bob"));
    // The label tells apart two accounts on one computer. Bob's slot has no label, so his notice
    // shows the sender's name alone.
    EXPECT_EQ(server->notified[1].summary, QStringLiteral("Work \u00B7 ") + alice);
    EXPECT_EQ(server->notified[1].body, QStringLiteral("Hi Carol"));
    // With no worker left, the list is complete and the records are written, so the checks that
    // follow need no polling.
    ASSERT_TRUE(eventually([] { return BackgroundWorker::live() == 0; }, 30s));
    {
        QMutexLocker locked(&seenLock);
        ASSERT_EQ(openedOn.size(), 3);
        EXPECT_EQ(openedOn[0].first, QStringLiteral("0"));
        EXPECT_EQ(openedOn[1].first, QStringLiteral("s1"));
        EXPECT_EQ(openedOn[2].first, QStringLiteral("s2"));
        EXPECT_EQ(openedOn[0].second, openedOn[2].second) << "one worker opened all three";
        // Emptied so that the later rounds of this test are counted on their own.
        openedOn.clear();
    }
    struct Row {
        const char* slot;
        bool ok;
        const char* step;
    };
    // A slot that cannot be opened is a recorded outcome like any other and does not change those
    // of its neighbours.
    for (const Row& row :
         {Row{"0", true, "done"}, Row{"s1", true, "done"}, Row{"s2", false, "signed_out"}}) {
        const std::optional<PushCheck> check = lastCheck(b1, QString::fromLatin1(row.slot));
        ASSERT_TRUE(check) << row.slot;
        EXPECT_EQ(check->ok, row.ok) << row.slot;
        EXPECT_EQ(check->step, QString::fromLatin1(row.step)) << row.slot;
    }

    // The server refuses the next sync: the first slot records the failed job with its type.
    ASSERT_TRUE(world->server.fault({{"route", "GET /v1/sync"}, {"times", 1}, {"status", 500}}));
    devPost("/dev/clock", {{"advance_s", 3}});
    // Sent through a development route with no message behind it, so the wake-up itself is what is
    // tested. The fault counts once and therefore hits the first sync of the round, which is that
    // of slot "0".
    devPost("/dev/push-service/send", {{"account_id", b.toStdString()}, {"data", {{"t", "m"}}}});
    ASSERT_TRUE(eventually(
        [&] {
            // The last round left "done" for this slot, so any other step must come from the new
            // one.
            const std::optional<PushCheck> check = lastCheck(b1, QStringLiteral("0"));
            return check && check->step != u"done";
        },
        30s));
    const std::optional<PushCheck> failed = lastCheck(b1, QStringLiteral("0"));
    EXPECT_FALSE(failed->ok);
    // The step tells how far the slot got: the chat was opened and the job itself failed. The
    // error is recorded by its type.
    EXPECT_EQ(failed->step, QStringLiteral("fetch_wake"));
    EXPECT_EQ(failed->error, QStringLiteral("ApiError"));
    // Waits for the round to end, so that the next push starts a fresh worker and does not join
    // this one.
    ASSERT_TRUE(eventually([] { return BackgroundWorker::live() == 0; }, 30s));

    // Lists the server will not give stop the open at "server".
    ASSERT_TRUE(world->server.fault({{"route", "GET /v1/blocks"}, {"times", 1}, {"status", 500}}));
    devPost("/dev/clock", {{"advance_s", 3}});
    devPost("/dev/push-service/send", {{"account_id", b.toStdString()}, {"data", {{"t", "m"}}}});
    ASSERT_TRUE(eventually(
        [&] {
            const std::optional<PushCheck> check = lastCheck(b1, QStringLiteral("0"));
            // Here the failure comes earlier, while the chat is being opened, so the step is
            // "server" and the wake-up's own job is not reached.
            return check && check->step == u"server";
        },
        30s));
    EXPECT_EQ(lastCheck(b1, QStringLiteral("0"))->error, QStringLiteral("ApiError"));
    ASSERT_TRUE(eventually([] { return BackgroundWorker::live() == 0; }, 30s));

    // A wake-up while the fetch worker runs joins its queue and its opened chats.
    {
        QMutexLocker locked(&seenLock);
        openedOn.clear();
    }
    // The counter has already been raised by the earlier rounds, so the checks below are relative
    // to this value.
    const int done = workersDone;
    // Keeps the first worker at its first opening, which gives the second push a running worker to
    // meet. Without it the first could be finished before the second push comes.
    holdOpens = true;
    devPost("/dev/clock", {{"advance_s", 3}});
    devPost("/dev/push-service/send", {{"account_id", b.toStdString()}, {"data", {{"t", "m"}}}});
    // The second push may only go out once the first worker is known to be in its opening; the
    // entry is added just before it begins to wait.
    ASSERT_TRUE(eventually([&] {
        QMutexLocker locked(&seenLock);
        return !openedOn.isEmpty();
    }));
    devPost("/dev/clock", {{"advance_s", 3}});
    devPost("/dev/push-service/send", {{"account_id", b.toStdString()}, {"data", {{"t", "m"}}}});
    // One worker ends while openings are still held, so it cannot have opened anything: it passed
    // its job on to the one that waits.
    ASSERT_TRUE(eventually([&] { return workersDone == done + 1; }, 30s)) << "handed over";
    holdOpens = false;
    ASSERT_TRUE(eventually([] { return BackgroundWorker::live() == 0; }, 30s));
    EXPECT_EQ(workersDone, done + 2);
    QMutexLocker locked(&seenLock);
    // Three openings and not six: the job that was handed over is served by the chats the first
    // worker opens anyway.
    ASSERT_EQ(openedOn.size(), 3) << "each slot opened once for both jobs";
    EXPECT_EQ(openedOn[0].second, openedOn[2].second);
}

// Carol and Dave like Bob's reel while his window is hidden: the "d" wake-ups reach his app,
// whose reels check raises one notice for both, and its click reaches the reels inbox.
TEST_F(PushWakeupsE2E, LikesOfAHiddenWindowsReelWakeItAndRaiseOneGroupedNotice) {
    auto claiming =
        claimForApp([](const NoticeAction& a) { appNoticeActions().add(a); }, world->systemTimers);
    appPort = kit::await(std::move(claiming));
    Started& chatB = startChat(b, QStringLiteral("B1"));
    ChatDevice& b1 = *chatB.device;
    ASSERT_TRUE(eventually([&] { return installed(b1.session.deviceId); }));
    ChatServices& bob = *chatB.services;
    bob.background();
    ASSERT_TRUE(eventually([&] { return !bob.push().running(); }));

    const QString discoverBase = world->proxy.url() + QStringLiteral("/discover");
    DiscoverApi bobsReels(discoverBase, fixedToken(b1.session.accessToken));
    // Makes a new account with a profile of its own and returns only its API client, since these
    // people need no chat to like a reel.
    const auto person = [&](const char* name, const char* handle) {
        const Json session = world->server.phoneSession(world->account());
        auto api = std::make_unique<DiscoverApi>(
            discoverBase, fixedToken(QString::fromStdString(session.value("access_token", ""))));
        kit::await(api->saveProfile({"", name, handle}));
        return api;
    };
    kit::await(bobsReels.saveProfile({"", "Bob", "bob_reels"}));
    auto carol = person("Carol", "carol_reels");
    auto dave = person("Dave", "dave_reels");
    PublishVideo clip;
    clip.audience = QStringLiteral("everyone");
    clip.caption = QStringLiteral("Sunset");
    clip.category = QStringLiteral("nature");
    clip.durationMs = 6000;
    clip.cover = kit::reelJpeg();
    clip.video = kit::reelMp4();
    const QString reel = kit::await(bobsReels.publish(clip));

    // Counts the reel wake-ups received so far. The number is compared as a running total: 1 after
    // the approval, 3 after the two likes.
    const auto wakes = [&] {
        return std::count_if(actions.begin(), actions.end(),
                             [](const NoticeAction& x) { return x.job == u"wake_reels"; });
    };
    // The root's reels check of the slot, with the window hidden.
    AppSettings settings;
    // Does the root's check by hand, so the test decides when the wake-ups are acted on.
    const auto check = [&] {
        kit::await(
            showNewReelsNotices(bobsReels, bob.localNotices(), settings, QStringLiteral("0")), 30s);
    };
    // The approval is a notice of its own, and moves the cursor past it.
    devPost("/dev/discover/reels/" + reel + "/decision", {{"status", "approved"}});
    ASSERT_TRUE(eventually([&] { return wakes() == 1; }));
    // Run before anyone likes the reel. Otherwise the next check would report the approval
    // together with the likes, and there would be no telling which notice is which.
    check();
    ASSERT_EQ(server->notified.size(), 1);

    kit::await(carol->like(reel, true));
    kit::await(dave->like(reel, true));
    // Both likes have to be in before the single check, because that is what makes them fall into
    // one notice.
    ASSERT_TRUE(eventually([&] { return wakes() == 3; }));
    check();
    ASSERT_EQ(server->notified.size(), 2);
    const QString text = server->notified[1].summary;
    // Which of the two is named depends on how the server orders the likes, so both wordings are
    // accepted.
    EXPECT_TRUE(text == u"Dave and 1 other liked your reel" ||
                text == u"Carol and 1 other liked your reel")
        << text.toStdString();

    QList<NoticeAction> inbox;
    // The callback writes to a local list, so the token is needed to detach it before the function
    // ends.
    const int token = reelsInbox().attach([&](const NoticeAction& a) { inbox << a; });
    const NoticeAction open = press(bob, QStringLiteral("default"));
    // Sorting reel actions from chat actions is the root's decision; without this the inbox would
    // stay empty, because press() hands the action only to the chat.
    if (isReelsAction(open))
        reelsInbox().add(open); // where the root sends Discover actions
    reelsInbox().detach(token);
    EXPECT_EQ(open.job, QStringLiteral("open_reels"));
    ASSERT_EQ(inbox.size(), 1);
    // The target leads to the reel itself. Its last part, behind the colon, is empty for a notice
    // about likes.
    EXPECT_EQ(inbox[0].target, QStringLiteral("reels:reel:") + reel + QLatin1Char(':'));
    EXPECT_EQ(inbox[0].slot, QStringLiteral("0"));
}

TEST_F(PushWakeupsE2E, AnUnreachablePushServiceIsLoggedAndTheChatRunsOn) {
    ASSERT_TRUE(
        world->server.fault({{"route", "WS /v1/push-service"}, {"times", 1000}, {"reject", true}}));
    // Switched before the chat starts, since the provider takes its timers when it is made. Its
    // back-off and its waiting now depend on a clock that only this test moves.
    providerTimers = &providerClock;
    kit::DebugLines lines;
    Started& chatB = startChat(b, QStringLiteral("B1"));
    // The service refuses the socket; the provider tries again with back-off until the wait for
    // a token gives up.
    ASSERT_TRUE(eventually(
        [&] { return !lines.lines.filter("push service: connection failed").isEmpty(); }, 30s));
    // Each poll moves the clock by half a second, so the attempts and the waiting run out without
    // the test spending that time.
    ASSERT_TRUE(eventually([&] {
        providerClock.advance(500ms);
        return !lines.lines.filter("push: not registered").isEmpty();
    }));
    // The reason is the time-out of the wait for a token, not the refused connection, which the
    // provider keeps to itself and tries again.
    EXPECT_EQ(lines.lines.filter("push: not registered").first(),
              QStringLiteral("push: not registered (PushTokenTimeout)"));
    EXPECT_FALSE(installed(chatB.device->session.deviceId));
    EXPECT_TRUE(chatB.services->push().running());
}

} // namespace

namespace {

TEST_F(CallMediaE2E, AVideoCallCarriesSealedFramesBothWaysAndEachLogKeepsItsSide) {
    startBoth();
    connectVideoCall();
    // Both directions are checked, because each side seals its own frames and opens those of the
    // other.
    for (const QString& account : {a, b}) {
        EXPECT_TRUE(eventually(
            [&] {
                return opened(account, frames::FrameKind::video).done >= 60 &&
                       opened(account, frames::FrameKind::audio).done >= 100;
            },
            60s))
            << "frames opened on " << (account == a ? "Alice's" : "Bob's") << " side";
        // Frames that arrived but could not be opened would be counted here, so zero means that
        // both sides used the same keys from the first frame on.
        EXPECT_EQ(opened(account, frames::FrameKind::video).droppedTotal(), 0u);
        EXPECT_EQ(opened(account, frames::FrameKind::audio).droppedTotal(), 0u);
    }
    kit::await(bob().setCamera(false), 30s);
    // Turning the camera off is told to the other side as a state of the call. Alice must learn it
    // that way, not by guessing from missing pictures.
    EXPECT_TRUE(eventually([&] { return !alice().call->remoteCamera; }, 30s));

    kit::await(alice().hangUp(), 30s);
    ASSERT_TRUE(eventually([&] { return bob().call && bob().call->state == CallState::ended; }));
    EXPECT_EQ(bob().call->end, CallEnd::remoteEnded);
    struct Side {
        Started* chat;
        bool outgoing;
        // The same hang-up is recorded as hungUp by the one who did it and as remoteEnded by the
        // other.
        CallEnd end;
    } sides[] = {{chatA, true, CallEnd::hungUp}, {chatB, false, CallEnd::remoteEnded}};
    for (const Side& side : sides) {
        // Loads the log anew from the sealed store, so the loop below checks each record twice: as
        // the running chat has it and as a later start would read it.
        auto again =
            CallLog::on(side.chat->services->engine().store()->sub(QStringLiteral("history")),
                        side.chat->services->engine().vault());
        kit::await(again->load());
        for (const QList<CallRecord>& entries :
             {side.chat->services->callLog().entries(), again->entries()}) {
            ASSERT_EQ(entries.size(), 1);
            EXPECT_EQ(entries[0].outgoing, side.outgoing);
            EXPECT_TRUE(entries[0].video);
            EXPECT_EQ(entries[0].end, side.end);
            // Must have a value before it is read below. Unlike a declined ring, a call that was
            // connected has a length.
            ASSERT_TRUE(entries[0].duration);
            EXPECT_GT(*entries[0].duration, std::chrono::seconds(0));
        }
    }
    // Looks at the latest stack of each account; a connection left open would keep its media
    // running after the call.
    for (const QString& account : {a, b})
        EXPECT_EQ(stacks[account].back()->connections(), 0) << "the media closed its call";
}

TEST_F(CallMediaE2E, AWrongKeyOnOneSideConnectsButOpensNoFrame) {
    // Set before startBoth(), so Bob's media is made with it. One changed byte is enough: the key
    // differs from Alice's although both sides believe that they agree.
    stackKnobs[b].keyHook = [](QByteArray key) {
        key[3] = char(key[3] ^ 0x21);
        return key;
    };
    startBoth();
    connectVideoCall();
    for (const QString& account : {a, b}) {
        // Waits for frames that fail their authentication tag. They prove that the call is
        // connected and media flows, so the zeros below mean that frames were refused and not that
        // none came.
        EXPECT_TRUE(eventually(
            [&] {
                return opened(account, frames::FrameKind::video)
                               .droppedFor(frames::DropReason::tag) >= 10 &&
                       opened(account, frames::FrameKind::audio)
                               .droppedFor(frames::DropReason::tag) >= 50;
            },
            60s));
        // Zero on both sides: Bob opens with the wrong key what Alice sealed, and also seals with
        // it what Alice then cannot open.
        EXPECT_EQ(opened(account, frames::FrameKind::video).done, 0u);
        EXPECT_EQ(opened(account, frames::FrameKind::audio).done, 0u);
    }
    kit::await(alice().hangUp(), 30s);
    EXPECT_TRUE(eventually([&] { return bob().call && bob().call->state == CallState::ended; }));
}

// Without TURN credentials (the server refuses them) the call connects on host candidates.
TEST_F(CallMediaE2E, RefusedTurnCredentialsLeaveTheHostCandidates) {
    // Set before the chats start and good for ten requests, so neither side gets credentials when
    // it asks again.
    ASSERT_TRUE(world->server.fault(
        Json{{"route", "POST /v1/calls/turn-credentials"}, {"status", 500}, {"times", 10}}));
    startBoth();
    connectVideoCall();
    // Opened frames show that the call works without a relay, which is more than its state alone
    // could tell.
    EXPECT_TRUE(eventually([&] { return opened(b, frames::FrameKind::video).done >= 30; }, 60s));
    kit::await(alice().hangUp(), 30s);
}

// A ring from Carol while Alice and Bob talk is answered busy; their call goes on.
TEST_F(CallMediaE2E, ARingDuringAnActiveCallIsBusyAndTheCallGoesOn) {
    const QString c = world->account();
    startBoth();
    Started& chatC = startChat(c, QStringLiteral("C1"));
    world->befriend(*chatB->device, *chatC.device);
    const QString withCarol = world->direct(*chatC.device, b).id;
    ASSERT_TRUE(eventually([&] { return chatB->device->chat().thread(withCarol).has_value(); }));
    kit::await(chatB->services->refresh());
    kit::await(chatC.services->refresh());
    // The call is connected only after Carol's chat is ready, so that her ring meets an active
    // call.
    connectVideoCall();

    CallManager& carol = chatC.services->callManager();
    const CallSession fromCarol = kit::await(carol.start(withCarol, false), 30s);
    ASSERT_TRUE(eventually([&] { return carol.call->state == CallState::ended; }, 30s));
    EXPECT_EQ(carol.call->end, CallEnd::busy);
    EXPECT_EQ(bob().call->state, CallState::active);
    const QList<CallRecord> bobs = chatB->services->callLog().entries();
    // One record, for Carol's attempt. The running call is written to the log when it ends.
    ASSERT_EQ(bobs.size(), 1);
    EXPECT_EQ(bobs[0].id, fromCarol.callId);
    EXPECT_EQ(bobs[0].end, CallEnd::busy);
    EXPECT_FALSE(bobs[0].outgoing);
    // Compared with a count taken now, as the frames opened before Carol's ring would satisfy any
    // fixed number.
    const uint64_t before = opened(b, frames::FrameKind::video).done;
    EXPECT_TRUE(
        eventually([&] { return opened(b, frames::FrameKind::video).done >= before + 30; }, 60s));
    kit::await(alice().hangUp(), 30s);
}

// A commit during the call (Bob's other device adds a second device of Alice to the direct
// chat) moves the epoch: both media take the new key and frames keep opening.
TEST_F(CallMediaE2E, ACommitDuringTheCallRekeysBothSides) {
    ChatDevice* b2 = nullptr;
    // The hook makes Bob's second device during the set-up, so it can belong to the direct chat.
    // The commit then comes from a device that takes no part in the call.
    startBoth([&] { b2 = &world->device(b, QStringLiteral("B2")); });
    connectVideoCall();
    ASSERT_TRUE(eventually([&] { return opened(b, frames::FrameKind::video).done >= 30; }, 60s));
    const std::optional<int64_t> aliceEpoch = alice().call->keyEpoch;
    const std::optional<int64_t> bobEpoch = bob().call->keyEpoch;
    // An empty optional compares as smaller than any value, so without this check the comparisons
    // below could hold without a change of key.
    ASSERT_TRUE(aliceEpoch && bobEpoch);

    ChatDevice& a2 = world->device(a, QStringLiteral("A2"));
    // Brings the second device up to date first, so that its commit builds on the group's current
    // state.
    world->sync({b2});
    world->addToGroup(*b2, dm, a2);
    EXPECT_TRUE(eventually(
        [&] { return alice().call->keyEpoch > aliceEpoch && bob().call->keyEpoch > bobEpoch; },
        60s));
    // Both must land on the same epoch. Each having moved on is not enough, as frames sealed under
    // one epoch need the other side to have the key of that epoch.
    EXPECT_EQ(alice().call->keyEpoch, bob().call->keyEpoch);
    for (const QString& account : {a, b}) {
        // Taken after the change of epoch, so the further 30 frames count what is opened from then
        // on.
        const uint64_t before = opened(account, frames::FrameKind::video).done;
        EXPECT_TRUE(eventually(
            [&] { return opened(account, frames::FrameKind::video).done >= before + 30; }, 60s))
            << "frames after the rekey on " << (account == a ? "Alice's" : "Bob's") << " side";
    }
    EXPECT_EQ(alice().call->state, CallState::active);
    kit::await(alice().hangUp(), 30s);
}

// Bob's "accept" cannot be posted: his call ends failed at once.
TEST_F(CallMediaE2E, AnAcceptThatCannotBePostedEndsTheAnsweringSideFailed) {
    startBoth();
    kit::await(alice().start(dm, true), 30s);
    ASSERT_TRUE(eventually([&] { return bob().ringsIncoming(); }, 30s));
    // Put in place only after the ring has arrived, as the ring is posted over the same route. It
    // lasts for five posts, so a repeated attempt fails too.
    ASSERT_TRUE(world->server.fault(
        Json{{"route", "POST /v1/conversations/{id}/messages"}, {"status", 500}, {"times", 5}}));
    kit::await(bob().accept(), 30s);
    ASSERT_TRUE(bob().call);
    // Checked without polling: accept() has ended the call by the time it returns, and Bob is not
    // left in front of a call that Alice does not know he took.
    EXPECT_EQ(bob().call->state, CallState::ended);
    EXPECT_EQ(bob().call->end, CallEnd::failed);
    EXPECT_EQ(bob().call->callId, alice().call->callId);
}

} // namespace

namespace {

TEST_F(GroupCallE2E, AliceCallsTheGroupBobJoinsCarolDeclinesAndTheLastLeaverEndsIt) {
    startThree();
    world->proxy.clearRequests();
    aliceStartsAndBobJoins();
    // Entering a room takes a token, so one request means that Bob entered once and did not ask
    // again.
    EXPECT_EQ(tokenRequestsOf(*chatB), 1);
    EXPECT_TRUE(framesUntil([&] { return shown(*chatB, *chatA) >= 5; }))
        << "Bob's tile of Alice opens her frames";

    kit::await(group(*chatC).decline(), 30s);
    // The declined call stays on the manager with its outcome and is not cleared at once, so a
    // screen can still show how it ended.
    ASSERT_TRUE(group(*chatC).call);
    EXPECT_EQ(group(*chatC).call->state, GroupCallState::ended);
    EXPECT_EQ(group(*chatC).call->end, CallEnd::declined);
    EXPECT_EQ(tokenRequestsOf(*chatC), 0) << "a decline asks for no room";

    // A commit moves the group's epoch (a new device of Bob joins it): every member takes the
    // new key and frames keep opening.
    const std::optional<int64_t> before = group(*chatA).call->keyEpoch;
    // An empty optional is smaller than any epoch, so without a value here the comparison below
    // would prove nothing.
    ASSERT_TRUE(before);
    ChatDevice& b2 = world->device(b, QStringLiteral("B2"));
    // The commit comes from Alice's second device, which has to know the latest state of the group
    // before it adds anyone.
    world->sync({a2});
    world->addToGroup(*a2, groupId, b2);
    for (Started* s : {chatA, chatB})
        EXPECT_TRUE(eventually([&] { return group(*s).call->keyEpoch > before; }, 30s));
    EXPECT_EQ(group(*chatA).call->keyEpoch, group(*chatB).call->keyEpoch);
    // Counters only grow, so the values from before are needed to see frames that are opened after
    // the change.
    const quint64 bobSaw = shown(*chatB, *chatA), aliceSaw = shown(*chatA, *chatB);
    EXPECT_TRUE(framesUntil([&] {
        return shown(*chatB, *chatA) >= bobSaw + 5 && shown(*chatA, *chatB) >= aliceSaw + 5;
    })) << "frames open under the new key once the senders switch";

    kit::await(group(*chatB).leave(), 30s);
    EXPECT_EQ(rooms->people(room()), QStringList{identity(*chatA)});
    // Read while the call is still running; it is needed after the last member has left, for the
    // room's name and for the log records.
    const QString callId = group(*chatA).call->callId;
    kit::await(group(*chatA).leave(), 30s);
    // A room is named by the group id, a slash and the call id, so each call in a group has a room
    // of its own.
    EXPECT_TRUE(rooms->people(groupId + u'/' + callId).isEmpty());
    // Carol's device is checked too: it declined and was not in the room, but it must learn that
    // the call is over, or it would go on offering to join.
    for (Started* s : {chatA, chatB, chatC})
        EXPECT_TRUE(eventually([&] { return !s->device->chat().runningGroupCall(groupId); }, 30s))
            << "the running call is gone on " << identity(*s).toStdString();

    // Three views of one call: Alice placed it, Bob joined and left, Carol declined. All three
    // share the call id and are marked as a group call.
    struct Logged {
        Started* chat;
        bool outgoing;
        CallEnd end;
    } logs[] = {{chatA, true, CallEnd::hungUp},
                {chatB, false, CallEnd::hungUp},
                {chatC, false, CallEnd::declined}};
    for (const Logged& l : logs) {
        const QList<CallRecord> entries = l.chat->services->callLog().entries();
        ASSERT_EQ(entries.size(), 1) << identity(*l.chat).toStdString();
        EXPECT_EQ(entries[0].id, callId);
        EXPECT_TRUE(entries[0].group);
        EXPECT_EQ(entries[0].outgoing, l.outgoing);
        EXPECT_EQ(entries[0].end, l.end) << identity(*l.chat).toStdString();
    }
}

// A member whose room key provider holds another key sees nobody's video, and nobody its.
TEST_F(GroupCallE2E, AMemberWithAnotherKeyShowsAndSeesNoVideo) {
    startThree();
    aliceStartsAndBobJoins();
    ASSERT_TRUE(framesUntil([&] { return shown(*chatB, *chatA) >= 1; }));
    // Alice can only be shown to miss Bob's video if he sends some, so his camera has to be on.
    kit::await(group(*chatB).setCamera(true), 30s);
    kit::FakeRoomClient* bobs = rooms->clientOf(identity(*chatB));
    ASSERT_TRUE(bobs);
    // Keys sit in sixteen places chosen by the lowest four bits of the epoch: epoch 18, for
    // example, uses place 18 & 15 = 2. The changed key must go to the place now in use, or it
    // would have no effect.
    const int index = int(*group(*chatB).call->keyEpoch & 15);
    bobs->alterKey(Bytes(32, '\x5a'), index);
    const quint64 bobSaw = shown(*chatB, *chatA), aliceSaw = shown(*chatA, *chatB);
    const quint64 dropped = bobs->framesDropped();
    // Five further dropped frames prove that video still reaches Bob. Only then do the unchanged
    // counters below mean that he cannot open it.
    EXPECT_TRUE(framesUntil([&] { return bobs->framesDropped() >= dropped + 5; }));
    EXPECT_EQ(shown(*chatB, *chatA), bobSaw);
    EXPECT_EQ(shown(*chatA, *chatB), aliceSaw);
    kit::await(group(*chatB).leave(), 30s);
    kit::await(group(*chatA).leave(), 30s);
}

} // namespace

namespace {

// The call ids of the room token requests since the proxy's requests were last cleared.
QStringList tokenCallIds(const kit::RecordingProxy& proxy) {
    QStringList ids;
    // Splitting "/v1/calls/<id>/sfu-token" at the slashes gives an empty first part, then "v1",
    // "calls" and the id, which is therefore part 3.
    for (const kit::RecordedRequest& r : proxy.requests())
        if (r.target.startsWith("/v1/calls/") && r.target.endsWith("/sfu-token"))
            ids << QString::fromUtf8(r.target.split('/').value(3));
    return ids;
}

QString refusalOf(QCoro::Task<GroupCallSession> task) {
    // Turns the outcome into a word that can be compared. A call that did start gives a text that
    // matches no refusal code; other exceptions are passed on and fail the test.
    try {
        kit::await(std::move(task), 30s);
    } catch (const GroupCallRefused& refused) {
        return refused.code();
    }
    return QStringLiteral("(started)");
}

// Refusals of the token route reach the placer as their words; nothing rings.
TEST_F(GroupCallE2E, RoomTokenRefusalsReadAsTheirWordsAndRingNobody) {
    startThree();
    const Json route = "POST /v1/calls/{call_id}/sfu-token";
    // Each row holds the server's answer, the code and the sentence it must lead to, and the
    // number of token requests. A reason in the body is preferred over the general error: with
    // "admins_only" the code is that, without it "calls_off".
    const struct {
        Json fault;
        const char* code;
        const char* text;
        int requests;
    } cases[] = {
        {{{"route", route},
          {"times", 1},
          {"status", 403},
          {"body", {{"error", "calls_not_allowed"}, {"reason", "admins_only"}}}},
         "admins_only",
         "Only admins can start calls in this group.",
         1},
        {{{"route", route},
          {"times", 1},
          {"status", 403},
          {"body", {{"error", "calls_not_allowed"}}}},
         "calls_off",
         "Calls aren't allowed in this chat.",
         1},
        {{{"route", route}, {"times", 2}, {"status", 409}, {"body", {{"error", "call_id_in_use"}}}},
         "call_id_in_use",
         "Couldn't join the call.",
         2},
        {{{"route", route}, {"times", 1}, {"status", 429}, {"body", {{"error", "retry_later"}}}},
         "retry_later",
         "Too many calls just now. Try again in a while.",
         1},
        {{{"route", route},
          {"times", 1},
          {"status", 403},
          {"body", {{"error", "group_calls_off"}}}},
         "group_calls_off",
         "Group calls aren't available right now.",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        world->proxy.clearRequests();
        ASSERT_TRUE(world->server.fault(c.fault));
        const QString code = refusalOf(group(*chatA).start(groupId, false));
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(groupCallErrorText(englishCalls(), code), c.text);
        const QStringList ids = tokenCallIds(world->proxy);
        // A refused call id is worth one more try, so that row expects two requests and its fault
        // is set to answer both. The other refusals must not be repeated.
        ASSERT_EQ(ids.size(), c.requests);
        if (ids.size() == 2)
            EXPECT_NE(ids[0], ids[1]) << "the second try asks under a new call id";
    }
    // This row comes last on purpose of its effect: group calls are off for Alice from then on,
    // and later rows would be stopped before asking for a token.
    EXPECT_FALSE(group(*chatA).groupCallsOn()) << "the last refusal turned group calls off";
    // Refreshing Bob first gives a ring the chance to arrive; otherwise its absence would say
    // little.
    kit::await(chatB->services->refresh());
    EXPECT_FALSE(group(*chatB).call) << "nothing rang";
    EXPECT_FALSE(chatB->device->chat().runningGroupCall(groupId));
}

// The server turns Alice's group calls off while her conversation screen still offers them: the
// first try is refused in words, and the group call buttons go, also after the next refresh.
TEST_F(GroupCallE2E, GroupCallsTurnedOffOnTheServerTakeTheConversationsGroupButtonsAway) {
    startThree();
    LiveChatScreenEngine screens(chatA->services->engine());
    // The model gets only a raw pointer to this object, so it is declared before the model and
    // destroyed after it.
    const std::unique_ptr<ConversationCalls> calls = conversationCallsOf(*chatA->services);
    ConversationFeatures features;
    features.calls = calls.get();
    ConversationModel m(screens, groupId, std::nullopt, nullptr, {}, world->systemClock,
                        world->systemTimers, nullptr, features);
    // What a bound screen reads: the buttons as of each change it is told of.
    QList<bool> shown;
    QObject::connect(&m, &ConversationModel::changed,
                     [&] { shown.append(m.groupCallStartVisible()); });
    // The button has to be there at first, or its absence later would prove nothing.
    ASSERT_TRUE(m.groupCallStartVisible());

    const Json off = {{"account_id", a.toStdString()}, {"on", false}};
    int status = 0;
    // Changed behind the client's back: Alice's chat still has the old setting and learns of the
    // new one from the refused request.
    world->server.dev("POST", "/dev/calls/group-calls", &off, &status);
    ASSERT_EQ(status, 204);
    world->proxy.clearRequests();
    m.startGroupCall(true);
    // Reads what was visible at each change signal. Asking the model directly would not show
    // whether a bound screen had been told.
    ASSERT_TRUE(eventually([&] { return !shown.isEmpty() && !shown.last(); }, 30s))
        << "the screen was told the buttons went";
    EXPECT_FALSE(m.groupCallStartVisible());
    EXPECT_TRUE(eventually([&] { return m.snack() == "Group calls aren't available right now."; }))
        << m.snack().toStdString();
    // One request only, so the refusal was final and was not tried again.
    EXPECT_EQ(tokenCallIds(world->proxy).size(), 1);
    EXPECT_FALSE(group(*chatA).call) << "nothing rang";

    // Fetches the configuration from the server, so the state no longer rests on the refusal
    // alone.
    kit::await(chatA->services->refresh());
    EXPECT_TRUE(eventually([&] { return !group(*chatA).groupCallsOn(); }));
    EXPECT_FALSE(m.groupCallStartVisible()) << "the server's configuration agrees";
    m.startGroupCall(false);
    // Lets queued work run, so a request that was wrongly started would have been recorded before
    // the count is compared.
    kit::spin();
    EXPECT_EQ(tokenCallIds(world->proxy).size(), 1) << "no button, no request";
}

// A room that is full when the placer enters, or that the service drops: the call fails and
// the placer's goodbye ends the call for the group.
TEST_F(GroupCallE2E, AFullOrDroppedRoomEndsTheCallAndThePlacerSaysGoodbye) {
    startThree();
    // The next room a token opens fills with 32 before the placer gets there.
    world->proxy.rewrite(
        [](const kit::RecordedRequest& r) { return r.target.endsWith("/sfu-token"); },
        [this](QByteArray body) {
            const Json answer = Json::parse(body.toStdString());
            // The token has three parts divided by dots, and the middle one is base64url-encoded
            // JSON with the claims. The room's name is read from there, since the client chooses a
            // new call id each time.
            const QList<QByteArray> parts =
                QByteArray::fromStdString(answer["token"].get<std::string>()).split('.');
            const Json claims =
                Json::parse(QByteArray::fromBase64(parts.value(1), QByteArray::Base64UrlEncoding)
                                .toStdString());
            // Runs while the answer is still at the proxy, so the room is full before Alice can
            // enter it. The answer itself is passed on unchanged.
            rooms->fill(QString::fromStdString(claims["room"].get<std::string>()), 32);
            return body;
        });
    EXPECT_EQ(refusalOf(group(*chatA).start(groupId, true)), "full");
    // Without this the room of the second call below would be filled as well.
    world->proxy.clearRules();
    EXPECT_EQ(groupCallErrorText(englishCalls(), *group(*chatA).call->error),
              "This call is full: 32 people are in it.");
    EXPECT_TRUE(eventually(
        [&] {
            // The placer has already announced the call when it finds the room full, so the group
            // has to be told that it is over. Both Bob's ring and the running call must go.
            return group(*chatB).call && group(*chatB).call->state == GroupCallState::ended &&
                   !chatB->device->chat().runningGroupCall(groupId);
        },
        30s))
        << "the placer's end reached Bob";

    // Ended calls stay until they are dismissed; all three managers are cleared so that the next
    // call starts from the same state as the first.
    group(*chatA).dismiss();
    group(*chatB).dismiss();
    group(*chatC).dismiss();
    aliceStartsAndBobJoins();
    rooms->dropAll(room());
    for (Started* s : {chatA, chatB})
        EXPECT_TRUE(
            eventually([&] { return group(*s).call->state == GroupCallState::ended; }, 30s));
    // A dropped room is a failure and not a hang-up, and its error code tells it from the full
    // room above.
    EXPECT_EQ(group(*chatA).call->end, CallEnd::failed);
    EXPECT_EQ(group(*chatA).call->error, "unavailable");
    EXPECT_TRUE(eventually([&] { return !chatC->device->chat().runningGroupCall(groupId); }, 30s))
        << "the goodbyes ended the running call";
}

// The app's own room layer has no room service: joining ends unavailable and leaves no room.
class GroupCallE2EWithoutRooms : public GroupCallE2E {
protected:
    // The base sets a hook that changes the environment of the chats. Clearing it after the base
    // set-up and before startThree() leaves the app's own room layer in place.
    void SetUp() override {
        GroupCallE2E::SetUp();
        tweakEnv = {};
    }
};

TEST_F(GroupCallE2EWithoutRooms, JoiningEndsUnavailableAndTheScreenSaysSo) {
    startThree();
    EXPECT_EQ(refusalOf(group(*chatA).start(groupId, false)), "unavailable");
    ASSERT_TRUE(group(*chatA).call);
    EXPECT_EQ(group(*chatA).call->state, GroupCallState::ended);
    EXPECT_EQ(groupCallErrorText(englishCalls(), *group(*chatA).call->error),
              "Couldn't join the call.");
    // After the failure no half-made room is kept, and the fake service, which is still there, was
    // not asked for a client.
    EXPECT_EQ(group(*chatA).room(), nullptr);
    EXPECT_TRUE(rooms->clients().isEmpty());
}

} // namespace

namespace {

// A computer that does not take calls (no harness flag once the chats run): every entry point
// says to call from the phone and asks nothing, and a ring is told once and opens no screen; the
// unanswered ring stays in the log as missed. The engines run on a manual clock started at the
// real time, so the ring's time-out can be reached.
class CallsOnThePhoneE2E : public ServicesE2E {
protected:
    std::unique_ptr<kit::ScopedEnv> noHarness;
    Started* chatA = nullptr;
    Started* chatB = nullptr;
    QString dm;
    std::unique_ptr<CallsScope> scope; // Bob's
    QStringList snacks;
    int screensOpened = 0;

    void SetUp() override {
        ServicesE2E::SetUp();
        if (IsSkipped())
            return;
        // Has to come before the chats start, as their engines take the clock when they are made.
        runOnManualClock();
        chatA = &startChat(a, QStringLiteral("A1"));
        chatB = &startChat(b, QStringLiteral("B1"));
        world->befriend(*chatA->device, *chatB->device);
        dm = world->direct(*chatB->device, a).id;
        ASSERT_TRUE(eventually([&] { return chatA->device->chat().thread(dm).has_value(); }));
        kit::await(chatA->services->refresh());
        kit::await(chatB->services->refresh());
        // Removed only now, so both chats have started with calls enabled. From here on the
        // computer counts as one that does not take calls.
        noHarness = std::make_unique<kit::ScopedEnv>("VARNOK_TEST_HARNESS", kit::unset);

        CallsScope::Hooks hooks;
        hooks.showSnack = [this](const QString& t) { snacks << t; };
        hooks.texts = []() -> const CallsL10n& { return englishCalls(); };
        // Both hooks count into the same number, so a screen of either kind would show up in a
        // check for zero.
        hooks.openCallScreen = [this] { ++screensOpened; };
        hooks.openGroupCallScreen = [this] { ++screensOpened; };
        hooks.peerName = [this](const QString& id) { return id == a ? QString("Alice") : id; };
        hooks.groupName = [](const QString& id) { return id; };
        // Made for Bob with pointers to his manager and engine and with this fixture's hooks, so
        // it must be gone before either of them is.
        scope = std::make_unique<CallsScope>(&chatB->services->callManager(),
                                             &chatB->services->engine(), nullptr, *clock, *clock,
                                             hooks);
    }
    // The scope goes first because it points into Bob's services, which the base tears down. The
    // variable is put back last, so the whole shutdown runs under the same setting as the test.
    void TearDown() override {
        scope.reset();
        ServicesE2E::TearDown();
        noHarness.reset();
    }
    CallManager& alice() { return chatA->services->callManager(); }
    CallManager& bob() { return chatB->services->callManager(); }
    // Alice's engine rings Bob, as her phone would.
    void aliceRings() {
        // Calls the manager directly and so passes by the check at the entry points, which would
        // only have told Alice to use her phone.
        kit::await(alice().start(dm, false), 30s);
        ASSERT_TRUE(eventually([&] { return bob().ringsIncoming(); }, 30s));
    }
    const QString told = QStringLiteral("Incoming call from Alice. Answer on your phone.");
};

TEST_F(CallsOnThePhoneE2E, EntryPointsSayToCallFromThePhoneAndAskNothing) {
    const QString group = world->group(*chatA->device, {b}).id;
    // Creating the group has posted messages of its own; they must not count as something the
    // entry points asked for.
    world->proxy.clearRequests();
    CallsContext context{[this](const QString& t) { snacks << t; },
                         []() -> const CallsL10n& { return englishCalls(); }, nullptr};
    ChatEngine* engine = &chatA->services->engine();
    // Three ways in: placing a direct call, starting a group call and joining one. Each has to
    // stop before it touches the manager or the network.
    kit::await(placeCall(context, &alice(), engine, dm, true), 30s);
    kit::await(startGroupCall(context, alice().group(), engine, group, true), 30s);
    kit::await(joinGroupCall(context, alice().group(), engine, group), 30s);
    const QString phone =
        QStringLiteral("Calls from the computer are coming later. Call from your phone for now.");
    EXPECT_EQ(snacks, QStringList(3, phone));
    // No call object may be left behind, as a screen bound to the manager would show it.
    EXPECT_FALSE(alice().call);
    EXPECT_FALSE(alice().group()->call);
    for (const kit::RecordedRequest& r : world->proxy.requests()) {
        EXPECT_FALSE(r.target.startsWith("/v1/calls/")) << r.target.constData();
        // A ring is posted as a message in the conversation, so looking at the call routes alone
        // would not be enough.
        EXPECT_FALSE(r.method == "POST" && r.target.endsWith("/messages")) << r.target.constData();
    }
}

TEST_F(CallsOnThePhoneE2E, ARingIsToldOnceOpensNoScreenAndStaysMissedWhenCancelled) {
    aliceRings();
    ASSERT_TRUE(eventually([&] { return !snacks.isEmpty(); }));
    kit::await(chatB->services->refresh()); // the managers notify again
    kit::await(alice().hangUp(), 30s);
    ASSERT_TRUE(eventually([&] { return bob().call->state == CallState::ended; }, 30s));
    // Still one entry after the refresh and the hang-up: the text is tied to the ring and not to
    // each notification of the manager.
    EXPECT_EQ(snacks, QStringList{told});
    EXPECT_EQ(screensOpened, 0);
    const QList<CallRecord> entries = chatB->services->callLog().entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_FALSE(entries[0].outgoing);
    // Told but not answered is not the same as seen, so the call still counts as missed.
    EXPECT_EQ(chatB->services->callLog().unseenMissed(), 1);

    // The calls tab's badge counts it and its row is red until the tab is shown.
    MissedCalls badge(&chatB->services->callLog(), false);
    EXPECT_EQ(badge.count(), 1);
    CallsTabModel tab(&chatB->services->callLog(), callsTabChatOf(&chatB->services->engine()),
                      &bob(), &chatB->services->engine(),
                      CallsContext{{}, []() -> const CallsL10n& { return englishCalls(); }, {}},
                      *clock);
    // The tab is built from Bob's log and marks its single row as missed, in agreement with the
    // badge above it.
    ASSERT_EQ(tab.rows().size(), 1);
    EXPECT_TRUE(tab.rows()[0].toMap().value("missed").toBool());
    badge.setCallsTabSelected(true);
    EXPECT_EQ(badge.count(), 0);
    // While the tab is selected the badge is simply not shown. Only after a frame with the tab on
    // the screen do the calls count as seen, so leaving the tab again is the real test.
    badge.afterFrame();
    badge.setCallsTabSelected(false);
    EXPECT_EQ(badge.count(), 0) << "shown once, the missed call counts as seen";
}

TEST_F(CallsOnThePhoneE2E, AnUnansweredRingEndsAtItsTimeOutAndStaysMissed) {
    aliceRings();
    // One second beyond the limit, on the clock that the engines run on. Alice does not hang up
    // here, so the end has to come from Bob's own timer.
    clock->advance(CallManager::ringTimeout + 1s);
    ASSERT_TRUE(eventually([&] { return bob().call->state == CallState::ended; }, 30s));
    EXPECT_EQ(bob().call->end, CallEnd::noAnswer);
    EXPECT_EQ(snacks, QStringList{told});
    EXPECT_EQ(screensOpened, 0);
    EXPECT_EQ(chatB->services->callLog().unseenMissed(), 1);
}

} // namespace

namespace {

// Alice's offer never reaches the server (the proxy answers its post as if it had): both sides
// stay connecting until the 30 s connect timer ends them failed, and the "end" then goes out.
// The engines run on a manual clock started at the real time.
class CallConnectTimerE2E : public CallMediaE2E {
protected:
    void SetUp() override {
        CallMediaE2E::SetUp();
        if (IsSkipped())
            return;
        // After the base set-up, which makes the world, and before the test calls startBoth(), so
        // that both engines get the manual clock.
        runOnManualClock();
    }
    // Alice's message posts since the requests were cleared.
    QList<kit::RecordedRequest> postsOfAlice() const {
        // Both chats post through the same proxy to the same routes; the access token in the
        // header is what tells Alice's posts from Bob's.
        const QByteArray bearer = "Bearer " + chatA->device->session.accessToken.toUtf8();
        QList<kit::RecordedRequest> posts;
        for (const kit::RecordedRequest& r : world->proxy.requests())
            if (r.method == "POST" && r.target.endsWith("/messages") &&
                r.header("authorization") == bearer)
                posts << r;
        return posts;
    }
};

TEST_F(CallConnectTimerE2E, ALostOfferLeavesBothConnectingUntilTheTimerEndsThemFailed) {
    startBoth();
    world->proxy.clearRequests();
    kit::await(alice().start(dm, true), 30s);
    ASSERT_TRUE(eventually([&] { return bob().ringsIncoming(); }, 30s));
    const QList<kit::RecordedRequest> ring = postsOfAlice();
    // The ring is one post, and it has been sent before the rule below exists. Bob must still hear
    // it, because only the offer is meant to get lost.
    ASSERT_EQ(ring.size(), 1);
    // Kept for its epoch, which the invented answer has to repeat so that it looks like the
    // server's own for that message.
    const Json ringBody = Json::parse(ring[0].body.toStdString());
    const QByteArray bearer = "Bearer " + chatA->device->session.accessToken.toUtf8();
    int lost = 0;
    // Matches every message post of Alice from now on and answers it at the proxy. The lambda
    // counts into a local variable, so the rule must be cleared while that is still alive.
    world->proxy.answer(
        [bearer, &lost](const kit::RecordedRequest& r) {
            const bool hers = r.method == "POST" && r.target.endsWith("/messages") &&
                              r.header("authorization") == bearer;
            lost += hers;
            return hers;
        },
        kit::ProxyAnswer{201, QByteArray::fromStdString(Json{{"message_id", "lost-offer"},
                                                             {"seq", 1000000},
                                                             {"epoch", ringBody["epoch"]}}
                                                            .dump())});
    kit::await(bob().accept(), 30s);
    ASSERT_TRUE(eventually([&] { return lost >= 1; }, 30s)) << "Alice posted her offer";
    ASSERT_TRUE(eventually([&] { return alice().call->state == CallState::connecting; }, 30s));
    // Her post's answer must have reached her before the clock moves, or the post meets its own
    // time-out; she picks her audio route once the offer is out.
    ASSERT_TRUE(eventually([&] { return alice().call->audioRoute.has_value(); }, 30s))
        << "Alice heard her offer was taken";
    EXPECT_EQ(bob().call->state, CallState::connecting);

    // From here on posts reach the server again, so the "end" sent after the failure is a real
    // one.
    world->proxy.clearRules();
    // Cleared as well, so that the post found at the end can only have been made after the timer
    // ran out.
    world->proxy.clearRequests();
    // Checks both sides of the limit: with 30 s the clock stands at 29 s here and both must still
    // be connecting, and the further 2 s bring it to 31 s.
    clock->advance(CallManager::connectTimeout - 1s);
    EXPECT_EQ(alice().call->state, CallState::connecting);
    EXPECT_EQ(bob().call->state, CallState::connecting);
    clock->advance(2s);
    ASSERT_TRUE(eventually(
        [&] {
            return alice().call->state == CallState::ended && bob().call->state == CallState::ended;
        },
        30s));
    EXPECT_EQ(alice().call->end, CallEnd::failed);
    EXPECT_EQ(bob().call->end, CallEnd::failed);
    // The failure is not kept to this side. Bob ran into his own timer as well, but the end is
    // posted all the same.
    EXPECT_TRUE(eventually([&] { return postsOfAlice().size() >= 1; }, 30s)) << "the end went out";
}

} // namespace

namespace {

// coturn on a free loopback port in its shared-secret mode, listening and relaying on 127.0.0.1.
class TurnServer {
public:
    static QString program() {
        return QStandardPaths::findExecutable(QStringLiteral("turnserver"));
    }
    // A port free for UDP may still be taken for TCP by another test's socket, so a server
    // that exits or never listens is tried again on another port. Its log stays in a private
    // folder and is what a failure shows.
    bool start(const QByteArray& secret) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (startOnce(secret))
                return true;
            // Kills a server that started without listening, so that the same QProcess can be
            // started again on another port.
            stop();
        }
        return false;
    }
    void stop() {
        if (process.state() != QProcess::NotRunning) {
            // Killing is enough, as the server keeps nothing that is needed later. Waiting for the
            // end matters, because a QProcess that still runs cannot be started again.
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QString log() const {
        QFile file(folder.filePath(QStringLiteral("turn.log")));
        // Only the last 2000 bytes are kept, which is where a failed start leaves its reason, and
        // they go straight into the failure message.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(2000))
                                              : QStringLiteral("(no log)");
    }
    ~TurnServer() { stop(); }
    QString url() const { return QStringLiteral("turn:127.0.0.1:%1").arg(port); }

    // Declared before the process, so it is removed after the process is gone; the log and the pid
    // file lie in it.
    QTemporaryDir folder;
    QProcess process;
    quint16 port = 0;

private:
    bool startOnce(const QByteArray& secret) {
        QUdpSocket probe;
        // Port 0 lets the system choose a free one. It is given back before the server takes it,
        // so another program may get there first; start() then tries again.
        if (!probe.bind(QHostAddress::LocalHost, 0))
            return false;
        port = probe.localPort();
        probe.close();
        process.setProgram(program());
        // With a shared secret the server accepts time-limited credentials derived from it and
        // needs no list of users. Peers on the loopback address have to be allowed explicitly,
        // since both ends of the call live there.
        process.setArguments({"-n", "--listening-ip=127.0.0.1", "--relay-ip=127.0.0.1",
                              QStringLiteral("--listening-port=%1").arg(port), "--use-auth-secret",
                              "--static-auth-secret=" + QString::fromLatin1(secret),
                              "--realm=varnok.test", "--allow-loopback-peers", "--no-tls",
                              "--no-dtls", "--no-cli", "--no-stdout-log", "--simple-log",
                              "--log-file=" + folder.filePath(QStringLiteral("turn.log")),
                              "--pidfile=" + folder.filePath(QStringLiteral("turn.pid"))});
        process.start();
        if (!process.waitForStarted(5000))
            return false;
        return eventually(
                   [&] {
                       // Also returns true when the process has exited, which merely ends the
                       // waiting early. The state check after the loop then turns that case into a
                       // failure.
                       if (process.state() == QProcess::NotRunning)
                           return true;
                       QTcpSocket s;
                       // Being started does not mean listening, so a TCP connection is tried until
                       // one is accepted.
                       s.connectToHost(QHostAddress::LocalHost, port);
                       return s.waitForConnected(200);
                   },
                   20s) &&
               process.state() == QProcess::Running;
    }
};

QByteArray randomSecret() {
    // An identifier written without braces and dashes, 32 hexadecimal digits. It is new on each
    // call, so two calls give two secrets that do not match.
    return QUuid::createUuid().toByteArray(QUuid::Id128);
}

// Both sides take only relay candidates from a real TURN server whose credentials the local
// server hands out; the engines run on a manual clock so the connect timer can be reached.
class TurnE2E : public CallMediaE2E {
protected:
    TurnServer turn;

    // The TURN server runs under turnSecret, the local server hands out credentials under
    // serverSecret.
    void startWith(const QByteArray& turnSecret, const QByteArray& serverSecret) {
        // The program is optional on a test computer, so its absence skips the test instead of
        // failing it.
        if (TurnServer::program().isEmpty())
            GTEST_SKIP() << "turnserver (coturn) is not installed";
        ASSERT_TRUE(turn.start(turnSecret)) << "turnserver did not start:\n"
                                            << turn.log().toStdString();
        // Has to be set before the base set-up, which starts the local server with these
        // arguments.
        serverArgs = {"--turn-url", turn.url(), "--turn-secret", QString::fromLatin1(serverSecret)};
        CallMediaE2E::SetUp();
        if (IsSkipped())
            return;
        runOnManualClock();
        // Relay candidates only, on both sides. With a direct path allowed the call would connect
        // without the TURN server and prove nothing about it. It has to be set before the media is
        // made.
        for (const QString& account : {a, b})
            stackKnobs[account].relayOnly = true;
        startBoth();
    }
    // Left empty because the base set-up may only run once the TURN server's address and secret
    // are known; startWith() calls it at the right moment.
    void SetUp() override {}
};

TEST_F(TurnE2E, RelayOnlySidesConnectThroughTheTurnServer) {
    const QByteArray secret = randomSecret();
    startWith(secret, secret);
    // A skip or a failed ASSERT inside startWith() leaves only that function, so the test has to
    // stop by itself.
    if (IsSkipped() || HasFatalFailure())
        return;
    connectVideoCall();
    for (const QString& account : {a, b})
        EXPECT_TRUE(
            eventually([&] { return opened(account, frames::FrameKind::video).done >= 30; }, 60s))
            << "relayed frames on " << (account == a ? "Alice's" : "Bob's") << " side";
    kit::await(alice().hangUp(), 30s);
}

TEST_F(TurnE2E, CredentialsUnderAnotherSecretNeverConnectAndTheTimerEndsTheCall) {
    // Two separate secrets, so the credentials handed out look right but are refused by the TURN
    // server.
    startWith(randomSecret(), randomSecret());
    if (IsSkipped() || HasFatalFailure())
        return;
    // The steps of the call are spelled out because it is not going to connect, so nothing may
    // wait for it to become active.
    kit::await(alice().start(dm, true), 30s);
    ASSERT_TRUE(eventually([&] { return bob().ringsIncoming(); }, 30s));
    kit::await(bob().accept(), 30s);
    ASSERT_TRUE(eventually([&] { return alice().call->state == CallState::connecting; }, 30s));
    // Long enough for a relay that would work to have connected.
    EXPECT_FALSE(eventually([&] { return alice().call->state == CallState::active; }, 5s));
    // The five seconds before this were real ones. The engines' clock has not moved, so the
    // connect timer is still running.
    EXPECT_EQ(opened(b, frames::FrameKind::video).done, 0u);
    // Both sides have been connecting for no more than a moment on this clock, so one jump past
    // the limit ends them both.
    clock->advance(CallManager::connectTimeout + 1s);
    ASSERT_TRUE(eventually(
        [&] {
            return alice().call->state == CallState::ended && bob().call->state == CallState::ended;
        },
        30s));
    // The refused credentials show up as a failed call after the timer, and not as a call that is
    // left connecting for good.
    EXPECT_EQ(alice().call->end, CallEnd::failed);
    EXPECT_EQ(bob().call->end, CallEnd::failed);
}

} // namespace

namespace {

// A video call through the view-models the screens bind: placed from Alice's new call sheet,
// answered on the screen Bob's scope opens, minimised to Alice's bar and back, ended on the
// screen; both screens close, and each calls tab shows the call's side and length.
TEST_F(CallMediaE2E, AVideoCallThroughTheScreensEndsOnBothAndShowsInBothTabs) {
    startBoth();
    CallsContext context{{}, []() -> const CallsL10n& { return englishCalls(); }, {}};
    // Everything one user has on the screen. The lambdas below hold references to these two
    // objects, which works because the array keeps them in place until the test ends.
    struct Side {
        Started* chat;
        CallManager* manager;
        std::unique_ptr<CallsTabModel> tab;
        std::unique_ptr<CallsScope> scope;
        std::unique_ptr<CallScreenModel> screen;
        int screensOpened = 0;
        int closes = 0;
        // Set from the change signal, since the text can be gone again before a poll would see it.
        bool sawEnded = false;
    } sides[2];
    sides[0].chat = chatA;
    sides[0].manager = &alice();
    sides[1].chat = chatB;
    sides[1].manager = &bob();
    for (Side& s : sides) {
        s.tab = callsTabOf(*s.chat, context);
        s.scope = callsScopeOf(*s.chat, context, [&s] { ++s.screensOpened; });
    }
    // A screen is made when it opens: one made without a call closes itself.
    const auto openScreen = [&](Side& s) {
        s.screen =
            std::make_unique<CallScreenModel>(s.manager, callNamesOf(&s.chat->services->engine()),
                                              context, world->systemClock, world->systemTimers);
        QObject::connect(s.screen.get(), &CallScreenModel::closeRequested, [&s] { ++s.closes; });
        // The outcome shows only until the screen closes: keep whether it was shown.
        QObject::connect(s.screen.get(), &CallScreenModel::changed, [&s] {
            s.sawEnded = s.sawEnded || s.screen->status() == QStringLiteral("Call ended");
        });
    };
    Side& al = sides[0];
    Side& bo = sides[1];

    al.tab->newCall();
    // Goes through the sheet as a user would, so the tab has to find the manager and place the
    // call itself.
    al.tab->callFromSheet(dm, true);
    ASSERT_TRUE(eventually([&] { return alice().call.has_value(); }, 30s));
    openScreen(al);
    ASSERT_TRUE(eventually([&] { return al.screen->status() == "Calling…"; }, 30s))
        << al.screen->status().toStdString();
    ASSERT_TRUE(eventually([&] { return bo.screensOpened == 1; }, 30s)) << "Bob's scope opened";
    // Bob's scope has only asked for a screen by raising a count. The test makes it now, while the
    // call exists.
    openScreen(bo);
    bo.screen->press("call-accept");
    ASSERT_TRUE(
        eventually([&] { return bob().call && bob().call->state != CallState::ringingIn; }, 30s))
        << "status " << bo.screen->status().toStdString() << " closing " << bo.screen->closing();
    ASSERT_TRUE(eventually([&] { return alice().call->state == CallState::active; }, 60s))
        << int(alice().call->state) << " " << int(bob().call->state) << " "
        << al.screen->status().toStdString();
    // "00:0" matches any length under ten seconds, so the check does not depend on how long
    // connecting took.
    for (Side* s : {&al, &bo})
        EXPECT_TRUE(eventually([&] { return s->screen->status().startsWith("00:0"); }, 60s))
            << s->screen->status().toStdString();
    EXPECT_EQ(bo.screensOpened, 1) << "one screen per ring";

    const QString bobName = callNamesOf(&chatA->services->engine()).displayNameOf(b);
    EXPECT_TRUE(al.scope->barShown()) << "no call screen is mounted";
    EXPECT_TRUE(al.scope->barText().startsWith(bobName + " · 00:0"))
        << al.scope->barText().toStdString();
    al.scope->tapBar();
    // One, although Alice already has a screen: the first was made by the test, and this is the
    // first time her scope has asked for one.
    EXPECT_EQ(al.screensOpened, 1);

    // A call of a second or more, so both logs hold a length.
    ASSERT_TRUE(eventually([&] { return al.screen->status() >= QStringLiteral("00:01"); }, 30s));
    al.screen->press("call-end");
    // The hang-up is pressed on Alice's screen only. Bob's has to end through the signal that
    // crosses the chat, show the outcome and close in the same way.
    for (Side* s : {&al, &bo}) {
        EXPECT_TRUE(eventually([&] { return s->closes == 1; }, 30s)) << "closed after the delay";
        EXPECT_TRUE(s->sawEnded) << "the screen said the call ended before it closed";
    }
    // Counts the screens that are mounted. Here only models were made, so none may have been
    // registered.
    EXPECT_EQ(CallScreen::open(), 0);
    EXPECT_TRUE(eventually([&] { return !al.scope->barShown() && !bo.scope->barShown(); }, 30s));

    QString lengths[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(eventually([&] { return sides[i].tab->rows().size() == 1; }));
        const QString summary = sides[i].tab->rows()[0].toMap().value("summary").toString();
        EXPECT_TRUE(summary.startsWith(i == 0 ? "Outgoing · " : "Incoming · "))
            << summary.toStdString();
        // Takes what follows the first separator: "Outgoing · 3 s" gives "3 s". The direction
        // differs between the sides, so it has to be cut off before the lengths are compared.
        lengths[i] = summary.section(QStringLiteral(" · "), 1);
        EXPECT_TRUE(lengths[i].endsWith(" s")) << summary.toStdString();
    }
    EXPECT_EQ(lengths[0], lengths[1]) << "both sides log the same length";
}

} // namespace
