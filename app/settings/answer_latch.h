#pragma once

#include <QCoro/QCoroSignal>
#include <QObject>
#include <memory>

// One yes-or-no answer that a page's flow waits for. The flow keeps the latch, so a page closed
// while its question is open can still end the wait, with no.
class AnswerLatch : public QObject {
    Q_OBJECT
public:
    void answer(bool yes) {
        if (answered_)
            return;
        answered_ = true;
        emit answered(yes);
    }
    bool done() const { return answered_; }

    // Resumes on a later turn of the event loop, once answered.
    static QCoro::Task<bool> wait(std::shared_ptr<AnswerLatch> latch) {
        auto waiting = qCoro(latch.get(), &AnswerLatch::answered);
        const bool yes = co_await std::move(waiting);
        co_return yes;
    }

signals:
    void answered(bool yes);

private:
    bool answered_ = false;
};
