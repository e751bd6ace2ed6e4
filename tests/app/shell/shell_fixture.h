#pragma once

#include "accounts/phone_accounts.h"
#include "api/http_messaging_api.h"
#include "chat/chat_engine.h"
#include "device/device_key.h"
#include "fake_identity_api.h"
#include "kit/await.h"
#include "kit/debug_lines.h"
#include "kit/fake_link_source.h"
#include "kit/fake_secure_values.h"
#include "kit/manual_clock.h"
#include "kit/qml_harness.h"
#include "kit/recording_notice_service.h"
#include "kit/temp_dir.h"
#include "notices/notice_action.h"
#include "platform/json.h"
#include "platform/reduce_motion.h"
#include "settings/device_auth.h"
#include "settings/device_lock_prompt.h"
#include "shell/app_lifecycle.h"
#include "shell/quillmoor_app_state.h"
#include "shell/shell_types.h"
#include "storage/local_store.h"
#include "storage/secure_session_store.h"
#include "storage/slot_names.h"
#include "theme/text_styles.h"
#include "theme/theme.h"
#include "theme/tokens.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

using kit::DebugLines;

// A running chat that records how it was stopped.
struct FakeChat final : ChatRun {
    QString slot;
    QStringList* log;
    std::optional<QString> name;
    const bool* call = nullptr;
    // The lifecycle step that throws, if any.
    const QString* throwIn = nullptr;
    bool inCall() const override { return call && *call; }
    void background() override { step(QStringLiteral("background")); }
    void foreground() override { step(QStringLiteral("foreground")); }
    void step(const QString& name) {
        if (throwIn && *throwIn == name)
            throw std::logic_error("broken " + name.toStdString());
        *log << name + " " + slot;
    }
    // When set, a stop first waits a second on these timers and then asks for a token.
    Timers* slowStop = nullptr;
    TokenSource tokens;
    QCoro::Task<void> stop(bool signedOut, bool lastAccount) override {
        if (slowStop) {
            co_await slowStop->sleep(std::chrono::seconds(1));
            const std::optional<QString> token = co_await tokens();
            *log << "token at stop " + token.value_or(QStringLiteral("none"));
        }
        *log << QStringLiteral("stop %1 signedOut=%2 last=%3")
                    .arg(slot)
                    .arg(int(signedOut))
                    .arg(int(lastAccount));
        co_return;
    }
    std::optional<QString> ownName() const override { return name; }
    // Conversations the engine would hold; notice actions are logged as "handle <job> <slot>".
    QSet<QString> threads;
    QCoro::Task<void> handle(NoticeAction action, std::function<void()>,
                             std::function<void(const QString&)> openChat) override {
        *log << "handle " + action.job + " " + slot;
        if (action.job == u"open" && action.conversationId && openChat)
            openChat(*action.conversationId);
        co_return;
    }
    bool knowsThread(const QString& id) const override { return threads.contains(id); }
    AppSettings* settings = nullptr;
    void useSettings(AppSettings* s) override { settings = s; }
    QCoro::Task<QString> openDirect(QString accountId) override {
        *log << "open direct " + accountId;
        co_return "dm-" + accountId;
    }
};

// A chats tab that records when it goes.
struct FakeChatTab final : ChatTabHost {
    FakeChatTab(QString slot, QStringList& log)
        : log_(log) {
        tab_.setObjectName("tab " + slot);
    }
    ~FakeChatTab() override { log_ << "tab gone " + tab_.objectName().mid(4); }
    QObject* tab() const override { return const_cast<QObject*>(&tab_); }
    void showConversation(const QString& id) override { log_ << "show " + id; }

private:
    QObject tab_;
    QStringList& log_;
};

// A messaging client whose push-token deletion is only recorded.
class RecordingMessaging final : public HttpMessagingApi {
public:
    RecordingMessaging(TokenSource tokens, Timers& timers, QStringList& log)
        : HttpMessagingApi(QStringLiteral("http://127.0.0.1:9"), tokens, timers)
        , tokens_(std::move(tokens))
        , log_(log) {}
    QCoro::Task<void> deletePushToken() override {
        log_ << QStringLiteral("delete push token");
        co_return;
    }
    QCoro::Task<void> setPushToken(QString platform, QString token) override {
        const std::optional<QString> bearer = co_await tokens_();
        log_ << "push token " + platform + " " + token + " as " + bearer.value_or("none");
    }

private:
    TokenSource tokens_;
    QStringList& log_;
};

// A reduced-motion wish the case sets.
class FixedReduceMotion final : public ReduceMotion {
public:
    bool on = false;
    bool asked() const override { return on; }
};

class ShellFixture : public ::testing::Test {
protected:
    // The process's notice service for the case: a recording one, so that no case reaches the
    // desktop's bus, which a case under a display would find.
    std::shared_ptr<kit::RecordingNoticeService> noticeService = [] {
        auto service = std::make_shared<kit::RecordingNoticeService>();
        installNoticeService(service);
        return service;
    }();
    kit::FakeSecureValues secure;
    kit::ManualClock clock;
    kit::TempDir dir;
    QStringList log; // chat starts and stops, push-token deletions
    bool chatStarts = true;
    std::map<QString, std::optional<QString>> storedIdentities;
    std::shared_ptr<FakeIdentityApi> api = std::make_shared<FakeIdentityApi>(clock, clock);
    std::unique_ptr<QuillmoorAppState> state;
    std::shared_ptr<DeviceAuth> deviceAuth;
    // The root's lock prompt, for a device check that asks through it.
    std::shared_ptr<DeviceLockPrompt> lockPrompt;
    bool chatInCall = false;
    bool slowChatStops = false;
    QString chatThrowsIn;
    // The chat start fails with this instead of a plain runtime error.
    bool chatStartThrowsLogic = false;
    std::shared_ptr<AppLifecycle> lifecycle = std::make_shared<AppLifecycle>();
    std::shared_ptr<LocalStore> settingsStore;
    QQuickWindow* window = nullptr;
    double systemTextScale = 1.0;
    // Whether the environment gives chats tabs, and whether they come out empty.
    bool chatTabs = false;
    bool emptyChatTabs = false;
    // Links handed to the state; background engines for slots with a chat folder, whose notice
    // actions are logged as "run <job> <slot>" and fail for the jobs in `runFails`.
    std::shared_ptr<kit::FakeLinkSource> links = std::make_shared<kit::FakeLinkSource>();
    // The desktop's wish for fewer animations, switched by the case.
    std::shared_ptr<FixedReduceMotion> reduceMotion = std::make_shared<FixedReduceMotion>();
    bool bareEngines = false;
    QStringList runFails;
    std::chrono::seconds runTakes{0};
    std::map<QString, ChatEngine*> openEngines;
    // The threads each started chat holds.
    QSet<QString> chatThreads;
    // Makes the chats tabs in place of the recording ones when set.
    std::function<std::unique_ptr<ChatTabHost>(std::shared_ptr<ChatRun>)> makeChatTab;

    // The address the fixture gives a server: a closed local port, one path per server.
    static QString noServer(const char* server) {
        return QStringLiteral("http://127.0.0.1:9/") + QLatin1String(server);
    }

    void make() {
        AppEnvironment env;
        env.secure = &secure;
        env.appData = dir.path("data");
        // A request a test leaves unanswered fails at once on a closed local port; the built-in
        // addresses wait on the machine's name lookup, which can take seconds.
        env.servers.identity = noServer("identity");
        env.servers.messaging = noServer("messaging");
        env.servers.media = noServer("media");
        env.servers.calls = noServer("calls");
        env.servers.download = noServer("download");
        env.store = FileLocalStore::create(env.appData);
        env.clock = &clock;
        env.timers = &clock;
        env.bootClock = &clock;
        env.computerName = "test-pc";
        env.api = api;
        env.keys = [this](const QString& slot) {
            return std::make_shared<StoredDeviceKey>(SlotNames::deviceKey(slot), secure);
        };
        env.messaging = [this](TokenSource tokens) {
            return std::make_unique<RecordingMessaging>(std::move(tokens), clock, log);
        };
        env.startDeviceChat = [this](QString slot, Session, TokenSource tokens,
                                     std::function<QCoro::Task<void>()>,
                                     AccountActions&) -> QCoro::Task<std::shared_ptr<ChatRun>> {
            if (chatStartThrowsLogic)
                throw std::logic_error("broken start");
            if (!chatStarts)
                throw std::runtime_error("no chat here");
            log << "start " + slot;
            auto chat = std::make_shared<FakeChat>();
            chat->slot = slot;
            chat->log = &log;
            chat->call = &chatInCall;
            chat->throwIn = &chatThrowsIn;
            chat->tokens = std::move(tokens);
            chat->threads = chatThreads;
            if (slowChatStops)
                chat->slowStop = &clock;
            co_return chat;
        };
        env.storedIdentity = [this](QString slot) -> QCoro::Task<std::optional<QString>> {
            co_return storedIdentities[slot];
        };
        env.deviceAuth = deviceAuth;
        env.lockPrompt = lockPrompt;
        env.lifecycle = lifecycle;
        env.settingsStore = settingsStore;
        env.window = window;
        env.systemTextScale = systemTextScale;
        env.linkSource = links;
        env.reduceMotion = reduceMotion;
        env.openEngine = [this](QString slot, Session session, TokenSource tokens,
                                QString) -> QCoro::Task<std::shared_ptr<ChatEngine>> {
            if (!bareEngines)
                co_return std::shared_ptr<ChatEngine>();
            log << "engine " + slot;
            ChatEngineParts parts;
            parts.accountId = session.accountId;
            parts.deviceId = session.deviceId;
            parts.api = std::make_shared<RecordingMessaging>(std::move(tokens), clock, log);
            auto engine = std::shared_ptr<ChatEngine>(new ChatEngine(parts, clock, clock),
                                                      [this, slot](ChatEngine* e) {
                                                          log << "engine gone " + slot;
                                                          openEngines.erase(slot);
                                                          delete e;
                                                      });
            openEngines[slot] = engine.get();
            co_return engine;
        };
        env.runOnEngine = [this](ChatEngine& engine, LocalNotices*,
                                 NoticeAction action) -> QCoro::Task<void> {
            const QString slot = slotOfEngine(engine);
            log << "run " + action.job + " " + slot;
            if (runTakes.count() > 0) {
                auto pause = clock.sleep(runTakes);
                co_await std::move(pause);
            }
            if (runFails.contains(action.job))
                throw std::runtime_error("run failed");
            co_return;
        };
        if (makeChatTab)
            env.makeChatTab = makeChatTab;
        else if (chatTabs)
            env.makeChatTab = [this](std::shared_ptr<ChatRun> run) -> std::unique_ptr<ChatTabHost> {
                if (emptyChatTabs)
                    return nullptr;
                return std::make_unique<FakeChatTab>(static_cast<FakeChat&>(*run).slot, log);
            };
        state = std::make_unique<QuillmoorAppState>(std::move(env));
    }
    QString slotOfEngine(const ChatEngine& engine) const {
        for (const auto& [slot, open] : openEngines)
            if (open == &engine)
                return slot;
        return {};
    }
    // Files are written on the store's writer thread: each round lets what is queued finish
    // before the event loop hands its results back.
    static void settle() {
        for (int i = 0; i < 10; ++i) {
            FileLocalStore::drain();
            QCoreApplication::processEvents();
        }
    }
    void startAndSettle() {
        make();
        state->start();
        settle();
    }
    void storeSlots(const char* json) { secure.seed(PhoneAccounts::kStoreKey, json); }
    // The app's root over the state made by `make`, as the window shows it.
    std::unique_ptr<kit::QmlHarness> mountRoot() {
        registerShellTypes();
        return std::make_unique<kit::QmlHarness>(
            kit::QmlSource::file("qrc:/varnok/shell/QuillmoorApp.qml"),
            QVariantMap{{"appState", QVariant::fromValue(static_cast<QObject*>(state.get()))}});
    }
    // Account "a" in slot "0", restored into its shell in the mounted root.
    std::unique_ptr<kit::QmlHarness> signedInRoot() {
        storeSlots(R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})");
        storeSession("0", "a");
        make();
        std::unique_ptr<kit::QmlHarness> ui = mountRoot();
        state->start();
        ui->waitUntil([&] { return !ui->findAll("shell-0").isEmpty(); });
        return ui;
    }
    // A stored session of the account for the slot; its refresh token is "rt-" + account.
    void storeSession(const QString& slot, const QString& account) {
        SecureSessionStore store(SlotNames::session(slot), secure);
        kit::await(store.save(FakeIdentityApi::sessionOf(account, clock.now())));
    }
    // Everything a slot leaves on this device besides its session.
    void storeSlotData(const QString& slot) {
        dir.write("data/" + SlotNames::chatDir(slot) + "/mls_state.bin", "state");
        dir.write("data/" + SlotNames::pushCheck(slot), "{}");
        dir.write("data/" + SlotNames::reelDrafts(slot) + "/draft", "d");
        dir.write("data/" + SlotNames::backupWork(slot) + "/part", "p");
        for (const QString& key : {SlotNames::vaultKey(slot), SlotNames::deviceKey(slot),
                                   SlotNames::backupKey(slot), SlotNames::backupState(slot)})
            secure.seed(key, "aa");
    }
    bool exists(const QString& name) const { return QFileInfo::exists(dir.path("data/" + name)); }
    QStringList slotIds() {
        QStringList ids;
        for (const AccountSlot& s : state->phones().all())
            ids << s.slot;
        return ids;
    }
    ~ShellFixture() override {
        state.reset();
        installNoticeService(nullptr);
        // The tokens are process-wide: the next case starts from the defaults.
        Tokens::instance().setAccent(AccentTheme::varnok);
        Tokens::instance().setDark(false);
        AppTheme::instance().apply(false);
        TextStyles::instance().setScale(1.0);
        clock.advance(std::chrono::seconds(600));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};
