/*
 * Encodes and decodes the JSON payloads that chat devices exchange: texts, attachments, receipts,
 * typing, message actions, timers, settings, group info, call signals and profiles. Each encoder
 * starts from a shared envelope with a version and a type, adds its keys and dumps the result
 * compactly. Most decoders pass the bytes to payloadObject, which checks that envelope, and then
 * read their own keys. Decoders report unusable input through an empty result and let no exception
 * out. A bad required key rejects the payload, while many bad optional keys are just dropped.
 */
#include "chat/payloads.h"

#include "platform/base64.h"
#include "platform/json.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "profile/profile.h"

namespace {

// In seconds, and equal to 366 days of 86,400 s. ttlOf accepts this value itself and refuses
// anything above it.
constexpr int64_t kMaxTtl = 31'622'400;
// The text limits here and below are compared with QString::size(), which counts UTF-16 units: an
// emoji outside the basic plane uses two of them.
constexpr qsizetype kMaxPayloadId = 64;
constexpr qsizetype kMaxMime = 100;
constexpr qsizetype kMaxName = 255;
constexpr qsizetype kMaxReceiptIds = 500;
constexpr qsizetype kMaxEmoji = 32;
constexpr qsizetype kMaxEditText = 65'536;
constexpr qsizetype kMaxTitle = 100;
constexpr qsizetype kMaxSdp = 65'536;
constexpr qsizetype kMaxCandidate = 4'096;
// One second short of seven days (604,800 s). A longer duration is dropped by decodeCall without
// losing the signal.
constexpr int64_t kMaxCallSeconds = 604'799;

// The two keys payloadObject insists on. Changing the version here without changing it there would
// make devices refuse their own payloads.
Json envelope(const char* type) {
    Json obj = Json::object();
    obj["v"] = 1;
    obj["type"] = type;
    return obj;
}

// A missing or unreadable time falls back to the caller's now, so a message isn't lost over its
// timestamp. Typing and call signals don't use this and are rejected without a valid time.
Time sentAtOr(const Json& obj, Time now) {
    if (const auto text = getString(obj, "sent_at")) {
        if (const auto t = parseIso(*text))
            return *t;
    }
    return now;
}

bool isActionType(const QString& type) {
    return type == QLatin1String("react") || type == QLatin1String("edit") ||
           type == QLatin1String("delete") || type == QLatin1String("pin");
}

bool isCallKind(const QString& kind) {
    static const QStringList kinds = {
        QStringLiteral("ring"), QStringLiteral("accept"), QStringLiteral("decline"),
        QStringLiteral("busy"), QStringLiteral("offer"),  QStringLiteral("answer"),
        QStringLiteral("ice"),  QStringLiteral("end"),    QStringLiteral("media"),
        QStringLiteral("join"), QStringLiteral("leave")};
    return kinds.contains(kind);
}

std::optional<GroupTopic> topicFrom(const Json& item) {
    return GroupTopic::fromJson(item);
}

// An optional text key that rejects the payload when it is a text over `max` units and is
// ignored when it is no text at all.
bool boundedOptionalText(const Json& obj, const char* key, qsizetype max,
                         std::optional<QString>& out) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string())
        return true;
    const QString text = it->get<QString>();
    if (text.size() > max)
        return false;
    out = text;
    return true;
}

} // namespace

// Accepts only an object whose "v" is the integer 1 and whose "type" equals the given one, so "v":
// "1" and "v": 1.0 both fail. The catch turns errors from parsing or conversion into none; callers
// keep their own try block for the keys they read afterwards.
std::optional<Json> payloadObject(const Bytes& bytes, const char* type) {
    try {
        auto value = parseValue(bytes);
        if (!value || !value->is_object())
            return std::nullopt;
        const auto v = value->find("v");
        if (v == value->end() || !v->is_number_integer() || v->get<int64_t>() != 1)
            return std::nullopt;
        const auto t = getString(*value, "type");
        if (!t || *t != QLatin1String(type))
            return std::nullopt;
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Timer> ttlOf(const Json& value) {
    if (!value.is_number_integer())
        return std::nullopt;
    // Large unsigned numbers are compared as uint64_t first, so a value beyond the signed range
    // never reaches the conversion to int64_t below.
    if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(kMaxTtl))
        return std::nullopt;
    const int64_t seconds = value.get<int64_t>();
    // Zero is no valid lifetime, so "ttl": 0 reads as no timer, as does a negative number.
    if (seconds < 1 || seconds > kMaxTtl)
        return std::nullopt;
    return Timer(seconds);
}

std::optional<QString> topicOf(const Json& value) {
    if (!value.is_string())
        return std::nullopt;
    const QString topic = value.get<QString>();
    if (!patterns::topicId().matches(topic))
        return std::nullopt;
    return topic;
}

namespace {
// An absent key and an invalid value give the same result, so a bad "ttl" costs a message its
// timer but not its delivery. topicKey treats "topic" the same way.
std::optional<Timer> ttlKey(const Json& obj) {
    const auto it = obj.find("ttl");
    return it == obj.end() ? std::nullopt : ttlOf(*it);
}
std::optional<QString> topicKey(const Json& obj) {
    const auto it = obj.find("topic");
    return it == obj.end() ? std::nullopt : topicOf(*it);
}
} // namespace

// Optional keys are written only when they are set, so false and absent look the same on the wire
// and plain messages stay small.
Bytes encodeText(const QString& text, Time sentAt, const QString& id,
                 const std::optional<MessageRef>& replyTo, bool forwarded,
                 std::optional<Timer> timer, const std::optional<QString>& topic, bool automatic) {
    Json obj = envelope("text");
    obj["text"] = text;
    obj["sent_at"] = isoUtc(sentAt);
    obj["id"] = id;
    if (replyTo)
        obj["reply_to"] = replyTo->toJson();
    if (forwarded)
        obj["fwd"] = true;
    if (timer)
        obj["ttl"] = int64_t(timer->count());
    if (topic)
        obj["topic"] = *topic;
    if (automatic)
        obj["auto"] = true;
    return dumpCompact(obj);
}

Bytes encodeAttachment(const QString& id, Time sentAt, const Attachment& attachment, bool forwarded,
                       const std::optional<QString>& topic, std::optional<Timer> timer) {
    Json obj = envelope("attachment");
    obj["id"] = id;
    obj["sent_at"] = isoUtc(sentAt);
    // The attachment writes its fields straight into the envelope rather than into a nested
    // object, and decodeAttachment hands the whole object to Attachment::fromJson to match. Its
    // key names must therefore not clash with the ones written here.
    attachment.writeInto(obj);
    if (forwarded)
        obj["fwd"] = true;
    if (timer)
        obj["ttl"] = int64_t(timer->count());
    if (topic)
        obj["topic"] = *topic;
    return dumpCompact(obj);
}

// The caller must use the kind "delivered" or "read" and pass at most 500 ids: decodeReceipt
// rejects the whole payload otherwise, so longer lists have to be split.
Bytes encodeReceipt(const QString& kind, const QStringList& ids) {
    Json obj = envelope("receipt");
    obj["kind"] = kind;
    Json list = Json::array();
    for (const QString& id : ids)
        list.push_back(id);
    obj["ids"] = std::move(list);
    return dumpCompact(obj);
}

Bytes encodeTyping(Time at) {
    Json obj = envelope("typing");
    obj["at"] = isoUtc(at);
    return dumpCompact(obj);
}

Bytes encodeAction(const QString& type, const MessageRef& target, const ActionOptions& options) {
    // The temporary UTF-8 buffer lives until the end of this statement, long enough for envelope
    // to use the pointer.
    Json obj = envelope(type.toUtf8().constData());
    obj["r"] = target.r;
    const bool react = type == QLatin1String("react");
    // Only reactions and pins carry the target's "s". For an edit or delete, decodeAction fills it
    // in from the sender of the payload.
    if (react || type == QLatin1String("pin"))
        obj["s"] = target.s;
    if (react) {
        // A reaction always carries "e": null stands for no emoji, and decodeAction then leaves
        // action.emoji unset.
        if (options.emoji)
            obj["e"] = *options.emoji;
        else
            obj["e"] = nullptr;
    }
    // The caller must supply text that is not blank for an edit, since decodeAction refuses one
    // that trims to nothing.
    if (type == QLatin1String("edit"))
        obj["text"] = options.text.value_or(QString());
    if (type == QLatin1String("pin"))
        obj["on"] = options.on;
    return dumpCompact(obj);
}

Bytes encodeTimer(std::optional<Timer> timer) {
    Json obj = envelope("timer");
    // Zero stands for no timer. decodeTimer recognises only 0, 86,400, 604,800 and 7,776,000 s, so
    // other lengths are not understood on the receiving side.
    obj["s"] = int64_t(timer ? timer->count() : 0);
    return dumpCompact(obj);
}

Bytes encodeSettingsChanged() {
    return dumpCompact(envelope("settings"));
}

// One payload carries both title and topics, but they are read separately by decodeGroupInfo and
// decodeGroupTopics, so a fault in one does not discard the other.
Bytes encodeGroupInfo(const QString& title, const QList<GroupTopic>& topics) {
    Json obj = envelope("group");
    obj["title"] = title;
    Json list = Json::array();
    for (const GroupTopic& t : topics) {
        Json item = Json::object();
        item["id"] = t.id;
        item["title"] = t.title;
        if (!t.icon.isEmpty())
            item["icon"] = t.icon;
        list.push_back(std::move(item));
    }
    obj["topics"] = std::move(list);
    return dumpCompact(obj);
}

// The optional parts are left out when unset, so the receiver can tell "camera": false from a
// signal that says nothing about the camera.
Bytes encodeCall(const QString& callId, const QString& kind, Time at, const CallOptions& o) {
    Json obj = envelope("call");
    obj["call_id"] = callId;
    obj["kind"] = kind;
    obj["video"] = o.video;
    obj["at"] = isoUtc(at);
    if (o.sdp)
        obj["sdp"] = *o.sdp;
    if (o.candidate)
        obj["candidate"] = *o.candidate;
    if (o.camera)
        obj["camera"] = *o.camera;
    if (o.screen)
        obj["screen"] = *o.screen;
    if (o.seconds)
        obj["dur"] = *o.seconds;
    return dumpCompact(obj);
}

// Only the envelope and "text" are required. The other keys are taken when they are valid and
// otherwise leave their defaults.
std::optional<TextPayload> decodeText(const Bytes& bytes, Time now) {
    try {
        const auto obj = payloadObject(bytes, "text");
        if (!obj)
            return std::nullopt;
        const auto text = getString(*obj, "text");
        if (!text)
            return std::nullopt;
        TextPayload p;
        p.text = *text;
        p.sentAt = sentAtOr(*obj, now);
        // An id of more than 64 units is ignored and the text still arrives, whereas
        // decodeAttachment rejects the payload for the same fault.
        if (const auto id = getString(*obj, "id"); id && id->size() <= kMaxPayloadId)
            p.id = *id;
        if (const auto it = obj->find("reply_to"); it != obj->end())
            p.replyTo = MessageRef::fromJson(*it);
        p.forwarded = exactlyTrue(*obj, "fwd");
        p.timer = ttlKey(*obj);
        p.topic = topicKey(*obj);
        return p;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<AttachmentPayload> decodeAttachment(const Bytes& bytes, Time now) {
    try {
        const auto obj = payloadObject(bytes, "attachment");
        if (!obj)
            return std::nullopt;
        const auto id = getString(*obj, "id");
        if (!id || id->size() > kMaxPayloadId)
            return std::nullopt;
        auto attachment = Attachment::fromJson(*obj);
        // The key and the SHA-256 digest must each be exactly 32 long; an attachment with another
        // size is refused here, before anything tries to use it.
        if (!attachment || attachment->key.size() != 32 || attachment->sha256.size() != 32 ||
            attachment->mime.size() > kMaxMime || attachment->name.size() > kMaxName)
            return std::nullopt;
        AttachmentPayload p;
        p.attachment = std::move(*attachment);
        p.forwarded = exactlyTrue(*obj, "fwd");
        p.id = *id;
        p.sentAt = sentAtOr(*obj, now);
        p.topic = topicKey(*obj);
        p.timer = ttlKey(*obj);
        return p;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<ReceiptPayload> decodeReceipt(const Bytes& bytes) {
    try {
        const auto obj = payloadObject(bytes, "receipt");
        if (!obj)
            return std::nullopt;
        const auto kind = getString(*obj, "kind");
        if (!kind || (*kind != QLatin1String("delivered") && *kind != QLatin1String("read")))
            return std::nullopt;
        const Json* ids = getArray(*obj, "ids");
        // The count is checked before any id is copied, so an oversized list costs no further
        // work.
        if (!ids || qsizetype(ids->size()) > kMaxReceiptIds)
            return std::nullopt;
        ReceiptPayload p;
        p.kind = *kind;
        for (const Json& item : *ids) {
            // One entry that is not text rejects the whole receipt; no partial list is returned.
            if (!item.is_string())
                return std::nullopt;
            p.ids.append(item.get<QString>());
        }
        return p;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Time> decodeTyping(const Bytes& bytes) {
    try {
        const auto obj = payloadObject(bytes, "typing");
        if (!obj)
            return std::nullopt;
        const auto at = getString(*obj, "at");
        if (!at)
            return std::nullopt;
        return parseIso(*at);
    } catch (...) {
        return std::nullopt;
    }
}

// The type isn't known in advance, so the bytes are parsed twice: once to learn which action it
// is, then through payloadObject, which also checks the version.
std::optional<MessageAction> decodeAction(const Bytes& bytes, const QString& sender) {
    try {
        const auto value = parseValue(bytes);
        if (!value || !value->is_object())
            return std::nullopt;
        const auto type = getString(*value, "type");
        if (!type || !isActionType(*type))
            return std::nullopt;
        // Held in a named variable because the pointer passed on the next line refers to its
        // buffer.
        const QByteArray typeUtf8 = type->toUtf8();
        const auto obj = payloadObject(bytes, typeUtf8.constData());
        if (!obj)
            return std::nullopt;
        const auto r = getString(*obj, "r");
        if (!r)
            return std::nullopt;
        MessageAction action;
        action.type = *type;
        const bool react = *type == QLatin1String("react");
        const bool pin = *type == QLatin1String("pin");
        if (react || pin) {
            const auto s = getString(*obj, "s");
            if (!s)
                return std::nullopt;
            action.target = {*s, *r};
        } else {
            // The sender itself becomes the author part of the target. An edit or delete from "a"
            // for r can only mean {a, r}, so these actions can't address someone else's message.
            action.target = {sender, *r};
        }
        if (!MessageRef::valid(action.target.s, action.target.r))
            return std::nullopt;
        if (react) {
            const auto it = obj->find("e");
            // A missing "e" and an explicit null both leave the emoji unset. An empty string is an
            // error instead, so there is only one meaning for "no emoji".
            if (it != obj->end() && !it->is_null()) {
                if (!it->is_string())
                    return std::nullopt;
                const QString emoji = it->get<QString>();
                if (emoji.isEmpty() || emoji.size() > kMaxEmoji)
                    return std::nullopt;
                action.emoji = emoji;
            }
        }
        if (*type == QLatin1String("edit")) {
            const auto text = getString(*obj, "text");
            // Trimming serves only to refuse blank edits; the text is stored as it was sent, with
            // its outer spaces, and the length limit applies to that full text.
            if (!text || trimUnicode(*text).isEmpty() || text->size() > kMaxEditText)
                return std::nullopt;
            action.text = *text;
        }
        if (pin)
            action.on = exactlyTrue(*obj, "on");
        return action;
    } catch (...) {
        return std::nullopt;
    }
}

// The first member separates a recognised payload from an unusable one: {true, nullopt} means the
// timer was turned off, while {} means there was nothing to act on. Merging the two would let a
// malformed payload switch a timer off.
TimerPayload decodeTimer(const Bytes& bytes) {
    try {
        const auto obj = payloadObject(bytes, "timer");
        if (!obj)
            return {};
        const auto s = getInt64(*obj, "s");
        if (!s)
            return {};
        if (*s == 0)
            return {true, std::nullopt};
        // One, seven and ninety days in seconds. The match is exact, so 86,401 is refused rather
        // than rounded.
        if (*s == 86'400 || *s == 604'800 || *s == 7'776'000)
            return {true, Timer(*s)};
        return {};
    } catch (...) {
        return {};
    }
}

bool isSettingsChanged(const Bytes& bytes) {
    // No try block is needed, since payloadObject catches everything itself.
    return payloadObject(bytes, "settings").has_value();
}

// Looks at the envelope only, so it can be true for bytes from which decodeGroupInfo gets no
// title.
bool isGroupInfo(const Bytes& bytes) {
    return payloadObject(bytes, "group").has_value();
}

std::optional<QString> decodeGroupInfo(const Bytes& bytes) {
    try {
        const auto obj = payloadObject(bytes, "group");
        if (!obj)
            return std::nullopt;
        const auto title = getString(*obj, "title");
        if (!title)
            return std::nullopt;
        const QString trimmed = trimUnicode(*title);
        // The limit applies after trimming, so a title of 100 units surrounded by spaces passes
        // and is returned without them.
        if (trimmed.isEmpty() || trimmed.size() > kMaxTitle)
            return std::nullopt;
        return trimmed;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QList<GroupTopic>> decodeGroupTopics(const Bytes& bytes) {
    try {
        const auto obj = payloadObject(bytes, "group");
        if (!obj)
            return std::nullopt;
        const Json* list = getArray(*obj, "topics");
        // No "topics" list gives none, while an empty list gives an empty result, so the caller
        // can tell "not mentioned" from "no topics".
        if (!list)
            return std::nullopt;
        QList<GroupTopic> topics;
        QSet<QString> seen;
        qsizetype index = 0;
        for (const Json& item : *list) {
            // Counts the entries looked at, not those kept: invalid and repeated ones use up the
            // allowance too, which bounds the work on a long list.
            if (index++ >= kMaxTopics)
                break;
            auto topic = topicFrom(item);
            // A bad entry is skipped without rejecting the rest, and among entries with the same
            // id the first one wins.
            if (!topic || seen.contains(topic->id))
                continue;
            seen.insert(topic->id);
            topics.append(std::move(*topic));
        }
        return topics;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<CallSignal> decodeCall(const SyncEntry& entry, const Bytes& bytes, bool group) {
    try {
        const auto obj = payloadObject(bytes, "call");
        if (!obj)
            return std::nullopt;
        const auto callId = getString(*obj, "call_id");
        // A group call's id must be a lowercase version 4 UUID; outside a group any text is
        // accepted.
        if (!callId || (group && !patterns::uuidV4Lower().matches(*callId)))
            return std::nullopt;
        const auto kind = getString(*obj, "kind");
        if (!kind || !isCallKind(*kind))
            return std::nullopt;
        const auto atText = getString(*obj, "at");
        const auto at = atText ? parseIso(*atText) : std::nullopt;
        if (!at)
            return std::nullopt;
        CallSignal signal;
        // Too long an "sdp" or "candidate" rejects the whole signal, because a shortened one would
        // be of no use. A value that is not text counts as absent.
        if (!boundedOptionalText(*obj, "sdp", kMaxSdp, signal.sdp) ||
            !boundedOptionalText(*obj, "candidate", kMaxCandidate, signal.candidate))
            return std::nullopt;
        // Conversation, sender and device come from the sync entry, not from the payload, so the
        // JSON has no say in who a signal is from.
        signal.conversationId = entry.conversationId;
        signal.from = entry.senderAccountId;
        signal.fromDevice = entry.senderDeviceId;
        signal.callId = *callId;
        signal.kind = *kind;
        signal.video = exactlyTrue(*obj, "video");
        signal.group = group;
        // A duration outside 0 to 604,799 is left unset and the signal is kept, so an "end" still
        // ends the call.
        if (const auto dur = getInt64(*obj, "dur"); dur && *dur >= 0 && *dur <= kMaxCallSeconds)
            signal.seconds = *dur;
        signal.camera = getBool(*obj, "camera");
        signal.screen = getBool(*obj, "screen");
        signal.at = *at;
        return signal;
    } catch (...) {
        return std::nullopt;
    }
}

Bytes encodeProfile(const std::optional<QString>& username, const std::optional<Profile>& profile,
                    const std::optional<QString>& phone) {
    Json obj = envelope("profile");
    // The username key is written either way, with null for none, which decodeProfile reads as a
    // valid profile without a username.
    if (username)
        obj["username"] = *username;
    else
        obj["username"] = nullptr;
    if (profile) {
        // Kept in a named local so that both iterators refer to the same living object. The
        // details are merged at the top level, where a key of the same name replaces an earlier
        // one, and "phone" is written last.
        const Json details = profile->toJson();
        for (auto it = details.begin(); it != details.end(); ++it)
            obj[it.key()] = it.value();
    }
    if (phone)
        obj["phone"] = *phone;
    return dumpCompact(obj);
}

ProfileMatch decodeProfile(const Bytes& bytes) {
    try {
        const auto obj = payloadObject(bytes, "profile");
        if (!obj)
            return {};
        const auto it = obj->find("username");
        // Absent and null both mean a recognised profile with no username. A username of another
        // type makes the payload unrecognised.
        if (it == obj->end() || it->is_null())
            return {true, std::nullopt};
        if (!it->is_string())
            return {};
        return {true, it->get<QString>()};
    } catch (...) {
        return {};
    }
}

// Parses for itself and tests only the type, so unlike the other profile decoders it does not
// depend on "v". A number that is not in E.164 form gives none.
std::optional<QString> decodeProfilePhone(const Bytes& bytes) {
    try {
        const auto value = parseValue(bytes);
        if (!value || !value->is_object())
            return std::nullopt;
        const auto type = getString(*value, "type");
        if (!type || *type != QLatin1String("profile"))
            return std::nullopt;
        const auto phone = getString(*value, "phone");
        if (!phone || !patterns::e164().matches(*phone))
            return std::nullopt;
        return phone;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Profile> decodeProfileDetails(const Bytes& bytes) {
    try {
        const auto obj = payloadObject(bytes, "profile");
        if (!obj)
            return std::nullopt;
        // The whole object is passed on because encodeProfile puts the details beside the envelope
        // keys, not in an object of their own.
        return Profile::fromJson(*obj);
    } catch (...) {
        return std::nullopt;
    }
}
