/*
 * Checks how a reply posted to a numbered port reaches the callback opened for it, or is dropped.
 * Each test zeroes the shared counter and builds its replies with makeReply, whose release
 * callback raises it, so a freed buffer shows even when no callback ran. Delivery is queued to the
 * thread that opened the port, so a test must pump its event loop to see one.
 */
#include "bridge/reply_ports.h"
#include "kit/await.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <gtest/gtest.h>

namespace {

std::atomic<int> released{0};
void release(void*, void* peer) {
    ++released;
    delete static_cast<QByteArray*>(peer);
}

// The bytes live in a heap copy passed along as the peer, so they stay valid until release deletes
// them.
ReplyPtr makeReply(const QByteArray& bytes) {
    auto* owned = new QByteArray(bytes);
    return std::make_shared<ReplyBuffer>(reinterpret_cast<const uint8_t*>(owned->constData()),
                                         owned->size(), owned, &release);
}

// Gives up after 1000 rounds, so a lost delivery ends in a failed expectation and not a hang.
void spinUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::yieldCurrentThread();
    }
}

TEST(ReplyPortsTest, ReplyFromAnotherThreadArrivesOnceOnTheOwnerThread) {
    released = 0;
    QThread* deliveredOn = nullptr;
    int deliveries = 0;
    QByteArray seen;
    const int64_t port = ReplyPorts::open([&](ReplyPtr r) {
        deliveredOn = QThread::currentThread();
        ++deliveries;
        seen = QByteArray(reinterpret_cast<const char*>(r->data()), qsizetype(r->size()));
    });
    bool taken = false;
    std::unique_ptr<QThread> poster(QThread::create(
        [&] { taken = ReplyPorts::post(port, makeReply(QByteArray("\x00\x07", 2))); }));
    poster->start();
    poster->wait();
    EXPECT_TRUE(taken);
    EXPECT_EQ(deliveries, 0); // queued, not run on the posting thread
    spinUntil([&] { return deliveries > 0; });
    EXPECT_EQ(deliveries, 1);
    EXPECT_EQ(deliveredOn, QThread::currentThread());
    EXPECT_EQ(seen, QByteArray("\x00\x07", 2));
    spinUntil([&] { return released.load() > 0; });
    EXPECT_EQ(released.load(), 1);
    // The port is one-shot: a second reply is taken and released unseen.
    EXPECT_TRUE(ReplyPorts::post(port, makeReply("x")));
    QCoreApplication::processEvents();
    EXPECT_EQ(deliveries, 1);
    EXPECT_EQ(released.load(), 2);
}

TEST(ReplyPortsTest, ReplyToUnknownOrClosedPortIsTakenAndReleased) {
    released = 0;
    // Compared with the count from before, so ports already open elsewhere do not matter.
    const std::size_t before = ReplyPorts::openCount();
    const int64_t port = ReplyPorts::open([](ReplyPtr) { ADD_FAILURE() << "delivered"; });
    ReplyPorts::close(port);
    EXPECT_EQ(ReplyPorts::openCount(), before);
    EXPECT_TRUE(ReplyPorts::post(port, makeReply("a")));
    EXPECT_TRUE(ReplyPorts::post(987654321, makeReply("b")));
    QCoreApplication::processEvents();
    EXPECT_EQ(released.load(), 2);
}

TEST(ReplyPortsTest, PortsOfAFinishedThreadDropTheirReplies) {
    released = 0;
    int64_t port = 0;
    std::unique_ptr<QThread> owner(QThread::create([&] {
        port = ReplyPorts::open([](ReplyPtr) { ADD_FAILURE() << "delivered after thread end"; });
    }));
    owner->start();
    owner->wait();
    EXPECT_TRUE(ReplyPorts::post(port, makeReply("late")));
    // Nothing is pumped here: with the owner thread finished, post itself must have released the
    // reply.
    EXPECT_EQ(released.load(), 1);
}

} // namespace
