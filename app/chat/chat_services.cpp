/*
 * Builds, runs and takes down what one signed-in account needs for chats and calls. openEngine
 * opens the vault and loads the engine's stored state, assemble wires push, calls and sounds round
 * that engine, and start loads the remaining lists before it lets push and the timers run.
 * startDeviceChat does this for the foreground account and adds notices and contact sync. From
 * then on refresh is driven by timers, approved links, notice actions and the return to the
 * foreground, while system notices depend on inBackground_. stop ends it all in a fixed order,
 * users before the objects they point to.
 */
#include "chat/chat_services.h"

#include "accounts/account_actions.h"
#include "api/api_error.h"
#include "api/api_path.h"
#include "bridge/mls_device.h"
#include "bridge/native_lib.h"
#include "calls/call_chat.h"
#include "calls/call_log.h"
#include "calls/group/group_call_ports.h"
#include "calls/http_calls_api.h"
#include "calls/media/call_stacks.h"
#include "calls/media/stack_call_media.h"
#include "calls/media/webrtc_call_media.h"
#include "calls/room/room_client.h"
#include "chat/attachments/attachment_store.h"
#include "chat/chat_engine.h"
#include "chat/engine_keys.h"
#include "chat/expression/expression_store.h"
#include "chat/history_store.h"
#include "contacts/contact_sync.h"
#include "contacts/device_address_book.h"
#include "crypto/mls_vault.h"
#include "crypto/secure_state_key_store.h"
#include "crypto/verifier.h"
#include "media/http_media_api.h"
#include "notices/chat_notifier.h"
#include "notices/local_notices.h"
#include "notices/push_wakeups.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "platform/harness.h"
#include "platform/json.h"
#include "platform/native_channels.h"
#include "platform/paths.h"
#include "profile/profile_store.h"
#include "session/session_manager.h"
#include "sounds/app_sounds.h"
#include "storage/local_store.h"
#include "storage/session.h"
#include "storage/slot_names.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <nlohmann/json.hpp>

namespace {

// One slot for the whole process, empty until startDeviceChat fills it. It is returned by
// reference so that callers can assign or reset it.
std::shared_ptr<HttpMessagingApi>& currentSlot() {
    static std::shared_ptr<HttpMessagingApi> current;
    return current;
}

// ok is shared by a chain of reads: the first value of a wrong type sets it to false, and the
// reads after it give nothing. With a text username and a number as country, the username is kept
// while country and age band stay empty. A missing or null key is no error.
std::optional<QString> textOrNone(const Json& j, const char* key, bool& ok) {
    if (!ok)
        return std::nullopt;
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string()) {
        ok = false;
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

// Call it from inside a catch block, since it names the exception in flight. Only the type is
// logged, not the exception's message.
void printFailure(const QString& job) {
    qDebug().noquote() << QStringLiteral("notification action ") + job +
                              QStringLiteral(" failed (") + currentExceptionTypeName() +
                              QLatin1Char(')');
}

// Turns a task with a count into one without a result, the form the calls to detach here are
// given.
QCoro::Task<void> ignoreResult(QCoro::Task<int> task) {
    co_await std::move(task);
}

} // namespace

ChatServices::ChatServices(ChatEnvironment env)
    : env_(std::move(env)) {}

// The timer loops hold their own share of each token. A loop that wakes later finds it cancelled
// and returns before it touches the destroyed object. The two long-running tokens are null if
// start never got that far.
ChatServices::~ChatServices() {
    for (const auto& t : {refreshTimer_, expiryTimer_})
        if (t)
            t->cancel();
    for (const auto& t : oneShots_)
        t->cancel();
    disconnect(linkSubscription_);
    disconnect(callWatch_);
}

std::shared_ptr<HttpMessagingApi> ChatServices::currentMessagingApi() {
    return currentSlot();
}

std::shared_ptr<LocalStore> ChatServices::stateStore(std::shared_ptr<LocalStore> store,
                                                     const QString& folder) {
    if (store)
        return store;
    return FileLocalStore::create(folder);
}

// With fresh set, state that belongs to another device identity is wiped and the account starts
// over; without it the error goes to the caller. The engine is returned with its history,
// profiles, preferences and group calls loaded, but nothing is running yet.
QCoro::Task<std::unique_ptr<ChatEngine>> ChatServices::openEngine(ChatEnvironment env,
                                                                  EngineArgs args) {
    std::shared_ptr<LocalStore> store = stateStore(args.store, args.directory);
    const QString identity = args.accountId + QLatin1Char(':') + args.deviceId;
    std::shared_ptr<MlsVault> vault;
    // Used for the first try and for the reopening. It refers to this coroutine's own arguments
    // and locals, which outlive both waits.
    auto open = [&env, &args, &store, &identity]() -> QCoro::Task<std::shared_ptr<MlsVault>> {
        if (env.openVault)
            return env.openVault(identity, *args.keys, store);
        return MlsVault::openIn(identity, *args.keys, store);
    };
    // C++ does not allow co_await inside a catch block, so the handler only sets this flag and the
    // wiping happens after it.
    bool replace = false;
    try {
        auto opening = open();
        vault = co_await std::move(opening);
    } catch (const MlsVaultBroken& e) {
        // The case is told apart by the wording of the message, so a change to that text in the
        // vault would turn the replacement into a plain failure. Any other damage is passed on and
        // nothing is deleted.
        if (!args.fresh || !e.message().contains(QStringLiteral("another device identity")))
            throw;
        replace = true;
    }
    if (replace) {
        // Another device's state: this account starts over on this computer.
        auto destroying = MlsVault::destroyIn(*args.keys, store);
        co_await std::move(destroying);
        // The history was sealed through the vault that has just been destroyed, so it has to go
        // with it.
        const QString history = QStringLiteral("history");
        auto clearing = store->clear(history);
        co_await std::move(clearing);
        auto reopening = open();
        vault = co_await std::move(reopening);
    }

    std::shared_ptr<HttpMessagingApi> api =
        env.makeMessagingApi
            ? env.makeMessagingApi(env.messagingBase, args.tokens)
            : std::make_shared<HttpMessagingApi>(env.messagingBase, args.tokens, *env.timers);

    // History, profiles and attachment files are sealed through the account's vault; the
    // first two share the "history" folder of the chat store.
    const std::shared_ptr<LocalStore> historyFolder = store->sub(QStringLiteral("history"));
    // The closures share ownership of the vault, so it lives at least as long as the profile store
    // that seals through it.
    ProfileStore::Seal sealProfiles = [vault](QString label, Bytes data) {
        return vault->sealData(std::move(label), std::move(data));
    };
    ProfileStore::Seal openProfiles = [vault](QString label, Bytes data) {
        return vault->openData(std::move(label), std::move(data));
    };
    auto media = std::make_shared<HttpMediaApi>(env.mediaBase, args.tokens, *env.timers);

    ChatEngineParts parts;
    parts.accountId = args.accountId;
    parts.api = api;
    parts.attachments = std::make_shared<AttachmentStore>(args.directory, media,
                                                          AttachmentCrypto::forVault(*vault));
    parts.history = HistoryStore::forVault(historyFolder, vault);
    parts.profiles = std::make_shared<ProfileStore>(historyFolder, std::move(sealProfiles),
                                                    std::move(openProfiles));
    parts.deviceId = args.deviceId;
    parts.lookupUsername = args.lookupUsername;
    parts.myUsername = args.myUsername;
    parts.store = store;
    parts.vault = vault;
    auto engine = std::make_unique<ChatEngine>(std::move(parts), *env.clock, *env.timers);

    // Each step is awaited before the next. expireNow follows the history load, so messages that
    // ran out while the app was closed are dealt with before the caller gets the engine.
    auto history = engine->loadHistory();
    co_await std::move(history);
    // Welcomes that failed to send before the last close go out with the next refresh.
    auto welcomes = engine->loadPendingWelcomes();
    co_await std::move(welcomes);
    auto expiring = engine->expireNow();
    co_await std::move(expiring);
    auto profiles = engine->loadProfiles();
    co_await std::move(profiles);
    auto prefs = engine->loadPrefs();
    co_await std::move(prefs);
    auto calls = engine->loadGroupCalls();
    co_await std::move(calls);
    co_return engine;
}

// Only builds and connects: nothing is loaded and no push connection or timer is started here.
// Many parts get raw pointers to others, such as the engine, the call log and the chat adapters,
// so those must exist first and outlive their users.
std::unique_ptr<ChatServices>
ChatServices::assemble(ChatEnvironment env, std::unique_ptr<ChatEngine> engine, SignOut signOut,
                       std::unique_ptr<DeviceSoundPlayer> player, QString pushAddress,
                       std::shared_ptr<LocalStore> store, TokenSource tokens) {
    std::unique_ptr<ChatServices> s(new ChatServices(env));
    s->store_ = store;
    s->engine_ = std::move(engine);
    ChatEngine* chat = s->engine_.get();
    // Stays valid when the unique_ptr is handed on, because the object itself does not move.
    ChatServices* self = s.get();

    auto receive = [chat](QList<SyncEntry> entries) { return chat->receive(entries, false); };
    // Of the reasons for which push stops, only a revoked device leads to a sign-out, and only if
    // the caller gave a way to sign out.
    auto onStop = [self, signOut](PushStop why) {
        if (why == PushStop::deviceRevoked && signOut)
            detach(self, signOut(), QStringLiteral("sign-out after revocation"));
    };
    s->push_ = std::make_unique<PushClient>(std::move(receive), std::move(onStop), tokens,
                                            pushAddress, *env.timers, env.connectPush);

    s->verifierSource_ = std::make_unique<EngineKeys>(*chat);
    s->verifier_ = std::make_unique<Verifier>(*s->verifierSource_, store, *chat->vault());
    s->callsApi_ = std::make_shared<HttpCallsApi>(env.callsBase, tokens, *env.timers);
    const std::shared_ptr<LocalStore> history = store->sub(QStringLiteral("history"));
    // Loaded by start before anything can ring: a ring logged before the read would be wiped.
    s->callLog_ = CallLog::on(history, chat->vault());
    s->groupCallChat_ = groupCallChatOf(chat);
    // Without a room client factory, calls to groups still get a manager, backed by a client that
    // stands for "unavailable".
    std::function<std::unique_ptr<RoomClient>()> roomClients = env.roomClients;
    if (!roomClients)
        roomClients = [] { return std::make_unique<UnavailableRoomClient>(); };
    auto rooms = [roomClients]() {
        return std::make_unique<LiveKitGroupRoom>(roomClients, NativeChannels::instance());
    };
    auto group = std::make_unique<GroupCallManager>(
        s->groupCallChat_.get(), groupCallServerOf(s->callsApi_), s->callLog_.get(),
        std::move(rooms), *env.clock, *env.timers);
    std::shared_ptr<HttpCallsApi> calls = s->callsApi_;
    std::function<std::shared_ptr<webrtc::Stack>()> stacks = env.callStacks;
    if (!stacks)
        stacks = makeCallStack;
    // A media object is made in either case. Where calls are not taken here, the stack factory is
    // not even called, and a null stack from it leads to the same plain WebRtcCallMedia. The
    // captured pointer keeps the calls API alive for as long as the factory exists.
    auto media = [calls, stacks]() -> std::unique_ptr<WebRtcCallMedia> {
        std::shared_ptr<webrtc::Stack> stack = callsHere() ? stacks() : nullptr;
        if (!stack)
            return std::make_unique<WebRtcCallMedia>(calls);
        return std::make_unique<StackCallMedia>(calls, std::move(stack),
                                                NativeChannels::instance());
    };
    s->callChat_ = callChatOf(chat);
    s->callManager_ =
        std::make_unique<CallManager>(s->callChat_.get(), std::move(media), std::move(group),
                                      s->callLog_.get(), *env.clock, *env.timers);
    s->sounds_ = std::make_unique<AppSounds>(s->callManager_.get(), chat, std::move(player));
    // Loaded by start: a change made before the index is read would save over the account's lists.
    s->expressions_ = ExpressionStore::on(history, chat->vault());
    // A notice already shown for a chat goes when the chat is muted, as its own mute button does.
    connect(chat, &ChatEngine::mutedChanged, self, [self, chat](const QString& id) {
        if (chat->isMuted(id))
            self->clearConversation(id);
    });
    return s;
}

// The order is the point: engine, wiring, call log and expression lists come first, and only then
// the first refresh, push and the timers. One store is passed to both openEngine and assemble, so
// that both work on the same state.
QCoro::Task<std::unique_ptr<ChatServices>> ChatServices::start(ChatEnvironment env,
                                                               StartArgs args) {
    std::shared_ptr<LocalStore> store = stateStore(args.store, args.folder);
    EngineArgs e;
    e.accountId = args.accountId;
    e.deviceId = args.deviceId;
    e.keys = args.keys;
    e.tokens = args.tokens;
    e.directory = args.folder;
    // Allows openEngine to replace a vault that belongs to another device identity.
    e.fresh = true;
    e.lookupUsername = args.lookupUsername;
    e.myUsername = args.myUsername;
    e.store = store;
    auto opening = openEngine(env, e);
    std::unique_ptr<ChatEngine> engine = co_await std::move(opening);

    const QString address = pushAddressFor(env.messagingBase);
    std::unique_ptr<ChatServices> s =
        assemble(env, std::move(engine), args.signOut, std::make_unique<DeviceSoundPlayer>(),
                 address, store, args.tokens);
    if (args.pushTokens)
        s->pushWakeups_ = std::make_unique<PushWakeups>(s->engine_->api(), args.pushTokens);
    auto loadingLog = s->callLog_->load();
    co_await std::move(loadingLog);
    auto loadingExpressions = s->expressions_->load();
    co_await std::move(loadingExpressions);

    // Detached, so the caller gets its services without waiting for the network. The QPointer lets
    // startUp notice that they were destroyed in the meantime.
    detach(s.get(), startUp(QPointer<ChatServices>(s.get())), QStringLiteral("chat start-up"));
    s->push_->start();

    // Both tokens exist before their loops start, so stop can cancel each loop by its own token.
    s->refreshTimer_ = std::make_shared<TimerToken>();
    s->expiryTimer_ = std::make_shared<TimerToken>();
    detach(s.get(), every(s.get(), s->refreshTimer_, kRefreshEvery, false),
           QStringLiteral("chat refresh timer"));
    detach(s.get(), every(s.get(), s->expiryTimer_, kExpireEvery, true),
           QStringLiteral("expiry timer"));
    ChatServices* self = s.get();
    s->linkSubscription_ = connect(&DeviceEvents::instance(), &DeviceEvents::linkApproved, self,
                                   [self] { self->afterLinkApproved(); });
    co_return s;
}

// After each wait the object may be gone or stopped, so both are checked before it is used again.
// refresh returns false on an ApiError instead of throwing, so being offline does not keep the
// push wake-ups and the pending ring from being handled.
QCoro::Task<void> ChatServices::startUp(QPointer<ChatServices> self) {
    auto refreshing = self->refresh();
    co_await std::move(refreshing);
    if (!self || self->stopped_)
        co_return;
    if (self->pushWakeups_) {
        auto waking = self->pushWakeups_->start();
        co_await std::move(waking);
        if (!self || self->stopped_)
            co_return;
    }
    auto resuming = self->callManager_->resumePendingRing();
    co_await std::move(resuming);
}

// Sleeps first, so the first run comes one whole period after the start; startUp covers the time
// before. The token must be checked right after the sleep, before self is used, because the
// services may be gone by then.
QCoro::Task<void> ChatServices::every(ChatServices* self, std::shared_ptr<TimerToken> token,
                                      std::chrono::seconds period, bool expiry) {
    Timers& timers = *self->env_.timers;
    while (true) {
        const std::chrono::microseconds wait = period;
        auto sleeping = timers.sleepUnless(wait, *token);
        co_await std::move(sleeping);
        if (token->cancelled())
            co_return;
        // The work is detached, not awaited, so a slow run does not hold back the next tick and a
        // failed one does not end the loop.
        if (expiry)
            detach(self, ignoreResult(self->engine_->expireNow()), QStringLiteral("expiry"));
        else
            detach(
                self,
                [](ChatServices* s) -> QCoro::Task<void> {
                    // The pointer comes in as a parameter, which the coroutine's frame copies. A
                    // capture would die with the temporary lambda while the coroutine is still
                    // suspended.
                    auto r = s->refresh();
                    co_await std::move(r);
                }(self),
                QStringLiteral("chat refresh"));
    }
}

// A single delayed refresh, with the same rule as every: nothing of self is touched once the token
// is cancelled.
QCoro::Task<void> ChatServices::once(ChatServices* self, std::shared_ptr<TimerToken> token,
                                     std::chrono::seconds delay) {
    Timers& timers = *self->env_.timers;
    const std::chrono::microseconds wait = delay;
    auto sleeping = timers.sleepUnless(wait, *token);
    co_await std::move(sleeping);
    if (token->cancelled())
        co_return;
    auto refreshing = self->refresh();
    co_await std::move(refreshing);
}

// Returns false when the API fails, and the remaining steps are then left to the next refresh.
// Other exceptions go to the caller. The call configuration is fetched on the side, so its failure
// does not affect the result.
QCoro::Task<bool> ChatServices::refresh() {
    ++refreshes_;
    detach(this, callManager_->group()->refreshConfig(), QStringLiteral("call configuration"));
    try {
        auto readying = engine_->ready();
        co_await std::move(readying);
        auto syncing = engine_->syncNow();
        co_await std::move(syncing);
        auto reconciling = engine_->reconcileDevices();
        co_await std::move(reconciling);
    } catch (const ApiError&) {
        co_return false;
    }
    co_return true;
}

// Every delay counts from the approval, not from the run before it. A second approval replaces
// what is left of the first set: with approvals at seconds 0 and 10, the run at 5 has taken place,
// and the next ones come at 15, 30, 70 and 160.
void ChatServices::afterLinkApproved() {
    for (const auto& t : oneShots_)
        t->cancel();
    oneShots_.clear();
    for (const int s : {5, 20, 60, 150}) {
        auto token = std::make_shared<TimerToken>();
        oneShots_.push_back(token);
        detach(this, once(this, token, std::chrono::seconds(s)),
               QStringLiteral("refresh after a link"));
    }
}

// Does nothing before useNotices has been called or without a conversation id, so callers need not
// check either.
void ChatServices::clearConversation(const std::optional<QString>& conversationId) {
    if (localNotices_ && conversationId)
        detach(this, localNotices_->clearConversation(*conversationId),
               QStringLiteral("clearing a notice"));
}

// A ChannelFailure is ignored, so a platform that does not answer this call does not make the
// notice action fail.
QCoro::Task<void> ChatServices::lockAgain() {
    try {
        const QString channel = QStringLiteral("tambrisol/lockscreen");
        const QString method = QStringLiteral("showWhenLocked");
        const ChannelValue off(false);
        auto asking = NativeChannels::instance().invoke(channel, method, off);
        co_await std::move(asking);
    } catch (const ChannelFailure&) {
    }
}

// The outer guard for notice actions: whatever handleNow throws is logged and goes no further.
QCoro::Task<void> ChatServices::handle(NoticeAction action, OpenCall openCall, OpenChat openChat) {
    // Copied first, because action is moved away before the catch block needs the name.
    const QString job = action.job;
    try {
        auto handling = handleNow(std::move(action), std::move(openCall), std::move(openChat));
        co_await std::move(handling);
    } catch (...) {
        printFailure(job);
    }
}

// Runs one job from a notice. A job that needs a conversation but has none matches no branch and
// ends without effect.
QCoro::Task<void> ChatServices::handleNow(NoticeAction action, OpenCall openCall,
                                          OpenChat openChat) {
    const QString& job = action.job;
    const std::optional<QString> conv = action.conversationId;
    if (job == QLatin1String("wake") || job == QLatin1String("wake_call")) {
        auto r = refresh();
        co_await std::move(r);
    } else if (job == QLatin1String("reply") && conv) {
        // An empty reply returns before anything is marked as read, so the notice stays. A reply
        // that could not be delivered still clears it: deliver turns that failure into a status on
        // the message instead of an exception.
        const QString text = action.input.value_or(QString()).trimmed();
        if (text.isEmpty())
            co_return;
        auto sending = engine_->sendText(*conv, text);
        co_await std::move(sending);
        auto reading = engine_->markRead(*conv);
        co_await std::move(reading);
        clearConversation(conv);
    } else if (job == QLatin1String("read") && conv) {
        auto reading = engine_->markRead(*conv);
        co_await std::move(reading);
        clearConversation(conv);
    } else if (job == QLatin1String("mute") && conv) {
        // The engine's mute signal clears the notice, as for a mute from the chat's menu.
        auto muting = engine_->mute(*conv, std::chrono::seconds(28800));
        co_await std::move(muting);
    } else if (job == QLatin1String("decline")) {
        GroupCallManager* group = callManager_->group();
        // A ring known to this process is declined through its manager, the one-to-one call before
        // the group call. If neither rings, the ids from the notice are enough to send the decline
        // signal directly. The call notice is removed in each case.
        if (callManager_->ringsIncoming()) {
            auto d = callManager_->decline();
            co_await std::move(d);
        } else if (group && group->rings()) {
            auto d = group->decline();
            co_await std::move(d);
        } else if (conv && action.callId) {
            const QString kind = QStringLiteral("decline");
            auto d = engine_->sendCallSignal(*conv, *action.callId, kind);
            co_await std::move(d);
        }
        if (localNotices_) {
            auto ending = localNotices_->endCall();
            co_await std::move(ending);
        }
    } else if (job == QLatin1String("answer") || job == QLatin1String("open_call")) {
        // The ring may be known only from what was kept on the device, for example when the notice
        // started the app, so it is brought back before anything asks whether a call rings.
        auto resuming = callManager_->resumePendingRing();
        co_await std::move(resuming);
        // A computer that does not take calls only resumes the kept ring: the call scope then
        // says to answer on the phone, and no button starts media here.
        if (!callsHere())
            co_return;
        GroupCallManager* group = callManager_->group();
        if (job == QLatin1String("answer")) {
            if (callManager_->ringsIncoming()) {
                auto a = callManager_->accept();
                co_await std::move(a);
            }
            if (group && group->rings()) {
                auto a = group->accept();
                co_await std::move(a);
            }
        }
        // The call may have ended before the notice was tapped. With neither kind of call left,
        // the permission to show over the lock screen is withdrawn.
        const bool none = !callManager_->call && !(group && group->call);
        if (none) {
            auto locking = lockAgain();
            co_await std::move(locking);
        }
        // answer opens the call screen even if the call is already gone; open_call does so only
        // while there is one.
        if ((job == QLatin1String("answer") || !none) && openCall)
            openCall();
    } else if (job == QLatin1String("open") && conv) {
        clearConversation(conv);
        if (openChat)
            openChat(*conv);
    }
}

// Call it after assemble, since it needs the engine and the call manager. localNotices_ is set
// first because the notifier keeps a raw pointer to it. Changes of both call managers lead to
// watchCall, which looks at the group call as well.
void ChatServices::useNotices(std::unique_ptr<LocalNotices> notices) {
    localNotices_ = std::move(notices);
    chatNotifier_ = std::make_unique<ChatNotifier>(engine_.get(), localNotices_.get());
    chatNotifier_->showing = inBackground_;
    chatNotifier_->start();
    callWatch_ = connect(callManager_.get(), &CallManager::changed, this, [this] { watchCall(); });
    if (GroupCallManager* g = callManager_->group())
        connect(g, &GroupCallManager::changed, this, [this] { watchCall(); });
}

// Turns call changes into notices. shownRing_ holds the id of the ring on display, so repeated
// changes of one call show it once. Example: call A rings in the background and is shown; when it
// ends with noAnswer, the last state was still ringingIn, so a missed call notice follows. Had it
// been answered, the ring notice would just be ended.
void ChatServices::watchCall() {
    watchGroupCall();
    if (!localNotices_)
        return;
    const std::optional<CallSession>& c = callManager_->call;
    const bool rings = c && c->state == CallState::ringingIn;
    if (rings && inBackground_ && shownRing_ != c->callId) {
        shownRing_ = c->callId;
        detach(this,
               localNotices_->incomingCall(c->callId, c->conversationId,
                                           engine_->displayNameOf(c->peer), c->video),
               QStringLiteral("ring notice"));
    } else if (shownRing_ && !rings) {
        shownRing_.reset();
        const bool missed = lastCallState_ == CallState::ringingIn && c &&
                            c->state == CallState::ended &&
                            (c->end == CallEnd::noAnswer || c->end == CallEnd::remoteEnded);
        if (missed && inBackground_)
            detach(this,
                   localNotices_->missedCall(c->conversationId, engine_->displayNameOf(c->peer)),
                   QStringLiteral("missed call notice"));
        else
            detach(this, localNotices_->endCall(), QStringLiteral("ending the ring notice"));
    }
    // Updated last, because the missed call test above needs the state from before this change.
    lastCallState_ = c ? std::optional<CallState>(c->state) : std::nullopt;
}

// The same steps as for a one-to-one call, with one difference: only noAnswer counts as missed
// here, not an end by the other side.
void ChatServices::watchGroupCall() {
    if (!localNotices_ || !callManager_->group())
        return;
    const std::optional<GroupCallSession>& g = callManager_->group()->call;
    const bool rings = g && g->state == GroupCallState::ringing;
    // Reads g without a check, so call it only where g is set, as rings and missed both ensure. A
    // group "Climbing" called by Ann gives "Climbing · Ann"; a missing or blank title is replaced
    // by a fixed word.
    auto name = [this, &g]() {
        const auto t = engine_->thread(g->conversationId);
        QString title = t && t->title ? t->title->trimmed() : QString();
        if (title.isEmpty())
            title = QStringLiteral("Varnok");
        return title + QStringLiteral(" \u00B7 ") +
               engine_->nameIn(g->conversationId, g->startedBy);
    };
    if (rings && inBackground_ && shownGroupRing_ != g->callId) {
        shownGroupRing_ = g->callId;
        detach(this, localNotices_->incomingCall(g->callId, g->conversationId, name(), g->video),
               QStringLiteral("ring notice"));
    } else if (shownGroupRing_ && !rings) {
        shownGroupRing_.reset();
        const bool missed = lastGroupState_ == GroupCallState::ringing && g &&
                            g->state == GroupCallState::ended && g->end == CallEnd::noAnswer;
        if (missed && inBackground_)
            detach(this, localNotices_->missedCall(g->conversationId, name()),
                   QStringLiteral("missed call notice"));
        else
            detach(this, localNotices_->endCall(), QStringLiteral("ending the ring notice"));
    }
    lastGroupState_ = g ? std::optional<GroupCallState>(g->state) : std::nullopt;
}

// Takes over from the system notices: the notifier stops showing, existing notices are cleared and
// the app's own sounds resume.
void ChatServices::foreground() {
    inBackground_ = false;
    if (chatNotifier_)
        chatNotifier_->showing = false;
    // Forgetting the shown rings lets a call that still rings be shown again if the app goes back
    // to the background and the call changes.
    shownRing_.reset();
    shownGroupRing_.reset();
    if (localNotices_)
        detach(
            this,
            [](LocalNotices* notices) -> QCoro::Task<void> {
                auto clearing = notices->clearMessages();
                co_await std::move(clearing);
                auto ending = notices->endCall();
                co_await std::move(ending);
            }(localNotices_.get()),
            QStringLiteral("clearing notices"));
    sounds_->resume();
    // Push is down if background paused it, so a refresh fetches what came in meanwhile. If it
    // kept running, as during a call, neither step is needed.
    if (!push_->running()) {
        push_->start();
        detach(
            this,
            [](ChatServices* s) -> QCoro::Task<void> {
                auto r = s->refresh();
                co_await std::move(r);
            }(this),
            QStringLiteral("chat refresh"));
    }
}

// Sounds are paused only where system notices can take their place. The push connection is kept
// while a call is busy, so that its signals go on arriving.
void ChatServices::background() {
    inBackground_ = true;
    if (chatNotifier_)
        chatNotifier_->showing = true;
    if (localNotices_)
        sounds_->paused = true;
    if (!callManager_->anyBusy())
        detach(this, push_->pause(), QStringLiteral("push pause"));
}

// Later calls return at once, since stopped_ is set before the first wait; they do not wait for
// the first call to finish. stopSteps_ records the steps in the order they were completed, and a
// step for an absent part is left out.
QCoro::Task<void> ChatServices::stop(bool lastAccount, bool signedOut) {
    if (stopped_)
        co_return;
    stopped_ = true;
    // A sync still running ends on its own object; the engine's going makes it apply nothing.
    if (contactSync_ && contactSync() == contactSync_)
        contactSync().reset();
    contactSync_.reset();
    if (refreshTimer_)
        refreshTimer_->cancel();
    if (expiryTimer_)
        expiryTimer_->cancel();
    stopSteps_ << QStringLiteral("timers");
    disconnect(linkSubscription_);
    stopSteps_ << QStringLiteral("link subscription");
    for (const auto& t : oneShots_)
        t->cancel();
    oneShots_.clear();
    stopSteps_ << QStringLiteral("one-shot refreshes");
    if (pushWakeups_) {
        auto stopping = pushWakeups_->stop(lastAccount, signedOut);
        co_await std::move(stopping);
        stopSteps_ << QStringLiteral("push wake-ups");
    }
    // Stopped before the notices are cleared, so that nothing it still flushes is left on the
    // screen after a sign-out.
    if (chatNotifier_) {
        auto flushing = chatNotifier_->stop();
        co_await std::move(flushing);
        stopSteps_ << QStringLiteral("chat notifier");
    }
    // Notices are removed only at a sign-out; a plain stop leaves them where they are.
    if (signedOut && localNotices_) {
        try {
            auto clearing = localNotices_->clearMessages();
            co_await std::move(clearing);
            auto ending = localNotices_->endCall();
            co_await std::move(ending);
        } catch (...) {
            // Notices the service will not remove do not hold up a sign-out.
        }
        stopSteps_ << QStringLiteral("notices cleared");
    }
    // Both watches go before the call manager is disposed of, so that changes it reports while
    // closing do not reach watchCall.
    disconnect(callWatch_);
    if (GroupCallManager* g = callManager_->group())
        disconnect(g, nullptr, this, nullptr);
    stopSteps_ << QStringLiteral("call watch");
    // The sounds hold pointers to the call manager and the engine, so they are finished before
    // either of them.
    auto disposing = sounds_->dispose();
    co_await std::move(disposing);
    stopSteps_ << QStringLiteral("sounds");
    callManager_->dispose();
    stopSteps_ << QStringLiteral("call manager");
    // Push hands its entries to the engine through a raw pointer, so it must have stopped before
    // the engine closes.
    auto pushStopping = push_->stop();
    co_await std::move(pushStopping);
    stopSteps_ << QStringLiteral("push client");
    auto closing = engine_->close();
    co_await std::move(closing);
    stopSteps_ << QStringLiteral("engine");
    // Another account may have put its client in the slot since, so it is emptied only if it still
    // holds this one.
    if (currentSlot() == engine_->api())
        currentSlot().reset();
}

// Starts the services of the foreground account. Profile details, push tokens, the own phone
// number and notices are extras: if one of them fails, the start goes on without it, while a
// failure in start itself goes to the caller. actions must outlive the returned services, because
// the closures given to the engine keep a pointer to it.
QCoro::Task<std::unique_ptr<ChatServices>>
ChatServices::startDeviceChat(ChatEnvironment env, Session session, TokenSource tokens,
                              SignOut signOut, AccountActions& actions) {
    // Awaited before start opens the vault.
    auto starting = NativeLib::sharedStart();
    co_await std::move(starting);

    std::optional<QString> username, country, ageBand;
    try {
        auto asking = actions.me();
        const Json me = co_await std::move(asking);
        bool ok = me.is_object();
        username = textOrNone(me, "username", ok);
        country = textOrNone(me, "country", ok);
        ageBand = textOrNone(me, "age_band", ok);
    } catch (...) {
    }

    const QString slot = actions.slot();
    const QString folder = joinPath(env.supportFolder, SlotNames::chatDir(slot));
    QDir().mkpath(folder);
    // Limits the chat folder to its owner, and does so at each start, even for a folder that
    // already existed.
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    std::shared_ptr<PushTokenProvider> provider;
    try {
        if (env.pushTokens)
            provider = env.pushTokens();
    } catch (...) {
    }

    SecureStateKeyStore keys(SlotNames::vaultKey(slot), *env.secrets);
    AccountActions* acts = &actions;
    StartArgs args;
    args.accountId = session.accountId;
    args.deviceId = session.deviceId;
    args.folder = folder;
    args.keys = &keys;
    args.lookupUsername = [acts](QString name) { return acts->lookupUsername(std::move(name)); };
    args.myUsername = username;
    args.signOut = signOut;
    args.pushTokens = provider;
    args.tokens = tokens;
    auto launching = start(env, args);
    std::unique_ptr<ChatServices> s = co_await std::move(launching);

    s->engine_->ageBand = ageBand;
    // Used for contact discovery and the phone check; the default country stands in when the
    // profile has none or could not be read.
    const QString region = country.value_or(env.defaultCountry);
    try {
        if (env.accountSlots) {
            auto reading = env.accountSlots();
            const QList<AccountSlot> known = co_await std::move(reading);
            // Only the entry of this very slot counts, and only a number in international form,
            // with a leading plus. Otherwise myPhone stays as it was.
            for (const AccountSlot& a : known)
                if (a.slot == slot && a.phone && a.phone->startsWith(QLatin1Char('+')))
                    s->engine_->myPhone = *a.phone;
        }
    } catch (...) {
    }
    // True only if discovery returns this very account for the number. An empty result or a
    // different account gives false, and a failed request throws to whoever asked.
    s->engine_->phoneCheck = [acts, region](QString accountId, QString phone) -> QCoro::Task<bool> {
        const QStringList numbers{phone};
        auto asking = acts->discoverContacts(region, numbers);
        const QList<DiscoveredContact> found = co_await std::move(asking);
        for (const DiscoveredContact& c : found)
            if (c.accountId == accountId)
                co_return true;
        co_return false;
    };

    // Contact discovery only where the platform has an address book; this desktop has none.
    if (const std::shared_ptr<DeviceAddressBook> book = deviceAddressBook(); book && env.clock) {
        auto discover = [acts](QString region, QStringList numbers) {
            return acts->discoverContacts(std::move(region), std::move(numbers));
        };
        s->contactSync_ = ContactSync::forEngine(*s->engine_, book, discover, region, *env.clock);
        // The same object goes into the process-wide slot; stop uses the member to tell whether
        // the slot still belongs to this account.
        contactSync() = s->contactSync_;
        detach(s.get(), ignoreResult(s->contactSync_->sync()), QStringLiteral("contact sync"));
    }

    try {
        // A tap is only queued here, not carried out. A response that does not parse into an
        // action is dropped.
        auto onAction = [](const NotificationResponse& r) {
            if (const auto a = NoticeAction::fromResponse(r))
                appNoticeActions().add(*a);
        };
        const QString language = QLocale::system().name();
        auto making = LocalNotices::create(std::nullopt, language, onAction, slot);
        std::unique_ptr<LocalNotices> notices = co_await std::move(making);
        if (notices) {
            // Read before the notices are moved into useNotices. The action that launched the app
            // is queued after the services have taken over the notices.
            const std::optional<NotificationResponse> launch = notices->launchResponse();
            s->useNotices(std::move(notices));
            if (launch)
                if (const auto a = NoticeAction::fromResponse(*launch))
                    appNoticeActions().add(*a);
        }
    } catch (...) {
        qDebug().noquote() << QStringLiteral("notifications unavailable (") +
                                  currentExceptionTypeName() + QLatin1Char(')');
    }
    // The foreground account's client, for the screens that list and open chats.
    currentSlot() = s->engine_->api();
    co_return s;
}

// Opens an engine alone, without push, timers, calls or notices, and loads its lists as well,
// which openEngine does not do.
QCoro::Task<std::unique_ptr<ChatEngine>>
ChatServices::openAccountEngine(ChatEnvironment env, QString slot, Session session,
                                TokenSource tokens, QString folder) {
    auto starting = NativeLib::sharedStart();
    co_await std::move(starting);
    SecureStateKeyStore keys(SlotNames::vaultKey(slot), *env.secrets);
    EngineArgs e;
    e.accountId = session.accountId;
    e.deviceId = session.deviceId;
    e.keys = &keys;
    e.tokens = tokens;
    e.directory = folder;
    // Without the fresh flag a vault of another device identity is an error for the caller, and
    // the stored state is left untouched.
    e.fresh = false;
    auto opening = openEngine(env, e);
    std::unique_ptr<ChatEngine> engine = co_await std::move(opening);
    auto lists = engine->loadLists();
    co_await std::move(lists);
    co_return engine;
}
