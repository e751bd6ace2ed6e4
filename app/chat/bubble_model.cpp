/*
 * Turns a conversation's messages into rows for a list view and keeps the view in step with few
 * signals. update walks the messages from last to first, reuses rows that cannot have changed and
 * has build make the others. It then applies the difference as removals, changes and insertions,
 * or as one reset when the remaining rows changed order. build settles what a row shows, so data
 * mostly reads stored fields. The counters cleared at the start of update describe its latest
 * call.
 */
#include "chat/bubble_model.h"

#include "chat/chat_screen_engine.h"
#include "chat/message_text.h"
#include "chat/short_time.h"
#include "l10n/chat/chat_l10n.h"

#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QSet>

namespace {
const QString kDot = QStringLiteral(" · ");

// A notice code decides alone when there is one; the English wording is searched only in messages
// without a code.
bool isTimerNotice(const ChatMessage& m) {
    if (m.notice)
        return m.notice->startsWith(QLatin1String("timer"));
    return m.text.contains(QLatin1String("disappearing messages"));
}
} // namespace

BubbleModel::BubbleModel(ChatScreenEngine& engine, BuildContext ctx, QObject* parent)
    : QAbstractListModel(parent)
    , engine_(&engine)
    , ctx_(ctx) {}

BubbleModel::~BubbleModel() = default;

// The part of the meta line after the time. Each non-empty result begins with the separator,
// because build appends it directly.
QString BubbleModel::statusText(const ChatMessage& m, bool group) const {
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    switch (m.status) {
    case MessageStatus::sending:
        return kDot + chat.statusSending();
    case MessageStatus::failed:
        return {};
    case MessageStatus::sent:
        break;
    }
    // Received messages show no status. For own ones the strongest state wins: read, then
    // delivered, then sent.
    if (!m.out)
        return {};
    if (!m.readBy.isEmpty())
        return kDot + (group ? chat.statusReadBy(int(m.readBy.size())) : chat.statusRead());
    if (!m.deliveredTo.isEmpty())
        return kDot + chat.statusDelivered();
    return kDot + chat.statusSent();
}

// Makes one row from scratch. System messages return early with the notice fields only. For the
// others the emoji decision comes first, because the layout, the body and the reply preview all
// depend on it.
BubbleRow BubbleModel::build(const ChatMessage& m, const BubbleContext& c, Time now) const {
    const ChatScreenEngine& e = *engine_;
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    const QString me = e.accountId();
    BubbleRow r;
    r.id = m.id;
    // Kept whole so that update can compare it with the incoming message and tell whether the row
    // may be reused.
    r.message = m;
    if (m.system) {
        r.kind = QStringLiteral("notice");
        r.noticeText = messageText(chat, e, m);
        if (m.notice && m.notice->startsWith(QLatin1String("group_call"))) {
            // The group-call line: only the start of the call that still runs offers joining.
            const bool video = m.noticeArgs.value(QStringLiteral("video")) == QLatin1String("1");
            r.noticeIcon = video ? QStringLiteral("video") : QStringLiteral("call");
            // The test for an empty joinableCall matters: a notice without a "call" argument
            // yields an empty string, which would equal it and offer joining when no call runs.
            // Other codes with the same prefix get the icon but no action.
            if (*m.notice == QLatin1String("group_call") && !c.joinableCall.isEmpty() &&
                m.noticeArgs.value(QStringLiteral("call")) == c.joinableCall)
                r.noticeAction = c.joinText;
        } else
            r.noticeIcon = isTimerNotice(m) ? QStringLiteral("timer") : QStringLiteral("devices");
        return r;
    }
    r.kind = QStringLiteral("bubble");
    r.own = m.out;
    const bool request = c.incomingRequest || c.outgoingRequest;
    // Replying, forwarding and liking need a message that was sent, still exists and is in no
    // pending request. Each then adds its own condition below.
    const bool actionable = m.status == MessageStatus::sent && !m.deleted && !request;
    r.retry = m.status == MessageStatus::failed;
    // Unlike the three below, this stays on in an outgoing request and for messages that are
    // deleted or failed.
    r.actions = !c.incomingRequest;
    r.reply = actionable && c.canPost;
    r.forward = actionable && !c.protectedChat;
    r.like = actionable && c.canReact;

    // The attachment of an incoming request is replaced by a fixed text, so neither its kind nor
    // its name reaches the row. A deleted message is shown as deleted even then.
    const bool hiddenAttachment = m.attachment && c.incomingRequest;
    bool emoji = false;
    std::optional<::BigEmoji> big;
    // Here emoji means drawn without a bubble: a text that bigEmoji_ accepts, or a video note,
    // sticker or gif. Without a bigEmoji_ function every text keeps its bubble.
    if (!m.deleted && !hiddenAttachment) {
        if (!m.attachment) {
            if (bigEmoji_)
                big = bigEmoji_(m.text);
            emoji = big.has_value();
        } else if (m.attachment->kind)
            emoji = *m.attachment->kind == AttachmentKind::videoNote ||
                    *m.attachment->kind == AttachmentKind::sticker ||
                    *m.attachment->kind == AttachmentKind::gif;
    }
    r.layout = emoji ? QStringLiteral("emoji") : QStringLiteral("bubble");

    if (m.deleted) {
        r.bodyKind = QStringLiteral("deleted");
        r.body = messageText(chat, e, m);
        r.bodyItalic = true;
    } else if (hiddenAttachment) {
        r.bodyKind = QStringLiteral("hidden");
        r.body = chat.requestAttachmentHidden();
        r.bodyItalic = true;
    } else if (!m.attachment) {
        r.bodyKind = emoji ? QStringLiteral("emoji") : QStringLiteral("text");
        r.body = big ? big->text : m.text;
        if (big) {
            r.emojiSize = big->size;
            r.animationCode = big->animationCode;
        }
    } else {
        const Attachment& a = *m.attachment;
        // The kinds are tested before isImage, so a sticker or gif that is also an image keeps its
        // own body kind.
        if (a.kind == AttachmentKind::voice)
            r.bodyKind = QStringLiteral("voice");
        else if (a.kind == AttachmentKind::videoNote)
            r.bodyKind = QStringLiteral("videoNote");
        else if (a.kind == AttachmentKind::sticker)
            r.bodyKind = QStringLiteral("sticker");
        else if (a.kind == AttachmentKind::gif)
            r.bodyKind = QStringLiteral("gif");
        else if (a.isImage())
            r.bodyKind = QStringLiteral("photo");
        else
            r.bodyKind = QStringLiteral("file");
        r.body = messageText(chat, e, m);
        r.transcriptLine =
            a.kind == AttachmentKind::voice && m.status == MessageStatus::sent && !request;
    }

    if (c.group && !m.out)
        r.sender = e.nameIn(c.conversationId, m.sender);
    if (m.forwarded)
        r.forwardedText = chat.forwarded();
    // A row drawn as emoji gets no reply preview. Its hasReply stays false, which also lets update
    // reuse it.
    if (m.replyTo && !emoji) {
        r.hasReply = true;
        if (const auto target = e.findMessage(m.conversationId, *m.replyTo)) {
            r.replyFound = true;
            r.replyAuthor =
                target->sender == me ? chat.youLabel() : e.displayNameOf(target->sender);
            r.replyText = messageText(chat, e, *target);
            r.replyItalic = target->deleted;
        } else {
            // A target that cannot be found still gives a preview, with replyFound false and no
            // author.
            r.replyText = chat.originalUnavailable();
            r.replyItalic = true;
        }
    }

    // A failed message has the retry text in place of the meta line, which stays empty.
    if (m.status == MessageStatus::failed) {
        r.opacity = 0.7;
        r.retryText = chat.notSentRetry();
    } else {
        // The order is pin, time, edited mark, status. The last two bring their own separators, so
        // a part that is left out leaves no stray dot.
        QString meta;
        if (m.pinned)
            meta += QStringLiteral("📌 ");
        meta += shortTime(m.sentAt, now, monthNames(chat));
        if (m.editedAt)
            meta += kDot + chat.edited();
        meta += statusText(m, c.group);
        r.meta = meta;
    }

    // Counted in the order each emoji is first met.
    QList<QPair<QString, int>> counts;
    // Values met as 👍, ❤, 👍 become 👍 with 2 and ❤ with 1. The list is searched in turn rather than
    // hashed because its order is the order of the chips.
    for (auto it = m.reactions.constBegin(); it != m.reactions.constEnd(); ++it) {
        bool found = false;
        for (auto& p : counts) {
            if (p.first == it.value()) {
                ++p.second;
                found = true;
                break;
            }
        }
        if (!found)
            counts.append({it.value(), 1});
    }
    // Empty when this account has not reacted, so no emoji chip is marked as its own.
    const QString mine = m.reactions.value(me);
    const bool mayReact = e.mayReact(c.conversationId, me);
    for (const auto& [emojiText, count] : counts) {
        ReactionChip chip;
        chip.emoji = emojiText;
        chip.count = count;
        // A single reaction shows the bare emoji; three show "👍 3".
        chip.text = count == 1 ? emojiText : emojiText + QLatin1Char(' ') + QString::number(count);
        chip.countText = count == 1 ? QString() : QString::number(count);
        chip.mine = emojiText == mine;
        chip.label = chip.mine ? chat.reactionCountMine(emojiText, count)
                               : chat.reactionCount(emojiText, count);
        // The account's own chip stays tappable even where mayReact is false.
        chip.tappable = chip.mine || mayReact;
        r.reactions.append(chip);
    }
    return r;
}

// Null for an unknown id. The pointer leads into rows_, so it must not be held across a call of
// update.
const BubbleRow* BubbleModel::row(const QString& messageId) const {
    for (const BubbleRow& r : rows_) {
        if (r.id == messageId)
            return &r;
    }
    return nullptr;
}

void BubbleModel::update(const QList<ChatMessage>& messages, const BubbleContext& context,
                         Time now) {
    inserts = removes = changes = resets = 0;
    // build uses the engine without a test of its own, so this check has to come first. The rows
    // stay as they were.
    if (!engine_)
        return;
    // A row depends on its message, the conversation's flags, today's date and the sender's
    // name; notices and reply previews also on other names and messages, so they are always
    // built again. Rows with none of these changed are kept as they are.
    const QDate today = toLocalDateTime(now).date();
    // After a change of flags or day, old stays empty and every row is built again. The comparison
    // further down still limits the signals to rows that came out different.
    const bool sameFrame = context == context_ && today == today_;
    QHash<QString, qsizetype> old;
    if (sameFrame) {
        old.reserve(rows_.size());
        for (qsizetype i = 0; i < rows_.size(); ++i)
            old.insert(rows_.at(i).id, i);
    }
    QList<BubbleRow> next;
    next.reserve(messages.size());
    // Backwards, so that row 0 is the last message.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        const auto at = old.constFind(it->id);
        if (at != old.constEnd()) {
            const BubbleRow& kept = rows_.at(*at);
            // The sender's name is not part of the message, so comparing messages would miss a
            // renamed member. It is shown only on received messages in a group, and only there is
            // it checked.
            const bool nameKept =
                !context.group || it->out ||
                kept.sender == engine_->nameIn(context.conversationId, it->sender);
            if (!kept.hasReply && !it->system && nameKept && kept.message == *it) {
                next.append(kept);
                continue;
            }
        }
        next.append(build(*it, context, now));
    }
    // Stored only now, since sameFrame needed the values of the previous call.
    context_ = context;
    today_ = today;

    QSet<QString> nextIds;
    for (const BubbleRow& r : next)
        nextIds.insert(r.id);
    // From the end, so that a removal does not shift the rows still to be visited. Each one is
    // announced singly, with rows_ changed between begin and end as Qt's models require.
    for (qsizetype i = rows_.size() - 1; i >= 0; --i) {
        if (!nextIds.contains(rows_.at(i).id)) {
            beginRemoveRows({}, int(i), int(i));
            rows_.removeAt(i);
            endRemoveRows();
            ++removes;
        }
    }
    // What stays must keep its order; anything else is rebuilt whole.
    qsizetype j = 0;
    // Checks that the remaining rows appear in next in the same order. Rows a, c against a, b, c
    // bring j to 2, which is all of them. Rows c, a bring it only to 1, and the model is reset.
    for (const BubbleRow& r : next) {
        if (j < rows_.size() && rows_.at(j).id == r.id)
            ++j;
    }
    if (j != rows_.size()) {
        beginResetModel();
        rows_ = next;
        endResetModel();
        ++resets;
        return;
    }
    // Everything before i already equals next, so row i is either the wanted one or the place for
    // an insertion. With rows a, c and next a, b, c, a stays, b goes in at 1, and c has moved to
    // 2, where it matches.
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (i < rows_.size() && rows_.at(i).id == next.at(i).id) {
            // Rows built again often come out equal; those send no signal.
            if (!(rows_.at(i) == next.at(i))) {
                rows_[i] = next.at(i);
                const QModelIndex at = index(int(i));
                emit dataChanged(at, at);
                ++changes;
            }
            continue;
        }
        beginInsertRows({}, int(i), int(i));
        rows_.insert(i, next.at(i));
        endInsertRows();
        ++inserts;
    }
}

int BubbleModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant BubbleModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const BubbleRow& r = rows_.at(index.row());
    switch (role) {
    case IdRole:
        return r.id;
    case KindRole:
        return r.kind;
    case NoticeTextRole:
        return r.noticeText;
    case NoticeIconRole:
        return r.noticeIcon;
    case NoticeActionRole:
        return r.noticeAction;
    case OwnRole:
        return r.own;
    case RetryRole:
        return r.retry;
    case ReplyEnabledRole:
        return r.reply;
    case ForwardRole:
        return r.forward;
    case LikeRole:
        return r.like;
    case LayoutRole:
        return r.layout;
    case BodyKindRole:
        return r.bodyKind;
    case BodyRole:
        return r.body;
    case BodyItalicRole:
        return r.bodyItalic;
    case SenderRole:
        return r.sender;
    case ForwardedRole:
        return r.forwardedText;
    case HasReplyRole:
        return r.hasReply;
    case ReplyFoundRole:
        return r.replyFound;
    case ReplyAuthorRole:
        return r.replyAuthor;
    case ReplyTextRole:
        return r.replyText;
    case ReplyItalicRole:
        return r.replyItalic;
    case MetaRole:
        return r.meta;
    case RetryTextRole:
        return r.retryText;
    case OpacityRole:
        return r.opacity;
    case ReactionsRole: {
        QVariantList chips;
        for (const ReactionChip& c : r.reactions) {
            chips.append(QVariantMap{{QStringLiteral("text"), c.text},
                                     {QStringLiteral("emoji"), c.emoji},
                                     {QStringLiteral("countText"), c.countText},
                                     {QStringLiteral("label"), c.label},
                                     {QStringLiteral("mine"), c.mine},
                                     {QStringLiteral("tappable"), c.tappable}});
        }
        return chips;
    }
    case EmojiSizeRole:
        return r.emojiSize;
    case AnimationCodeRole:
        return r.animationCode;
    case EmojiFontRole:
        // Rows without large emoji have size 0, which is no valid pixel size for a font, so they
        // get 64.
        return emojiStyle(r.emojiSize > 0 ? r.emojiSize : 64);
    case ActionsRole:
        return r.actions;
    case TranscriptLineRole:
        return r.transcriptLine;
    default:
        return {};
    }
}

// QML delegates read the roles by these names, so a renamed entry breaks them without any compile
// error here. Several differ from their constants: LikeRole is "likeEnabled" and OpacityRole
// "contentOpacity".
QHash<int, QByteArray> BubbleModel::roleNames() const {
    return {
        {IdRole, "messageId"},
        {KindRole, "kind"},
        {NoticeTextRole, "noticeText"},
        {NoticeIconRole, "noticeIcon"},
        {NoticeActionRole, "noticeAction"},
        {OwnRole, "own"},
        {RetryRole, "retry"},
        {ReplyEnabledRole, "replyEnabled"},
        {ForwardRole, "forwardEnabled"},
        {LikeRole, "likeEnabled"},
        {LayoutRole, "layout"},
        {BodyKindRole, "bodyKind"},
        {BodyRole, "body"},
        {BodyItalicRole, "bodyItalic"},
        {SenderRole, "sender"},
        {ForwardedRole, "forwardedText"},
        {HasReplyRole, "hasReply"},
        {ReplyFoundRole, "replyFound"},
        {ReplyAuthorRole, "replyAuthor"},
        {ReplyTextRole, "replyText"},
        {ReplyItalicRole, "replyItalic"},
        {MetaRole, "meta"},
        {RetryTextRole, "retryText"},
        {OpacityRole, "contentOpacity"},
        {ReactionsRole, "reactions"},
        {EmojiSizeRole, "emojiSize"},
        {AnimationCodeRole, "animationCode"},
        {EmojiFontRole, "emojiFont"},
        {ActionsRole, "actionsEnabled"},
        {TranscriptLineRole, "transcriptLine"},
    };
}
