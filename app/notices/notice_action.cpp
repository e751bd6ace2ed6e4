/*
 * Turns the colon-separated payload of a notification response into a NoticeAction, and converts
 * actions to and from a QVariantMap. fromResponse hands the parts of a response to fromPayload,
 * which picks the job, the slot and the ids. toMap and fromMap walk one shared field table, so
 * both directions agree on the keys. appNoticeActions gives the whole process one object to
 * broadcast the finished actions on.
 */
#include "notices/notice_action.h"

#include "storage/slot_names.h"

#include <QStringList>

namespace {

std::optional<QString> nonEmpty(const QString& part) {
    if (part.isEmpty())
        return std::nullopt;
    return part;
}

} // namespace

std::optional<NoticeAction> NoticeAction::fromPayload(const std::optional<QString>& payload,
                                                      const std::optional<QString>& buttonId,
                                                      const std::optional<QString>& input) {
    const QString text = payload.value_or(QString());
    // Splitting an empty text still yields one empty part, so parts[0] exists even without a
    // payload; that case matches no prefix and ends as nothing.
    const QStringList parts = text.split(QLatin1Char(':'));
    const qsizetype n = parts.size();
    NoticeAction a;
    if (parts[0] == u"reels") {
        a.job = QStringLiteral("open_reels");
        // If "2" is a slot name, "reels:2:a:b" gives slot "2" and target "reels:a:b", the join
        // putting back colons inside the rest. Otherwise the whole text stays the target and the
        // slot is "0". The button id and the typed input play no part here.
        if (n >= 3 && SlotNames::isSlotName(parts[1])) {
            a.slot = parts[1];
            a.target = QStringLiteral("reels:") + parts.mid(2).join(QLatin1Char(':'));
        } else {
            a.slot = QStringLiteral("0");
            a.target = text;
        }
        return a;
    }
    if (parts[0] == u"chat") {
        // "chat:c1" means slot "0", "chat:2:c1" slot "2". Any other number of parts leaves the
        // conversation unset, which is refused below.
        if (n == 2) {
            a.slot = QStringLiteral("0");
            a.conversationId = parts[1];
        } else if (n == 3) {
            a.slot = parts[1];
            a.conversationId = parts[2];
        }
    } else if (parts[0] == u"call" && (n == 3 || n == 4)) {
        // The ids are counted from the end, so both forms share the next two lines: "call:c1:k9"
        // has n = 3 and reads parts 1 and 2, "call:2:c1:k9" has n = 4 and reads parts 2 and 3. An
        // empty part becomes an absent field.
        a.slot = n == 4 ? nonEmpty(parts[1]) : std::optional<QString>(QStringLiteral("0"));
        a.conversationId = nonEmpty(parts[n - 2]);
        a.callId = nonEmpty(parts[n - 1]);
        if (!a.conversationId) {
            // The generic ring notice of a worker knows no conversation: it only shows the ring.
            NoticeAction ring;
            ring.job = QStringLiteral("open_call");
            ring.slot = a.slot;
            return ring;
        }
    }
    if (!a.conversationId)
        return std::nullopt;
    // A pressed button names the job itself; a plain tap opens the call when there is a call id,
    // else the conversation.
    if (buttonId && !buttonId->isEmpty())
        a.job = *buttonId;
    else
        a.job = a.callId ? QStringLiteral("open_call") : QStringLiteral("open");
    a.input = input;
    return a;
}

std::optional<NoticeAction> NoticeAction::fromResponse(const NotificationResponse& response) {
    return fromPayload(response.payload, response.actionId, response.input);
}

namespace {

struct MapField {
    const char* key;
    std::optional<QString> NoticeAction::*field;
};

// The optional fields that toMap and fromMap carry. A field without a row here is lost on the way;
// job is handled apart because it is required.
constexpr MapField kNoticeMapFields[] = {
    {"conversation_id", &NoticeAction::conversationId},
    {"call_id", &NoticeAction::callId},
    {"input", &NoticeAction::input},
    {"target", &NoticeAction::target},
    {"slot", &NoticeAction::slot},
};

} // namespace

QVariantMap NoticeAction::toMap() const {
    QVariantMap map;
    map.insert(QStringLiteral("job"), job);
    for (const MapField& f : kNoticeMapFields) {
        const std::optional<QString>& value = this->*f.field;
        map.insert(QLatin1String(f.key), value ? QVariant(*value) : QVariant());
    }
    return map;
}

std::optional<NoticeAction> NoticeAction::fromMap(const QVariantMap& map) {
    const QVariant job = map.value(QStringLiteral("job"));
    if (job.typeId() != QMetaType::QString)
        return std::nullopt;
    NoticeAction a;
    a.job = job.toString();
    for (const MapField& f : kNoticeMapFields) {
        const QVariant value = map.value(QLatin1String(f.key));
        // A missing key and a null value both leave the field absent. This must come before the
        // type check, which would throw for them.
        if (value.isNull())
            continue;
        if (value.typeId() != QMetaType::QString)
            throw NoticeMapTypeError(f.key);
        a.*f.field = value.toString();
    }
    return a;
}

bool isReelsAction(const NoticeAction& action) {
    return action.job == QLatin1String("wake_reels") || action.job == QLatin1String("open_reels");
}

NoticeActions& appNoticeActions() {
    static NoticeActions stream;
    return stream;
}
