/*
 * Holds the state behind three one-shot surfaces: a message's action sheet, the delete dialog and
 * the forward chooser. Each constructor takes what it needs from the engine and the texts at once
 * and keeps no reference to either, so later engine changes do not alter an open surface. A choice
 * is checked against what was offered and then passed to OneAnswer::finish, which stores it and
 * emits closed() once. Unoffered choices are ignored and leave the surface open.
 */
#include "chat/message_actions.h"

#include "chat/avatar.h"
#include "chat/chat_screen_engine.h"
#include "l10n/chat/chat_l10n.h"

namespace {
const QString kReactPrefix = QStringLiteral("react:");
} // namespace

// The order matters: MessageActionsModel builds its labels by walking this list and later pairs
// emoji and label by index.
const QStringList& quickReactions() {
    static const QStringList six = {
        QStringLiteral("👍"), QStringLiteral("❤️"), QStringLiteral("😂"),
        QStringLiteral("😮"), QStringLiteral("😢"),      QStringLiteral("🙏"),
    };
    return six;
}

// The flag and the answer are set before closed() is emitted, so a slot can read answer() at once,
// and a slot that calls back into choose() or dismiss() hits the early return instead of emitting
// again.
void OneAnswer::finish(std::optional<QString> answer) {
    if (answered_)
        return;
    answered_ = true;
    answer_ = std::move(answer);
    emit closed();
}

MessageActionsModel::MessageActionsModel(const ChatScreenEngine& engine, const ChatL10n& chat,
                                         const ChatMessage& message, QObject* parent)
    : OneAnswer(parent)
    , message_(message) {
    const QString conv = message.conversationId;
    const QString me = engine.accountId();
    // Reactions, reply and forward need a message that was sent and still exists. Copy below has
    // its own test, so the text of a message that is not yet sent can still be copied.
    const bool usable = !message.deleted && message.status == MessageStatus::sent;
    const bool locked = engine.isProtected(conv);
    mine_ = message.reactions.value(me);
    reactions_ = usable && engine.canReact(conv);
    reply_ = usable && engine.canPost(conv);
    // In a protected conversation the content must not leave through this sheet, so both forward
    // and copy are withheld, while reply and reactions do not depend on it.
    forward_ = usable && !locked;
    copy_ = !message.deleted && !message.attachment && !locked;
    pin_ = engine.canPin(message);
    edit_ = engine.canEdit(message);
    report_ = message.sender != me && !message.system;
    for (const QString& e : quickReactions())
        reactionLabels_.append(chat.reactWith(e));
    replyText_ = chat.reply();
    forwardText_ = chat.forward();
    copyText_ = chat.copy();
    deleteText_ = chat.delete_();
    pinText_ = message.pinned ? chat.unpin() : chat.pin();
    editText_ = chat.edit();
    // The report text names the sender, so it is built only when reporting is offered and stays
    // empty for own and system messages.
    if (report_)
        reportText_ = chat.reportName(engine.displayNameOf(message.sender));
}

QVariantList MessageActionsModel::reactions() const {
    QVariantList out;
    if (!reactions_)
        return out;
    const QStringList& six = quickReactions();
    // Index i addresses both the emoji and its label. With no reaction from this account mine_ is
    // empty, so no entry is selected.
    for (qsizetype i = 0; i < six.size(); ++i)
        out.append(QVariantMap{{QStringLiteral("emoji"), six.at(i)},
                               {QStringLiteral("label"), reactionLabels_.at(i)},
                               {QStringLiteral("selected"), six.at(i) == mine_}});
    return out;
}

// This list is the gate for choose() as well as the sheet's order, so an action added to the sheet
// must also be added here or choosing it does nothing.
QStringList MessageActionsModel::offered() const {
    QStringList words;
    if (reactions_)
        for (const QString& e : quickReactions())
            words.append(kReactPrefix + e);
    if (reply_)
        words.append(QStringLiteral("reply"));
    if (forward_)
        words.append(QStringLiteral("forward"));
    if (copy_)
        words.append(QStringLiteral("copy"));
    // Unconditional: even a deleted or unsent message can be removed.
    words.append(QStringLiteral("delete"));
    if (pin_)
        words.append(QStringLiteral("pin"));
    if (edit_)
        words.append(QStringLiteral("edit"));
    if (report_)
        words.append(QStringLiteral("report"));
    return words;
}

void MessageActionsModel::choose(const QString& word) {
    // For example, "react:👍" passes only while reactions are offered, and a bare "👍" never
    // matches.
    if (offered().contains(word))
        finish(word);
}

// --- delete dialog ------------------------------------------------------------------------------

DeleteDialogModel::DeleteDialogModel(const ChatL10n& chat, bool forEveryone, QObject* parent)
    : OneAnswer(parent)
    , title_(chat.deleteTitle())
    , body_(forEveryone ? chat.deleteBodyEveryone() : chat.deleteBodyMe())
    , cancel_(chat.cancel())
    , me_(chat.deleteForMe())
    , everyoneText_(chat.deleteForEveryone())
    , everyone_(forEveryone) {}

void DeleteDialogModel::choose(const QString& word) {
    // "all" counts only when the dialog was built with forEveryone; otherwise it is ignored and
    // the dialog stays open.
    if (word == QLatin1String("me") || (word == QLatin1String("all") && everyone_))
        finish(word);
}

// --- forward chooser ----------------------------------------------------------------------------

ForwardChooserModel::ForwardChooserModel(const ChatScreenEngine& engine, const ChatL10n& chat,
                                         QObject* parent)
    : OneAnswer(parent)
    , title_(chat.forwardTo()) {
    for (const ChatThread& t : engine.threads()) {
        const QString id = t.conversation.id;
        // Threads that are not ready and message requests are left out. Blocked peers are skipped
        // further down, where the peer of a direct thread is known.
        if (t.state != ThreadState::ready || engine.isRequest(id))
            continue;
        QVariantMap row{{QStringLiteral("conversationId"), id},
                        {QStringLiteral("group"), t.isGroup()}};
        if (t.isGroup()) {
            // A group with a missing or empty title gets the generic group word, so its row is not
            // blank.
            row.insert(QStringLiteral("title"),
                       t.title && !t.title->isEmpty() ? *t.title : chat.group());
        } else {
            const QString peer = engine.peerOf(t);
            if (engine.isBlocked(peer))
                continue;
            const auto profile = engine.profileOf(peer);
            // Points into the local optional, so it is valid only within this block. It is null
            // when the engine has no profile, and the avatar helpers are given that null.
            const Profile* p = profile ? &*profile : nullptr;
            row.insert(QStringLiteral("title"), engine.displayNameOf(peer));
            row.insert(QStringLiteral("avatarSeed"), peer);
            row.insert(QStringLiteral("avatarInitials"), avatarLetters(peer, p));
            row.insert(QStringLiteral("avatarFill"), avatarFill(peer));
            row.insert(QStringLiteral("avatarPhoto"), avatarPhoto(p));
        }
        rows_.append(row);
    }
}

// Derived from the rows on each call, so the ids that choose() accepts can't drift from the
// conversations shown.
QStringList ForwardChooserModel::targets() const {
    QStringList ids;
    for (const QVariant& r : rows_)
        ids.append(r.toMap().value(QStringLiteral("conversationId")).toString());
    return ids;
}

void ForwardChooserModel::choose(const QString& conversationId) {
    if (targets().contains(conversationId))
        finish(conversationId);
}
