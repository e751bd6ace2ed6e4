/*
 * Opens one account slot inside a fetch worker, runs notice jobs on its chat engine and shuts it
 * down again. BackgroundChat::open builds the parts in dependency order: stored session, notices,
 * native library, folder lease, token source, engine, notifier. Jobs then go through run, and
 * close takes the parts down in reverse, giving the folder back last. The rest supplies a
 * FetchEnv: closures that read the device's slots and language, open a chat, or check one slot for
 * reels without an engine. Each of them reads its stores afresh.
 */
#include "notices/background_chat.h"

#include "accounts/phone_accounts.h"
#include "api/identity_api.h"
#include "bridge/native_lib.h"
#include "chat/chat_engine.h"
#include "crypto/secure_state_key_store.h"
#include "discover/discover_api.h"
#include "notices/chat_notifier.h"
#include "notices/local_notices.h"
#include "notices/push_check.h"
#include "notices/reels_notices.h"
#include "notices/run_on_engine.h"
#include "platform/detach.h"
#include "platform/paths.h"
#include "session/session_manager.h"
#include "settings/app_settings.h"
#include "storage/folder_lease.h"
#include "storage/local_store.h"
#include "storage/secure_session_store.h"
#include "storage/slot_names.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDebug>
#include <QDir>
#include <QThread>

namespace {

// The native library starts once per thread; later slots of the same worker reuse it.
QCoro::Task<void> startNativeHere() {
    QCoreApplication* app = QCoreApplication::instance();
    // The null test comes first because app->thread() needs an application object. On the
    // application's own thread, or without an application, the shared start is awaited; on a
    // worker thread init runs unless that thread has already started the library.
    if (!app || QThread::currentThread() == app->thread()) {
        auto starting = NativeLib::sharedStart();
        co_await std::move(starting);
    } else if (!NativeLib::started()) {
        auto starting = NativeLib::init();
        co_await std::move(starting);
    }
}

// The strings are taken by value, so they live in the coroutine's frame while the record is
// written. The error is the exception's type name.
QCoro::Task<void> recordFailure(QString folder, QString step, QString slot, QString error) {
    qDebug().noquote() << "background fetch: not opened at " + step + " (" + error + ")";
    auto recording = PushCheck::record(folder, false, step, slot, error);
    co_await std::move(recording);
}

} // namespace

// Defaulted here because the header only forward-declares the members' types. Members die in
// reverse order of declaration: the notifier before the engine it points to, the engine before the
// sessions its token source uses, and the lease last.
BackgroundChat::~BackgroundChat() = default;

QCoro::Task<std::unique_ptr<BackgroundChat>> BackgroundChat::open(BackgroundChatEnv env,
                                                                  QString slot,
                                                                  std::optional<QString> label,
                                                                  std::optional<QString> language) {
    // The constructor is private, so make_unique cannot reach it. From here on the half-built chat
    // owns whatever has been opened, and dropping it releases that.
    std::unique_ptr<BackgroundChat> chat(new BackgroundChat());
    chat->env_ = env;
    chat->slot_ = slot;
    const QString support = env.chat.supportFolder;
    // Names the stage in progress and must be set before the stage's first call, since the failure
    // record below takes its word from here. A throw from openEngine, for example, is recorded as
    // "keys", and one from loadLists as "server".
    QString step = QStringLiteral("session");
    std::optional<QString> failure;
    // No co_return inside the try block: GCC 12 miscompiles that in a coroutine.
    bool skip = false;
    try {
        SecureSessionStore store(SlotNames::session(slot), *env.chat.secrets);
        auto reading = store.load();
        const std::optional<Session> session = co_await std::move(reading);
        // A signed-out slot is an expected outcome: it gets its own record and sets skip, so no
        // failure is recorded on top of it.
        if (!session) {
            auto recording = PushCheck::record(support, false, QStringLiteral("signed_out"), slot);
            co_await std::move(recording);
            skip = true;
        }
        if (!skip) {
            step = QStringLiteral("notifications");
            auto making = LocalNotices::create(label, language, {}, slot);
            chat->notices_ = co_await std::move(making);
            skip = !chat->notices_; // the test harness: no record
        }
        if (!skip) {
            step = QStringLiteral("crypto");
            auto starting = startNativeHere();
            co_await std::move(starting);

            step = QStringLiteral("storage");
            const QString folder = joinPath(support, SlotNames::chatDir(slot));
            // Checked before the lease is tried: a slot without a chat folder has no history to
            // open, and the engine below is opened with fresh set to false.
            if (!QDir(folder).exists()) {
                auto recording =
                    PushCheck::record(support, false, QStringLiteral("no_chat_state"), slot);
                co_await std::move(recording);
                skip = true;
            } else if (std::optional<FolderLease> lease = FolderLease::tryTake(folder)) {
                // The lease moves into the chat so that the folder stays held after this coroutine
                // ends, until close or the destructor lets it go.
                chat->lease_ = std::make_unique<FolderLease>(std::move(*lease));
            } else {
                skip = true; // the engine that holds it receives the messages itself
            }
            if (!skip) {
                step = QStringLiteral("keys");
                chat->identity_ = std::make_unique<IdentityApi>(env.identityBase, *env.chat.clock,
                                                                *env.chat.timers);
                chat->sessions_ =
                    std::make_unique<SessionManager>(*chat->identity_, store, *env.chat.clock);
                auto loading = chat->sessions_->load();
                co_await std::move(loading);
                // The token source captures the manager's heap address, not the local unique_ptr.
                // It stays valid when the chat is handed to the caller, for as long as sessions_
                // lives.
                SessionManager* sessions = chat->sessions_.get();
                TokenSource tokens = [sessions]() { return sessions->accessToken(); };
                SecureStateKeyStore keys(SlotNames::vaultKey(slot), *env.chat.secrets);
                ChatServices::EngineArgs args;
                args.accountId = session->accountId;
                args.deviceId = session->deviceId;
                args.keys = &keys;
                args.tokens = tokens;
                args.directory = folder;
                args.fresh = false;
                auto opening = ChatServices::openEngine(env.chat, args);
                chat->engine_ = co_await std::move(opening);

                step = QStringLiteral("server");
                auto lists = chat->engine_->loadLists();
                co_await std::move(lists);
                chat->notifier_ = std::make_unique<ChatNotifier>(
                    chat->engine_.get(),
                    labelledNotices(chat->notices_.get(), label, language.value_or(QString())),
                    true);
                chat->notifier_->start();
                // The baseline for unreadUnnoticed, taken after the lists are loaded and the
                // notifier started, so failures counted up to here are not put down to the jobs.
                chat->failuresAtOpen_ = chat->engine_->failures;
            }
        }
    } catch (...) {
        // Only the type name is kept, because C++ does not allow co_await inside a handler; the
        // record is written after the block.
        failure = currentExceptionTypeName();
    }
    if (failure) {
        auto recording = recordFailure(support, step, slot, *failure);
        co_await std::move(recording);
    }
    if (failure || skip) {
        // The engine is set here only when something threw after openEngine returned. It is closed
        // while the chat still holds the lease, and an error from closing is dropped because the
        // first failure has already been recorded.
        if (chat->engine_) {
            try {
                auto closing = chat->engine_->close();
                co_await std::move(closing);
            } catch (...) {
            }
        }
        co_return std::unique_ptr<BackgroundChat>();
    }
    co_return chat;
}

// Needs a chat that open returned, since engine_ and notifier_ are used unchecked. An error of the
// job becomes a log line and a record instead of reaching the caller, so the worker can go on to
// the next slot.
QCoro::Task<void> BackgroundChat::run(NoticeAction action) {
    std::optional<QString> failure;
    try {
        auto running = runOnEngine(*engine_, notices_.get(), action);
        co_await std::move(running);
    } catch (...) {
        failure = currentExceptionTypeName();
    }
    if (failure) {
        qDebug().noquote() << "background fetch: " + action.job + " failed (" + *failure + ")";
        // Stays set for the chat's life: one failed job is enough for FetchRun to leave out the
        // slot's "done" record, even if later jobs succeed.
        failed_ = true;
        // The step word carries the job, so a failed "wake" is recorded as "fetch_wake".
        auto recording = PushCheck::record(env_.chat.supportFolder, false,
                                           QStringLiteral("fetch_") + action.job, slot_, failure);
        co_await std::move(recording);
    }
    // The flush follows a failed job too, so that notices for what did arrive before the error are
    // not left behind.
    try {
        auto flushing = notifier_->flush();
        co_await std::move(flushing);
    } catch (...) {
    }
}

// The notifier stops first because it works on the engine. Its error is held back so that the
// engine is still closed and the folder released, and only then rethrown.
QCoro::Task<void> BackgroundChat::close() {
    std::exception_ptr error;
    try {
        auto stopping = notifier_->stop();
        co_await std::move(stopping);
    } catch (...) {
        error = std::current_exception();
    }
    auto closing = engine_->close();
    co_await std::move(closing);
    // Must follow the engine's close: once the lease is gone, another engine may take the same
    // folder.
    lease_.reset();
    if (error)
        std::rethrow_exception(error);
}

bool BackgroundChat::ringing() const {
    return notifier_ && notifier_->ringingCallId().has_value();
}

bool BackgroundChat::unreadUnnoticed() const {
    // Both parts are needed. With 2 failures at opening and 3 now, the answer is true while the
    // notifier has shown nothing, and false once it has shown one notice.
    return engine_->failures > failuresAtOpen_ && notifier_->shown() == 0;
}

QCoro::Task<void> BackgroundChat::endCall() {
    auto ending = notices_->endCall();
    co_await std::move(ending);
}

QCoro::Task<void> BackgroundChat::newMessageUnread() {
    auto raising = notices_->newMessageUnread();
    co_await std::move(raising);
}

namespace {

// The device's slots from the secure store and the language from the settings file.
QCoro::Task<FetchDevice> loadDevice(BackgroundChatEnv env) {
    PhoneAccounts phones(*env.chat.secrets, *env.chat.clock);
    // The reader below captures this pointer alone; the store behind it belongs to the
    // environment's owner and must outlive the load.
    SecureValues* secrets = env.chat.secrets;
    // Slot "0" of an older install: its stored session names the account.
    PhoneAccounts::LegacyReader legacy = [secrets]() -> QCoro::Task<std::optional<QString>> {
        SecureSessionStore store(SlotNames::session(QStringLiteral("0")), *secrets);
        auto reading = store.load();
        const std::optional<Session> session = co_await std::move(reading);
        if (!session)
            co_return std::nullopt;
        const QString id = session->accountId;
        co_return id;
    };
    // The accounts have to be loaded before all() and active() are asked for below.
    auto loading = phones.load(std::move(legacy));
    co_await std::move(loading);
    AppSettings settings;
    auto reading = settings.load(FileLocalStore::create(env.chat.supportFolder),
                                 QStringLiteral("settings.json"));
    co_await std::move(reading);
    FetchDevice device;
    for (const AccountSlot& a : phones.all())
        device.accounts << FetchSlot{a.slot, accountLabelForNotices(phones, a.slot)};
    device.active = phones.active();
    device.language = settings.language;
    co_return device;
}

// Takes no folder lease and opens no engine, so it needs only the session and the settings.
// Without a session, or when no notices object can be made, it ends quietly.
QCoro::Task<void> reelsInBackground(BackgroundChatEnv env, QString slot,
                                    std::optional<QString> label) {
    std::optional<QString> failure;
    try {
        SecureSessionStore store(SlotNames::session(slot), *env.chat.secrets);
        auto reading = store.load();
        const std::optional<Session> session = co_await std::move(reading);
        AppSettings settings;
        auto loading = settings.load(FileLocalStore::create(env.chat.supportFolder),
                                     QStringLiteral("settings.json"));
        co_await std::move(loading);
        std::unique_ptr<LocalNotices> notices;
        if (session) {
            auto making = LocalNotices::create(label, settings.language, {}, slot);
            notices = co_await std::move(making);
        }
        if (notices) {
            IdentityApi identity(env.identityBase, *env.chat.clock, *env.chat.timers);
            SessionManager sessions(identity, store, *env.chat.clock);
            auto holding = sessions.load();
            co_await std::move(holding);
            // The token lambda points at a local of this frame. The manager is declared before
            // discover and therefore outlives it.
            SessionManager* s = &sessions;
            DiscoverApi discover(env.chat.mediaBase + QStringLiteral("/discover"),
                                 [s]() { return s->accessToken(); });
            discover.restoreProfile(settings.reelsProfileOf(slot));
            auto showing = showNewReelsNotices(
                discover,
                labelledNotices(notices.get(), label, settings.language.value_or(QString())),
                settings, slot);
            co_await std::move(showing);
        }
    } catch (...) {
        failure = currentExceptionTypeName();
    }
    // A failure is only logged, with no record for the slot, and does not reach the worker's loop
    // over the accounts.
    if (failure)
        qDebug().noquote() << "background reels: " + *failure;
}

} // namespace

FetchEnv backgroundFetchEnv(BackgroundChatEnv env) {
    FetchEnv fetch;
    fetch.timers = env.chat.timers;
    fetch.supportFolder = env.chat.supportFolder;
    // Each closure holds its own copy of env, so the FetchEnv can be copied and used after this
    // function has returned. The pointers inside the copies still refer to the same clock, timers
    // and secrets.
    fetch.load = [env]() { return loadDevice(env); };
    fetch.open = [env](QString slot, std::optional<QString> label,
                       std::optional<QString> language) -> QCoro::Task<std::unique_ptr<FetchChat>> {
        auto opening =
            BackgroundChat::open(env, std::move(slot), std::move(label), std::move(language));
        // A task of BackgroundChat is not a task of FetchChat, so the result is awaited here and
        // its pointer converted. A null chat stays null, which the worker reads as a slot that did
        // not open.
        std::unique_ptr<BackgroundChat> chat = co_await std::move(opening);
        co_return std::unique_ptr<FetchChat>(std::move(chat));
    };
    fetch.reels = [env](QString slot, std::optional<QString> label) {
        return reelsInBackground(env, std::move(slot), std::move(label));
    };
    return fetch;
}
