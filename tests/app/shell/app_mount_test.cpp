// The app as its host mounts it, over a signed-in state whose chats tab runs on the in-memory
// engine. One mount per process: the theme tokens are one per QML engine.
#include "chat/chat_tab.h"
#include "fake_chat_screen_engine.h"
#include "l10n/app_text_rtl.h"
#include "settings/app_settings.h"
#include "shell/app_mount.h"
#include "shell/chat_wiring.h"
#include "shell_fixture.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>

namespace {

// A chats tab over the fake engine, worded in the context of the mounted root as the app's
// own tab is.
class FakeEngineTab final : public ChatTabHost {
public:
    FakeEngineTab(kit::ManualClock& clock, QQuickWindow* window)
        : engine_(QStringLiteral("me-account-id"), clock)
        , tab_(engine_, contextIn(window), clock, clock, nullptr, nullptr) {}
    QObject* tab() const override { return const_cast<ChatTab*>(&tab_); }
    ChatScreenEngine* screenEngine() const override {
        return const_cast<FakeChatScreenEngine*>(&engine_);
    }

private:
    FakeChatScreenEngine engine_;
    ChatTab tab_;
};

class Mount : public ShellFixture {
protected:
    QQuickWindow host;
    AppMount mounted;

    Mount() {
        host.resize(1280, 720);
        host.show();
        window = &host;
        makeChatTab = [this](std::shared_ptr<ChatRun>) -> std::unique_ptr<ChatTabHost> {
            return std::make_unique<FakeEngineTab>(clock, &host);
        };
    }
    ~Mount() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    QQuickItem* find(const QString& name) const {
        QList<QQuickItem*> open{host.contentItem()};
        while (!open.isEmpty()) {
            QQuickItem* item = open.takeFirst();
            if (item->objectName() == name && item->isVisible())
                return item;
            open += item->childItems();
        }
        return nullptr;
    }
    QString textOf(const QString& name) const {
        QQuickItem* item = find(name);
        return item ? item->property("text").toString() : QString();
    }
    // Whether the "+" of the chat list, anchored to the end side, stands on the left.
    bool newChatOnTheLeft() const {
        QQuickItem* button = find(QStringLiteral("new-chat"));
        return button && button->mapToScene(QPointF(0, 0)).x() < host.width() / 2.0;
    }
    static void waitFor(const std::function<bool()>& holds) {
        QDeadlineTimer deadline(5000);
        while (!holds() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
    }
    void setLanguage(std::optional<QString> language) {
        QuillmoorAppState* state = shown;
        kit::await(state->settings().update([&](AppSettings& s) { s.language = language; }));
        settle();
    }

    QuillmoorAppState* shown = nullptr;
};

} // namespace

TEST_F(Mount, TheSettingsLanguageWordsAndMirrorsTheChatsAndFollowsEveryChange) {
    dir.write("data/settings.json", R"({"language":"ar"})");
    storeSlots(R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})");
    storeSession("0", "a");
    make();
    shown = state.get();
    ASSERT_TRUE(mounted.mount(host, dir.path("assets"), std::move(state)));
    waitFor([&] { return find(QStringLiteral("chat-list-empty")) != nullptr; });
    ASSERT_EQ(shown->phase(), QuillmoorAppState::Phase::signedIn);

    struct Step {
        std::optional<QString> language;
        const char* empty;
        bool rightToLeft;
    } steps[] = {
        {QStringLiteral("ar"), "لا توجد محادثات بعد. ابدأ واحدة بالزر أدناه.", true},
        {QStringLiteral("sv"), "Inga konversationer än. Starta en med knappen nedan.", false},
        {QStringLiteral("fa"), "هنوز گفتگویی نیست. با دکمهٔ پایین یکی را شروع کنید.", true},
        // The system's languages of this process (LANGUAGE=de).
        {std::nullopt, "Noch keine Unterhaltungen. Starte eine mit der Taste unten.", false},
    };
    bool first = true;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.language.value_or(QStringLiteral("unset")).toStdString());
        if (!first)
            setLanguage(step.language);
        first = false;
        const QString empty = QString::fromUtf8(step.empty);
        waitFor([&] { return textOf(QStringLiteral("chat-list-empty")) == empty; });
        EXPECT_EQ(textOf(QStringLiteral("chat-list-empty")), empty);
        waitFor([&] { return newChatOnTheLeft() == step.rightToLeft; });
        EXPECT_EQ(newChatOnTheLeft(), step.rightToLeft);
        EXPECT_EQ(QGuiApplication::layoutDirection(),
                  step.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        EXPECT_EQ(appTextRtl.load(), step.rightToLeft);
    }
}
