/*
 * Tests the conversation screen's model, its composer and the wallpaper colours against a fake
 * engine, without any interface. A test first puts threads, messages and switches into the engine,
 * then builds the model, acts on it and compares its texts and flags, or the calls the engine
 * recorded. Answers arrive through coroutines, so the event loop is spun after building and after
 * most actions before anything is checked. Time and frames move by hand through the clock and the
 * frame clock, which makes timers and read marking repeatable. Messages added after the model is
 * open are announced with engine.notify().
 */
#include "chat/attachment_view.h"
#include "chat/bubble_model.h"
#include "chat/conversation_model.h"
#include "chat/frame_clock.h"
#include "chat/voice/voice_message_view.h"
#include "chat/voice/voice_record_bar.h"
#include "chat/wallpaper.h"
#include "kit/await.h"
#include "kit/fake_media_devices.h"
#include "kit/temp_dir.h"
#include "screen_fixture.h"

#include <QCoreApplication>

namespace {

// Answers from plain fields, so a test can change the safety state between two screens.
// Acknowledging and marking as verified complete without changing the answer.
class FakeSafety : public SafetySource {
public:
    SafetyState answer;
    bool fail = false;
    int asked = 0;
    QCoro::Task<SafetyState> state(QString, std::optional<QString>) override {
        ++asked;
        // A throw inside a coroutine is kept in the task and raised again where the caller awaits
        // it, so the model meets the failure at its await and not at the call itself.
        if (fail)
            throw std::runtime_error("no verifier");
        co_return answer;
    }
    QCoro::Task<void> acknowledge(QString, std::optional<QString>) override { co_return; }
    QCoro::Task<void> markVerified(QString, std::optional<QString>) override { co_return; }
};

class Conversation : public ScreenFixture {
protected:
    // Recording bars get a microphone that never answers, so they stay open.
    kit::TempDir scratch;
    // Built from the path of scratch, so it has to be declared after it. Members are destroyed in
    // reverse order, which also keeps the directory in place until the devices are gone.
    kit::FakeDevices devices{scratch.path()};
    ManualFrameClock frames;
    FakeSafety safety;
    ConversationFeatures features;

    Conversation() {
        // An empty list means the key check ran and found nothing, while an unset value makes the
        // check fail. Starting with the empty list keeps the key warning out of tests that are not
        // about it.
        engine.mismatches = QStringList{};
        // Holds back the recorder's permission answer until a test calls release() on it. Without
        // that call a bar opened by setRecording(true) does not get past starting.
        devices.recorderLog->holdAllowed = true;
    }

    // Opens a screen on the fixture's own engine. Whatever the model should find at the start,
    // such as threads, safety.answer or features, has to be set before this call.
    std::unique_ptr<ConversationModel> open(const QString& id,
                                            std::optional<QString> topic = std::nullopt) {
        // One clock serves both clock parameters, so a single advance() moves them together.
        auto m = std::make_unique<ConversationModel>(engine, id, topic, &safety, ctx, clock, clock,
                                                     &frames, features);
        // Lets the checks started by the constructor finish. A caller that looked at the subtitle
        // or banner before this could still see the state without their answers.
        spin();
        return m;
    }
};

TEST_F(Conversation, SecondLineByKeysTypingHandleAndVerification) {
    struct Case {
        const char* name;
        bool group, keysChanged, verified, profileName;
        QStringList typing;
        const char* line;
        bool error;
    };
    // The rows fix an order: changed keys win over typing, and typing wins over the plain
    // encryption line. With Bob and Carol both typing in the group, only the first is named. The
    // last row's three members include the user.
    const Case cases[] = {
        {"keys changed beats typing",
         false,
         true,
         false,
         true,
         {"bob-account-id"},
         "Keys changed. Check before sharing anything private.",
         true},
        {"direct typing", false, false, false, true, {"bob-account-id"}, "typing…", false},
        {"group, two typing, first named",
         true,
         false,
         false,
         false,
         {"bob-account-id", "carol-account-id"},
         "Bob is typing…",
         false},
        {"direct with name and verified",
         false,
         false,
         true,
         true,
         {},
         "@bob · End-to-end encrypted · Verified",
         false},
        {"direct without profile name",
         false,
         false,
         false,
         false,
         {},
         "End-to-end encrypted",
         false},
        {"group", true, false, false, false, {}, "3 members · End-to-end encrypted", false},
    };
    for (const Case& c : cases) {
        // Each row gets its own engine, so typing, profiles and mismatches from one row cannot
        // reach the next.
        FakeChatScreenEngine e(kMe, clock);
        e.names = engine.names;
        // The username is set in every row, yet the row without a profile expects just "End-to-end
        // encrypted". Knowing the username is therefore not enough for "@bob" to appear.
        e.usernames.insert(kBob, QStringLiteral("bob"));
        if (c.profileName)
            e.profiles.insert(kBob, Profile(clock.now(), QStringLiteral("Bob"), std::nullopt));
        if (c.group)
            e.addThread(fakeGroup(QStringLiteral("c"), {{kMe, QStringLiteral("admin")},
                                                        {kBob, QStringLiteral("member")},
                                                        {kCarol, QStringLiteral("member")}}));
        else
            e.addThread(fakeDirect(QStringLiteral("c"), kMe, kBob));
        for (const QString& t : c.typing)
            e.typing(QStringLiteral("c"), t);
        e.mismatches = c.keysChanged ? QStringList{kBob + QStringLiteral(":d1")} : QStringList{};
        // The three values are the safety number, whether it is verified and whether it has
        // changed. The last stays false here, and the banner test below covers it.
        safety.answer = {QStringLiteral("123"), c.verified, false};
        // Built directly because open() would use the fixture's engine and not the one made for
        // this row.
        ConversationModel m(e, QStringLiteral("c"), std::nullopt, &safety, ctx, clock, clock,
                            &frames, features);
        spin();
        EXPECT_EQ(m.subtitle(), QString::fromUtf8(c.line)) << c.name;
        EXPECT_EQ(m.subtitleError(), c.error) << c.name;
        // Only changed keys swap the icon. The typing rows keep the lock although their text no
        // longer mentions encryption.
        EXPECT_EQ(m.subtitleIcon(), c.keysChanged ? "warning" : "lock") << c.name;
    }
}

// A changed safety number and mismatched keys can be true together. The banner speaks for the
// first only while the second is absent, so the user gets one warning at a time.
TEST_F(Conversation, SafetyBannerOnlyWhenChangedWithoutKeyMismatch) {
    direct(QStringLiteral("dm"), kBob);
    // Not verified, but changed: the third value alone is what brings up the banner.
    safety.answer = {QStringLiteral("1"), false, true};
    {
        // The inner scope closes this screen before the mismatches change, so the second screen
        // starts from the new state and no earlier model is still listening.
        auto m = open(QStringLiteral("dm"));
        EXPECT_TRUE(m->bannerVisible());
        EXPECT_EQ(m->bannerText(),
                  QStringLiteral("Your safety number with Bob changed. Tap to compare."));
    }
    engine.mismatches = QStringList{QStringLiteral("bob:d2")};
    auto m = open(QStringLiteral("dm"));
    EXPECT_TRUE(m->keysChanged());
    EXPECT_FALSE(m->bannerVisible()) << "the app bar warning alone shows";
}

// Both sources fail here. A failed check must not look like a found problem, so the screen falls
// back to the plain encryption line without a warning.
TEST_F(Conversation, KeyCheckRunsOncePerScreenAndFailuresLeaveNoWarning) {
    direct(QStringLiteral("dm"), kBob);
    engine.mismatches.reset(); // the check fails
    safety.fail = true;
    auto m = open(QStringLiteral("dm"));
    // A check tied to every engine change would run again on these two notifications. The count of
    // one further down shows that it belongs to the opening of the screen.
    engine.notify();
    engine.notify();
    spin();
    EXPECT_EQ(engine.calls.count(QStringLiteral("keys dm")), 1);
    EXPECT_FALSE(m->keysChanged());
    EXPECT_EQ(m->subtitle(), QStringLiteral("End-to-end encrypted"));
}

TEST_F(Conversation, BottomAreaTakesTheFirstRuleThatApplies) {
    struct Case {
        const char* name;
        bool blocked, ready, used, canPost, outgoing, recording, group;
        const char* bottom;
        const char* note;
    };
    // Rows that set several flags show which rule wins. A blocked chat that is also not ready
    // shows "blocked", and a request already used shows "requestWaiting" although it is still
    // outgoing. In the last row Bob is blocked too, but in a group that does not close the
    // composer, so the result is "full".
    const Case cases[] = {
        {"blocked before not ready", true, false, false, true, false, false, false, "blocked", ""},
        {"not ready", false, false, false, true, false, false, false, "notReady",
         "Setting up encryption with the other phone. You can write as soon as it is done."},
        {"request used", false, true, true, true, true, false, false, "requestWaiting",
         "Waiting for an answer"},
        {"admins only", false, true, false, false, false, false, true, "cannotPost",
         "Only admins can send messages in this group."},
        {"outgoing request", false, true, false, true, true, false, false, "outgoingRequest",
         "This will be a message request. You can send one message until they answer."},
        {"recording", false, true, false, true, false, true, false, "recording", ""},
        {"full", false, true, false, true, false, false, false, "full", ""},
        {"group with a blocked member", true, true, false, true, false, false, true, "full", ""},
    };
    for (const Case& c : cases) {
        FakeChatScreenEngine e(kMe, clock);
        e.names = engine.names;
        e.mismatches = QStringList{};
        const ThreadState s = c.ready ? ThreadState::ready : ThreadState::waitingForWelcome;
        if (c.group)
            e.addThread(fakeGroup(QStringLiteral("c"), {{kMe, QStringLiteral("member")},
                                                        {kBob, QStringLiteral("admin")}}),
                        s);
        else
            e.addThread(fakeDirect(QStringLiteral("c"), kMe, kBob,
                                   c.outgoing ? std::optional(kBob) : std::nullopt),
                        s);
        if (c.blocked)
            e.blocked.insert(kBob);
        if (!c.canPost)
            e.adminsOnlyNoPost.insert(QStringLiteral("c"));
        // The user's own message is still in the sending state, and that already counts as the one
        // message a request allows.
        if (c.used) {
            ChatMessage mine;
            mine.id = QStringLiteral("m");
            mine.conversationId = QStringLiteral("c");
            mine.sender = kMe;
            mine.out = true;
            mine.status = MessageStatus::sending;
            e.addMessage(mine);
        }
        // No safety source is given, so this also shows that the bottom area is worked out without
        // one.
        ConversationModel m(e, QStringLiteral("c"), std::nullopt, nullptr, ctx, clock, clock,
                            &frames, features);
        // Recording is state of the open screen and not of the engine, so it can only be set once
        // the model exists.
        if (c.recording)
            m.setRecording(true);
        EXPECT_EQ(m.bottomName(), QString::fromLatin1(c.bottom)) << c.name;
        EXPECT_EQ(m.bottomNote(), QString::fromLatin1(c.note)) << c.name;
    }
}

TEST_F(Conversation, TheRecordingBarSendsItsTakeAsAVoiceMessageAndThenGives) {
    direct(QStringLiteral("dm"), kBob);
    auto m = open(QStringLiteral("dm"));
    EXPECT_EQ(m->voiceBar(), nullptr);
    // The bar exists only while recording: voiceBar() is null before this call and null again when
    // the take has been sent.
    m->setRecording(true);
    ASSERT_NE(m->voiceBar(), nullptr);
    EXPECT_EQ(m->bottomName(), QStringLiteral("recording"));
    // Lets the held permission answer through. Starting still takes some turns of the event loop,
    // so the next line waits for started() instead of assuming it.
    devices.recorder->release();
    ASSERT_TRUE(kit::eventually([&] { return m->voiceBar()->started(); }));
    // One level report gives one waveform entry. The level 0.5 is expected below as a single byte
    // of 128, the middle of the byte range.
    devices.recorder->level(0.5);
    // The length of the take is measured on the test clock, so moving it by two seconds gives
    // exactly 2000 milliseconds, however long the test really runs.
    clock.advance(std::chrono::seconds(2));
    m->voiceBar()->send();
    // Sending is asynchronous and the bar goes away when it is done. Waiting for the null pointer
    // makes sure the attachment is there before it is examined.
    ASSERT_TRUE(kit::eventually([&] { return m->voiceBar() == nullptr; }));
    EXPECT_EQ(m->bottomName(), QStringLiteral("full"));
    ASSERT_EQ(engine.attachments.size(), 1);
    EXPECT_EQ(engine.attachments[0].kind, AttachmentKind::voice);
    EXPECT_EQ(engine.attachments[0].mime, QStringLiteral("audio/mp4"));
    EXPECT_EQ(engine.attachments[0].duration, std::chrono::milliseconds(2000));
    EXPECT_EQ(engine.attachments[0].waveform, Bytes(1, char(128)));
}

TEST_F(Conversation, AFailedVoiceSendSaysSoAndTheBarStillCloses) {
    direct(QStringLiteral("dm"), kBob);
    auto m = open(QStringLiteral("dm"));
    m->setRecording(true);
    devices.recorder->release();
    ASSERT_TRUE(kit::eventually([&] { return m->voiceBar()->started(); }));
    // Armed only after the recorder has started, right before the send, so that the upload is the
    // action that meets the failure.
    engine.failNextAction = [] { throw std::runtime_error("upload"); };
    m->voiceBar()->send();
    // The bar has to close after a failure as well. Otherwise the screen would stay in recording
    // and the normal composer would not come back.
    ASSERT_TRUE(kit::eventually([&] { return m->voiceBar() == nullptr; }));
    EXPECT_EQ(m->snack(),
              QStringLiteral("Couldn't send the voice message. Check your connection."));
    EXPECT_EQ(m->bottomName(), QStringLiteral("full"));
}

TEST_F(Conversation, EachAttachmentMessageKeepsOneViewForTheScreensLife) {
    direct(QStringLiteral("dm"), kBob);
    // say() returns a reference to the message held by the engine, so the attachment set below
    // becomes part of the stored message.
    ChatMessage& voice = say(QStringLiteral("dm"), kBob, QString());
    Attachment a;
    a.mediaId = QStringLiteral("0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b");
    a.mime = QStringLiteral("audio/mp4");
    a.kind = AttachmentKind::voice;
    voice.attachment = a;
    // Copied before the next say() adds to the same thread, because the reference might not stay
    // valid after that.
    const QString voiceId = voice.id;
    const QString textId = say(QStringLiteral("dm"), kBob, QStringLiteral("hi")).id;
    engine.notify();
    auto m = open(QStringLiteral("dm"));
    auto* view = qobject_cast<AttachmentViewModel*>(m->attachmentView(voiceId));
    ASSERT_NE(view, nullptr);
    // Asking again must give the same object. A new view for each request would lose what the old
    // one holds, such as a voice message that is playing.
    EXPECT_EQ(m->attachmentView(voiceId), view);
    EXPECT_EQ(view->body(), QStringLiteral("voice"));
    // A message without an attachment and an id that is not in the thread both give null, so
    // callers have to expect null.
    EXPECT_EQ(m->attachmentView(textId), nullptr);
    EXPECT_EQ(m->attachmentView(QStringLiteral("nothing")), nullptr);
    m->releaseAttachmentView(voiceId); // nothing playing: nothing happens
    EXPECT_FALSE(view->voice()->playing());
}

TEST_F(Conversation, BlockedChatOffersUnblock) {
    direct(QStringLiteral("dm"), kBob);
    engine.blocked.insert(kBob);
    auto m = open(QStringLiteral("dm"));
    EXPECT_EQ(m->blockedText(),
              QStringLiteral("You blocked Bob. Neither of you can send messages here."));
    // Unblocking goes through the engine and finishes later, hence the spin. The same open screen
    // then returns to the full composer without being opened again.
    m->unblock();
    spin();
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("unblock ") + kBob));
    EXPECT_EQ(m->bottomName(), QStringLiteral("full"));
}

TEST_F(Conversation, PanelShowsOnlyWhenOpenAndAllowed) {
    // The switch has to be on before the screen opens. The second half of the test opens another
    // screen with it off, where togglePanel() has no effect.
    features.composer.panelToggle = true;
    direct(QStringLiteral("dm"), kBob);
    auto m = open(QStringLiteral("dm"));
    EXPECT_FALSE(m->panelVisible());
    m->togglePanel();
    EXPECT_TRUE(m->panelVisible());
    // While the panel is open the button shows the keyboard, which is what the next tap brings
    // back.
    EXPECT_EQ(m->composer().panelToggleIcon(), QStringLiteral("keyboard"));
    m->setRecording(true);
    EXPECT_FALSE(m->panelVisible()) << "not while recording";
    m->setRecording(false);
    m->composer().tapField();
    EXPECT_FALSE(m->panelVisible()) << "a tap on the field closes it";
    features.composer.panelToggle = false;
    auto without = open(QStringLiteral("dm"));
    without->togglePanel();
    EXPECT_FALSE(without->panelVisible()) << "no expression store, no panel";
}

TEST_F(Conversation, ThreeUnseenGiveOneMarkReadAfterTheFrameWithThreeReceiptIds) {
    direct(QStringLiteral("dm"), kBob);
    // The last argument marks the messages as unseen. Their fourth argument runs 3, 2, 1, so no
    // two of them share the same value.
    for (int i = 0; i < 3; ++i)
        say(QStringLiteral("dm"), kBob, QStringLiteral("m"), 3 - i, false);
    auto m = open(QStringLiteral("dm"));
    // Changes that arrive before the frame must not each queue a marking of their own.
    engine.notify();
    engine.notify();
    EXPECT_EQ(engine.calls.count(QStringLiteral("markRead dm")), 0) << "not before the frame";
    // Marking waits for a drawn frame. The second fire() further down would expose a leftover
    // request, because it would raise the count to two.
    frames.fire();
    spin();
    frames.fire();
    spin();
    EXPECT_EQ(engine.calls.count(QStringLiteral("markRead dm")), 1);
    ASSERT_EQ(engine.readReceipts.size(), 1);
    // The three messages go out as one receipt with three ids, not as three receipts.
    EXPECT_EQ(engine.readReceipts[0].size(), 3);
}

TEST_F(Conversation, NothingUnseenAsksForNoMarking) {
    direct(QStringLiteral("dm"), kBob);
    say(QStringLiteral("dm"), kBob, QStringLiteral("old"), 5, true);
    auto m = open(QStringLiteral("dm"));
    frames.fire();
    spin();
    // With everything already seen the model does not even ask for a frame, so the fire() above
    // had nothing to run.
    EXPECT_EQ(frames.requests, 0);
    EXPECT_FALSE(engine.calls.contains(QStringLiteral("markRead dm")));
}

TEST_F(Conversation, TypingLineClearsByItselfAfterSixSeconds) {
    direct(QStringLiteral("dm"), kBob);
    engine.typing(QStringLiteral("dm"), kBob);
    auto m = open(QStringLiteral("dm"));
    EXPECT_EQ(m->subtitle(), QStringLiteral("typing…"));
    // No signal says that Bob stopped typing; time alone ends the line. Exactly six seconds is
    // already enough, and the spin lets the change reach the subtitle.
    clock.advance(std::chrono::seconds(6));
    spin();
    EXPECT_EQ(m->subtitle(), QStringLiteral("End-to-end encrypted"));
}

// The engine remembers a single viewed chat. The second screen takes the place over from the
// first, and closing it leaves the place empty instead of handing it back to the chat below.
TEST_F(Conversation, ViewingIsTakenAndGivenBackOnlyWhenStillHeld) {
    direct(QStringLiteral("a"), kBob);
    direct(QStringLiteral("b"), kCarol);
    auto first = open(QStringLiteral("a"));
    EXPECT_EQ(engine.viewingNow, QStringLiteral("a"));
    auto second = open(QStringLiteral("b"));
    EXPECT_EQ(engine.viewingNow, QStringLiteral("b"));
    second.reset();
    EXPECT_FALSE(engine.viewingNow);
    first.reset();
    EXPECT_FALSE(engine.viewingNow);
}

TEST_F(Conversation, AbsentThreadBuildsAsANotReadyDirectChat) {
    // The engine has no thread with this id. The model must still build, and it takes the cautious
    // values: no menu and no composer to write in.
    auto m = open(QStringLiteral("gone"));
    EXPECT_FALSE(m->moreVisible());
    EXPECT_EQ(m->subtitle(), QStringLiteral("End-to-end encrypted"));
    EXPECT_EQ(m->bottomName(), QStringLiteral("notReady"));
}

TEST_F(Conversation, TopicTitleAndItsMessages) {
    ChatThread& g = group(QStringLiteral("g"), QStringLiteral("Club"));
    // The third value of a topic is its emoji. It is empty for the first topic, whose title then
    // starts with "#" instead.
    g.topics = {{QStringLiteral("t1"), QStringLiteral("General"), QString()},
                {QStringLiteral("t2"), QStringLiteral("Books"), QStringLiteral("📚")}};
    // say() returns the stored message, so its topic can be changed in place before any screen is
    // opened.
    say(QStringLiteral("g"), kBob, QStringLiteral("no topic")).topic.reset();
    say(QStringLiteral("g"), kBob, QStringLiteral("books")).topic = QStringLiteral("t2");
    say(QStringLiteral("g"), kBob, QStringLiteral("unknown topic")).topic = QStringLiteral("zz");
    auto first = open(QStringLiteral("g"), QStringLiteral("t1"));
    EXPECT_EQ(first->title(), QStringLiteral("# General"));
    // The first topic also collects messages that have no topic or one the group does not know, so
    // none of them disappears. Here these are "no topic" and "unknown topic", which makes two
    // rows, while the second topic shows only its own message.
    EXPECT_EQ(first->bubbles().rows().size(), 2);
    auto books = open(QStringLiteral("g"), QStringLiteral("t2"));
    EXPECT_EQ(books->title(), QStringLiteral("📚 Books"));
    ASSERT_EQ(books->bubbles().rows().size(), 1);
    EXPECT_EQ(books->bubbles().rows()[0].body, QStringLiteral("books"));
}

// An open conversation stays while the app's language changes: its bar, bubbles and composer
// are worded again at once.
TEST_F(Conversation, AChangeOfLanguageRewordsTheOpenConversation) {
    direct(QStringLiteral("dm"), kBob);
    ChatMessage& mine = say(QStringLiteral("dm"), kMe, QStringLiteral("hi"), 1);
    mine.status = MessageStatus::sent;
    auto m = open(QStringLiteral("dm"));
    // Checks the English wording first, so the later checks prove a change. value(0) gives an
    // empty row if the list is empty, so a missing bubble fails the test instead of reading past
    // the end.
    ASSERT_TRUE(m->bubbles().rows().value(0).meta.endsWith(QStringLiteral(" · Sent")));
    ASSERT_EQ(m->composer().hint(), QStringLiteral("Message"));

    // There is no spin between the change and the checks, so the new wording has to be in place
    // when this call returns.
    scope->setFixedLocale(Locale(QStringLiteral("sv")));
    EXPECT_TRUE(m->bubbles().rows().value(0).meta.endsWith(QStringLiteral(" · Skickat")))
        << m->bubbles().rows().value(0).meta.toStdString();
    EXPECT_EQ(m->composer().hint(), QStringLiteral("Meddelande"));
    EXPECT_TRUE(m->subtitle().contains(QStringLiteral("End-to-end-krypterad")))
        << m->subtitle().toStdString();
    EXPECT_FALSE(m->composer().sendMirrored());
    // Arabic is written from right to left while Swedish is not, so only here does the arrow have
    // to be mirrored.
    scope->setFixedLocale(Locale(QStringLiteral("ar")));
    EXPECT_TRUE(m->composer().sendMirrored()) << "the send arrow points to the end side";
}

TEST_F(Conversation, AppBarIconsAndBack) {
    // 86400 seconds divided by 3600 gives the 24 hours expected in the label.
    direct(QStringLiteral("dm"), kBob).timer = std::chrono::seconds(86400);
    engine.protectedChats.insert(QStringLiteral("dm"));
    features.canPop = false;
    auto m = open(QStringLiteral("dm"));
    EXPECT_TRUE(m->shieldVisible());
    EXPECT_EQ(m->shieldLabel(), QStringLiteral("Protected chat"));
    EXPECT_TRUE(m->timerVisible());
    EXPECT_EQ(m->timerLabel(), QStringLiteral("Disappearing messages, 24 hours"));
    EXPECT_FALSE(m->backVisible());
    EXPECT_TRUE(m->moreVisible());
}

// --- sending ----------------------------------------------------------------------------------

class Sending : public Conversation {
protected:
    // Declared in the derived class, so it is destroyed before the engine, clock and safety source
    // of the base class that it was built with.
    std::unique_ptr<ConversationModel> m;
    void SetUp() override {
        direct(QStringLiteral("dm"), kBob);
        m = open(QStringLiteral("dm"));
    }
    // Replaces the whole text the way a user's edit does, rather than adding to it.
    void type(const QString& t) { m->composer().edit(t); }
};

TEST_F(Sending, BlanksAreNotSentAndStayAndAroundATextAreTrimmed) {
    type(QStringLiteral("   "));
    m->send();
    spin();
    // filter() finds the text anywhere in an entry, so this rules out a send to any chat. The
    // blanks stay in the field because nothing was sent.
    EXPECT_TRUE(engine.calls.filter(QStringLiteral("send ")).isEmpty());
    EXPECT_EQ(m->composer().text(), QStringLiteral("   "));
    type(QStringLiteral("  hi  "));
    m->send();
    spin();
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("send dm hi")));
    EXPECT_TRUE(m->composer().text().isEmpty());
}

TEST_F(Sending, ReplyCarriesTheTargetsReferenceAndTheBarClosesAtOnce) {
    const ChatMessage target = say(QStringLiteral("dm"), kBob, QStringLiteral("question"));
    engine.notify();
    m->replyTo(target.id);
    EXPECT_EQ(m->contextTitle(), QStringLiteral("Replying to Bob"));
    EXPECT_EQ(m->contextText(), QStringLiteral("question"));
    type(QStringLiteral("answer"));
    // Stays unset if the hook never runs. An unset optional is not equal to false, so the
    // comparison below also proves that the send got as far as the hook.
    std::optional<bool> barDuringSend;
    engine.duringSend = [&] { barDuringSend = m->contextVisible(); };
    m->send();
    spin();
    EXPECT_EQ(barDuringSend, false);
    const auto last = engine.lastMessage(QStringLiteral("dm"));
    ASSERT_TRUE(last && last->replyTo);
    // The reply stores the target's key() and not its bare id, which is why the whole message was
    // copied above.
    EXPECT_EQ(*last->replyTo, target.key());
}

// The text beside a reply is the user's own draft and survives closing the bar. The text of an
// edit belongs to the message being edited, so closing that bar empties the field.
TEST_F(Sending, ClosingTheBarsEditClearsTheTextReplyKeepsIt) {
    const ChatMessage mine = say(QStringLiteral("dm"), kMe, QStringLiteral("typo"));
    const ChatMessage theirs = say(QStringLiteral("dm"), kBob, QStringLiteral("x"));
    engine.notify();
    m->replyTo(theirs.id);
    type(QStringLiteral("kept"));
    m->closeContext();
    EXPECT_EQ(m->composer().text(), QStringLiteral("kept"));
    m->editOwn(mine.id);
    EXPECT_EQ(m->contextTitle(), QStringLiteral("Editing message"));
    EXPECT_EQ(m->contextCloseTooltip(), QStringLiteral("Cancel editing"));
    m->closeContext();
    EXPECT_TRUE(m->composer().text().isEmpty());
    EXPECT_FALSE(m->contextVisible());
}

TEST_F(Sending, BlanksWhileEditingKeepTheEditBar) {
    const ChatMessage mine = say(QStringLiteral("dm"), kMe, QStringLiteral("typo"));
    engine.notify();
    m->editOwn(mine.id);
    // Blank text neither saves the edit nor ends it. The bar must stay, because otherwise the next
    // text would go out as a new message instead of changing the old one.
    type(QStringLiteral("  "));
    m->send();
    spin();
    EXPECT_TRUE(m->contextVisible());
    EXPECT_EQ(m->composer().text(), QStringLiteral("  "));
    type(QStringLiteral("fixed"));
    m->send();
    spin();
    EXPECT_TRUE(
        engine.calls.contains(QStringLiteral("edit ") + mine.id + QStringLiteral(" fixed")));
}

TEST_F(Sending, FailedEditShowsItsTextAndDoesNotRestore) {
    const ChatMessage mine = say(QStringLiteral("dm"), kMe, QStringLiteral("typo"));
    engine.notify();
    m->editOwn(mine.id);
    type(QStringLiteral("fixed"));
    // A failed edit gives a snack bar but leaves the field empty, unlike a send that raises, which
    // gives the text back.
    engine.failNextAction = [] { throw std::runtime_error("offline"); };
    m->send();
    spin();
    EXPECT_EQ(m->snack(), QStringLiteral("Couldn't edit the message. Check your connection."));
    EXPECT_TRUE(m->composer().text().isEmpty());
}

TEST_F(Sending, SixCodesExplainTheFailureAtOnceOthersOnlyOnTheBubble) {
    struct Case {
        const char* code;
        const char* snack;
    };
    // The second column has three meanings. A text must match exactly, an empty string means that
    // no new snack bar appears, and null means there must be a new text of its own that is not the
    // general error.
    const Case cases[] = {
        {"request_pending", "You can send more once they've answered."},
        {"too_many_requests", "You've started many new conversations today. Try again tomorrow."},
        {"admins_only", "Only admins can send messages in this group."},
        {"business_first_contact", nullptr}, // the business text; checked non-empty below
        {"business_minor", nullptr},
        {"business_lapsed", "Something went wrong. Try again."},
        {"blocked", ""},
        {"server_error", ""},
    };
    for (const Case& c : cases) {
        // An outcome is a code and a flag for raising. With false the send returns normally and
        // the code describes the failure, while the tests with true make the call itself throw.
        engine.sendOutcomes.push_back({QString::fromLatin1(c.code), false});
        // The snack text of the previous row is still there, so silence is measured as no change.
        // The "blocked" row, for example, still sees "Something went wrong. Try again." from the
        // row before it and must leave it alone.
        const QString before = m->snack();
        type(QStringLiteral("hello"));
        m->send();
        spin();
        if (!c.snack) {
            EXPECT_NE(m->snack(), before) << c.code;
            EXPECT_FALSE(m->snack().isEmpty()) << c.code;
            EXPECT_NE(m->snack(), QStringLiteral("Something went wrong. Try again.")) << c.code;
        } else if (!*c.snack) {
            EXPECT_EQ(m->snack(), before) << c.code << " shows no snack bar";
        } else {
            EXPECT_EQ(m->snack(), QString::fromUtf8(c.snack)) << c.code;
        }
        m->composer().replace(QString(), 0);
        // Clear the snack so the next case sees its own.
        engine.sendOutcomes.clear();
    }
}

TEST_F(Sending, ASendThatRaisesGivesTheTextAndReplyBack) {
    const ChatMessage target = say(QStringLiteral("dm"), kBob, QStringLiteral("q"));
    engine.notify();
    m->replyTo(target.id);
    type(QStringLiteral("my answer"));
    // No code, but the call raises. The model then puts back both the text and the reply target it
    // had already cleared, so the user can simply try again.
    engine.sendOutcomes.push_back({std::nullopt, true});
    m->send();
    spin();
    EXPECT_EQ(m->composer().text(), QStringLiteral("my answer"));
    ASSERT_TRUE(m->replyTarget());
    EXPECT_EQ(m->replyTarget()->id, target.id);
    EXPECT_EQ(m->snack(), QStringLiteral("Couldn't do that. Check your connection."));
}

TEST_F(Sending, ASendThatRaisesNeverOverwritesNewlyTypedText) {
    type(QStringLiteral("first"));
    engine.sendOutcomes.push_back({std::nullopt, true});
    // Runs while the send is under way, after the field was cleared. Giving "first" back now would
    // wipe out the newer text, so only the snack bar reports the failure.
    engine.duringSend = [&] { m->composer().edit(QStringLiteral("typed meanwhile")); };
    m->send();
    spin();
    EXPECT_EQ(m->composer().text(), QStringLiteral("typed meanwhile"));
    EXPECT_EQ(m->snack(), QStringLiteral("Couldn't do that. Check your connection."));
}

TEST_F(Conversation, AFailedFirstMessageGivesTheRequestsComposerBack) {
    // The last argument makes this a request from the user that Bob has not answered, so only one
    // message is allowed.
    engine.addThread(fakeDirect(QStringLiteral("out"), kMe, kBob, kBob));
    auto m = open(QStringLiteral("out"));
    std::optional<QString> during;
    engine.duringSend = [&] { during = m->bottomName(); };
    // The send returns with an error code and does not raise. The message counts as used while it
    // is on its way, but a failed one must not use up the request, or the user could never write
    // to Bob.
    engine.sendOutcomes.push_back({QStringLiteral("recipient_restricted"), false});
    m->composer().edit(QStringLiteral("hello"));
    m->send();
    spin();
    EXPECT_EQ(during, QStringLiteral("requestWaiting")) << "used as soon as it is stored";
    EXPECT_EQ(m->bottomName(), QStringLiteral("outgoingRequest"));
    EXPECT_TRUE(m->composerVisible());
}

TEST_F(Sending, TypingSignalOnlyForTextInTheFullComposer) {
    type(QStringLiteral("  "));
    // The blanks before this give no signal, so the single recorded call comes from the first real
    // letter.
    type(QStringLiteral("h"));
    spin();
    EXPECT_EQ(engine.calls.count(QStringLiteral("typing dm")), 1);
    engine.addThread(fakeDirect(QStringLiteral("out"), kMe, kCarol, kCarol));
    auto req = open(QStringLiteral("out"));
    // Someone who has not accepted the request is not told that the user is typing, although the
    // field does take text.
    req->composer().edit(QStringLiteral("hello"));
    spin();
    EXPECT_EQ(engine.calls.count(QStringLiteral("typing out")), 0);
}

TEST_F(Sending, InsertEmojiReplacesTheSelectionOrAppends) {
    struct Case {
        const char* text;
        int start, end;
        const char* result;
        int cursor;
    };
    // Positions count UTF-16 units, and this emoji takes two. In "ab" with the cursor at 1 the new
    // cursor is 1 + 2 = 3. In "abcd" the selection from 1 to 3 removes "bc" first. A start of -1
    // means there is no cursor, so the emoji goes to the end, at 2 + 2 = 4.
    const Case cases[] = {
        {"ab", 1, 1, "a🙂b", 3},
        {"abcd", 1, 3, "a🙂d", 3},
        {"ab", -1, -1, "ab🙂", 4},
        {"", 0, 0, "🙂", 2},
    };
    for (const Case& c : cases) {
        m->composer().replace(QString::fromUtf8(c.text), 0);
        m->composer().select(c.start, c.end);
        m->insertEmoji(QStringLiteral("🙂"));
        EXPECT_EQ(m->composer().text(), QString::fromUtf8(c.result)) << c.text;
        EXPECT_EQ(m->composer().selectionStart(), c.cursor) << c.text;
    }
    EXPECT_TRUE(m->composer().showSend());
}

TEST_F(Sending, KeptMediaAndRecordingsAreNamedAndTypedAndFailuresWorded) {
    m->sendKept(Bytes(), QStringLiteral("image/webp"), AttachmentKind::sticker);
    m->sendKept(Bytes(), QStringLiteral("image/png"), AttachmentKind::sticker);
    m->sendKept(Bytes(), QStringLiteral("image/gif"), AttachmentKind::gif);
    // The same recording, waveform included, is sent as both kinds. That shows the model drops the
    // waveform for a video note but keeps the duration.
    Recording voice{Bytes(), std::chrono::milliseconds(1500), Bytes(4, 7)};
    m->sendRecording(voice, AttachmentKind::voice);
    m->sendRecording(voice, AttachmentKind::videoNote);
    spin();
    ASSERT_EQ(engine.attachments.size(), 5);
    // File names carry the clock's time in milliseconds, made from microseconds. The test clock
    // does not move here, so both recordings get the same number.
    const QString ms = QString::number(clock.now().micros / 1000);
    EXPECT_EQ(engine.attachments[0].name, QStringLiteral("sticker.webp"));
    EXPECT_EQ(engine.attachments[1].name, QStringLiteral("sticker.png"));
    EXPECT_EQ(engine.attachments[2].name, QStringLiteral("animation.gif"));
    EXPECT_EQ(engine.attachments[2].mime, QStringLiteral("image/gif"));
    EXPECT_EQ(engine.attachments[3].name, QStringLiteral("voice-") + ms + QStringLiteral(".m4a"));
    EXPECT_EQ(engine.attachments[3].mime, QStringLiteral("audio/mp4"));
    EXPECT_TRUE(engine.attachments[3].waveform);
    EXPECT_EQ(engine.attachments[4].name, QStringLiteral("video-") + ms + QStringLiteral(".mp4"));
    EXPECT_EQ(engine.attachments[4].mime, QStringLiteral("video/mp4"));
    EXPECT_FALSE(engine.attachments[4].waveform);
    EXPECT_EQ(engine.attachments[4].duration, std::chrono::milliseconds(1500));

    struct Case {
        std::function<void()> act;
        const char* text;
    };
    const Case cases[] = {
        {[&] { m->sendKept(Bytes(), QStringLiteral("image/gif"), AttachmentKind::gif); },
         "Couldn't send the GIF. Try again."},
        {[&] { m->sendKept(Bytes(), QStringLiteral("image/png"), AttachmentKind::sticker); },
         "Couldn't send the sticker. Try again."},
        {[&] { m->sendRecording(voice, AttachmentKind::voice); },
         "Couldn't send the voice message. Check your connection."},
        {[&] { m->sendRecording(voice, AttachmentKind::videoNote); },
         "Couldn't send the video message. Check your connection."},
    };
    for (const Case& c : cases) {
        // The hook covers one action only, so it is set again for every row.
        engine.failNextAction = [] { throw std::runtime_error("upload"); };
        c.act();
        spin();
        EXPECT_EQ(m->snack(), QString::fromUtf8(c.text));
    }
}

TEST_F(Sending, LikeTogglesTheHeartAndChipsReactOrRemove) {
    ChatMessage& theirs = say(QStringLiteral("dm"), kBob, QStringLiteral("nice"));
    theirs.reactions.insert(kBob, QStringLiteral("👍"));
    engine.notify();
    // Copied so that the following steps do not depend on the reference while reactions change the
    // stored message.
    const QString id = theirs.id;
    m->like(id);
    spin();
    EXPECT_EQ(engine.message(QStringLiteral("dm"), id)->reactions.value(kMe),
              QStringLiteral("❤️"));
    // A second like takes the heart away again, so like() works as a switch and does not simply
    // set it.
    m->like(id);
    spin();
    EXPECT_FALSE(engine.message(QStringLiteral("dm"), id)->reactions.contains(kMe));
    // The number is the position among the reaction chips. The user's heart is gone by now, so
    // position 0 can only be Bob's thumb, and tapping it adds the user's own.
    m->tapReaction(id, 0);
    spin();
    EXPECT_EQ(engine.message(QStringLiteral("dm"), id)->reactions.value(kMe), QStringLiteral("👍"));
    m->tapReaction(id, 0);
    spin();
    EXPECT_FALSE(engine.message(QStringLiteral("dm"), id)->reactions.contains(kMe));
    // Taking back the user's reaction must leave the same emoji from Bob in place.
    EXPECT_EQ(engine.message(QStringLiteral("dm"), id)->reactions.value(kBob), QStringLiteral("👍"));
}

// --- composer and wallpaper --------------------------------------------------------------------

TEST(Composer, ButtonsForEveryCombinationOfActionsAndText) {
    auto scope = ScreenFixture::englishScope();
    const BuildContext ctx = contextOf(*scope);
    // Four switches give 2 x 2 x 2 x 2 = 16 combinations, one for each value of the four bits. The
    // value 5, for example, turns on the first and the third.
    for (int bits = 0; bits < 16; ++bits) {
        ComposerCallbacks cb{bool(bits & 1), bool(bits & 2), bool(bits & 4), bool(bits & 8)};
        for (const char* text : {"", "   ", "a"}) {
            ComposerModel c(ctx);
            c.configure(cb, false);
            c.edit(QString::fromLatin1(text));
            // Blanks count as no text, which is why "   " is tested beside the empty string.
            const bool has = QString::fromLatin1(text).trimmed().size() > 0;
            const std::string name = std::to_string(bits) + " '" + text + "'";
            EXPECT_EQ(c.attachVisible(), cb.attach) << name;
            EXPECT_EQ(c.panelToggleVisible(), cb.panelToggle) << name;
            // Send and record are exact opposites, so one of them is always visible. With no
            // actions and only blanks, send is shown because there is no voice to take its place,
            // but it stays disabled.
            EXPECT_EQ(c.showSend(), has || !cb.voice) << name;
            EXPECT_EQ(c.sendEnabled(), has) << name;
            EXPECT_EQ(c.showRecord(), !has && cb.voice) << name;
            EXPECT_EQ(c.videoNoteEnabled(), cb.videoNote) << name;
        }
    }
    ComposerModel c(ctx);
    // The second argument says whether the panel is open. The tooltip names what a tap will bring,
    // so it says "Keyboard" while the panel is showing.
    c.configure({false, false, false, true}, true);
    EXPECT_EQ(c.panelToggleTooltip(), QStringLiteral("Keyboard"));
    c.configure({false, false, false, true}, false);
    EXPECT_EQ(c.panelToggleTooltip(), QStringLiteral("Emoji, GIFs and stickers"));
}

TEST_F(Conversation, OutgoingRequestGetsTheReducedComposer) {
    // Everything is switched on, so whatever is missing from the first composer is missing because
    // of the request. The second chat, opened with the same switches, shows attach and record
    // again.
    features.composer = {true, true, true, true};
    engine.addThread(fakeDirect(QStringLiteral("out"), kMe, kBob, kBob));
    auto m = open(QStringLiteral("out"));
    const ComposerModel& c = m->composer();
    EXPECT_FALSE(c.attachVisible());
    EXPECT_FALSE(c.panelToggleVisible());
    EXPECT_FALSE(c.showRecord());
    EXPECT_TRUE(c.showSend());
    EXPECT_FALSE(c.sendEnabled());
    direct(QStringLiteral("dm"), kCarol);
    auto full = open(QStringLiteral("dm"));
    EXPECT_TRUE(full->composer().attachVisible());
    EXPECT_TRUE(full->composer().showRecord());
}

TEST(Wallpaper, SevenRowsWithNoneForTheFirst) {
    struct Case {
        int index;
        QRgb top, bottom;
    };
    const Case cases[] = {{1, 0xFFE3F7F1, 0xFFF7FAFB}, {2, 0xFFE6EEF8, 0xFFF4F7FC},
                          {3, 0xFFF8EDE3, 0xFFFDF8F3}, {4, 0xFFEDE7F6, 0xFFF8F5FC},
                          {5, 0xFFFCE4EC, 0xFFFFF5F8}, {6, 0xFFE8EEF1, 0xFFE8EEF1}};
    // Index 0 stands for no wallpaper, and 7 lies just past the last one. Both give an empty
    // result, so callers have to check it before using the colours.
    EXPECT_FALSE(wallpaperGradient(0));
    EXPECT_FALSE(wallpaperGradient(7));
    for (const Case& c : cases) {
        // Colours are written as alpha, red, green and blue, with FF for fully opaque. The last
        // row has the same colour at the top and the bottom, so it appears as a flat surface.
        const auto g = wallpaperGradient(c.index);
        ASSERT_TRUE(g) << c.index;
        EXPECT_EQ(g->first.rgba(), c.top) << c.index;
        EXPECT_EQ(g->second.rgba(), c.bottom) << c.index;
    }
}

} // namespace
