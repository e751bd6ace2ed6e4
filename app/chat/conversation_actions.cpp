// What a user does to one message of the conversation: the actions sheet and its answers, the
// delete dialog, the forward chooser, and the report flows of the screen.

#include "chat/bubble_model.h"
#include "chat/chat_errors.h"
#include "chat/chat_screen_engine.h"
#include "chat/conversation_model.h"
#include "chat/expression/sticker_message_view.h"
#include "chat/message_actions.h"
#include "chat/report_dialog.h"
#include "l10n/chat/chat_l10n.h"
#include "platform/detach.h"

#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QGuiApplication>

namespace {

using Self = QPointer<ConversationModel>;
using Engine = QPointer<ChatScreenEngine>;
// The emoji is whatever follows this prefix in the sheet's answer.
const QString kReact = QStringLiteral("react:");

// A forward whose delivery failed comes back as a failed message rather than a throw.
QCoro::Task<void> forwardOrThrow(Engine engine, ChatMessage message, QString target) {
    if (!engine)
        co_return;
    auto forwarding = engine->forward(std::move(message), std::move(target));
    const ChatMessage sent = co_await std::move(forwarding);
    // The throw takes guarded to its failure text; a plain return would let it say that the
    // message was forwarded.
    if (sent.status == MessageStatus::failed)
        throw StateError(QStringLiteral("not delivered"));
}

// Hands a sheet to the screen and answers it once closed, while the conversation lives.
template <typename Model, typename Handle>
void present(ConversationModel* self, const QString& kind, Model* model, Handle handle) {
    // With self as the context object, the connection ends when the conversation is destroyed, so
    // the handler never runs on a dead one. The callers also make the model a child of the
    // conversation, which frees a sheet that is never closed.
    QObject::connect(model, &Model::closed, self, [self, model, handle] {
        // A sheet closed without an answer changes nothing. The model goes through deleteLater
        // because it is still emitting closed at this point.
        if (const auto answer = model->answer())
            handle(*self, *answer);
        model->deleteLater();
    });
    emit self->dialogAsked(kind, model);
}

} // namespace

QString ConversationModel::replyLabel() const {
    return L10nContext::chatL10n(ctx_).reply();
}
QString ConversationModel::forwardLabel() const {
    return L10nContext::chatL10n(ctx_).forward();
}
QString ConversationModel::likeLabel() const {
    return L10nContext::chatL10n(ctx_).like();
}

void ConversationModel::actions(const QString& messageId) {
    const BubbleRow* row = bubbles_->row(messageId);
    if (!row || !row->actions || !engine_)
        return;
    // The hold that lands on a loaded sticker or GIF reaches its picture first, which offers
    // to keep it; the same hold must not open a second sheet over that one.
    if (const StickerMessageModel* picture = stickerViews_.value(messageId);
        picture && picture->keepSheetOpen())
        return;
    auto* sheet =
        new MessageActionsModel(*engine_, L10nContext::chatL10n(ctx_), row->message, this);
    // The handler keeps its own copy of the message, since the row may change or go while the
    // sheet is open.
    present(this, QStringLiteral("messageActions"), sheet,
            [m = row->message](ConversationModel& self, const QString& word) {
                self.handleAction(m, word);
            });
}

void ConversationModel::forward(const QString& messageId) {
    const BubbleRow* row = bubbles_->row(messageId);
    if (!row || !row->forward || !engine_)
        return;
    // Takes the same path as the sheet's answer, so the check for a protected conversation holds
    // here too.
    handleAction(row->message, QStringLiteral("forward"));
}

// Carries out one answer of the actions sheet. The engine is tested again because it may have gone
// while the sheet was open; a word not listed below does nothing.
void ConversationModel::handleAction(const ChatMessage& m, const QString& word) {
    if (!engine_)
        return;
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    if (word.startsWith(kReact)) {
        const QString emoji = word.mid(kReact.size());
        // Choosing the emoji this account already has on the message passes nullopt instead of the
        // emoji, so a second choice of it is not sent as a new reaction.
        const bool current = m.reactions.value(engine_->accountId()) == emoji;
        guarded(engine_->react(m, current ? std::nullopt : std::optional(emoji)),
                chat.reactFailed(), QStringLiteral("reaction"));
    } else if (word == QLatin1String("reply")) {
        replyTo(m.id);
    } else if (word == QLatin1String("edit")) {
        editOwn(m.id);
    } else if (word == QLatin1String("copy")) {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(m.text);
        sayer()(chat.copied());
    } else if (word == QLatin1String("pin")) {
        // The pinned state in the message copy picks both the new state and the matching failure
        // text.
        guarded(engine_->setPinned(m, !m.pinned), m.pinned ? chat.unpinFailed() : chat.pinFailed(),
                QStringLiteral("pin"));
    } else if (word == QLatin1String("delete")) {
        askDelete(m);
    } else if (word == QLatin1String("forward")) {
        // Tested before the chooser is made, so a protected conversation shows no chooser at all.
        if (engine_->isProtected(threadId_))
            return;
        auto* chooser = new ForwardChooserModel(*engine_, chat, this);
        present(this, QStringLiteral("forward"), chooser,
                [m](ConversationModel& self, const QString& id) { self.handleForward(m, id); });
    } else if (word == QLatin1String("report")) {
        // Own and system messages are not reported. The block box starts ticked only in a
        // one-to-one chat, and the count is 1 for this single message.
        if (m.sender != engine_->accountId() && !m.system)
            openReport(m.sender, !group_, 1);
    }
}

// Uses engine_ without a test, so a caller must have made one, as handleAction does.
void ConversationModel::askDelete(const ChatMessage& m) {
    auto* dialog =
        new DeleteDialogModel(L10nContext::chatL10n(ctx_), engine_->canDeleteForEveryone(m), this);
    present(this, QStringLiteral("deleteMessage"), dialog,
            [m](ConversationModel& self, const QString& word) { self.handleDelete(m, word); });
}

void ConversationModel::handleDelete(const ChatMessage& m, const QString& word) {
    if (!engine_)
        return;
    // The empty failure text means that a failed delete for oneself is only logged, while a failed
    // delete for everyone is also told to the user.
    if (word == QLatin1String("me"))
        guarded(engine_->deleteForMe(m), QString(), QStringLiteral("delete for me"));
    else if (word == QLatin1String("all"))
        guarded(engine_->deleteForEveryone(m), L10nContext::chatL10n(ctx_).deleteFailed(),
                QStringLiteral("delete for everyone"));
}

void ConversationModel::handleForward(const ChatMessage& m, const QString& conversationId) {
    if (!engine_ || conversationId.isEmpty())
        return;
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    // The coroutine takes the message and the target by value, because the originals belong to the
    // chooser's handler and can go before delivery ends.
    guarded(forwardOrThrow(engine_, m, conversationId), chat.forwardFailed(),
            QStringLiteral("forward"), {}, chat.forwarded());
}

// --- reports ------------------------------------------------------------------------------------

ReportDialogHost ConversationModel::reportHost() {
    ReportDialogHost host;
    host.say = sayer();
    host.texts = &L10nContext::chatL10n(ctx_);
    host.present = [self = Self(this)](ReportDialogModel* dialog) {
        // The host can outlive the conversation; with no screen left to show the dialog, it is
        // cancelled at once.
        if (!self) {
            dialog->cancel();
            return;
        }
        // A screen that goes while its dialog is open takes the dialog down unanswered.
        QObject::connect(self, &QObject::destroyed, dialog, &ReportDialogModel::cancel);
        emit self->dialogAsked(QStringLiteral("report"), dialog);
    };
    return host;
}

void ConversationModel::openReport(const QString& accountId, bool blockByDefault,
                                   int64_t messageCount) {
    if (!engine_ || accountId.isEmpty())
        return;
    // The lambda captures nothing and gets all it needs as parameters: a coroutine's frame keeps
    // its parameters, but captures would die with the lambda object when this method returns.
    const auto flow = [](ReportDialogHost host, Engine engine, QString account,
                         std::optional<QString> id, bool block,
                         int64_t count) -> QCoro::Task<void> {
        auto asking = showReportDialog(std::move(host), engine, account, id, block, count);
        co_await std::move(asking);
    };
    detach(this, flow(reportHost(), engine_, accountId, threadId_, blockByDefault, messageCount),
           QStringLiteral("report"));
}

// Works only for an incoming request with a known peer. The report comes first because
// blockRequest goes on to delete the conversation.
void ConversationModel::blockAndReport() {
    if (!engine_ || peer_.isEmpty() || !incoming_)
        return;
    // The request goes whatever the dialog's block box said; the report carries the box.
    const auto flow = [](Self self, ReportDialogHost host, Engine engine, QString peer, QString id,
                         int64_t count) -> QCoro::Task<void> {
        auto asking = showReportDialog(std::move(host), engine, peer, id, true, count);
        const bool sent = co_await std::move(asking);
        // A dialog that ends without a sent report leaves the request as it was.
        if (sent && self)
            self->blockRequest();
    };
    // The messages are counted now, before the dialog opens and while the conversation still has
    // them.
    detach(this, flow(Self(this), reportHost(), engine_, peer_, threadId_, reportableCount()),
           QStringLiteral("block and report"));
}
