// The app as its host mounts it, over a signed-in state whose chats tab runs on the in-memory
// engine. One mount per process: the theme tokens are one per QML engine.
#include "chat/chat_tab.h"
#include "fake_chat_screen_engine.h"
#include "kit/qml_harness.h"
#include "l10n/app_text_rtl.h"
#include "platform/password_check.h"
#include "settings/app_settings.h"
#include "settings/login_password_auth.h"
#include "shell/app_mount.h"
#include "shell/chat_wiring.h"
#include "shell_fixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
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
    void useMessenger(SnackMessenger* messenger) override { tab_.setMessenger(messenger); }
    FakeChatScreenEngine& engine() { return engine_; }
    ChatListModel& list() { return *qobject_cast<ChatListModel*>(tab_.list()); }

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
            auto tab = std::make_unique<FakeEngineTab>(clock, &host);
            if (seed) {
                seed(tab->engine());
                tab->engine().notify();
            }
            made = tab.get();
            return tab;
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

    // Signs in over the stored slot with these settings and waits for the chat list.
    void mountSignedIn(const char* settings) {
        dir.write("data/settings.json", settings);
        storeSlots(R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})");
        storeSession("0", "a");
        make();
        shown = state.get();
        ASSERT_TRUE(mounted.mount(host, dir.path("assets"), std::move(state)));
        waitFor([&] { return find(QStringLiteral("new-chat")) != nullptr; });
        ASSERT_EQ(shown->phase(), QuillmoorAppState::Phase::signedIn);
        ASSERT_NE(made, nullptr);
    }

    QuillmoorAppState* shown = nullptr;
    FakeEngineTab* made = nullptr;
    // What the tab's engine holds when it starts.
    std::function<void(FakeChatScreenEngine&)> seed;
};

// The login password check with one right password, recording what it was asked.
class MountPasswordCheck final : public PasswordCheck {
public:
    QStringList checked;
    QCoro::Task<bool> available() override { co_return true; }
    QCoro::Task<bool> verify(QString password) override {
        checked << password;
        co_return password == u"right horse";
    }
};

} // namespace

TEST_F(Mount, TheSettingsLanguageWordsAndMirrorsTheChatsAndFollowsEveryChange) {
    mountSignedIn(R"({"language":"ar"})");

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

// Arabic chosen on the language page of the mounted app is stored, turns the whole window right
// to left, and the settings home shows its rows mirrored when the page is left.
TEST_F(Mount, ArabicChosenInTheSettingsIsStoredAndMirrorsTheSettingsHome) {
    mountSignedIn("{}");
    const auto tap = [&](const QString& key) {
        waitFor([&] { return find(key) != nullptr; });
        QQuickItem* item = find(key);
        ASSERT_NE(item, nullptr) << key.toStdString();
        // Scrolls the nearest list so that the item stands in the window.
        for (QQuickItem* up = item->parentItem(); up; up = up->parentItem())
            if (up->inherits("QQuickFlickable")) {
                QQuickItem* content = up->property("contentItem").value<QQuickItem*>();
                const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
                const qreal most =
                    std::max<qreal>(0, up->property("contentHeight").toReal() - up->height());
                up->setProperty("contentY", std::clamp<qreal>(top - up->height() / 3, 0, most));
                QCoreApplication::processEvents();
                break;
            }
        const QPoint centre =
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        // A pushed page takes taps once its transition has ended.
        QTest::qWait(400);
        // The pointer moves there first, as a hand's does; a press out of nowhere can miss.
        QTest::mouseMove(&host, centre);
        QTest::qWait(100);
        QTest::mousePress(&host, Qt::LeftButton, {}, centre);
        QTest::mouseRelease(&host, Qt::LeftButton, {}, centre, 50);
    };
    // Whether the row's icon stands after its chevron, seen from the left.
    const auto rowMirrored = [&](const QString& key) {
        QQuickItem* row = find(key);
        if (!row)
            return std::optional<bool>();
        QQuickItem *icon = nullptr, *chevron = nullptr;
        QList<QQuickItem*> open{row};
        while (!open.isEmpty()) {
            QQuickItem* item = open.takeFirst();
            if (item->objectName() == u"settings-tile-icon")
                icon = item;
            if (item->objectName() == u"settings-tile-chevron")
                chevron = item;
            open += item->childItems();
        }
        if (!icon || !chevron)
            return std::optional<bool>();
        return std::optional<bool>(icon->mapToScene(QPointF(0, 0)).x() >
                                   chevron->mapToScene(QPointF(0, 0)).x());
    };
    const QString privacy = QStringLiteral("settings-entry-privacy");

    // The bar takes taps once the first frames after the mount have settled.
    for (int i = 0; i < 10 && !rowMirrored(privacy); ++i) {
        ASSERT_NO_FATAL_FAILURE(tap(QStringLiteral("tab-profile")));
        QDeadlineTimer deadline(500);
        while (!rowMirrored(privacy) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(rowMirrored(privacy), std::optional<bool>(false));
    ASSERT_NO_FATAL_FAILURE(tap(QStringLiteral("settings-entry-language")));
    ASSERT_NO_FATAL_FAILURE(tap(QStringLiteral("language-ar")));
    const auto stored = [&] {
        QFile file(dir.path("data/settings.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    waitFor([&] { return stored().contains(R"("language":"ar")"); });
    EXPECT_TRUE(stored().contains(R"("language":"ar")")) << stored().toStdString();
    waitFor([&] { return QGuiApplication::layoutDirection() == Qt::RightToLeft; });
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);

    ASSERT_NO_FATAL_FAILURE(tap(QStringLiteral("settings-back")));
    waitFor([&] { return rowMirrored(privacy) == std::optional<bool>(true); });
    EXPECT_EQ(rowMirrored(privacy), std::optional<bool>(true));
}

// The chats' texts and the root's own show on the window's one bar, in the app's language; the
// newest replaces the one shown, and it goes after its time.
TEST_F(Mount, TheRootHostsTheOneSnackBarOfEveryScreen) {
    seed = [](FakeChatScreenEngine& engine) {
        engine.addThread(fakeDirect(QStringLiteral("dm"), QStringLiteral("me-account-id"),
                                    QStringLiteral("bob-account-id")));
    };
    mountSignedIn(R"({"language":"sv"})");
    made->engine().failNextAction = [] { throw std::runtime_error("offline"); };
    made->list().runAction(QStringLiteral("dm"), QStringLiteral("chat-favorite"));
    const QString failed = QStringLiteral("Det gick inte att göra det. Kontrollera anslutningen.");
    waitFor([&] { return textOf(QStringLiteral("snack-text")) == failed; });
    EXPECT_EQ(textOf(QStringLiteral("snack-text")), failed);

    shown->say(QStringLiteral("You are now in Bob"));
    waitFor([&] {
        return textOf(QStringLiteral("snack-text")) == QStringLiteral("You are now in Bob");
    });
    EXPECT_EQ(textOf(QStringLiteral("snack-text")), QStringLiteral("You are now in Bob"));
    int bars = 0;
    QList<QQuickItem*> open{host.contentItem()};
    while (!open.isEmpty()) {
        QQuickItem* item = open.takeFirst();
        bars += item->objectName() == QStringLiteral("snack-bar");
        open += item->childItems();
    }
    EXPECT_EQ(bars, 1);

    clock.advance(SnackMessenger::kShort);
    waitFor([&] { return find(QStringLiteral("snack-bar")) == nullptr; });
    EXPECT_EQ(find(QStringLiteral("snack-bar")), nullptr) << "gone after its time";
}

// A Latin name before a right-to-left message is isolated while the app reads right to left, so
// the line takes the message's direction; the preview follows each change of language.
TEST_F(Mount, ASendersNameInAPreviewIsIsolatedWhileTheAppReadsRightToLeft) {
    seed = [](FakeChatScreenEngine& engine) {
        const QString carol = QStringLiteral("carol-account-id");
        engine.names.insert(carol, QStringLiteral("Carol"));
        engine.addThread(fakeGroup(QStringLiteral("team"),
                                   {{QStringLiteral("me-account-id"), QStringLiteral("admin")},
                                    {carol, QStringLiteral("member")}}));
        ChatMessage m;
        m.id = QStringLiteral("carol/1");
        m.conversationId = QStringLiteral("team");
        m.sender = carol;
        m.text = QStringLiteral("مرحبا");
        m.sentAt = kit::ManualClock::kStart;
        engine.addMessage(m);
    };
    mountSignedIn(R"({"language":"ar"})");
    const QString isolated = QStringLiteral("\u2068Carol\u2069: مرحبا");
    const QString plain = QStringLiteral("Carol: مرحبا");
    const struct {
        std::optional<QString> language;
        const QString& preview;
    } steps[] = {{QStringLiteral("ar"), isolated},
                 {QStringLiteral("sv"), plain},
                 {QStringLiteral("fa"), isolated},
                 {std::nullopt, plain}};
    bool first = true;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.language.value_or(QStringLiteral("unset")).toStdString());
        if (!first)
            setLanguage(step.language);
        first = false;
        waitFor([&] { return textOf(QStringLiteral("chat-preview-team")) == step.preview; });
        EXPECT_EQ(textOf(QStringLiteral("chat-preview-team")), step.preview);
    }
}

// The app lock hides what a bar says as it hides the screens: the bar is not shown, and where it
// would stand the window shows the cover.
TEST_F(Mount, TheAppLockCoversTheSnackBar) {
    mountSignedIn(R"({"app_lock":true})");
    waitFor([&] { return find(QStringLiteral("app-lock")) != nullptr; });
    ASSERT_NE(find(QStringLiteral("app-lock")), nullptr) << "locked as the settings load";
    shown->say(QStringLiteral("You are now in Bob"));
    QTest::qWait(300);
    EXPECT_EQ(find(QStringLiteral("snack-bar")), nullptr);
    const QImage shot = host.grabWindow();
    const QPoint barPlace(24, shot.height() - 40);
    EXPECT_EQ(shot.pixelColor(barPlace), Tokens::instance().snack()) << "the brand's dark";
}

// The lock in the root with the real prompt: the first signed-in frame is covered and asks, a
// wrong password keeps the prompt with its error, the right one lifts the cover.
TEST_F(Mount, TheRootsLockPromptRefusesAWrongPasswordAndTheRightOneLiftsTheCover) {
    auto check = std::make_shared<MountPasswordCheck>();
    lockPrompt = std::make_shared<DeviceLockPrompt>();
    deviceAuth = std::make_shared<LoginPasswordDeviceAuth>(*lockPrompt, check);
    mountSignedIn(R"({"app_lock":true})");
    waitFor([&] { return find(QStringLiteral("device-lock-field")) != nullptr; });
    ASSERT_NE(find(QStringLiteral("app-lock")), nullptr);
    ASSERT_NE(find(QStringLiteral("device-lock-field")), nullptr) << "asked at the first frame";
    const auto answer = [&](const QString& password) {
        QQuickItem* field = find(QStringLiteral("device-lock-field"));
        ASSERT_NE(field, nullptr);
        field->forceActiveFocus();
        for (const QChar c : password)
            QTest::keyClick(&host, c.toLatin1());
        QQuickItem* ok = find(QStringLiteral("device-lock-ok"));
        ASSERT_NE(ok, nullptr);
        const QPointF centre = ok->mapToScene(QPointF(ok->width() / 2, ok->height() / 2));
        QTest::mouseClick(&host, Qt::LeftButton, {}, centre.toPoint());
    };
    answer(QStringLiteral("wrong"));
    waitFor([&] { return find(QStringLiteral("device-lock-error")) != nullptr; });
    EXPECT_NE(find(QStringLiteral("device-lock-error")), nullptr);
    EXPECT_NE(find(QStringLiteral("app-lock")), nullptr) << "still covered";
    answer(QStringLiteral("right horse"));
    waitFor([&] { return find(QStringLiteral("app-lock")) == nullptr; });
    EXPECT_EQ(find(QStringLiteral("app-lock")), nullptr);
    EXPECT_EQ(find(QStringLiteral("device-lock-field")), nullptr);
    EXPECT_EQ(check->checked, (QStringList{"wrong", "right horse"}));
    waitFor([&] { return find(QStringLiteral("new-chat")) != nullptr; });
    EXPECT_NE(find(QStringLiteral("new-chat")), nullptr) << "the chats are reachable again";
}
