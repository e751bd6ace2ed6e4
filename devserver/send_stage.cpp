#include "send_stage.h"

#include "push_hub.h"
#include "push_service.h"

namespace devsrv {

SendStage::SendStage(Core& core)
    : core_(core) {}

SendStage::~SendStage() = default;

void SendStage::submit(Post post) {
    queue_.push_back(std::move(post));
    if (flushQueued_)
        return;
    // Stored when the loop comes round, so that the posts read in this turn share a transaction.
    flushQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            flushQueued_ = false;
            settle();
        },
        Qt::QueuedConnection);
}

void SendStage::settle() {
    // The statements of a batch settle again through the database's hook; the batch is theirs.
    if (settling_ || queue_.empty())
        return;
    settling_ = true;
    std::vector<Post> batch;
    batch.swap(queue_);
    runBatch(batch);
    answer(batch);
    settling_ = false;
}

void SendStage::answer(std::vector<Post>& done) {
    // Live only: sockets that are ready now get the entry; the rest find it through sync. Posts
    // go out in the order they were stored, so each device sees its cursors increase. Answers
    // are nested: no connection goes on to its next request before all of these are out.
    for (Post& p : done) {
        SendOutcome& o = p.outcome;
        if (!o.failure.empty() && core_.log)
            core_.log(QStringLiteral("database failure in POST /v1/conversations/{id}/messages: ") +
                      QString::fromStdString(o.failure));
        if (core_.push)
            for (const auto& [device, cursor] : o.targets)
                core_.push->deliverEntry(device, o.frameHead, cursor, o.frameTail);
        if (core_.pushService && !o.wakeDevices.isEmpty())
            core_.pushService->wake(o.wakeDevices, o.wakeKind);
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
            core_.saveSendCounters();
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
        core_.saveSendCounters();
        tx.commit();
    } catch (const DbError& e) {
        p.outcome = SendOutcome{};
        p.outcome.reply = Reply::error(500, "internal");
        p.outcome.failure = e.what();
    }
}

} // namespace devsrv
