#include "send_stage.h"

#include "push_hub.h"

namespace devsrv {

SendStage::SendStage(Core& core)
    : core_(core)
    , worker_([this] { work(); }) {}

SendStage::~SendStage() {
    {
        std::lock_guard<std::mutex> lock(m_);
        quit_ = true;
    }
    wake_.notify_all();
    worker_.join(); // after the batch in progress, if any
}

void SendStage::submit(Post post) {
    {
        std::lock_guard<std::mutex> lock(m_);
        queue_.push_back(std::move(post));
    }
    if (kickQueued_)
        return;
    // An idle worker starts when the loop comes round, so that the posts read in this turn go
    // into one transaction; a busy one takes what is queued as soon as its batch is stored.
    kickQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            kickQueued_ = false;
            {
                std::lock_guard<std::mutex> lock(m_);
                kicked_ = true;
            }
            wake_.notify_one();
        },
        Qt::QueuedConnection);
}

void SendStage::work() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || (kicked_ && !queue_.empty()); });
        if (quit_)
            return;
        std::vector<Post> batch;
        batch.swap(queue_);
        working_ = true;
        lock.unlock();
        runBatch(batch);
        lock.lock();
        for (Post& p : batch)
            results_.push_back(std::move(p));
        working_ = false;
        // What came in meanwhile is taken at once.
        kicked_ = !queue_.empty();
        idle_.notify_all();
        if (!collectQueued_) {
            collectQueued_ = true;
            QMetaObject::invokeMethod(
                this, [this] { collect(); }, Qt::QueuedConnection);
        }
    }
}

void SendStage::settle() {
    if (settling_)
        return;
    settling_ = true;
    {
        std::unique_lock<std::mutex> lock(m_);
        if (!queue_.empty()) {
            kicked_ = true;
            wake_.notify_one();
        }
        idle_.wait(lock, [this] { return queue_.empty() && !working_; });
    }
    collect();
    settling_ = false;
}

void SendStage::collect() {
    std::vector<Post> done;
    {
        std::lock_guard<std::mutex> lock(m_);
        collectQueued_ = false;
        done.swap(results_);
    }
    // Live only: sockets that are ready now get the entry; the rest find it through sync. Posts
    // go out in the order they were stored, so each device sees its cursors increase. Answers
    // are nested: no connection goes on to its next request before all of these are out.
    for (Post& p : done) {
        SendOutcome& o = p.outcome;
        if (!o.failure.empty() && core_.log)
            core_.log(QStringLiteral("database failure in POST /v1/conversations/{id}/messages: ") +
                      QString::fromStdString(o.failure));
        for (const auto& [device, cursor] : o.targets)
            if (core_.push && core_.push->hasReady(device))
                core_.push->deliver(device, o.frameHead + QString::number(cursor) + o.frameTail);
        if (p.done)
            p.done(o.reply, p.auth, true);
    }
}

void SendStage::runBatch(std::vector<Post>& posts) {
    if (posts.size() > 1) {
        try {
            Db::Tx tx(*core_.db);
            for (Post& p : posts)
                attempt(p);
            tx.commit();
            return;
        } catch (const DbError&) {
            // Rolled back: each post again on its own, so a failure is the failing post's alone.
        }
    }
    for (Post& p : posts)
        attemptAlone(p);
}

void SendStage::attempt(Post& p) {
    p.outcome = SendOutcome{};
    try {
        Json body = Json::object();
        if (std::optional<Reply> refused = readJsonBody(p.body, &body)) {
            p.outcome.reply = *refused;
            return;
        }
        p.outcome = storeMessage(core_, p.auth, p.conversation, body);
    } catch (const Fail& f) {
        p.outcome.reply = Reply::error(f.status, f.code, f.extra);
        p.outcome.reply.headers += f.headers;
    } catch (const Json::exception&) {
        p.outcome.reply = Reply::error(400, "bad_request");
    }
}

void SendStage::attemptAlone(Post& p) {
    try {
        Db::Tx tx(*core_.db);
        attempt(p);
        tx.commit();
    } catch (const DbError& e) {
        p.outcome = SendOutcome{};
        p.outcome.reply = Reply::error(500, "internal");
        p.outcome.failure = e.what();
    }
}

} // namespace devsrv
