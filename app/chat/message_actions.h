#pragma once

#include "chat/chat_types.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <optional>

class ChatL10n;
class ChatScreenEngine;

// The six quick reactions, in the sheet's order; the like is the heart among them.
const QStringList& quickReactions();

// A sheet or dialog that ends once: with one word, or with nothing when dismissed.
class OneAnswer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool answered() const { return answered_; }
    const std::optional<QString>& answer() const { return answer_; }

signals:
    void closed();

protected:
    void finish(std::optional<QString> answer);

private:
    bool answered_ = false;
    std::optional<QString> answer_;
};

// The actions sheet of one message, decided when it opens. Answers one word: "react:" and the
// emoji, "reply", "forward", "copy", "delete", "pin", "edit" or "report"; nothing when dismissed.
class MessageActionsModel : public OneAnswer {
    Q_OBJECT
    Q_PROPERTY(QString messageId READ messageId CONSTANT)
    Q_PROPERTY(bool reactionsVisible READ reactionsVisible CONSTANT)
    // {emoji, label, selected}
    Q_PROPERTY(QVariantList reactions READ reactions CONSTANT)
    Q_PROPERTY(bool replyVisible READ replyVisible CONSTANT)
    Q_PROPERTY(bool forwardVisible READ forwardVisible CONSTANT)
    Q_PROPERTY(bool copyVisible READ copyVisible CONSTANT)
    Q_PROPERTY(QString replyText READ replyText CONSTANT)
    Q_PROPERTY(QString forwardText READ forwardText CONSTANT)
    Q_PROPERTY(QString copyText READ copyText CONSTANT)
    Q_PROPERTY(QString deleteText READ deleteText CONSTANT)
    Q_PROPERTY(bool pinVisible READ pinVisible CONSTANT)
    Q_PROPERTY(bool pinned READ pinned CONSTANT)
    Q_PROPERTY(QString pinText READ pinText CONSTANT)
    Q_PROPERTY(bool editVisible READ editVisible CONSTANT)
    Q_PROPERTY(QString editText READ editText CONSTANT)
    Q_PROPERTY(bool reportVisible READ reportVisible CONSTANT)
    Q_PROPERTY(QString reportText READ reportText CONSTANT)

public:
    MessageActionsModel(const ChatScreenEngine& engine, const ChatL10n& chat,
                        const ChatMessage& message, QObject* parent = nullptr);

    QString messageId() const { return message_.id; }
    const ChatMessage& message() const { return message_; }
    bool reactionsVisible() const { return reactions_; }
    QVariantList reactions() const;
    bool replyVisible() const { return reply_; }
    bool forwardVisible() const { return forward_; }
    bool copyVisible() const { return copy_; }
    QString replyText() const { return replyText_; }
    QString forwardText() const { return forwardText_; }
    QString copyText() const { return copyText_; }
    QString deleteText() const { return deleteText_; }
    bool pinVisible() const { return pin_; }
    bool pinned() const { return message_.pinned; }
    QString pinText() const { return pinText_; }
    bool editVisible() const { return edit_; }
    QString editText() const { return editText_; }
    bool reportVisible() const { return report_; }
    QString reportText() const { return reportText_; }
    // The words this sheet offers, in its order: what choose() takes.
    QStringList offered() const;

    Q_INVOKABLE void choose(const QString& word);
    Q_INVOKABLE void dismiss() { finish(std::nullopt); }

private:
    ChatMessage message_;
    QString mine_; // the account's current reaction
    QStringList reactionLabels_;
    bool reactions_ = false, reply_ = false, forward_ = false, copy_ = false;
    bool pin_ = false, edit_ = false, report_ = false;
    QString replyText_, forwardText_, copyText_, deleteText_, pinText_, editText_, reportText_;
};

// Delete for me, or for everyone while the engine still allows it. Answers "me" or "all".
class DeleteDialogModel : public OneAnswer {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString body READ body CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString meText READ meText CONSTANT)
    Q_PROPERTY(bool everyoneVisible READ everyoneVisible CONSTANT)
    Q_PROPERTY(QString everyoneText READ everyoneText CONSTANT)

public:
    DeleteDialogModel(const ChatL10n& chat, bool forEveryone, QObject* parent = nullptr);

    QString title() const { return title_; }
    QString body() const { return body_; }
    QString cancelText() const { return cancel_; }
    QString meText() const { return me_; }
    bool everyoneVisible() const { return everyone_; }
    QString everyoneText() const { return everyoneText_; }

    Q_INVOKABLE void choose(const QString& word);
    Q_INVOKABLE void cancel() { finish(std::nullopt); }

private:
    QString title_, body_, cancel_, me_, everyoneText_;
    bool everyone_;
};

// The conversations a message may be forwarded to, in the chat list's order. Answers the
// chosen conversation's id.
class ForwardChooserModel : public OneAnswer {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    // {conversationId, group, title, avatarSeed, avatarInitials, avatarFill, avatarPhoto}
    Q_PROPERTY(QVariantList rows READ rows CONSTANT)
    Q_PROPERTY(double heightShare READ heightShare CONSTANT)

public:
    ForwardChooserModel(const ChatScreenEngine& engine, const ChatL10n& chat,
                        QObject* parent = nullptr);

    QString title() const { return title_; }
    QVariantList rows() const { return rows_; }
    QStringList targets() const;
    // The most of the window's height the sheet takes.
    double heightShare() const { return 0.7; }

    Q_INVOKABLE void choose(const QString& conversationId);
    Q_INVOKABLE void dismiss() { finish(std::nullopt); }

private:
    QString title_;
    QVariantList rows_;
};
