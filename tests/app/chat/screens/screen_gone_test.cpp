// Steps that end after their screen went still tell the user, on the window's bar.
#include "chat/conversation_model.h"
#include "chat/frame_clock.h"
#include "chat/topics/topics_screens.h"
#include "contacts/new_chat_model.h"
#include "contacts/new_group_model.h"
#include "contacts/open_chat_with.h"
#include "l10n/chat/chat_l10n.h"
#include "screen_fixture.h"
#include "shell/snack_messenger.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

namespace {

// Adds what the screens in the table need beyond the fixture: an opener that opens nothing, a
// frame clock driven by hand, and a wait that ends only when the test moves the manual clock.
class ScreenGone : public ScreenFixture {
protected:
    NoOpener opener;
    ManualFrameClock frames;

    // Waits a second of the manual clock.
    std::function<QCoro::Task<void>()> aSecond() {
        // A QCoro task starts running when it is called, so the captured `this` is read before the
        // first suspension. After that only the local `waiting` is used.
        return [this]() -> QCoro::Task<void> {
            auto waiting = clock.sleep(std::chrono::seconds(1));
            co_await std::move(waiting);
        };
    }
    const ChatL10n& chat() const { return L10nContext::chatL10n(ctx); }
};

// Each step starts on a live screen, loses that screen while it waits, and must still report its
// end on the bar. The bar has to be empty before the clock moves and hold the text afterwards.
TEST_F(ScreenGone, AStepThatEndsAfterItsScreenWentSpeaksOnTheWindowsBar) {
    direct(QStringLiteral("dm"), kBob);
    engine.addThread(fakeDirect(QStringLiteral("req"), kBob, kMe, kMe));
    group(QStringLiteral("team"));
    struct Step {
        const char* name;
        // Called inside the loop, not while the table is built, so each row sets its hooks on the
        // shared engine just before its own step.
        std::function<std::unique_ptr<QObject>()> make;
        // Starts the screen's step, which waits a second before it ends.
        std::function<void(QObject&)> start;
        QString says;
    };
    const Step steps[] = {
        {"new chat: opening fails",
         [&]() -> std::unique_ptr<QObject> {
             engine.openDirectHook = [this](QString) -> QCoro::Task<ChatThread> {
                 auto waiting = clock.sleep(std::chrono::seconds(1));
                 co_await std::move(waiting);
                 throw std::runtime_error("offline");
             };
             return std::make_unique<NewChatModel>(engine, ctx, opener);
         },
         [&](QObject& m) { static_cast<NewChatModel&>(m).openPerson(kCarol); },
         chat().errorGeneric()},
        {"new group: making it fails",
         [&]() -> std::unique_ptr<QObject> {
             engine.holdGroup = aSecond();
             engine.failNextGroup = [] { throw std::runtime_error("offline"); };
             return std::make_unique<NewGroupModel>(engine, ctx, opener);
         },
         [&](QObject& m) {
             auto& group = static_cast<NewGroupModel&>(m);
             group.toggle(kBob);
             group.setName(QStringLiteral("Lunch"));
             group.create();
         },
         chat().errorGeneric()},
        {"topics: saving fails",
         [&]() -> std::unique_ptr<QObject> {
             engine.holdTopics = aSecond();
             engine.failNextTopics = [] { throw std::runtime_error("offline"); };
             return std::make_unique<TopicsEditorModel>(engine, QStringLiteral("team"), ctx);
         },
         [&](QObject& m) { static_cast<TopicsEditorModel&>(m).setUseTopics(true); },
         chat().errorGeneric()},
        {"conversation: spam reported",
         [&]() -> std::unique_ptr<QObject> {
             // The only row without a failure hook: the report succeeds, so a message of success
             // is expected.
             engine.holdReport = aSecond();
             return std::make_unique<ConversationModel>(engine, QStringLiteral("req"), std::nullopt,
                                                        nullptr, ctx, clock, clock, &frames,
                                                        ConversationFeatures{});
         },
         [&](QObject& m) {
             // Gives work queued while the model was built its turns before the report starts.
             spin();
             static_cast<ConversationModel&>(m).reportSpam();
         },
         chat().reportedAsSpam()},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // A new bar for each row keeps an earlier message from passing the check. Declared before
        // the screen, it also outlives it.
        SnackMessenger bar(clock);
        auto screen = s.make();
        // A cast by reference throws std::bad_cast when the model is no WindowSayer, instead of
        // carrying on with a null pointer.
        dynamic_cast<WindowSayer&>(*screen).setMessenger(&bar);
        s.start(*screen);
        spin();
        // The spin before this lets the step reach its wait, so the screen is destroyed in the
        // middle of the step.
        screen.reset();
        EXPECT_FALSE(bar.shown()) << "nothing ended yet";

        // Exactly the second the steps wait for; the spin after it runs what the clock woke.
        clock.advance(std::chrono::seconds(1));
        spin();
        EXPECT_TRUE(bar.shown());
        EXPECT_EQ(bar.text(), s.says);
    }
}

} // namespace
