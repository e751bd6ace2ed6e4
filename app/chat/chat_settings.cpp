/*
 * Applies changes to a chat's settings and topics, writes a notice for each switch that flipped,
 * and sorts messages by topic. Changes made here run as jobs through `serial`; settingsChanged
 * instead credits a given sender and fetches the conversation again. Both settings paths look the
 * thread up a second time after waiting, since `threads_` can change while a coroutine is
 * suspended.
 */
#include "api/api_error.h"
#include "api/http_messaging_api.h"
#include "chat/chat_engine.h"
#include "chat/chat_errors.h"
#include "platform/ids.h"

namespace {

constexpr int kTopicIdLength = 8;

// Ties one bool of ChatSettings to the code for each of its values. The member pointer lets a
// single loop compare every row, so a new switch needs only a new row.
struct SwitchNotice {
    bool ChatSettings::*field;
    const char* on;
    const char* off;
};

// In the order the notices are written.
constexpr SwitchNotice kSwitches[] = {
    {&ChatSettings::protectedChat, "protected_on", "protected_off"},
    {&ChatSettings::memberDirect, "member_direct_on", "member_direct_off"},
    {&ChatSettings::showHandles, "handles_on", "handles_off"},
    {&ChatSettings::calls, "calls_on", "calls_off"},
    {&ChatSettings::adminsOnly, "admins_only_on", "admins_only_off"},
    {&ChatSettings::reactions, "reactions_on", "reactions_off"},
    {&ChatSettings::hideMembers, "members_hidden", "members_shown"},
    {&ChatSettings::groupCallsAdmins, "group_calls_admins", "group_calls_everyone"},
};

} // namespace

// If `calls` goes from true to false and `reactions` from false to true, the result is
// "calls_off", "reactions_on", in table order; equal switches give an empty list.
QStringList ChatEngine::settingsNotices(const ChatSettings& before, const ChatSettings& after) {
    QStringList out;
    for (const SwitchNotice& s : kSwitches) {
        if (before.*s.field != after.*s.field)
            out.append(QString::fromLatin1(after.*s.field ? s.on : s.off));
    }
    return out;
}

void ChatEngine::noticeSettings(const QString& conversationId, const QString& changer,
                                const ChatSettings& before, const ChatSettings& after) {
    const Time at = now();
    for (const QString& code : settingsNotices(before, after))
        addNotice(conversationId, code, at, {{QStringLiteral("by"), changer}}, code);
}

QCoro::Task<void> ChatEngine::updateChatSettings(QString conversationId, SettingsChange change) {
    auto job = [this, conversationId, change] {
        return updateChatSettingsJob(conversationId, change);
    };
    auto running = serial(std::move(job));
    co_await std::move(running);
}

QCoro::Task<void> ChatEngine::updateChatSettingsJob(QString conversationId, SettingsChange change) {
    if (!threads_.contains(conversationId))
        co_return;
    // A copy, because the thread's conversation is overwritten below and the notices still need
    // the old values.
    const ChatSettings before = threads_[conversationId].conversation.settings;
    const Conversation fresh = co_await api_->updateSettings(conversationId, change);
    // An iterator taken before the wait could be dangling by now, and the thread itself may be
    // gone.
    const auto it = threads_.find(conversationId);
    if (it == threads_.end())
        co_return;
    it->conversation = fresh;
    noticeSettings(conversationId, accountId_, before, fresh.settings);
    // The payload is built without the new values; settingsChanged reads them from the server.
    const Bytes payload = encodeSettingsChanged();
    co_await sendControlNow(conversationId, payload);
    co_await persist(conversationId);
    notify();
}

QCoro::Task<void> ChatEngine::settingsChanged(QString conversationId, QString sender) {
    if (!threads_.contains(conversationId))
        co_return;
    const ChatSettings before = threads_[conversationId].conversation.settings;
    std::optional<Conversation> fresh;
    // A failed fetch leaves the stored settings as they were and writes no notice.
    try {
        fresh = co_await api_->conversation(conversationId);
    } catch (const ApiError&) {
        co_return;
    }
    const auto it = threads_.find(conversationId);
    if (it == threads_.end())
        co_return;
    it->conversation = *fresh;
    noticeSettings(conversationId, sender, before, fresh->settings);
}

QCoro::Task<void> ChatEngine::setTopics(QString conversationId, QList<GroupTopic> topics) {
    auto job = [this, conversationId, topics] { return setTopicsJob(conversationId, topics); };
    auto running = serial(std::move(job));
    co_await std::move(running);
}

QCoro::Task<void> ChatEngine::setTopicsJob(QString conversationId, QList<GroupTopic> topics) {
    const auto it = threads_.find(conversationId);
    if (it == threads_.end())
        throw StateError(QStringLiteral("unknown conversation"));
    if (!it->isAdmin(accountId_))
        throw ApiError(403, QStringLiteral("not_admin"));
    // Only the first kMaxTopics are kept; the rest are dropped without an error.
    it->topics = topics.mid(0, kMaxTopics);
    if (!it->title)
        it->title = QString();
    // A copy in the coroutine frame, as `it` may not stay valid across the waits below.
    const ChatThread t = *it;
    co_await sendGroupInfo(t);
    co_await persist(conversationId);
    notify();
}

QList<ChatMessage> ChatEngine::topicMessages(const QString& conversationId,
                                             const QString& topicId) const {
    const auto it = threads_.constFind(conversationId);
    const QList<GroupTopic> topics = it == threads_.constEnd() ? QList<GroupTopic>() : it->topics;
    // The first topic also collects messages with no topic or an unknown one: with topics a and b,
    // a message marked x shows under a only. Without topics, every message is returned whatever
    // the id.
    const bool general = topics.isEmpty() || topics.first().id == topicId;
    QSet<QString> known;
    for (const GroupTopic& t : topics)
        known.insert(t.id);
    QList<ChatMessage> out;
    for (const ChatMessage& m : messages(conversationId)) {
        if (m.topic == topicId || (general && (!m.topic || !known.contains(*m.topic))))
            out.append(m);
    }
    return out;
}

QString ChatEngine::newTopicId() {
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    // Bytes at or above the largest multiple of 36 are drawn again, so every character is
    // equally likely.
    constexpr int kLimit = 256 - 256 % 36;
    QString id;
    while (id.size() < kTopicIdLength) {
        const Bytes bytes = secureRandom(16);
        for (const char c : bytes) {
            // Where char is signed, bytes from 128 up would be negative, pass the limit check and
            // index before the alphabet. The limit is 252, so 252 to 255 are skipped, while 38
            // gives 38 % 36 = 2, the letter c.
            const int v = uint8_t(c);
            if (v >= kLimit)
                continue;
            id.append(alphabet[v % 36]);
            if (id.size() == kTopicIdLength)
                break;
        }
    }
    return id;
}
