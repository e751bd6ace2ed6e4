/*
 * Runs background jobs on threads of their own and makes sure that one fetch worker at a time
 * holds the process's fetch name. A push or notice response becomes a job map for runChatJob,
 * which offers it to the running app, then to the worker holding the name, and otherwise claims
 * the name itself. The claiming worker keeps a queue that its port's listener fills while FetchRun
 * drains it, opening each slot's chat at most once per run. Chats are closed after every run, and
 * the name is given up only after the last one.
 */
#include "notices/background_worker.h"

#include "notices/app_port.h"
#include "notices/local_notices.h"
#include "notices/push_check.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QEventLoop>
#include <deque>
#include <mutex>
#include <set>

namespace {

// Workers that were spawned and whose end has not yet been handled. The lock is needed because
// spawn and live may be called from different threads.
struct WorkerBook {
    std::mutex lock;
    std::set<BackgroundWorker*> live;
};

WorkerBook& workerBook() {
    static WorkerBook book;
    return book;
}

// The entry is taken by value: if it is a coroutine lambda, its captures live in this object,
// which has to last until the task it returned is done. Errors stop here, so the quit is posted
// either way.
QCoro::Task<void> runEntry(BackgroundWorker::Entry entry, QEventLoop* loop) {
    try {
        auto running = entry();
        co_await std::move(running);
    } catch (...) {
        qDebug().noquote() << "background worker failed (" + currentExceptionTypeName() + ")";
    }
    // Queued: an entry that never waited ends before the loop has started.
    QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
}

} // namespace

BackgroundWorker::BackgroundWorker(Entry entry)
    : entry_(std::move(entry)) {}

void BackgroundWorker::spawn(Entry entry) {
    auto* worker = new BackgroundWorker(std::move(entry));
    {
        WorkerBook& book = workerBook();
        const std::lock_guard guard(book.lock);
        // Entered before start, so the finished handler cannot try to erase a worker that is not
        // in the book yet.
        book.live.insert(worker);
    }
    // The worker object is the context, and it belongs to the thread that called spawn. The
    // handler therefore runs there, and that thread needs an event loop for the entry to be erased
    // and the object deleted.
    connect(worker, &QThread::finished, worker, [worker] {
        {
            WorkerBook& book = workerBook();
            const std::lock_guard guard(book.lock);
            book.live.erase(worker);
        }
        worker->deleteLater();
    });
    worker->start();
}

int BackgroundWorker::live() {
    WorkerBook& book = workerBook();
    const std::lock_guard guard(book.lock);
    return static_cast<int>(book.live.size());
}

void BackgroundWorker::run() {
    // Created inside run so that the loop belongs to the new thread; the entry is also started
    // here and resumes on this loop.
    QEventLoop loop;
    // The task's frame lives on until it ends, which is before the loop quits.
    QCoro::Task<void> task = runEntry(std::move(entry_), &loop);
    loop.exec();
}

FetchChat::~FetchChat() = default;

std::optional<QString> pushJob(const QVariantMap& data) {
    const QVariant t = data.value(QStringLiteral("t"));
    // The type must be exactly QString, so a number or a byte array under "t" gives no job. A text
    // "c" gives "wake_call".
    if (t.metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    const QString kind = t.toString();
    if (kind == u"m")
        return QStringLiteral("wake");
    if (kind == u"c")
        return QStringLiteral("wake_call");
    if (kind == u"d")
        return QStringLiteral("wake_reels");
    return std::nullopt;
}

// The worker lives as long as its entry: both entry points wait for the whole job run.
QCoro::Task<void> onBackgroundPush(QVariantMap data, FetchEnv env) {
    const std::optional<QString> job = pushJob(data);
    if (!job)
        co_return;
    QVariantMap map;
    map.insert(QStringLiteral("job"), *job);
    auto running = runChatJob(std::move(map), std::move(env));
    co_await std::move(running);
}

QCoro::Task<void> onBackgroundNoticeAction(NotificationResponse response, FetchEnv env) {
    const std::optional<NoticeAction> action = NoticeAction::fromResponse(response);
    if (!action)
        co_return;
    auto running = runChatJob(action->toMap(), std::move(env));
    co_await std::move(running);
}

namespace {

// A missing or non-text word gives an empty string, which matches none of the job words compared
// here.
QString jobWord(const QVariantMap& job) {
    const QVariant word = job.value(QStringLiteral("job"));
    return word.metaType() == QMetaType::fromType<QString>() ? word.toString() : QString();
}

// One run of the fetch worker over its queue.
class FetchRun {
public:
    FetchRun(FetchEnv env, std::shared_ptr<std::deque<QVariantMap>> queue)
        : env_(std::move(env))
        , queue_(std::move(queue)) {}

    QCoro::Task<void> work();
    QCoro::Task<void> closeAll();

private:
    // A failed open is kept as an entry with a null chat, so later jobs of the same run skip the
    // slot instead of trying it again.
    struct Opened {
        QString slot;
        std::unique_ptr<FetchChat> chat; // none when the open failed
    };

    QCoro::Task<FetchChat*> chatOf(const FetchSlot& slot);
    QList<FetchSlot> targetsOf(const NoticeAction& action) const;
    QCoro::Task<void> genericNotice(bool ring);

    FetchEnv env_;
    // Shared with the port's listener, which may append whenever this run waits. Both run on the
    // worker's thread, so the queue has no lock.
    std::shared_ptr<std::deque<QVariantMap>> queue_;
    FetchDevice device_;
    std::vector<Opened> chats_;
    // Set once the generic ring is up. It prevents a second ring in the same run and holds back
    // the "new message" notices at the end.
    bool ringRaised_ = false;
};

QCoro::Task<FetchChat*> FetchRun::chatOf(const FetchSlot& slot) {
    for (const Opened& o : chats_)
        if (o.slot == slot.id)
            co_return o.chat.get();
    std::unique_ptr<FetchChat> chat;
    try {
        auto opening = env_.open(slot.id, slot.label, device_.language);
        chat = co_await std::move(opening);
    } catch (...) {
        qDebug().noquote() << "background fetch: open failed (" + currentExceptionTypeName() + ")";
    }
    // The chat itself is on the heap, so this pointer survives growth of chats_; it is valid until
    // closeAll.
    FetchChat* raw = chat.get();
    chats_.push_back(Opened{slot.id, std::move(chat)});
    co_return raw;
}

// Wake-ups concern every account. Other jobs go to one slot: the action's own, else the active
// one, else the first. If the action names "2", which is gone, and "1" is active, "1" gets it. The
// accounts must not be empty, which work has checked by then.
QList<FetchSlot> FetchRun::targetsOf(const NoticeAction& action) const {
    if (action.job == u"wake" || action.job == u"wake_call")
        return device_.accounts;
    for (const QString& wanted :
         {action.slot.value_or(QString()), device_.active.value_or(QString())})
        for (const FetchSlot& s : device_.accounts)
            if (!wanted.isEmpty() && s.id == wanted)
                return {s};
    return {device_.accounts.first()};
}

// The notice of no slot: the generic ring (id 1) or "new message" (id 2).
QCoro::Task<void> FetchRun::genericNotice(bool ring) {
    auto making = LocalNotices::create(std::nullopt, device_.language, {}, std::nullopt);
    std::unique_ptr<LocalNotices> notices = co_await std::move(making);
    if (!notices)
        co_return;
    if (ring) {
        auto raising = notices->incomingCall(QString(), QString(), std::nullopt, false);
        co_await std::move(raising);
    } else {
        auto raising = notices->newMessageUnread();
        co_await std::move(raising);
    }
}

QCoro::Task<void> FetchRun::work() {
    // The app may have started since the first offer: it takes what is queued.
    while (!queue_->empty()) {
        // The job is only looked at here and popped after the app has accepted it, so a refused
        // job stays first in line for this worker.
        auto handing = handToApp(queue_->front(), *env_.timers);
        if (!co_await std::move(handing))
            break;
        queue_->pop_front();
    }
    if (queue_->empty())
        co_return;
    if (!env_.load) {
        queue_->clear(); // a worker that may only hand its jobs on
        co_return;
    }
    {
        auto loading = env_.load();
        device_ = co_await std::move(loading);
    }
    if (device_.accounts.isEmpty()) {
        queue_->clear();
        auto recording = PushCheck::record(env_.supportFolder, false, QStringLiteral("signed_out"),
                                           QStringLiteral("0"));
        co_await std::move(recording);
        co_return;
    }
    // Holds the task being awaited in this coroutine's frame; each emplace destroys the one
    // before, which has finished by then.
    std::optional<QCoro::Task<void>> step;
    while (!queue_->empty()) {
        // Copied and popped before it is worked, so the queue may grow during the waits and a job
        // that throws is not met again.
        const QVariantMap entry = queue_->front();
        queue_->pop_front();
        if (jobWord(entry) == u"wake_reels") {
            // One pass covers all accounts, so further reels jobs already waiting are dropped. A
            // queue of reels, wake, reels becomes one check followed by the wake.
            std::erase_if(*queue_,
                          [](const QVariantMap& m) { return jobWord(m) == u"wake_reels"; });
            for (const FetchSlot& s : device_.accounts) {
                if (!env_.reels)
                    break;
                step.emplace(env_.reels(s.id, s.label));
                co_await std::move(*step);
            }
            continue;
        }
        std::optional<NoticeAction> action;
        try {
            action = NoticeAction::fromMap(entry);
        } catch (const NoticeMapTypeError&) {
        }
        // A map that yields no action, or holds a value of the wrong type, is skipped without
        // stopping the queue.
        if (!action)
            continue;
        // The ring goes up before any chat is opened, because opening waits for storage and the
        // server while the caller is waiting.
        if (action->job == u"wake_call" && !ringRaised_) {
            step.emplace(genericNotice(true));
            co_await std::move(*step);
            ringRaised_ = true;
        }
        const QList<FetchSlot> targets = targetsOf(*action);
        for (const FetchSlot& s : targets) {
            auto opening = chatOf(s);
            FetchChat* chat = co_await std::move(opening);
            if (!chat)
                continue;
            step.emplace(chat->run(*action));
            co_await std::move(*step);
        }
    }

    // Nothing was opened, as after a run of reels jobs alone, so there is no slot to notify or
    // record for.
    if (chats_.empty())
        co_return;
    const bool anyOpen = std::any_of(chats_.begin(), chats_.end(),
                                     [](const Opened& o) { return o.chat != nullptr; });
    // Messages may be waiting that no chat could fetch, so one generic notice stands for them,
    // unless a ring is already showing.
    if (!anyOpen) {
        if (!ringRaised_) {
            step.emplace(genericNotice(false));
            co_await std::move(*step);
        }
        co_return;
    }
    if (ringRaised_) {
        // The ring was raised on the push alone. If no opened chat is ringing after its jobs, the
        // first open one is told to end the call.
        const bool ringing = std::any_of(chats_.begin(), chats_.end(), [](const Opened& o) {
            return o.chat && o.chat->ringing();
        });
        if (!ringing)
            for (Opened& o : chats_)
                if (o.chat) {
                    step.emplace(o.chat->endCall());
                    co_await std::move(*step);
                    break;
                }
    }
    for (Opened& o : chats_) {
        if (!o.chat)
            continue;
        if (!ringRaised_ && o.chat->unreadUnnoticed()) {
            step.emplace(o.chat->newMessageUnread());
            co_await std::move(*step);
        }
        // A failed slot already has its record from run, so only the others are marked done.
        if (!o.chat->failed()) {
            step.emplace(
                PushCheck::record(env_.supportFolder, true, QStringLiteral("done"), o.slot));
            co_await std::move(*step);
        }
    }
}

QCoro::Task<void> FetchRun::closeAll() {
    std::optional<QCoro::Task<void>> closing;
    for (Opened& o : chats_) {
        if (!o.chat)
            continue;
        // Each chat has its own try block, so one that fails to close does not keep the others
        // open.
        try {
            closing.emplace(o.chat->close());
            co_await std::move(*closing);
        } catch (...) {
            qDebug().noquote() << "background fetch: close failed (" + currentExceptionTypeName() +
                                      ")";
        }
    }
    chats_.clear();
}

} // namespace

QCoro::Task<void> runChatJob(QVariantMap job, FetchEnv env) {
    {
        auto handing = handToApp(job, *env.timers);
        // True also covers an app that was alive but did not answer in time; the job is then
        // dropped, not run beside it.
        if (co_await std::move(handing))
            co_return;
    }
    auto port = std::make_unique<ReceivePort>();
    const QString& fetch = PortRegistry::fetchName();
    // The put decides between workers: it succeeds for one port while the name is free, and the
    // others offer their job to its holder.
    if (!PortRegistry::put(fetch, port->sendPort())) {
        auto handing = handTo(fetch, job, *env.timers);
        if (co_await std::move(handing))
            co_return;
        PortRegistry::remove(fetch);
        if (!PortRegistry::put(fetch, port->sendPort()))
            co_return;
    }
    auto queue = std::make_shared<std::deque<QVariantMap>>();
    queue->push_back(job);
    // takeJob acknowledges the job, after which its sender no longer runs it, so it has to reach
    // the queue in the same call.
    port->listen([queue](const QVariant& message) {
        if (std::optional<QVariantMap> more = takeJob(message)) {
            more->remove(QStringLiteral("ack"));
            queue->push_back(std::move(*more));
        }
    });

    std::exception_ptr escaped;
    // A job handed over while a run writes its records or closes its chats was acknowledged:
    // another run over fresh chats works it before the port goes.
    do {
        FetchRun run(env, queue);
        try {
            auto working = run.work();
            co_await std::move(working);
        } catch (...) {
            // Kept until the chats are closed and the name and port released; rethrowing here
            // would skip all of that.
            escaped = std::current_exception();
        }
        auto closing = run.closeAll();
        co_await std::move(closing);
    } while (!escaped && !queue->empty());
    // After a normal end there is no wait between the last look at the queue and the close, so no
    // acknowledged job is lost. A message still queued in the port is dropped unanswered, and its
    // sender gets false from handTo.
    PortRegistry::removeIf(fetch, port->sendPort());
    port->close();
    if (escaped)
        std::rethrow_exception(escaped);
}
