#pragma once

// The storage stage of message posts. Posts that arrive in one turn of the event loop are stored
// in one transaction when the loop comes round, then each is answered and its push frames sent.
// It all runs on the server thread: handing a batch to another thread and back cost more in
// thread wake-ups than the commit it shared.
//
// Order is kept by one rule: posts are stored in the order they were submitted, and the server
// thread settles the stage (every submitted post stored and answered) before it touches the
// database or the journal itself. So every request sees exactly the state it would see if each
// post had been handled on its own, one after the other.
#include "core.h"

#include <QObject>
#include <utility>
#include <vector>

namespace devsrv {

// What storing one post produced: its answer and, when it was stored, its push frames.
struct SendOutcome {
    Reply reply;
    struct Target {
        qint64 device; // the device's queue number
        qint64 cursor; // of its entry
    };
    std::vector<Target> targets;
    QString frameHead, frameTail; // a frame is head + cursor + tail
    std::string failure;          // a storage failure, for the log
    // Devices the push service wakes with this kind ("m" or "c"); none for "none" and for
    // commits and welcomes.
    QStringList wakeDevices;
    QString wakeKind;
};

// Stores one post inside the caller's transaction. Refusals (Fail, bad JSON) are thrown before
// anything is written; a DbError may come after writes and then the transaction must roll back.
SendOutcome storeMessage(Core& c, const Auth& auth, const QString& conversation, const Json& body);

class SendStage : public QObject {
public:
    struct Post {
        Auth auth;
        QString conversation;
        QByteArray body; // read when the batch is stored
        Answer done;
        SendOutcome outcome;
    };

    explicit SendStage(Core& core);
    ~SendStage() override; // posts not yet answered are dropped

    void submit(Post post);
    // Returns once every submitted post is stored and answered.
    void settle();

private:
    void runBatch(std::vector<Post>& posts);
    void attempt(Post& p);
    void attemptAlone(Post& p);
    void answer(std::vector<Post>& posts);

    Core& core_;
    std::vector<Post> queue_; // submitted, not stored yet
    bool flushQueued_ = false;
    bool settling_ = false; // a batch is being stored or answered
};

} // namespace devsrv
