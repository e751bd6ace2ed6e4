// The conversation's bars and menus around the message list: pinned bar, request bar, the
// "more" menu with its timer and block dialogs, and the call controls.

#include "chat/chat_screen_engine.h"
#include "chat/conversation_model.h"
#include "chat/message_text.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"
#include "platform/detach.h"

#include <QDebug>
#include <array>

namespace {

using Self = QPointer<ConversationModel>;

// The timer choices, off first; the engine refuses anything else.
constexpr std::array<int, 4> kTimerChoices = {0, 86400, 604800, 7776000};

// Awaits the action and turns its end into at most one text for the user. The parameters are
// values, as the coroutine outlives the call that started it, and the conversation is held weakly,
// as its screen may close meanwhile.
QCoro::Task<void> runGuarded(Self self, QCoro::Task<void> action, QString failed,
                             std::function<void(const QString&)> say,
                             std::function<void(ConversationModel&)> then, QString done) {
    bool ok = true;
    try {
        co_await std::move(action);
    } catch (...) {
        ok = false;
        // Only the type of the exception is logged, not its message.
        qDebug().noquote()
            << QStringLiteral("conversation action failed (%1)").arg(currentExceptionTypeName());
    }
    if (!ok) {
        // An empty text keeps the failure silent; either way neither the success text nor the
        // follow-up step runs.
        if (!failed.isEmpty())
            say(failed);
        co_return;
    }
    // Said before the follow-up step, which may close the screen, and said even if the
    // conversation has gone.
    if (!done.isEmpty())
        say(done);
    if (self && then)
        then(*self);
}

} // namespace

ConversationCalls::~ConversationCalls() = default;

// Starts an engine task and returns without waiting for it. A throw leads to the failed text, a
// normal end to the done text and then the follow-up step. The last argument given to detach names
// the task.
void ConversationModel::guarded(QCoro::Task<void> action, const QString& failed,
                                const QString& what, std::function<void(ConversationModel&)> then,
                                const QString& done) {
    detach(this, runGuarded(Self(this), std::move(action), failed, sayer(), std::move(then), done),
           what);
}

CallsContext ConversationModel::callsContext() {
    CallsContext context;
    context.showSnack = sayer();
    // English once the scope went, as without one.
    context.texts = [words = QPointer<const LocaleScope>(ctx_.scope)]() -> const CallsL10n& {
        // Built afresh at each call from the weak scope pointer, so a call that outlives the
        // screen never reads a destroyed scope.
        BuildContext now;
        now.scope = words.data();
        return L10nContext::callsL10n(now);
    };
    return context;
}

// --- pinned bar -------------------------------------------------------------------------------

bool ConversationModel::pinnedVisible() const {
    return !pinned_.isEmpty();
}

QString ConversationModel::pinnedText() const {
    if (pinned_.isEmpty() || !engine_)
        return {};
    // The bar shows the first pinned message only; pinnedMore counts the others.
    return messageText(L10nContext::chatL10n(ctx_), *engine_, pinned_.first());
}

QString ConversationModel::pinnedLabel() const {
    if (pinned_.isEmpty())
        return {};
    return L10nContext::chatL10n(ctx_).pinnedSemantics(pinnedText());
}

QString ConversationModel::pinnedMore() const {
    if (pinned_.size() < 2)
        return {};
    // Three pinned messages give "+2", for the two the bar does not show; a single one gives no
    // text.
    return QStringLiteral("+") + QString::number(pinned_.size() - 1);
}

QString ConversationModel::pinnedTitle() const {
    return L10nContext::chatL10n(ctx_).pinnedMessages();
}

// Lists every pinned message with its own permission, so the list may mix rows that can be
// unpinned with rows that cannot.
QVariantList ConversationModel::pinnedRows() const {
    QVariantList rows;
    if (!engine_)
        return rows;
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    for (const ChatMessage& m : pinned_)
        rows.append(QVariantMap{
            {QStringLiteral("messageId"), m.id},
            {QStringLiteral("text"), messageText(chat, *engine_, m)},
            {QStringLiteral("unpinnable"), engine_->canPin(m)},
        });
    return rows;
}

QString ConversationModel::unpinTooltip() const {
    return L10nContext::chatL10n(ctx_).unpin();
}

void ConversationModel::unpin(const QString& messageId) {
    if (!engine_)
        return;
    // The id is looked up and the permission asked again at the time of the tap, so an id no
    // longer pinned, or one this account may not unpin, does nothing.
    for (const ChatMessage& m : pinned_) {
        if (m.id != messageId || !engine_->canPin(m))
            continue;
        guarded(engine_->setPinned(m, false), L10nContext::chatL10n(ctx_).unpinFailed(),
                QStringLiteral("unpin"));
        // Leaves the loop right after the request, so pinned_ is not walked further should the
        // change refresh it.
        return;
    }
}

// --- request bar ------------------------------------------------------------------------------

QString ConversationModel::requestName() const {
    // Empty while the request bar is hidden, as the phone number is.
    return requestBarVisible() && engine_ ? engine_->displayNameOf(peer_) : QString();
}

QString ConversationModel::requestPhone() const {
    if (!requestBarVisible() || !engine_)
        return {};
    return engine_->phoneOf(peer_).value_or(QString());
}

QString ConversationModel::requestHint() const {
    return L10nContext::chatL10n(ctx_).requestNotInContacts();
}
QString ConversationModel::requestAddText() const {
    return L10nContext::chatL10n(ctx_).requestAddContact();
}
QString ConversationModel::blockText() const {
    return L10nContext::chatL10n(ctx_).block();
}
QString ConversationModel::reportSpamText() const {
    return L10nContext::chatL10n(ctx_).reportSpam();
}
QString ConversationModel::reportOtherText() const {
    return L10nContext::chatL10n(ctx_).reportOther();
}
QString ConversationModel::deleteText() const {
    return L10nContext::chatL10n(ctx_).delete_();
}
QString ConversationModel::cancelText() const {
    return L10nContext::chatL10n(ctx_).cancel();
}
QString ConversationModel::deleteRequestTitle() const {
    return L10nContext::chatL10n(ctx_).requestDeleteTitle();
}
QString ConversationModel::deleteRequestBody() const {
    return L10nContext::chatL10n(ctx_).requestDeleteBody();
}

// Counts what others wrote in this conversation, leaving out system messages and one's own. With
// five messages, one of them system and two own, the result is 2. The reports made from a request
// carry this number.
int ConversationModel::reportableCount() const {
    if (!engine_)
        return 0;
    const QString me = engine_->accountId();
    int count = 0;
    for (const ChatMessage& m : engine_->messages(threadId_))
        if (!m.system && !m.out && m.sender != me)
            ++count;
    return count;
}

void ConversationModel::acceptRequest() {
    // Only an incoming request can be accepted; for any other conversation the call does nothing.
    if (!engine_ || !incoming_)
        return;
    guarded(engine_->acceptRequest(threadId_), L10nContext::chatL10n(ctx_).actionFailed(),
            QStringLiteral("accept request"));
}

void ConversationModel::deleteRequest(bool ask) {
    if (!engine_ || !thread_)
        return;
    // Asking only signals the screen to show its question. The deletion itself takes a second call
    // with false, which is also how blocking and spam reports reach it without a question.
    if (ask) {
        emit deleteRequestAsked();
        return;
    }
    // The screen closes only once the engine has dropped the conversation.
    guarded(engine_->declineRequest(threadId_), L10nContext::chatL10n(ctx_).actionFailed(),
            QStringLiteral("delete request"),
            [](ConversationModel& m) { emit m.closeRequested(); });
}

// Blocks the peer and then deletes the request. blockAndReport ends here too, once its report is
// sent.
void ConversationModel::blockRequest() {
    if (!engine_ || peer_.isEmpty())
        return;
    // With the peer already blocked only the deletion is left to do.
    if (engine_->isBlocked(peer_)) {
        deleteRequest(false);
        return;
    }
    // A failed block still goes on with the deletion.
    const auto blocking = [](Self self, QPointer<ChatScreenEngine> engine, QString peer,
                             QString failed,
                             std::function<void(const QString&)> say) -> QCoro::Task<void> {
        // This flow does not use guarded, whose follow-up step runs only on success; here the
        // deletion must follow a failed block as well.
        if (!engine)
            co_return;
        try {
            auto block = engine->block(peer);
            co_await std::move(block);
        } catch (...) {
            qDebug().noquote()
                << QStringLiteral("block failed (%1)").arg(currentExceptionTypeName());
            say(failed);
        }
        // The deletion reports its own failure, so the user may be told of two failures in a row.
        if (self)
            self->deleteRequest(false);
    };
    detach(
        this,
        blocking(Self(this), engine_, peer_, L10nContext::chatL10n(ctx_).actionFailed(), sayer()),
        QStringLiteral("block request"));
}

void ConversationModel::reportSpam() {
    if (!engine_ || peer_.isEmpty())
        return;
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    // The count is taken before anything is deleted. The request is deleted, without a question,
    // only after the report succeeded; a failed report leaves it in place so that the user can try
    // again.
    guarded(
        engine_->report(peer_, true, threadId_, reportableCount(), ReportReason::spam),
        chat.actionFailed(), QStringLiteral("report spam"),
        [](ConversationModel& m) { m.deleteRequest(false); }, chat.reportedAsSpam());
}

// --- "more" menu ------------------------------------------------------------------------------

QVariantList ConversationModel::moreEntries() const {
    // Builds the menu from the present state. choose uses the same list to decide which keys it
    // accepts, so a condition changed here changes both what is shown and what can be done.
    QVariantList entries;
    if (!thread_ || !engine_)
        return entries;
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    const auto entry = [](const QString& key, const QString& text, bool destructive) {
        return QVariantMap{{QStringLiteral("key"), key},
                           {QStringLiteral("text"), text},
                           {QStringLiteral("destructive"), destructive}};
    };
    // No timer entry while a request is pending in either direction.
    if (!incoming_ && !outgoing_)
        entries.append(entry(QStringLiteral("timer"),
                             chat.disappearingMenu(disappearText(chat, thread_->timer)), false));
    // Reporting and blocking concern the one peer, so a group has neither. Just one of block and
    // unblock is listed, by the peer's present state.
    if (!group_) {
        const QString name = engine_->displayNameOf(peer_);
        entries.append(entry(QStringLiteral("report"), chat.reportName(name), true));
        if (engine_->isBlocked(peer_))
            entries.append(entry(QStringLiteral("unblock"), chat.unblockName(name), false));
        else
            entries.append(entry(QStringLiteral("block"), chat.blockName(name), true));
    }
    return entries;
}

QString ConversationModel::timerTitle() const {
    return L10nContext::chatL10n(ctx_).disappearingMessages();
}

QString ConversationModel::timerExplain() const {
    return L10nContext::chatL10n(ctx_).disappearingExplain();
}

QString ConversationModel::timerAdminsOnly() const {
    // Empty when the account may set the timer, so the notice shows only to those who may not.
    if (!engine_ || engine_->canSetDisappearing(threadId_))
        return {};
    return L10nContext::chatL10n(ctx_).disappearingAdminsOnly();
}

QVariantList ConversationModel::timerRows() const {
    QVariantList rows;
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    // No timer counts as 0, which selects the "off" row. A timer of 604800 seconds selects the
    // third row, and one that is not among the choices, such as 3600, selects none.
    const int current = thread_ && thread_->timer ? int(thread_->timer->count()) : 0;
    // Without the permission the rows are still listed, but disabled, so the current setting stays
    // visible.
    const bool may = engine_ && engine_->canSetDisappearing(threadId_);
    for (const int seconds : kTimerChoices)
        rows.append(QVariantMap{
            {QStringLiteral("label"),
             seconds == 0 ? chat.off() : disappearText(chat, std::chrono::seconds(seconds))},
            {QStringLiteral("seconds"), seconds},
            {QStringLiteral("selected"), seconds == current},
            {QStringLiteral("enabled"), may},
        });
    return rows;
}

QString ConversationModel::blockDialogTitle() const {
    return engine_ ? L10nContext::chatL10n(ctx_).blockTitle(engine_->displayNameOf(peer_))
                   : QString();
}

QString ConversationModel::blockDialogBody() const {
    return L10nContext::chatL10n(ctx_).blockBody();
}

// Acts only on a key that moreEntries lists at this moment. A menu left open while the state
// changed therefore cannot, say, ask to block a peer who is blocked by now.
void ConversationModel::choose(const QString& key) {
    for (const QVariant& e : moreEntries()) {
        if (e.toMap().value(QStringLiteral("key")).toString() != key)
            continue;
        if (key == QLatin1String("timer"))
            emit timerDialogAsked();
        else if (key == QLatin1String("report"))
            openReport(peer_, true, 0);
        else if (key == QLatin1String("block"))
            emit blockDialogAsked();
        else if (key == QLatin1String("unblock"))
            unblock();
        return;
    }
}

void ConversationModel::chooseTimer(int seconds) {
    // The value is a plain number from the screen, so both the permission and the list of choices
    // are checked here, whatever the rows had enabled.
    if (!engine_ || !thread_ || !engine_->canSetDisappearing(threadId_) ||
        std::find(kTimerChoices.begin(), kTimerChoices.end(), seconds) == kTimerChoices.end())
        return;
    const int current = thread_->timer ? int(thread_->timer->count()) : 0;
    // Choosing the current value again sends nothing to the engine.
    if (seconds == current)
        return;
    // The engine's form of "off" is an empty optional, so 0 must not go on as a timer of zero
    // seconds.
    const std::optional<std::chrono::seconds> timer =
        seconds == 0 ? std::nullopt : std::optional(std::chrono::seconds(seconds));
    guarded(engine_->setDisappearing(threadId_, timer),
            L10nContext::chatL10n(ctx_).disappearingFailed(), QStringLiteral("timer"));
}

void ConversationModel::confirmBlock() {
    // Blocks without deleting the conversation, unlike blockRequest. The state is tested again
    // because the peer may have been blocked while the dialog was open.
    if (!engine_ || group_ || peer_.isEmpty() || engine_->isBlocked(peer_))
        return;
    guarded(engine_->block(peer_), L10nContext::chatL10n(ctx_).actionFailed(),
            QStringLiteral("block"));
}

// --- call controls ----------------------------------------------------------------------------

bool ConversationModel::callButtonsVisible() const {
    // The pointer tests stand first because the later terms go through engine_. call relies on
    // this whole condition as well, including the test of features_.calls.
    return features_.calls && engine_ && thread_ && !group_ && ready_ && !incoming_ && !outgoing_ &&
           !engine_->isBlocked(peer_) && engine_->callsAllowed(threadId_);
}

QString ConversationModel::videoCallTooltip() const {
    return L10nContext::chatL10n(ctx_).videoCall();
}

QString ConversationModel::voiceCallTooltip() const {
    return L10nContext::chatL10n(ctx_).voiceCall();
}

bool ConversationModel::groupCallStartVisible() const {
    const ConversationCalls* c = features_.calls;
    // Being in this conversation's call already hides both start and join. Otherwise a running
    // call decides between them, so the two buttons never show together.
    if (!c || !engine_ || !group_ || !ready_ || !c->hasGroupCalls() || !c->groupCallsOn() ||
        c->inGroupCall(threadId_))
        return false;
    return !engine_->runningGroupCall(threadId_) && engine_->canStartGroupCall(threadId_);
}

bool ConversationModel::groupCallJoinVisible() const {
    const ConversationCalls* c = features_.calls;
    if (!c || !engine_ || !group_ || !ready_ || !c->hasGroupCalls() || !c->groupCallsOn() ||
        c->inGroupCall(threadId_))
        return false;
    // The reverse of the start button's test: a call must be running, and this account must be
    // allowed into it.
    return engine_->runningGroupCall(threadId_) && engine_->canJoinGroupCall(threadId_);
}

bool ConversationModel::groupCallJoinVideo() const {
    if (!engine_)
        return false;
    // No running call reads as no video.
    const auto running = engine_->runningGroupCall(threadId_);
    return running && running->video;
}

QString ConversationModel::groupVideoTooltip() const {
    return L10nContext::callsL10n(ctx_).groupVideoCall();
}
QString ConversationModel::groupVoiceTooltip() const {
    return L10nContext::callsL10n(ctx_).groupVoiceCall();
}
QString ConversationModel::joinText() const {
    return L10nContext::callsL10n(ctx_).joinCall();
}
QString ConversationModel::joinTooltip() const {
    return L10nContext::callsL10n(ctx_).joinCallHint();
}

void ConversationModel::call(bool video) {
    // The button's own condition is checked again, as the state may have changed since it was
    // drawn. It also ensures that features_.calls is not null below.
    if (!callButtonsVisible())
        return;
    // Failures are not put into words here, unlike with guarded; the context gives the call code
    // the means to show texts itself.
    detach(this, features_.calls->place(callsContext(), threadId_, video), QStringLiteral("call"));
}

void ConversationModel::startGroupCall(bool video) {
    if (!groupCallStartVisible())
        return;
    detach(this, features_.calls->startGroupCall(callsContext(), threadId_, video),
           QStringLiteral("start group call"));
}

void ConversationModel::joinGroupCall() {
    // Takes no video choice, unlike startGroupCall; groupCallJoinVideo tells the screen which kind
    // is running.
    if (!groupCallJoinVisible())
        return;
    detach(this, features_.calls->joinGroupCall(callsContext(), threadId_),
           QStringLiteral("join group call"));
}
