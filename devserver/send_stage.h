#pragma once

// The storage stage of message posts. Posts that arrive close together are stored in one
// transaction on a thread of their own, while the server thread goes on reading requests and
// writing answers; each post is answered, and its push frames sent, once its transaction is in.
//
// Order is kept by one rule: posts are stored in the order they were submitted, and the server
// thread settles the stage (every submitted post stored and answered) before it touches the
// database or the journal itself. So every request sees exactly the state it would see if each
// post had been handled on its own, one after the other.
#include "core.h"

#include <QObject>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace devsrv {

// What storing one post produced: its answer and, when it was stored, its push frames.
struct SendOutcome {
    Reply reply;
    std::vector<std::pair<QString, qint64>> targets; // device and the cursor of its entry
    QString frameHead, frameTail;                    // a frame is head + cursor + tail
    std::string failure;                             // a storage failure, for the log
};

// Stores one post inside the caller's transaction. Refusals (Fail, bad JSON) are thrown before
// anything is written; a DbError may come after writes and then the transaction must roll back.
SendOutcome storeMessage(Core& c, const Auth& auth, const QString& conversation, const Json& body);

class SendStage : public QObject {
public:
    struct Post {
        Auth auth;
        QString conversation;
        QByteArray body; // read on the worker, with the rest
        Answer done;     // on the server thread
        SendOutcome outcome;
    };

    explicit SendStage(Core& core);
    ~SendStage() override; // waits for a batch in progress; posts not yet answered are dropped

    void submit(Post post);
    // Returns once every submitted post is stored and answered. While it runs the worker is idle,
    // so the caller may use the database.
    void settle();

private:
    void collect();
    void runBatch(std::vector<Post>& posts);
    void attempt(Post& p);
    void attemptAlone(Post& p);
    void work();

    Core& core_;
    // Server thread only.
    bool kickQueued_ = false;
    bool settling_ = false;
    // Shared under m_.
    std::mutex m_;
    std::condition_variable wake_; // the worker waits for posts
    std::condition_variable idle_; // settle() waits for the worker
    std::vector<Post> queue_;      // submitted, not taken yet
    std::vector<Post> results_;    // stored, not answered yet
    bool kicked_ = false;          // the worker may take what is queued
    bool working_ = false;         // the worker holds a batch
    bool collectQueued_ = false;
    bool quit_ = false;
    std::thread worker_;
};

} // namespace devsrv
