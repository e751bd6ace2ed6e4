#pragma once

#include "chat/big_emoji.h"
#include "chat/chat_types.h"
#include "l10n/catalogue.h"
#include "platform/time.h"

#include <QAbstractListModel>
#include <QDate>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>

class ChatScreenEngine;

// One reaction chip under a message.
struct ReactionChip {
    QString emoji;
    int count = 0;
    QString text; // the emoji alone at 1
    // The count beside the emoji, empty at 1; drawn apart so the emoji keeps its colour font.
    QString countText;
    QString label; // for screen readers
    bool mine = false;
    bool tappable = false;
    friend bool operator==(const ReactionChip&, const ReactionChip&) = default;
};

// One item of the message list, already decided and worded.
struct BubbleRow {
    QString id;
    QString kind; // "bubble" or "notice"
    ChatMessage message;

    // notice
    QString noticeText;
    QString noticeIcon;   // "timer", "devices", "call" or "video"
    QString noticeAction; // the group-call line's join label; empty without an action

    // bubble
    bool own = false;
    bool retry = false; // the retry button replaces the meta line
    bool actions = false;
    bool reply = false;
    bool forward = false;
    bool like = false;
    QString layout;   // "bubble" or "emoji"
    QString bodyKind; // "text", "deleted", "hidden", "voice", "photo", "file", "videoNote",
                      // "sticker", "gif", "emoji"
    QString body;
    bool bodyItalic = false;
    int emojiSize = 0;     // a text of emoji only: 64, 52, 44, or 120 for a motion
    QString animationCode; // the motion of a single emoji; empty for text
    QString sender;        // groups, others' messages
    QString forwardedText;
    bool hasReply = false;
    bool replyFound = false;
    QString replyAuthor;
    QString replyText;
    bool replyItalic = false;
    QString meta;
    QString retryText;
    double opacity = 1.0;
    QList<ReactionChip> reactions;
    // A voice message that is sent, not deleted and not in a request carries the transcript
    // line under it.
    bool transcriptLine = false;

    friend bool operator==(const BubbleRow&, const BubbleRow&) = default;
};

// What the list needs of its conversation besides the messages.
struct BubbleContext {
    QString conversationId;
    bool group = false;
    bool incomingRequest = false;
    bool outgoingRequest = false;
    bool canPost = true;
    bool canReact = true;
    bool protectedChat = false;
    // The running group call that may be joined from its line, and the join label.
    QString joinableCall;
    QString joinText;
    friend bool operator==(const BubbleContext&, const BubbleContext&) = default;
};

// The message list, newest at row 0. Updated by message id on every change, never reset, so a
// reader scrolled up keeps their place.
class BubbleModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        KindRole,
        NoticeTextRole,
        NoticeIconRole,
        NoticeActionRole,
        OwnRole,
        RetryRole,
        ReplyEnabledRole,
        ForwardRole,
        LikeRole,
        LayoutRole,
        BodyKindRole,
        BodyRole,
        BodyItalicRole,
        SenderRole,
        ForwardedRole,
        HasReplyRole,
        ReplyFoundRole,
        ReplyAuthorRole,
        ReplyTextRole,
        ReplyItalicRole,
        MetaRole,
        RetryTextRole,
        OpacityRole,
        ReactionsRole,
        EmojiSizeRole,
        AnimationCodeRole,
        EmojiFontRole,
        ActionsRole,
        TranscriptLineRole,
    };

    // How a text is drawn as emoji without a bubble, or none for an ordinary bubble.
    using BigEmoji = std::function<std::optional<::BigEmoji>(const QString& text)>;

    BubbleModel(ChatScreenEngine& engine, BuildContext ctx, QObject* parent = nullptr);
    ~BubbleModel() override;

    void setBigEmoji(BigEmoji f) {
        bigEmoji_ = std::move(f);
        today_ = QDate(); // every row is built again at the next update
    }

    // The language changed: every row is worded again at the next update.
    void reword() { today_ = QDate(); }

    // Brings the rows in line with `messages` (oldest first) by id.
    void update(const QList<ChatMessage>& messages, const BubbleContext& context, Time now);

    const QList<BubbleRow>& rows() const { return rows_; }
    const BubbleRow* row(const QString& messageId) const;
    // Counts of the last update, for tests of the incremental path.
    int inserts = 0, removes = 0, changes = 0, resets = 0;

    // The row built alone; the list is made of these.
    BubbleRow build(const ChatMessage& m, const BubbleContext& c, Time now) const;
    // " · " and the status of an own message, or nothing.
    QString statusText(const ChatMessage& m, bool group) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QPointer<ChatScreenEngine> engine_;
    BuildContext ctx_;
    BigEmoji bigEmoji_;
    QList<BubbleRow> rows_;
    BubbleContext context_;
    QDate today_;
};
