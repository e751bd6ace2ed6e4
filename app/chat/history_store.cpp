#include "chat/history_store.h"

#include "crypto/mls_vault.h"
#include "crypto/vault_labels.h"
#include "platform/base64.h"
#include "platform/json.h"
#include "platform/regex.h"
#include "storage/local_store.h"

#include <QDebug>
#include <QStringDecoder>
#include <stdexcept>

namespace {

constexpr qsizetype kMaxTranscript = 65'536;
const QString kSuffix = QStringLiteral(".bin");

[[noreturn]] void unreadable(const char* what) {
    throw std::runtime_error(std::string("history: ") + what);
}

QString statusWord(MessageStatus s) {
    switch (s) {
    case MessageStatus::sending:
        return QStringLiteral("sending");
    case MessageStatus::sent:
        return QStringLiteral("sent");
    case MessageStatus::failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("failed");
}

Json textList(const QSet<QString>& set) {
    QStringList sorted(set.begin(), set.end());
    sorted.sort();
    Json list = Json::array();
    for (const QString& s : sorted)
        list.push_back(s);
    return list;
}

Json textMap(const QMap<QString, QString>& map) {
    Json obj = Json::object();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        obj[it.key().toStdString()] = it.value();
    return obj;
}

QSet<QString> readTextSet(const Json& obj, const char* key) {
    QSet<QString> out;
    const Json* list = getArray(obj, key);
    if (!list)
        return out;
    for (const Json& item : *list) {
        if (item.is_string())
            out.insert(item.get<QString>());
    }
    return out;
}

QMap<QString, QString> readTextMap(const Json& obj, const char* key) {
    QMap<QString, QString> out;
    const Json* map = getObject(obj, key);
    if (!map)
        return out;
    for (auto it = map->begin(); it != map->end(); ++it) {
        if (it.value().is_string())
            out.insert(QString::fromStdString(it.key()), it.value().get<QString>());
    }
    return out;
}

std::optional<Time> readTime(const Json& obj, const char* key) {
    const auto text = getString(obj, key);
    if (!text)
        return std::nullopt;
    return parseIso(*text);
}

Json messageToJson(const ChatMessage& m, const StoredThread& t, bool local) {
    Json obj = Json::object();
    obj["id"] = m.id;
    obj["sender"] = m.sender;
    obj["text"] = m.text;
    obj["sent_at"] = isoUtc(m.sentAt);
    obj["out"] = m.out;
    obj["status"] = statusWord(m.status);
    if (m.system)
        obj["sys"] = true;
    if (m.attachment)
        obj["att"] = m.attachment->toJson();
    if (!m.seen)
        obj["unseen"] = true;
    if (!m.deliveredTo.isEmpty())
        obj["dlv"] = textList(m.deliveredTo);
    if (!m.readBy.isEmpty())
        obj["read"] = textList(m.readBy);
    if (m.replyTo)
        obj["reply"] = m.replyTo->toJson();
    if (m.forwarded)
        obj["fwd"] = true;
    if (m.editedAt)
        obj["edited"] = isoUtc(*m.editedAt);
    if (m.deleted)
        obj["del"] = true;
    if (m.pinned)
        obj["pin"] = true;
    if (!m.reactions.isEmpty())
        obj["rx"] = textMap(m.reactions);
    if (m.expiresAt)
        obj["exp"] = isoUtc(*m.expiresAt);
    if (m.notice)
        obj["nc"] = *m.notice;
    if (!m.noticeArgs.isEmpty())
        obj["na"] = textMap(m.noticeArgs);
    if (m.topic)
        obj["tp"] = *m.topic;
    if (local) {
        const auto pending = t.pending.constFind(m.id);
        if (pending != t.pending.constEnd()) {
            obj["ct"] = base64Std(pending->ciphertext);
            if (!pending->payload.isEmpty())
                obj["pl"] = base64Std(pending->payload);
        }
        if (!m.deleted && m.attachment && m.attachment->kind == AttachmentKind::voice && m.tx)
            obj["tx"] = *m.tx;
    }
    return obj;
}

ChatMessage messageFromJson(const Json& obj, const QString& conversationId,
                            QHash<QString, PendingCiphertext>& pending) {
    if (!obj.is_object())
        unreadable("message");
    ChatMessage m;
    m.id = requireString(obj, "id");
    m.conversationId = conversationId;
    m.sender = requireString(obj, "sender");
    m.text = requireString(obj, "text");
    const auto sentAt = parseIso(requireString(obj, "sent_at"));
    if (!sentAt)
        unreadable("sent_at");
    m.sentAt = *sentAt;
    m.out = requireBool(obj, "out");
    const QString status = requireString(obj, "status");
    if (status == QLatin1String("sent"))
        m.status = MessageStatus::sent;
    else if (status == QLatin1String("failed") || status == QLatin1String("sending"))
        m.status = MessageStatus::failed; // nothing is in flight after a restart
    else
        unreadable("status");
    m.system = exactlyTrue(obj, "sys");
    if (const Json* att = getObject(obj, "att"))
        m.attachment = Attachment::fromJson(*att);
    m.seen = !exactlyTrue(obj, "unseen");
    m.deliveredTo = readTextSet(obj, "dlv");
    m.readBy = readTextSet(obj, "read");
    if (const auto it = obj.find("reply"); it != obj.end())
        m.replyTo = MessageRef::fromJson(*it);
    m.forwarded = exactlyTrue(obj, "fwd");
    m.editedAt = readTime(obj, "edited");
    m.deleted = exactlyTrue(obj, "del");
    m.pinned = exactlyTrue(obj, "pin");
    m.reactions = readTextMap(obj, "rx");
    m.expiresAt = readTime(obj, "exp");
    m.notice = getString(obj, "nc");
    m.noticeArgs = readTextMap(obj, "na");
    m.topic = getString(obj, "tp");
    if (const auto ct = getString(obj, "ct")) {
        if (const auto bytes = fromBase64Std(*ct)) {
            PendingCiphertext p{*bytes, {}};
            if (const auto pl = getString(obj, "pl")) {
                if (const auto payload = fromBase64Std(*pl))
                    p.payload = *payload;
            }
            pending.insert(m.id, p);
        }
    }
    if (const auto tx = getString(obj, "tx"); tx && tx->size() <= kMaxTranscript)
        m.tx = *tx;
    return m;
}

} // namespace

Json storedThreadToJson(const StoredThread& t, bool pending) {
    Json obj = Json::object();
    obj["v"] = 1;
    obj["conversation"] = t.conversation.toJson();
    obj["names"] = textMap(t.names);
    if (t.title)
        obj["title"] = *t.title;
    if (t.archived)
        obj["archived"] = true;
    if (t.timer)
        obj["timer"] = int64_t(t.timer->count());
    if (!t.topics.isEmpty()) {
        Json list = Json::array();
        for (const GroupTopic& topic : t.topics)
            list.push_back(topic.toJson());
        obj["topics"] = std::move(list);
    }
    Json messages = Json::array();
    for (const ChatMessage& m : t.messages)
        messages.push_back(messageToJson(m, t, pending));
    obj["messages"] = std::move(messages);
    return obj;
}

StoredThread storedThreadFromJson(const Json& value) {
    if (!value.is_object())
        unreadable("thread");
    StoredThread t;
    t.conversation = Conversation::fromJson(requireObject(value, "conversation"));
    t.names = readTextMap(value, "names");
    if (const auto it = value.find("title"); it != value.end()) {
        if (!it->is_string())
            unreadable("title");
        t.title = it->get<QString>();
    }
    t.archived = exactlyTrue(value, "archived");
    if (const auto timer = getInt64(value, "timer"); timer && *timer > 0)
        t.timer = std::chrono::seconds(*timer);
    if (const Json* topics = getArray(value, "topics")) {
        for (const Json& item : *topics) {
            if (t.topics.size() >= kMaxTopics)
                break;
            if (auto topic = GroupTopic::fromJson(item))
                t.topics.append(*topic);
        }
    }
    // The array is parsed already, so its size is no claim from the file.
    const Json& messages = requireArray(value, "messages");
    t.messages.reserve(qsizetype(messages.size()));
    for (const Json& item : messages)
        t.messages.append(messageFromJson(item, t.conversation.id, t.pending));
    return t;
}

// --- the store --------------------------------------------------------------------------------

HistoryStore::HistoryStore(std::shared_ptr<LocalStore> store, Seal seal, Seal open)
    : store_(std::move(store))
    , seal_(std::move(seal))
    , open_(std::move(open)) {}

std::shared_ptr<HistoryStore> HistoryStore::forVault(std::shared_ptr<LocalStore> store,
                                                     std::shared_ptr<MlsVault> vault) {
    Seal seal = [vault](QString label, Bytes data) { return vault->sealData(label, data); };
    Seal open = [vault](QString label, Bytes data) { return vault->openData(label, data); };
    return std::make_shared<HistoryStore>(std::move(store), std::move(seal), std::move(open));
}

std::optional<QString> HistoryStore::fileOf(const QString& conversationId) {
    if (!patterns::uuidLower().matches(conversationId))
        return std::nullopt;
    return conversationId + kSuffix;
}

QString HistoryStore::labelFor(const QString& conversationId) {
    return QString::fromLatin1(vaultLabels::history.data(),
                               qsizetype(vaultLabels::history.size())) +
           conversationId;
}

QCoro::Task<void> HistoryStore::save(StoredThread thread) {
    const auto file = fileOf(thread.conversation.id);
    if (!file)
        co_return;
    const Bytes plain = dumpCompact(storedThreadToJson(thread, true));
    auto sealing = seal_(labelFor(thread.conversation.id), plain);
    const Bytes sealed = co_await std::move(sealing);
    co_await store_->write(*file, sealed);
}

QCoro::Task<void> HistoryStore::remove(QString conversationId) {
    const auto file = fileOf(conversationId);
    if (!file)
        co_return;
    co_await store_->remove(*file);
}

QCoro::Task<void> HistoryStore::moveAside(QString name, Bytes bytes) {
    QString target = name + QStringLiteral(".bad");
    int n = 0;
    while (true) {
        const bool taken = co_await store_->exists(target);
        if (!taken)
            break;
        target = name + QStringLiteral(".bad.") + QString::number(++n);
    }
    // The copy is written before the original goes, so no crash loses the bytes.
    co_await store_->write(target, bytes);
    co_await store_->remove(name);
}

QCoro::Task<QList<StoredThread>> HistoryStore::loadAll() {
    QList<StoredThread> out;
    const QStringList names = co_await store_->list();
    for (const QString& name : names) {
        if (!name.endsWith(kSuffix))
            continue;
        const QString stem = name.left(name.size() - kSuffix.size());
        if (!patterns::uuidLower().matches(stem))
            continue;
        const std::optional<Bytes> bytes = co_await store_->read(name);
        if (!bytes)
            continue;
        bool failed = false;
        try {
            auto opening = open_(labelFor(stem), *bytes);
            const Bytes plain = co_await std::move(opening);
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString text = utf8(plain);
            Q_UNUSED(text)
            if (utf8.hasError())
                unreadable("not UTF-8");
            const std::optional<Json> value = parseValue(plain);
            if (!value || !value->is_object())
                unreadable("not an object");
            StoredThread t = storedThreadFromJson(*value);
            if (t.conversation.id != stem)
                unreadable("id mismatch");
            out.append(std::move(t));
        } catch (const std::exception&) {
            failed = true;
        }
        if (failed) {
            qDebug("history file unreadable, moved aside");
            co_await moveAside(name, *bytes);
        }
    }
    co_return out;
}
