// The other slots between switches: a short-lived bare engine catches each up, raises its notices,
// runs its notice actions and counts its unread messages; their Discover notices are polled too.

#include "accounts/device_account_host.h"
#include "accounts/phone_accounts.h"
#include "chat/chat_engine.h"
#include "discover/discover_api.h"
#include "notices/chat_notifier.h"
#include "notices/local_notices.h"
#include "notices/notice_action.h"
#include "notices/push_wakeups.h"
#include "notices/reels_notices.h"
#include "notices/run_on_engine.h"
#include "platform/detach.h"
#include "platform/serial_queue.h"
#include "platform/shared_task.h"
#include "settings/app_settings.h"
#include "shell/account.h"
#include "shell/quillmoor_app_state.h"
#include "storage/folder_lease.h"
#include "storage/session.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QLocale>
#include <QSet>

// A conversation listed among both the threads and the requests counts once: with 3 unread
// messages it adds 3, not 6.
int QuillmoorAppState::unread(const ChatEngine& engine) {
    QSet<QString> seen;
    int sum = 0;
    const QList<ChatThread> all = engine.threads() + engine.requests();
    for (const ChatThread& thread : all) {
        if (seen.contains(thread.conversation.id))
            continue;
        seen.insert(thread.conversation.id);
        sum += engine.unreadCount(thread.conversation.id);
    }
    return sum;
}

QString QuillmoorAppState::noticeLanguage() const {
    return settings_->language.value_or(QLocale::system().name());
}

// Callers share one running sweep. A call that arrives during it starts no second sweep but asks
// for another pass, and waits until that pass is done too.
QCoro::Task<void> QuillmoorAppState::syncOthers() {
    if (syncing_ && !syncing_->done()) {
        syncAgain_ = true;
    } else {
        syncing_ = std::make_unique<SharedTask<void>>(sweep());
    }
    // The sweep may end, and a later one replace it, while this caller waits.
    const SharedTask<void> running = *syncing_;
    auto waiting = running.result();
    co_await std::move(waiting);
}

QCoro::Task<void> QuillmoorAppState::sweep() {
    Alive self(this, alive_);
    // Declared outside the loop: GCC 12 destroys loop locals of a coroutine twice.
    std::optional<QCoro::Task<void>> pass;
    for (;;) {
        // Cleared before the pass, not after, so a request made while the pass runs is still seen
        // by the check below.
        syncAgain_ = false;
        // The state is tested again inside the closure because it may be gone by the time the pass
        // gets its turn.
        pass.emplace(exclusive_->run([self]() -> QCoro::Task<void> {
            if (self)
                co_await self->sweepPass();
        }));
        co_await std::move(*pass);
        if (!self || !syncAgain_)
            break;
    }
}

// Works through a copy of the slot list, one slot at a time, and tests the current slot and phase
// afresh before each. With slots a, b, c and b on screen, a switch to c while a is being fetched
// means that b is fetched next and c is skipped.
QCoro::Task<void> QuillmoorAppState::sweepPass() {
    Alive self(this, alive_);
    const QList<AccountSlot> all = phones_->all();
    NoticeAction wake;
    wake.job = QStringLiteral("wake");
    std::optional<QCoro::Task<void>> fetching;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (!self || all[i].slot == slot_ || phase_ != Phase::signedIn)
            continue;
        fetching.emplace(fetchOne(all[i], wake));
        co_await std::move(*fetching);
    }
}

// Stops every exception here, so one slot's failure does not keep the sweep from the slots after
// it.
QCoro::Task<void> QuillmoorAppState::fetchOne(AccountSlot slot, NoticeAction action) {
    // Copied first, since `slot` is moved away before the log line needs its id.
    const QString id = slot.slot;
    std::optional<QString> failure;
    try {
        auto steps = fetchSteps(std::move(slot), std::move(action));
        co_await std::move(steps);
    } catch (...) {
        failure = currentExceptionTypeName();
    }
    if (failure)
        qDebug().noquote() << "account " + id + ": not fetched (" + *failure + ")";
}

// Takes the folder lease, opens the engine, runs the action and then tears down in the reverse
// order. `self` is tested after the waits because the state can be destroyed during any of them,
// while the engine opened here still has to be closed.
QCoro::Task<void> QuillmoorAppState::fetchSteps(AccountSlot entry, NoticeAction action) {
    Alive self(this, alive_);
    const QString slot = entry.slot;
    const std::shared_ptr<Account> account = accountFor(slot);
    const bool held = co_await account->sessions.load();
    if (!held || !self)
        co_return;
    // A chat that still runs in this folder (a sign-out racing a sweep) keeps it: skip quietly.
    std::optional<FolderLease> lease = FolderLease::tryTake(host_->chatDir(slot));
    if (!lease)
        co_return;
    const Session session = *account->sessions.current();
    auto opening = host_->openEngine(slot, session, account->tokens());
    const std::shared_ptr<ChatEngine> engine = co_await std::move(opening);
    if (!engine || !self)
        co_return;
    // A coroutine cannot await inside a catch block, so the error is parked here, the teardown
    // runs, and it is thrown again at the end.
    std::exception_ptr error;
    // Declared before the notifier, which uses it, so that it is destroyed after it.
    std::unique_ptr<LocalNotices> notices;
    std::unique_ptr<ChatNotifier> notifier;
    try {
        const std::optional<QString> label = accountLabelForNotices(*phones_, slot);
        const QString language = noticeLanguage();
        auto making = host_->notices(slot, label, language);
        notices = co_await std::move(making);
        // Making the notices may outlast the state, and its hooks go with it; the engine is
        // still closed below.
        if (self) {
            if (notices) {
                notifier = std::make_unique<ChatNotifier>(
                    engine.get(), labelledNotices(notices.get(), label, language), true);
                notifier->start();
            }
            auto running = env_.runOnEngine ? env_.runOnEngine(*engine, notices.get(), action)
                                            : runOnEngine(*engine, notices.get(), action);
            co_await std::move(running);
            const std::optional<QString> token = deviceWakeToken();
            // The slot is marked only once the registration has gone through; if that throws, a
            // later sweep tries again.
            if (token && self && !tokenSentTo_.contains(slot)) {
                auto registering =
                    host_->setPushToken(account->tokens(), QStringLiteral("fcm"), *token);
                co_await std::move(registering);
                if (self)
                    tokenSentTo_.insert(slot);
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    // The notifier holds a plain pointer to the engine, so it stops before the engine closes. An
    // error from stopping is dropped, as the close below must still run.
    if (notifier) {
        try {
            auto flushing = notifier->stop();
            co_await std::move(flushing);
        } catch (...) {
        }
    }
    // Counted while the engine is still open, and only after a run without error, so a failed
    // fetch leaves the slot's earlier number in place.
    if (!error && self)
        phones_->setUnread(slot, unread(*engine));
    // The lease is given up only after the close has finished, so nobody else can take the folder
    // while this engine still uses it.
    auto closing = engine->close();
    co_await std::move(closing);
    lease->release();
    if (error)
        std::rethrow_exception(error);
}

// Checks the slots one after another and reads `slot_` anew for each, so a slot that comes on
// screen meanwhile is skipped.
QCoro::Task<void> QuillmoorAppState::reelsOthers() {
    Alive self(this, alive_);
    const QList<AccountSlot> all = phones_->all();
    std::optional<QCoro::Task<void>> checking;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (!self)
            break;
        if (all[i].slot == slot_)
            continue;
        checking.emplace(reelsOf(all[i].slot));
        co_await std::move(*checking);
    }
}

// Opens no chat engine and takes no folder lease; it needs just the slot's notices, its session
// and its tokens. Errors end here in a log line, so the remaining slots are still checked.
QCoro::Task<void> QuillmoorAppState::reelsOf(QString slot) {
    Alive self(this, alive_);
    std::optional<QString> failure;
    try {
        const std::optional<QString> label = accountLabelForNotices(*phones_, slot);
        const QString language = noticeLanguage();
        auto making = host_->notices(slot, label, language);
        const std::unique_ptr<LocalNotices> notices = co_await std::move(making);
        if (!notices || !self)
            co_return;
        const std::shared_ptr<Account> account = accountFor(slot);
        const bool held = co_await account->sessions.load();
        if (held && self) {
            DiscoverApi discover(env_.servers.media + QStringLiteral("/discover"),
                                 account->tokens());
            // The profile comes from the values stored for this slot, not from those of the
            // account on screen.
            discover.restoreProfile(settings_->valuesOf(slot).reelsProfile);
            auto showing = showNewReelsNotices(
                discover, labelledNotices(notices.get(), label, language), *settings_, slot);
            co_await std::move(showing);
        }
    } catch (...) {
        failure = currentExceptionTypeName();
    }
    if (failure)
        qDebug().noquote() << "account " + slot + ": no reels check (" + *failure + ")";
}
