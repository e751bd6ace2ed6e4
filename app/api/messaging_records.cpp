/*
 * Converts between the messaging server's JSON and the value records used for conversations, sync
 * entries, keys, invites and send results. Fields a record cannot do without are required and
 * throw, while settings and previews fall back to defaults when keys are missing. Some keys are
 * checked for form and then dropped, so a malformed reply fails here rather than later.
 * Conversation, ChatSettings and Reach can also be written back, and the first nests the second in
 * both directions, so a key changed in a reader must change in its writer too.
 */
#include "api/messaging_records.h"

#include "api/identity_records.h"
#include "platform/base64.h"

namespace wire {

// Text that does not decode raises the same error type as a missing key, so callers handle one
// kind of failure.
Bytes requireBase64(const Json& obj, const char* key) {
    const auto bytes = fromBase64Std(requireString(obj, key));
    if (!bytes)
        throw JsonFormatError(key);
    return *bytes;
}

} // namespace wire

namespace {

// A value that is present and not null.
bool present(const Json& obj, const char* key) {
    return obj.is_object() && obj.contains(key) && !obj[key].is_null();
}

// None becomes an explicit null, so the key still appears in the written object.
Json textOrNull(const std::optional<QString>& text) {
    return text ? Json(*text) : Json(nullptr);
}

} // namespace

Member Member::fromJson(const Json& item) {
    return {requireString(item, "account_id"), requireString(item, "role")};
}

ChatSettings ChatSettings::fromJson(const Json& obj) {
    ChatSettings s;
    // The comparison picks the default, because an empty optional is unequal to both true and
    // false. A missing "protected" gives false through == true, and a missing "calls" gives true
    // through != false. These results must stay in step with the member initialisers in the
    // struct.
    s.protectedChat = getBool(obj, "protected") == true;
    s.memberDirect = getBool(obj, "member_direct") != false;
    s.showHandles = getBool(obj, "show_handles") != false;
    s.calls = getBool(obj, "calls") != false;
    s.adminsOnly = getBool(obj, "admins_only") == true;
    s.reactions = getBool(obj, "reactions") != false;
    s.hideMembers = getBool(obj, "hide_members") == true;
    s.groupCallsAdmins = getString(obj, "group_calls") == QStringLiteral("admins");
    return s;
}

Json ChatSettings::toJson() const {
    Json j = Json::object();
    j["protected"] = protectedChat;
    j["member_direct"] = memberDirect;
    j["show_handles"] = showHandles;
    j["calls"] = calls;
    j["admins_only"] = adminsOnly;
    j["reactions"] = reactions;
    j["hide_members"] = hideMembers;
    j["group_calls"] = groupCallsAdmins ? "admins" : "everyone";
    return j;
}

// No key is required here: an empty object gives a private group with an empty id and zero
// members.
GroupPreview GroupPreview::fromJson(const Json& obj) {
    GroupPreview g;
    g.id = getString(obj, "id").value_or(QString());
    g.isPublic = getString(obj, "visibility") == QStringLiteral("public");
    g.members = getInt64(obj, "members").value_or(0);
    g.name = getString(obj, "name");
    g.about = getString(obj, "about");
    g.joinApproval = getBool(obj, "join_approval") == true;
    return g;
}

Conversation Conversation::fromJson(const Json& obj) {
    Conversation c;
    c.id = requireString(obj, "id");
    c.kind = requireString(obj, "kind");
    c.currentEpoch = requireInt64(obj, "current_epoch");
    if (const Json* members = getArray(obj, "members")) {
        for (const Json& m : *members)
            c.members.append(Member::fromJson(m));
    } else if (present(obj, "members")) {
        // Missing or null members leave the list empty; any other value that is not an array is an
        // error.
        throw JsonFormatError("members");
    }
    const auto requestTo = getString(obj, "request_to");
    // An empty text means no pending request, the same as a missing key.
    if (requestTo && !requestTo->isEmpty())
        c.requestTo = requestTo;
    // The creator is kept only for conversations that came from a request. toJson relies on this:
    // it writes from_request exactly when createdBy is set.
    if (getBool(obj, "from_request") == true)
        c.createdBy = getString(obj, "created_by");
    if (const Json* settings = getObject(obj, "settings"))
        c.settings = ChatSettings::fromJson(*settings);
    if (const Json* openness = getObject(obj, "openness")) {
        // The preview takes its id from the enclosing conversation. obj is const, so the id is
        // added to a copy.
        Json copy = *openness;
        copy["id"] = obj["id"];
        c.openness = GroupPreview::fromJson(copy);
    }
    return c;
}

Json Conversation::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["kind"] = kind;
    j["current_epoch"] = currentEpoch;
    j["members"] = Json::array();
    for (const Member& m : members) {
        Json mj = Json::object();
        mj["account_id"] = m.accountId;
        mj["role"] = m.role;
        j["members"].push_back(std::move(mj));
    }
    if (requestTo)
        j["request_to"] = *requestTo;
    if (createdBy) {
        j["from_request"] = true;
        j["created_by"] = *createdBy;
    }
    j["settings"] = settings.toJson();
    // The preview's id is not written, since fromJson fills it in from the conversation; its
    // member count is not written either and reads back as 0.
    if (openness) {
        Json o = Json::object();
        o["visibility"] = openness->isPublic ? "public" : "private";
        o["name"] = textOrNull(openness->name);
        o["about"] = textOrNull(openness->about);
        o["join_approval"] = openness->joinApproval;
        j["openness"] = std::move(o);
    }
    return j;
}

// Clears only the pending request on a copy; createdBy stays, and the original is unchanged.
Conversation Conversation::answered() const {
    Conversation c = *this;
    c.requestTo.reset();
    return c;
}

SyncEntry SyncEntry::fromJson(const Json& obj) {
    SyncEntry e;
    // An entry without a cursor keeps 0, but a cursor that is present must be an integer.
    if (present(obj, "cursor"))
        e.cursor = requireInt64(obj, "cursor");
    e.messageId = requireString(obj, "message_id");
    e.conversationId = requireString(obj, "conversation_id");
    e.seq = requireInt64(obj, "seq");
    e.senderAccountId = requireString(obj, "sender_account_id");
    e.senderDeviceId = requireString(obj, "sender_device_id");
    e.kind = requireString(obj, "kind");
    e.ciphertext = wire::requireBase64(obj, "ciphertext");
    // The epoch and creation time are validated only; neither is kept in the entry.
    requireInt64(obj, "epoch");
    if (!parseIso(requireString(obj, "created_at")))
        throw JsonFormatError("created_at");
    return e;
}

Reach Reach::fromJson(const Json& obj) {
    Reach r;
    r.messages = getString(obj, "messages").value_or(QStringLiteral("everyone"));
    r.calls = getString(obj, "calls").value_or(QStringLiteral("everyone"));
    r.groups = getString(obj, "groups").value_or(QStringLiteral("everyone"));
    r.minor = getBool(obj, "minor") == true;
    return r;
}

Json Reach::toJson() const {
    Json j = Json::object();
    j["messages"] = messages;
    j["calls"] = calls;
    j["groups"] = groups;
    return j;
}

// An argument of none keeps the current value, so passing none and then "contacts" changes calls
// alone. The minor flag is carried over as it is.
Reach Reach::copyWith(std::optional<QString> m, std::optional<QString> c,
                      std::optional<QString> g) const {
    Reach r = *this;
    if (m)
        r.messages = *m;
    if (c)
        r.calls = *c;
    if (g)
        r.groups = *g;
    return r;
}

ClaimedKeyPackage ClaimedKeyPackage::fromJson(const Json& obj) {
    ClaimedKeyPackage k{requireString(obj, "device_id"), wire::requireBase64(obj, "key_package")};
    // The signature key must be present and decode, and last_resort must be a boolean if given,
    // yet neither is stored.
    wire::requireBase64(obj, "signature_key");
    if (present(obj, "last_resort"))
        requireBool(obj, "last_resort");
    return k;
}

MessagingDeviceKey MessagingDeviceKey::fromJson(const Json& obj) {
    return {requireString(obj, "device_id"), wire::requireBase64(obj, "signature_key")};
}

InviteLink InviteLink::fromJson(const Json& obj) {
    return {requireString(obj, "token"), requireString(obj, "url"),
            wire::localTimeOrNone(obj, "expires_at"), getInt64(obj, "uses").value_or(0)};
}

SendResult SendResult::fromJson(const Json& obj) {
    SendResult r;
    r.messageId = requireString(obj, "message_id");
    r.seq = requireInt64(obj, "seq");
    r.epoch = requireInt64(obj, "epoch");
    // Left empty when the server says nothing, which keeps that case distinct from an explicit
    // false.
    if (present(obj, "duplicate"))
        r.duplicate = requireBool(obj, "duplicate");
    return r;
}

Joined Joined::fromJson(const Json& obj) {
    return {requireString(obj, "conversation_id"), getBool(obj, "requested") == true};
}

// text() reads currentEpoch_, so that member must stay declared before what_, as initialisation
// follows declaration order. Storing the string keeps the pointer from what() valid for the
// exception's lifetime.
StaleEpoch::StaleEpoch(int64_t currentEpoch)
    : currentEpoch_(currentEpoch)
    , what_(text().toStdString()) {}

QString StaleEpoch::text() const {
    return QStringLiteral("StaleEpoch(%1)").arg(currentEpoch_);
}
