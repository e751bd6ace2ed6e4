/*
 * Builds the list of setting rows for one chat and passes a click on a switch to the engine. The
 * rows are computed afresh on each call from the engine's thread and settings, so the only state
 * kept here is pending_, the keys whose request is still running. change finds its row in that
 * same list, so what is shown as disabled is also refused. Signals from the engine, a language
 * change and the start or end of a request all lead to changed, on which the view reads the rows
 * again.
 */
#include "contacts/chat_privacy_model.h"

#include "api/http_messaging_api.h"
#include "chat/chat_screen_engine.h"
#include "contacts/info_action.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"

#include <QCoro/QCoroTask>

namespace {

// Kept apart from the keys in settingFor, because this one goes to setReceiptsIn and not into a
// SettingsChange.
const QString kReceipts = QStringLiteral("read-receipts-here");

// The one setting a switch changes; false for a key that is no server setting.
bool settingFor(const QString& key, bool value, SettingsChange& change) {
    // These keys must match the ones rows() adds; a switch whose key is missing here would be
    // shown but its click dropped by change. Only the matching field is written, so the request
    // leaves the other settings alone.
    if (key == QLatin1String("admins-only"))
        change.adminsOnly = value;
    else if (key == QLatin1String("member-reactions"))
        change.reactions = value;
    else if (key == QLatin1String("group-calls-admins"))
        change.groupCallsAdmins = value;
    else if (key == QLatin1String("hide-members"))
        change.hideMembers = value;
    else if (key == QLatin1String("member-direct"))
        change.memberDirect = value;
    else if (key == QLatin1String("show-handles"))
        change.showHandles = value;
    else if (key == QLatin1String("protected-chat"))
        change.protectedChat = value;
    else if (key == QLatin1String("allow-calls"))
        change.calls = value;
    else
        return false;
    return true;
}

} // namespace

ChatPrivacyModel::ChatPrivacyModel(ChatScreenEngine& engine, QString conversationId,
                                   BuildContext ctx, QObject* parent)
    : QObject(parent)
    , engine_(&engine)
    , id_(std::move(conversationId))
    , ctx_(ctx) {
    connect(&engine, &ChatScreenEngine::changed, this, &ChatPrivacyModel::changed);
    rewordOnLanguageChange(ctx_, this, &ChatPrivacyModel::changed);
}

ChatPrivacyModel::~ChatPrivacyModel() = default;

bool ChatPrivacyModel::shown() const {
    // engine_ becomes null when the engine is destroyed, so this check also protects header and
    // rows, which use it only after shown() is true.
    return engine_ && engine_->thread(id_) && !engine_->isRequest(id_);
}

QString ChatPrivacyModel::header() const {
    if (!shown())
        return {};
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    return engine_->thread(id_)->isGroup() ? chat.groupPermissions() : chat.chatPrivacy();
}

QList<ChatPrivacyModel::Row> ChatPrivacyModel::rows() const {
    QList<Row> out;
    if (!shown())
        return out;
    const ChatScreenEngine& e = *engine_;
    // The thread is copied, and s refers into that copy, so the settings stay valid while the rows
    // are built.
    const ChatThread t = *e.thread(id_);
    const ChatSettings& s = t.conversation.settings;
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    const bool may = e.canChangeSettings(id_);
    // A pending row is disabled but keeps the engine's value: after a click on a switch that is
    // off, it stays off and greyed until the request ends.
    const auto add = [this, &out](const char* key, const char* icon, QString title, QString hint,
                                  bool value, bool enabled, const char* kind = "switch") {
        const QString k = QString::fromLatin1(key);
        const bool pending = pending_.contains(k);
        out.append(Row{k, QString::fromLatin1(kind), QString::fromLatin1(icon), std::move(title),
                       std::move(hint), value, enabled && !pending, pending});
    };
    if (t.isGroup()) {
        const CallsL10n& calls = L10nContext::callsL10n(ctx_);
        add("admins-only", "megaphone", chat.adminsOnly(), chat.adminsOnlyHint(), s.adminsOnly,
            may);
        add("member-reactions", "emoji", chat.memberReactions(), chat.memberReactionsHint(),
            s.reactions, may);
        add("group-calls-admins", "call", calls.groupCallsSetting(), calls.groupCallsSettingHint(),
            s.groupCallsAdmins, may);
        add("hide-members", "profile", chat.hideMembers(), chat.hideMembersHint(), s.hideMembers,
            may);
        add("member-direct", "chats", chat.memberDirect(), chat.memberDirectHint(), s.memberDirect,
            may);
        add("show-handles", "tag", chat.showHandles(), chat.showHandlesHint(), s.showHandles, may);
    }
    add("protected-chat", "lock", chat.protectedChat(), chat.protectedChatHint(), s.protectedChat,
        may);
    // Members without the right still see the group's switches, disabled, and this note gives the
    // reason. Its kind is not "switch", so change refuses it.
    if (t.isGroup() && !may)
        add("only-admins-change", "", chat.onlyAdminsChange(), {}, false, false, "note");
    // Three outcomes in a direct chat: whoever can allow calls gets a working switch, whatever
    // canChangeSettings says; otherwise calls that are off give an information row, and calls that
    // are on give no row.
    if (!t.isGroup()) {
        if (e.canAllowCalls(id_))
            add("allow-calls", "call", chat.allowCalls(), chat.allowCallsHint(), s.calls, true);
        else if (!s.calls)
            add("calls-off-row", "call-off", chat.callsOffFromRequest(), {}, false, false, "info");
    }
    // When receipts are off everywhere the row stays visible but disabled, and its hint changes to
    // say so.
    const bool global = e.sendReadReceipts();
    add("read-receipts-here", "check", chat.readReceiptsHere(),
        global ? chat.readReceiptsHereHint() : chat.readReceiptsOffEverywhere(),
        e.sendsReceiptsIn(id_), global);
    return out;
}

// The map keys are the names the view reads, so renaming one here means changing it there too.
QVariantList ChatPrivacyModel::rowList() const {
    QVariantList out;
    for (const Row& r : rows())
        out.append(QVariantMap{
            {QStringLiteral("key"), r.key},
            {QStringLiteral("kind"), r.kind},
            {QStringLiteral("icon"), r.icon},
            {QStringLiteral("title"), r.title},
            {QStringLiteral("hint"), r.hint},
            {QStringLiteral("value"), r.value},
            {QStringLiteral("enabled"), r.enabled},
            {QStringLiteral("pending"), r.pending},
        });
    return out;
}

void ChatPrivacyModel::change(const QString& key, bool value) {
    if (!engine_ || pending_.contains(key))
        return;
    // Stays false for a key with no visible row, so an unknown key, a hidden switch or a disabled
    // one ends at the check below.
    bool enabled = false;
    for (const Row& r : rows()) {
        if (r.key == key)
            enabled = r.enabled && r.kind == QLatin1String("switch");
    }
    if (!enabled)
        return;
    SettingsChange setting;
    const bool isSetting = settingFor(key, value, setting);
    if (!isSetting && key != kReceipts)
        return;
    // Marked before the request starts, so a second click on the same switch returns early; other
    // switches stay usable.
    pending_.insert(key);
    emit changed();
    // The key is captured by value and the model through a QPointer, because the request can
    // outlast both the caller's string and this model. Removing the key here is what makes the
    // switch usable again.
    const auto done = [self = QPointer<ChatPrivacyModel>(this), key] {
        if (!self)
            return;
        self->pending_.remove(key);
        emit self->changed();
    };
    if (isSetting)
        runInfoAction(this, engine_->updateChatSettings(id_, setting),
                      QStringLiteral("chat setting"), sayThrough(nullptr, {}), ctx_.scope, done);
    else
        runInfoAction(this, engine_->setReceiptsIn(id_, value), QStringLiteral("receipts here"),
                      sayThrough(nullptr, {}), ctx_.scope, done);
}
