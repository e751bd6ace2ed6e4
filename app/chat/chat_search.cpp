/*
 * Finds chats and messages held on the device by a lower-cased substring match. searchChats puts
 * thread hits first, in the order given, then message hits from newest to oldest. Names and
 * messages come through the two callbacks, and no state is kept between searches.
 */
#include "chat/chat_search.h"

#include <algorithm>
#include <vector>

namespace {
constexpr size_t kSearchMessageLimit = 200;
} // namespace

QString searchName(const ChatThread& t, const QString& peerName) {
    if (!t.isGroup())
        return peerName;
    return t.title && !t.title->isEmpty() ? *t.title : QStringLiteral("Group");
}

QList<SearchHit> searchChats(const QString& query, const QList<ChatThread>& threads,
                             const std::function<QString(const ChatThread&)>& nameOf,
                             const std::function<QList<ChatMessage>(const QString&)>& messagesOf) {
    const QString q = query.trimmed().toLower();
    QList<SearchHit> out;
    if (q.isEmpty())
        return out;
    for (const ChatThread& t : threads) {
        if (nameOf(t).toLower().contains(q))
            out.append({std::nullopt, t});
    }
    // Sorted as plain pointers with their times; the hits are built only for the ones kept. The
    // lists stay alive (shared, not copied) while the pointers are used.
    struct Found {
        int64_t at;
        const ChatMessage* message;
        const ChatThread* thread;
    };
    std::vector<QList<ChatMessage>> lists;
    lists.reserve(size_t(threads.size()));
    std::vector<Found> found;
    for (const ChatThread& t : threads) {
        lists.push_back(messagesOf(t.conversation.id));
        // as_const keeps the loop from detaching the shared list, which would copy its messages.
        for (const ChatMessage& m : std::as_const(lists.back())) {
            if (!m.system && m.text.toLower().contains(q))
                found.push_back({m.sentAt.micros, &m, &t});
        }
    }
    // Stable, so messages with equal times keep the order of the threads and their lists. The sort
    // must come before the cut: of 250 matches, the 50 oldest are dropped.
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.at > b.at; });
    if (found.size() > kSearchMessageLimit)
        found.resize(kSearchMessageLimit);
    for (const Found& f : found)
        out.append({*f.message, *f.thread});
    return out;
}
