// 10,000 arrivals over 50 conversations through the chat notifier, then one flush, against
// appending the same notice lines to a hash of lists. The ratio of the two is the figure.
#include "chat_world.h"
#include "kit/chat_engine_access.h"
#include "kit/manual_clock.h"
#include "notices/chat_notifier.h"

#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

namespace {

// With 50 conversations each one gets 200 of the arrivals, so a flush has 200 lines per
// conversation to deal with.
constexpr int kArrivals = 10000;
constexpr int kConversations = 50;
const QString kBenchMe = QStringLiteral("me-account-id");

// The remainder spreads arrivals in turn: 0, 50 and 100 all land in conversation-0, and two
// neighbouring arrivals never share a conversation.
QString conversationOf(int i) {
    return QStringLiteral("conversation-%1").arg(i % kConversations);
}
// It must use the same remainder as conversationOf, so that a message's sender is the peer of the
// direct chat it arrives in.
QString senderOf(int i) {
    return QStringLiteral("sender-%1-account-id").arg(i % kConversations);
}

// Notices that do nothing, so only the notifier's own work is measured.
class QuietNotices final : public Notices {
public:
    // Counts over the whole run and is not reset between iterations, so the benchmark divides it
    // by the iteration count.
    int messages = 0;
    QCoro::Task<void> message(QString, QString, bool, QList<NoticeLine>, bool, bool) override {
        ++messages;
        co_return;
    }
    QCoro::Task<void> incomingCall(QString, QString, std::optional<QString>, bool) override {
        co_return;
    }
    QCoro::Task<void> missedCall(QString, QString) override { co_return; }
    QCoro::Task<void> endCall() override { co_return; }
    QCoro::Task<void> reels(Time, int, QString, QString) override { co_return; }
    QCoro::Task<void> clearConversation(QString) override { co_return; }
};

struct BenchWorld {
    // Declared before the device, which takes a reference to it: members are built in declaration
    // order.
    kit::ManualClock clock;
    chattest::Device me{kBenchMe, QStringLiteral("d1"), clock};
    QList<ChatMessage> arrivals;

    BenchWorld() {
        for (int c = 0; c < kConversations; ++c) {
            me.ready(chattest::direct(conversationOf(c), kBenchMe, senderOf(c)));
            // Gives each sender a booked name, such as "Peer 7" for sender-7-account-id, before
            // any message refers to it.
            ChatEngineTestAccess::bookName(*me.engine, senderOf(c),
                                           QStringLiteral("Peer %1").arg(c));
        }
        // Every message is built here, ahead of the timed loops, so string formatting is not part
        // of either figure.
        for (int i = 0; i < kArrivals; ++i) {
            ChatMessage m;
            m.id = QStringLiteral("m%1").arg(i);
            m.conversationId = conversationOf(i);
            m.sender = senderOf(i);
            m.text = QStringLiteral("message number %1").arg(i);
            m.sentAt = Time{int64_t(i)};
            arrivals << m;
        }
    }
};

void notifierBatchOf10000(benchmark::State& state) {
    BenchWorld w;
    QuietNotices notices;
    // One notifier serves all iterations, which replay the same messages with the same ids; its
    // construction and start stay outside the timing.
    ChatNotifier notifier(w.me.engine.get(), &notices);
    notifier.start();
    for (auto _ : state) {
        // Raising the engine's signal directly leaves the engine's own receiving work out of the
        // measurement.
        for (const ChatMessage& m : w.arrivals)
            emit w.me.engine->arrivals(m);
        // The task is kept but not awaited. QCoro starts a task at once, and the QuietNotices
        // methods finish without suspending.
        auto flushing = notifier.flush();
        benchmark::DoNotOptimize(notices.messages);
    }
    state.counters["notices"] = double(notices.messages) / double(state.iterations());
}
BENCHMARK(notifierBatchOf10000)->Unit(benchmark::kMicrosecond);

// The same lines appended to a hash of lists: the least a batch can cost.
void plainAppendsOf10000(benchmark::State& state) {
    BenchWorld w;
    QList<NoticeLine> lines;
    // Names are looked up and lines built before timing, so the baseline pays only for hashing,
    // copying and appending.
    for (const ChatMessage& m : w.arrivals)
        lines << NoticeLine{w.me.engine->displayNameOf(m.sender), m.text, m.sentAt};
    for (auto _ : state) {
        // A new hash each iteration means that its growth and destruction are timed too, and no
        // lines carry over.
        QHash<QString, QList<NoticeLine>> pending;
        for (int i = 0; i < kArrivals; ++i)
            pending[w.arrivals[i].conversationId].append(lines[i]);
        benchmark::DoNotOptimize(pending.size());
    }
}
BENCHMARK(plainAppendsOf10000)->Unit(benchmark::kMicrosecond);

} // namespace
