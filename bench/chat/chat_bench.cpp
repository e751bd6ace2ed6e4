// The message list built over 10,000 messages and one arrival into it, the chat list over 1,000
// threads, and the one-line texts of 10,000 notices, all over the in-memory engine. The big
// emoji's, the search screen's and the shared media's figures are ratios against a baseline
// timed in the same loop.
#include "chat/attachments/shared_links.h"
#include "chat/big_emoji.h"
#include "chat/bubble_model.h"
#include "chat/chat_list_model.h"
#include "chat/message_text.h"
#include "chat/search_model.h"
#include "chat/shared/shared_media_model.h"
#include "contacts/open_chat_with.h"
#include "fake_chat_screen_engine.h"
#include "kit/manual_clock.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {

const QString kMe = QStringLiteral("me-account-id");
const QString kBob = QStringLiteral("bob-account-id");

struct World {
    kit::ManualClock clock;
    FakeChatScreenEngine engine{kMe, clock};
    LocaleScope scope{appDelegates()};
    BuildContext ctx;
    World() {
        scope.setDeviceLocales({});
        scope.setFixedLocale(Locale(QStringLiteral("en")));
        ctx = contextOf(scope);
    }
    ChatMessage message(const QString& conv, int i) {
        ChatMessage m;
        m.id = kBob + QStringLiteral("/m%1").arg(i);
        m.conversationId = conv;
        m.sender = i % 2 ? kMe : kBob;
        m.out = i % 2;
        m.text = QStringLiteral("message number %1").arg(i);
        m.sentAt = clock.now() - std::chrono::minutes(10000 - i);
        if (i % 7 == 0)
            m.reactions.insert(kBob, QStringLiteral("👍"));
        return m;
    }
};

void bubbleListOf10000(benchmark::State& state) {
    World w;
    w.engine.addThread(fakeDirect(QStringLiteral("dm"), kMe, kBob));
    QList<ChatMessage> list;
    for (int i = 0; i < 10000; ++i)
        list.append(w.message(QStringLiteral("dm"), i));
    const BubbleContext c{QStringLiteral("dm"), false, false, false, true, true, false, {}, {}};
    for (auto _ : state) {
        BubbleModel model(w.engine, w.ctx);
        model.update(list, c, w.clock.now());
        benchmark::DoNotOptimize(model.rows().size());
    }
}
BENCHMARK(bubbleListOf10000)->Unit(benchmark::kMillisecond);

void oneArrivalInto10000(benchmark::State& state) {
    World w;
    w.engine.addThread(fakeDirect(QStringLiteral("dm"), kMe, kBob));
    QList<ChatMessage> list;
    for (int i = 0; i < 10000; ++i)
        list.append(w.message(QStringLiteral("dm"), i));
    const BubbleContext c{QStringLiteral("dm"), false, false, false, true, true, false, {}, {}};
    BubbleModel model(w.engine, w.ctx);
    model.update(list, c, w.clock.now());
    QList<ChatMessage> more = list;
    more.append(w.message(QStringLiteral("dm"), 10000));
    bool grown = false;
    for (auto _ : state) {
        model.update(grown ? list : more, c, w.clock.now());
        grown = !grown;
    }
}
BENCHMARK(oneArrivalInto10000)->Unit(benchmark::kMillisecond);

void chatListOf1000(benchmark::State& state) {
    World w;
    for (int i = 0; i < 1000; ++i) {
        const QString id = QStringLiteral("c%1").arg(i);
        w.engine.addThread(fakeDirect(id, kMe, QStringLiteral("peer-%1").arg(i)));
        for (int j = 0; j < 3; ++j)
            w.engine.addMessage(w.message(id, i * 3 + j));
    }
    for (auto _ : state) {
        ChatListModel model(w.engine, w.ctx, w.clock);
        benchmark::DoNotOptimize(model.rows().size());
    }
}
BENCHMARK(chatListOf1000)->Unit(benchmark::kMillisecond);

void messageTextOf10000Notices(benchmark::State& state) {
    World w;
    const char* codes[] = {"timer_on", "calls_on", "device_added", "group_call_ended"};
    QList<ChatMessage> notices;
    for (int i = 0; i < 10000; ++i) {
        ChatMessage m = w.message(QStringLiteral("g"), i);
        m.system = true;
        m.notice = QString::fromLatin1(codes[i % 4]);
        m.noticeArgs = {{QStringLiteral("by"), kBob},
                        {QStringLiteral("account"), kMe},
                        {QStringLiteral("seconds"), QStringLiteral("86400")}};
        notices.append(m);
    }
    const ChatL10n& chat = L10nContext::chatL10n(w.ctx);
    for (auto _ : state) {
        qsizetype n = 0;
        for (const ChatMessage& m : notices)
            n += messageText(chat, w.engine, m).size();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(messageTextOf10000Notices)->Unit(benchmark::kMillisecond);

// The list with the emoji layout choice against the same list without it; a fifth of the
// messages are emoji only. Target: ratio at most 1.2.
void bubble_rows_with_big_emoji(benchmark::State& state) {
    World w;
    w.engine.addThread(fakeDirect(QStringLiteral("dm"), kMe, kBob));
    QList<ChatMessage> list;
    const QString emoji[] = {QStringLiteral("👍"), QStringLiteral("😀😀"), QStringLiteral("🎉 😍 🔥"),
                             QStringLiteral("👍🏽")};
    for (int i = 0; i < 10000; ++i) {
        ChatMessage m = w.message(QStringLiteral("dm"), i);
        if (i % 5 == 0)
            m.text = emoji[(i / 5) % 4];
        list.append(m);
    }
    const BubbleContext c{QStringLiteral("dm"), false, false, false, true, true, false, {}, {}};
    double withMs = 0, withoutMs = 0;
    QElapsedTimer t;
    for (auto _ : state) {
        t.start();
        {
            BubbleModel plain(w.engine, w.ctx);
            plain.update(list, c, w.clock.now());
            benchmark::DoNotOptimize(plain.rows().size());
        }
        withoutMs += double(t.nsecsElapsed()) / 1e6;
        t.start();
        {
            BubbleModel big(w.engine, w.ctx);
            big.setBigEmoji(bigEmoji);
            big.update(list, c, w.clock.now());
            benchmark::DoNotOptimize(big.rows().size());
        }
        withMs += double(t.nsecsElapsed()) / 1e6;
    }
    state.counters["ratio"] = withMs / withoutMs;
    state.counters["with ms"] = withMs / double(state.iterations());
    state.counters["without ms"] = withoutMs / double(state.iterations());
}
BENCHMARK(bubble_rows_with_big_emoji)->Unit(benchmark::kMillisecond);

// The emoji-only test over 1,000 texts of 4,000 characters that start with a word, against
// trimming the same texts: the test must stop at the first cluster. Target: ratio at most 1.5.
// Run also at 40,000 characters: the test's time must not grow with the length.
void emoji_only_long_texts(benchmark::State& state) {
    const int length = int(state.range(0));
    QList<QString> texts;
    for (int i = 0; i < 1000; ++i)
        texts.append(QStringLiteral("word%1 ").arg(i) + QString(length - 10, QLatin1Char('x')));
    double testMs = 0, trimMs = 0;
    QElapsedTimer t;
    for (auto _ : state) {
        t.start();
        qsizetype n = 0;
        for (const QString& s : texts)
            n += s.trimmed().size();
        benchmark::DoNotOptimize(n);
        trimMs += double(t.nsecsElapsed()) / 1e6;
        t.start();
        int kept = 0;
        for (const QString& s : texts)
            kept += emojiOnly(s).has_value();
        benchmark::DoNotOptimize(kept);
        testMs += double(t.nsecsElapsed()) / 1e6;
    }
    state.counters["ratio"] = testMs / trimMs;
    state.counters["emojiOnly us"] = testMs * 1000 / double(state.iterations());
    state.counters["trimmed us"] = trimMs * 1000 / double(state.iterations());
}
BENCHMARK(emoji_only_long_texts)->Arg(4000)->Arg(40000)->Unit(benchmark::kMicrosecond);

// Words the generated texts are made of: a three-letter query finds some messages, not all.
const QString kChatWords[] = {
    QStringLiteral("harbour"), QStringLiteral("Lantern"),  QStringLiteral("meadow"),
    QStringLiteral("copper"),  QStringLiteral("tomorrow"), QStringLiteral("Basket"),
    QStringLiteral("river"),   QStringLiteral("window"),   QStringLiteral("garden"),
    QStringLiteral("train"),   QStringLiteral("soup"),     QStringLiteral("evening"),
};

// Six words; one text in 25 also carries a web address, as in a chat that shares links now and
// then.
QString chatText(int i) {
    QString out;
    for (int k = 0; k < 6; ++k) {
        if (k)
            out += QLatin1Char(' ');
        out += kChatWords[(i * 7 + k * 5 + i / 13) % 12];
    }
    if (i % 25 == 3)
        out += QStringLiteral(" https://example.org/page/%1").arg(i);
    return out;
}

struct NoOpener final : ChatOpener {
    void showConversation(const QString&, bool) override {}
};

// The search screen rebuilt for a three-letter query over 200 threads and 100,000 messages,
// against lower-casing every stored text once and testing it with contains. Target: ratio at
// most 2.
void search_screen_over_100000(benchmark::State& state) {
    World w;
    QList<QString> texts;
    for (int t = 0; t < 200; ++t) {
        const QString id = QStringLiteral("c%1").arg(t);
        w.engine.addThread(fakeDirect(id, kMe, QStringLiteral("peer-%1").arg(t)));
        for (int j = 0; j < 500; ++j) {
            ChatMessage m = w.message(id, t * 500 + j);
            m.id = id + QStringLiteral("/m%1").arg(j);
            m.text = chatText(t * 500 + j);
            texts.append(m.text);
            w.engine.addMessage(m);
        }
    }
    NoOpener opener;
    SearchScreenModel model(w.engine, w.ctx, w.clock, opener);
    const QString queries[] = {QStringLiteral("ant"), QStringLiteral("gar")};
    int turn = 0;
    double screenMs = 0, plainMs = 0;
    QElapsedTimer t;
    for (auto _ : state) {
        const QString& q = queries[turn++ % 2];
        t.start();
        int found = 0;
        for (const QString& text : texts)
            found += text.toLower().contains(q);
        benchmark::DoNotOptimize(found);
        plainMs += double(t.nsecsElapsed()) / 1e6;
        t.start();
        model.setQuery(q);
        benchmark::DoNotOptimize(model.rows().size());
        screenMs += double(t.nsecsElapsed()) / 1e6;
    }
    state.counters["ratio"] = screenMs / plainMs;
    state.counters["screen ms"] = screenMs / double(state.iterations());
    state.counters["plain ms"] = plainMs / double(state.iterations());
}
BENCHMARK(search_screen_over_100000)->Unit(benchmark::kMillisecond);

// The shared media screen built over one chat of 50,000 messages (a tenth of them pictures or
// files, one text in 25 with a link), against finding the links in the same texts.
// Target: ratio at most 1.5.
void shared_media_over_50000(benchmark::State& state) {
    World w;
    const QString id = QStringLiteral("dm");
    w.engine.addThread(fakeDirect(id, kMe, kBob));
    QList<QString> texts;
    for (int i = 0; i < 50000; ++i) {
        ChatMessage m = w.message(id, i);
        m.text = chatText(i);
        if (i % 10 == 0) {
            Attachment a;
            a.mediaId = QStringLiteral("media-%1").arg(i);
            a.size = 1000 + i;
            a.mime = i % 20 == 0 ? QStringLiteral("image/jpeg") : QStringLiteral("application/pdf");
            a.name = QStringLiteral("file-%1").arg(i);
            m.attachment = a;
            m.text.clear();
        }
        texts.append(m.text);
        w.engine.addMessage(m);
    }
    double modelMs = 0, linksMs = 0;
    QElapsedTimer t;
    for (auto _ : state) {
        t.start();
        qsizetype links = 0;
        for (const QString& text : texts)
            links += findLinks(text).size();
        benchmark::DoNotOptimize(links);
        linksMs += double(t.nsecsElapsed()) / 1e6;
        t.start();
        {
            // What the screen's views see; each view words only the rows it shows.
            SharedMediaModel model(w.engine, id, w.ctx, w.clock);
            benchmark::DoNotOptimize(model.linkRows()->length());
        }
        modelMs += double(t.nsecsElapsed()) / 1e6;
    }
    state.counters["ratio"] = modelMs / linksMs;
    state.counters["model ms"] = modelMs / double(state.iterations());
    state.counters["findLinks ms"] = linksMs / double(state.iterations());
}
BENCHMARK(shared_media_over_50000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
