/*
 * Keeps conversations as sealed files, one per conversation, and reads them back. Saving runs a
 * thread through one field list into compact JSON text, seals it under a label that holds the
 * conversation id and writes it to the store. Loading goes the other way and checks the UTF-8, the
 * JSON shape and the id against the file name. The keys written by threadFields() and
 * messageFields() are read by storedThreadFromJson() and messageFromJson(), so a new field needs a
 * change on both sides.
 */
#include "chat/history_store.h"

#include "crypto/mls_vault.h"
#include "crypto/vault_labels.h"
#include "platform/base64.h"
#include "platform/json.h"
#include "platform/json_text.h"
#include "platform/regex.h"
#include "storage/local_store.h"

#include <QDebug>
#include <QStringDecoder>
#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace {

// Counted in UTF-16 units, as QString::size() does. On reading, a longer transcript is dropped and
// its message is kept.
constexpr qsizetype kMaxTranscript = 65'536;
const QString kSuffix = QStringLiteral(".bin");

// Ends the parsing of the whole thread; loadAll() catches the exception and moves the file aside.
[[noreturn]] void unreadable(const char* what) {
    throw std::runtime_error(std::string("history: ") + what);
}

// These words belong to the file format: messageFromJson() accepts these three and rejects the
// file on another.
QString statusWord(MessageStatus s) {
    switch (s) {
    case MessageStatus::sending:
        return QStringLiteral("sending");
    case MessageStatus::sent:
        return QStringLiteral("sent");
    case MessageStatus::failed:
        return QStringLiteral("failed");
    }
    // Reached only by a value outside the enum, which is then written as a word the reader
    // accepts.
    return QStringLiteral("failed");
}

// QSet has no fixed order, so without sorting the same thread could be written as different bytes
// each time.
QStringList sortedTexts(const QSet<QString>& set) {
    QStringList sorted(set.begin(), set.end());
    sorted.sort();
    return sorted;
}

// Items that are not strings are skipped, so a damaged list costs only those entries and not the
// whole file.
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

// An absent key and a text parseIso() cannot read both give nullopt, so an optional time does not
// make the file unreadable. "sent_at" is required and is therefore parsed separately.
std::optional<Time> readTime(const Json& obj, const char* key) {
    const auto text = getString(obj, key);
    if (!text)
        return std::nullopt;
    return parseIso(*text);
}

// A message's and a thread's fields in file order, handed to a sink: ObjectSink builds the JSON
// objects, TextSink writes the compact text they dump to. One list feeds both, so the history
// file, the backup and the parsed form cannot drift apart.
template <class Sink>
void messageFields(Sink& f, const ChatMessage& m, const StoredThread& t, bool local) {
    // These first six fields are written for each message and required by the reader. The later
    // ones are written only when they differ from their default, which the reader restores when
    // the key is missing.
    f.text("id", m.id);
    f.text("sender", m.sender);
    f.text("text", m.text);
    f.time("sent_at", m.sentAt);
    f.flag("out", m.out);
    f.text("status", statusWord(m.status));
    if (m.system)
        f.flag("sys", true);
    if (m.attachment)
        f.value("att", m.attachment->toJson());
    // The key holds the opposite of the field: a seen message writes nothing, and a missing key
    // reads back as seen.
    if (!m.seen)
        f.flag("unseen", true);
    if (!m.deliveredTo.isEmpty())
        f.texts("dlv", sortedTexts(m.deliveredTo));
    if (!m.readBy.isEmpty())
        f.texts("read", sortedTexts(m.readBy));
    if (m.replyTo)
        f.value("reply", m.replyTo->toJson());
    if (m.forwarded)
        f.flag("fwd", true);
    if (m.editedAt)
        f.time("edited", *m.editedAt);
    if (m.deleted)
        f.flag("del", true);
    if (m.pinned)
        f.flag("pin", true);
    if (!m.reactions.isEmpty())
        f.textMap("rx", m.reactions);
    if (m.expiresAt)
        f.time("exp", *m.expiresAt);
    if (m.notice)
        f.text("nc", *m.notice);
    if (!m.noticeArgs.isEmpty())
        f.textMap("na", m.noticeArgs);
    if (m.topic)
        f.text("tp", *m.topic);
    if (local) {
        // The outbox entry is kept in the thread under the message id, which is why the thread is
        // passed along with the message.
        const auto pending = t.pending.constFind(m.id);
        if (pending != t.pending.constEnd()) {
            f.text("ct", base64Std(pending->ciphertext));
            if (!pending->payload.isEmpty())
                f.text("pl", base64Std(pending->payload));
        }
        // Once a voice message is marked deleted, the next save leaves its transcript out of the
        // file.
        if (!m.deleted && m.attachment && m.attachment->kind == AttachmentKind::voice && m.tx)
            f.text("tx", *m.tx);
    }
}

template <class Sink> void threadFields(Sink& f, const StoredThread& t, bool pending) {
    f.number("v", 1);
    f.value("conversation", t.conversation.toJson());
    f.textMap("names", t.names);
    if (t.title)
        f.text("title", *t.title);
    if (t.archived)
        f.flag("archived", true);
    // Stored as a count of seconds, so five minutes is written as 300. The reader takes only
    // counts above zero.
    if (t.timer)
        f.number("timer", int64_t(t.timer->count()));
    if (!t.topics.isEmpty())
        f.values("topics", t.topics, [](const GroupTopic& topic) { return topic.toJson(); });
    // The item is `auto&` because objects() makes the inner sink itself, of the same kind as `f`.
    f.objects("messages", t.messages,
              [&](auto& item, const ChatMessage& m) { messageFields(item, m, t, pending); });
}

// Keys turn into UTF-8 here, so two keys that differ only in a lone surrogate can become one; the
// later value then wins.
Json textMapJson(const QMap<QString, QString>& map) {
    Json obj = Json::object();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        obj[it.key().toStdString()] = it.value();
    return obj;
}

// Offers the same method names as TextSink, since the field templates call either one. Writing a
// key twice would replace the value here but put both into the text there, so a field list must
// use each key once per object.
class ObjectSink {
public:
    Json obj = Json::object();

    void text(const char* key, const QString& v) { obj[key] = v; }
    void time(const char* key, Time v) { obj[key] = isoUtc(v); }
    void flag(const char* key, bool v) { obj[key] = v; }
    void number(const char* key, int64_t v) { obj[key] = v; }
    void value(const char* key, Json v) { obj[key] = std::move(v); }
    void texts(const char* key, const QStringList& v) { obj[key] = textList(v); }
    void textMap(const char* key, const QMap<QString, QString>& v) { obj[key] = textMapJson(v); }

    template <class T, class Each> void values(const char* key, const QList<T>& items, Each each) {
        Json list = Json::array();
        for (const T& item : items)
            list.push_back(each(item));
        obj[key] = std::move(list);
    }

    template <class T, class Each> void objects(const char* key, const QList<T>& items, Each each) {
        Json list = Json::array();
        for (const T& item : items) {
            // Each item gets a sink of its own, so its keys land in its own object and not in the
            // enclosing one.
            ObjectSink fields;
            each(fields, item);
            list.push_back(std::move(fields.obj));
        }
        obj[key] = std::move(list);
    }
};

// `s` as the JSON string dumpCompact writes for it: Qt's UTF-8 (a lone surrogate becomes "?")
// with nlohmann's escapes, the short forms and \u00xx for the other control characters.
void putString(Bytes& out, QStringView s) {
    static constexpr char kHex[] = "0123456789abcdef";
    const qsizetype start = out.size();
    // Two bytes are for the quotes and six per unit for a control character such as 0x01. Other
    // units need at most three, and a surrogate pair needs four for its two units. The text "ab"
    // gets 14 bytes and uses 4; the resize at the end cuts off the rest.
    out.resize(start + 2 + 6 * s.size()); // every unit a \u escape at worst
    // This pointer goes stale if `out` reallocates, so nothing may append to it before the final
    // resize.
    char* p = out.data() + start;
    *p++ = '"';
    const char16_t* u = s.utf16();
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        // Plain ASCII is copied as it is. 0x7f takes this branch too and stays unescaped.
        if (c >= 0x20 && c < 0x80 && c != u'"' && c != u'\\') {
            *p++ = static_cast<char>(c);
        } else if (c < 0x80) {
            *p++ = '\\';
            switch (c) {
            case u'"':
                *p++ = '"';
                break;
            case u'\\':
                *p++ = '\\';
                break;
            case u'\b':
                *p++ = 'b';
                break;
            case u'\f':
                *p++ = 'f';
                break;
            case u'\n':
                *p++ = 'n';
                break;
            case u'\r':
                *p++ = 'r';
                break;
            case u'\t':
                *p++ = 't';
                break;
            // Only values below 0x20 get here, so the first two digits are zeros and the two
            // halves of the byte give the others: 0x1f ends in "1f".
            default:
                *p++ = 'u';
                *p++ = '0';
                *p++ = '0';
                *p++ = kHex[c >> 4];
                *p++ = kHex[c & 0xf];
            }
        } else if (c < 0x800) {
            *p++ = static_cast<char>(0xc0 | (c >> 6));
            *p++ = static_cast<char>(0x80 | (c & 0x3f));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
            // The increment uses up the low half, so the loop does not meet it again. U+1F600
            // arrives as d83d de00 and leaves as f0 9f 98 80. A high half at the very end of the
            // text has no partner and falls through to "?".
            const char32_t cp = QChar::surrogateToUcs4(c, u[++i]);
            *p++ = static_cast<char>(0xf0 | (cp >> 18));
            *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            *p++ = static_cast<char>(0x80 | (cp & 0x3f));
        } else if (QChar::isSurrogate(c)) {
            *p++ = '?';
        } else {
            *p++ = static_cast<char>(0xe0 | (c >> 12));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            *p++ = static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    *p++ = '"';
    out.resize(p - out.data());
}

// True for a proper pair as well as for a lone half, so an emoji key also sends textMap() the
// slower way through the object form.
bool hasSurrogate(QStringView s) {
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.isSurrogate(); });
}

// Appends members straight to a buffer it holds by reference, which must outlive it. It writes no
// braces around its fields; the caller puts them there, as objects() and appendStoredThreadText()
// do.
class TextSink {
public:
    explicit TextSink(Bytes& out)
        : out_(out) {}

    void text(const char* key, const QString& v) {
        name(key);
        putString(out_, v);
    }
    void time(const char* key, Time v) { text(key, isoUtc(v)); }
    void flag(const char* key, bool v) {
        name(key);
        out_.append(v ? "true" : "false");
    }
    void number(const char* key, int64_t v) {
        name(key);
        // The longest int64_t takes 20 characters with its minus sign. to_chars writes no closing
        // zero, so the length is passed on from the end pointer.
        char digits[24];
        const auto end = std::to_chars(std::begin(digits), std::end(digits), v).ptr;
        out_.append(digits, end - digits);
    }
    void value(const char* key, const Json& v) {
        name(key);
        appendCompact(out_, v);
    }
    void texts(const char* key, const QStringList& v) {
        name(key);
        out_.append('[');
        for (qsizetype i = 0; i < v.size(); ++i) {
            if (i > 0)
                out_.append(',');
            putString(out_, v[i]);
        }
        out_.append(']');
    }
    void textMap(const char* key, const QMap<QString, QString>& v) {
        // Keys with a lone surrogate can meet as one UTF-8 key; the object form decides then.
        if (std::any_of(v.keyBegin(), v.keyEnd(), hasSurrogate)) {
            // value() writes the key itself, so this has to happen before name() is called, or the
            // key would appear twice.
            value(key, textMapJson(v));
            return;
        }
        name(key);
        out_.append('{');
        for (auto it = v.constBegin(); it != v.constEnd(); ++it) {
            if (it != v.constBegin())
                out_.append(',');
            putString(out_, it.key());
            out_.append(':');
            putString(out_, it.value());
        }
        out_.append('}');
    }

    template <class T, class Each> void values(const char* key, const QList<T>& items, Each each) {
        name(key);
        out_.append('[');
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i > 0)
                out_.append(',');
            appendCompact(out_, each(items[i]));
        }
        out_.append(']');
    }

    template <class T, class Each> void objects(const char* key, const QList<T>& items, Each each) {
        name(key);
        out_.append('[');
        for (qsizetype i = 0; i < items.size(); ++i) {
            out_.append(i > 0 ? ",{" : "{");
            // A fresh sink on the same buffer starts with first_ set, so the first key of each
            // item gets no comma after its brace.
            TextSink fields(out_);
            each(fields, items[i]);
            out_.append('}');
        }
        out_.append(']');
    }

private:
    // Has to run once before each value, as it also places the comma: the first call writes "id":
    // and the next one ,"sender": with the comma in front. The key is copied without escaping, so
    // it must be a plain literal like those in the field lists.
    void name(const char* key) {
        out_.append(first_ ? "\"" : ",\"");
        first_ = false;
        out_.append(key);
        out_.append("\":");
    }

    Bytes& out_;
    bool first_ = true;
};

// A bad required field throws and so rejects the whole thread, while a missing optional one leaves
// its default. An outbox entry is handed back through `pending` under the message's id.
ChatMessage messageFromJson(const Json& obj, const QString& conversationId,
                            QHash<QString, PendingCiphertext>& pending) {
    if (!obj.is_object())
        unreadable("message");
    ChatMessage m;
    m.id = requireString(obj, "id");
    // The file names the conversation once, at thread level, so the id is passed in for each
    // message.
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
        // Ciphertext that does not decode leaves the message without an outbox entry but keeps the
        // message.
        if (const auto bytes = fromBase64Std(*ct)) {
            PendingCiphertext p{*bytes, {}};
            // A missing or undecodable payload stays empty, and the entry is still kept for its
            // ciphertext.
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
    ObjectSink fields;
    threadFields(fields, t, pending);
    // A member of a local object is not moved on return by itself; without std::move the whole
    // tree would be copied.
    return std::move(fields.obj);
}

// `out` may already hold text, as nothing before its end is touched. The braces are written here
// because the sink writes only what goes between them.
void appendStoredThreadText(Bytes& out, const StoredThread& t, bool pending) {
    out.append('{');
    TextSink fields(out);
    threadFields(fields, t, pending);
    out.append('}');
}

// One message that fails fails the thread: the exception leaves before anything is returned, so a
// caller never gets part of a history.
StoredThread storedThreadFromJson(const Json& value) {
    if (!value.is_object())
        unreadable("thread");
    StoredThread t;
    t.conversation = Conversation::fromJson(requireObject(value, "conversation"));
    t.names = readTextMap(value, "names");
    // A missing title is accepted, but one that is not a string, null included, rejects the
    // thread.
    if (const auto it = value.find("title"); it != value.end()) {
        if (!it->is_string())
            unreadable("title");
        t.title = it->get<QString>();
    }
    t.archived = exactlyTrue(value, "archived");
    // Zero and negative counts are read as no timer.
    if (const auto timer = getInt64(value, "timer"); timer && *timer > 0)
        t.timer = std::chrono::seconds(*timer);
    if (const Json* topics = getArray(value, "topics")) {
        for (const Json& item : *topics) {
            // Topics past the limit are dropped without an error. Those fromJson() cannot read are
            // skipped and do not count towards it.
            if (t.topics.size() >= kMaxTopics)
                break;
            if (auto topic = GroupTopic::fromJson(item))
                t.topics.append(*topic);
        }
    }
    // The array is parsed already, so its size is no claim from the file.
    const Json& messages = requireArray(value, "messages");
    t.messages.reserve(qsizetype(messages.size()));
    // The conversation must have been read by now, since each message takes its id from there.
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
    // Both functions share ownership of the vault, so it stays alive as long as the store holds
    // them.
    Seal seal = [vault](QString label, Bytes data) { return vault->sealData(label, data); };
    Seal open = [vault](QString label, Bytes data) { return vault->openData(label, data); };
    return std::make_shared<HistoryStore>(std::move(store), std::move(seal), std::move(open));
}

// The id becomes part of a file name, so one with a slash or an upper-case letter gets none, and
// save() and remove() then return without touching the store.
std::optional<QString> HistoryStore::fileOf(const QString& conversationId) {
    if (!patterns::uuidLower().matches(conversationId))
        return std::nullopt;
    return conversationId + kSuffix;
}

// save() and loadAll() must build the same label for a file, so changing its form affects the
// files already written. The length is given, so the conversion does not rely on a closing zero.
QString HistoryStore::labelFor(const QString& conversationId) {
    return QString::fromLatin1(vaultLabels::history.data(),
                               qsizetype(vaultLabels::history.size())) +
           conversationId;
}

// The thread is taken by value so that the coroutine has its own copy across the waits; the caller
// may go on changing its own.
QCoro::Task<void> HistoryStore::save(StoredThread thread) {
    const auto file = fileOf(thread.conversation.id);
    if (!file)
        co_return;
    Bytes plain;
    // True picks the local form, so messages still in the outbox are there again after a restart.
    appendStoredThreadText(plain, thread, true);
    auto sealing = seal_(labelFor(thread.conversation.id), plain);
    // The store is written only after sealing has finished, so a failure while sealing leaves the
    // earlier file as it was.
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
        // With ".bad" taken the next try is ".bad.1", then ".bad.2", until a name is free, so
        // earlier copies are not overwritten.
        target = name + QStringLiteral(".bad.") + QString::number(++n);
    }
    // The copy is written before the original goes, so no crash loses the bytes.
    co_await store_->write(target, bytes);
    co_await store_->remove(name);
}

QCoro::Task<QList<StoredThread>> HistoryStore::loadAll() {
    QList<StoredThread> out;
    // The names are fetched once before the loop, so moving a file aside does not disturb the
    // iteration.
    const QStringList names = co_await store_->list();
    for (const QString& name : names) {
        // Files moved aside end in ".bad" or ".bad." and a number, so they are passed over here
        // and not tried again.
        if (!name.endsWith(kSuffix))
            continue;
        const QString stem = name.left(name.size() - kSuffix.size());
        if (!patterns::uuidLower().matches(stem))
            continue;
        const std::optional<Bytes> bytes = co_await store_->read(name);
        // With no bytes there is nothing to keep, so the name is skipped and not moved aside.
        if (!bytes)
            continue;
        // co_await is not allowed inside a catch handler, so the flag carries the failure out to
        // where moveAside() can be awaited.
        bool failed = false;
        try {
            // The label comes from the file name, the only id known before the content is open.
            auto opening = open_(labelFor(stem), *bytes);
            const Bytes plain = co_await std::move(opening);
            QStringDecoder utf8(QStringDecoder::Utf8);
            // The decoder does its work when the result becomes a QString, so the text has to be
            // built, though it is not used, before hasError() can tell anything.
            const QString text = utf8(plain);
            Q_UNUSED(text)
            if (utf8.hasError())
                unreadable("not UTF-8");
            const std::optional<Json> value = parseValue(plain);
            if (!value || !value->is_object())
                unreadable("not an object");
            StoredThread t = storedThreadFromJson(*value);
            // save() picks its file by the id inside the thread, so a mismatch would send later
            // saves to a different file than the one read here.
            if (t.conversation.id != stem)
                unreadable("id mismatch");
            out.append(std::move(t));
        } catch (const std::exception&) {
            failed = true;
        }
        // A failed file does not end the loop; the remaining conversations are still loaded.
        if (failed) {
            qDebug("history file unreadable, moved aside");
            co_await moveAside(name, *bytes);
        }
    }
    co_return out;
}
