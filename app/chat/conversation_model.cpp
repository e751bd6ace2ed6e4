/*
 * Keeps the state of one open conversation, or of one topic in it, and turns user actions into
 * engine calls. State flows one way: a change in the engine leads to rebuild(), which copies what
 * the screen needs into fields, updates the bubbles and the composer and then emits changed(),
 * after which the getters answer from those fields. Actions flow the other way, as detached
 * coroutines whose failures mostly come back as a snack. Such work can outlast the screen or the
 * engine, so the coroutines hold guarded pointers and test them again after a suspension. The
 * constructor announces the conversation to the engine as the one being viewed, and the destructor
 * withdraws that.
 */
#include "chat/conversation_model.h"

#include "chat/attachment_sending.h"
#include "chat/attachment_view.h"
#include "chat/avatar.h"
#include "chat/bubble_model.h"
#include "chat/chat_screen_engine.h"
#include "chat/expression/expression_panel.h"
#include "chat/expression/expression_store.h"
#include "chat/expression/sticker_message_view.h"
#include "chat/frame_clock.h"
#include "chat/message_text.h"
#include "chat/voice/video_note_recorder.h"
#include "chat/voice/video_note_view.h"
#include "chat/voice/voice_message_view.h"
#include "chat/voice/voice_record_bar.h"
#include "chat/wallpaper.h"
#include "contacts/open_chat.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"
#include "l10n/media/media_l10n.h"
#include "l10n/toolkit/toolkit_l10n.h"
#include "media/quality_sheet_model.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "shell/snack_messenger.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QQuickItem>
#include <algorithm>

namespace {

// How long scheduleTypingRefresh() sleeps before the typing list is read again.
constexpr auto kTypingShown = std::chrono::seconds(6);
// like() compares this for equality with the stored reaction, so a heart written with other code
// points would count as a different emoji.
const QString kHeart = QStringLiteral("❤️");
const QString kDot = QStringLiteral(" · ");

// Failed sends after which the server's reason is worth a snack bar at once.
bool explainsAtOnce(const QString& code) {
    // A code outside this list gets no snack from send() when the message comes back as failed.
    static const QStringList codes = {
        QStringLiteral("request_pending"), QStringLiteral("too_many_requests"),
        QStringLiteral("admins_only"),     QStringLiteral("business_first_contact"),
        QStringLiteral("business_minor"),  QStringLiteral("business_lapsed"),
    };
    return codes.contains(code);
}

using Self = QPointer<ConversationModel>;
using Engine = QPointer<ChatScreenEngine>;

// `say` is taken before the work starts, so a failure still shows once the screen has gone.
QCoro::Task<void> awaitThenSnack(QCoro::Task<void> work, QString failed,
                                 std::function<void(const QString&)> say) {
    // An exception from the work ends here, so whoever awaits this task goes on in the same way
    // after success and after failure; only `say` tells them apart.
    try {
        co_await std::move(work);
    } catch (...) {
        // Logs just the type of the exception, not its message.
        qDebug().noquote()
            << QStringLiteral("conversation action failed (%1)").arg(currentExceptionTypeName());
        say(failed);
    }
}

QCoro::Task<void> sendTakeOf(QPointer<ConversationModel> model, Recording take,
                             AttachmentKind kind) {
    // The recorder may finish after the screen has gone; its take is then dropped and the task
    // still completes normally.
    if (!model)
        co_return;
    auto sending = model->sendRecordingNow(std::move(take), kind);
    co_await std::move(sending);
}

} // namespace

ConversationModel::ConversationModel(ChatScreenEngine& engine, QString threadId,
                                     std::optional<QString> topicId, SafetySource* safety,
                                     BuildContext ctx, Clock& clock, Timers& timers,
                                     FrameClock* frames, ConversationFeatures features,
                                     QObject* parent)
    : QObject(parent)
    , engine_(&engine)
    , threadId_(std::move(threadId))
    , topicId_(std::move(topicId))
    , safety_(safety)
    , ctx_(ctx)
    , clock_(clock)
    , timers_(timers)
    , frames_(frames)
    , features_(features)
    , bubbles_(new BubbleModel(engine, ctx, this))
    , composer_(new ComposerModel(ctx, this))
    , expressions_(features.expressions) {
    bubbles_->setBigEmoji(bigEmoji);
    // The panel exists only with a store; the tab gives the toggle only then.
    if (expressions_) {
        ExpressionPanelModel::Actions actions;
        actions.emoji = [this](const QString& e) { insertEmoji(e); };
        actions.sticker = [this](const Bytes& b, const QString& m) {
            sendKept(b, m, AttachmentKind::sticker);
        };
        actions.gif = [this](const Bytes& b) {
            sendKept(b, QStringLiteral("image/gif"), AttachmentKind::gif);
        };
        actions.sayer = [this] { return sayer(); };
        panel_ = new ExpressionPanelModel(*expressions_, std::move(actions),
                                          &L10nContext::mediaL10n(ctx_), this);
    }
    connect(&engine, &ChatScreenEngine::changed, this, &ConversationModel::rebuild);
    // An open conversation stays while the language changes under it.
    if (ctx_.scope)
        connect(ctx_.scope, &LocaleScope::changed, this, [this] {
            bubbles_->reword();
            rebuild();
        });
    if (safety_)
        connect(safety_, &SafetySource::changed, this, &ConversationModel::refreshSafety);
    // Second half of marking as read: rebuild() raises readPending_ and asks for a frame, and the
    // engine is told only once a frame has really been drawn. The flag is lowered before the call
    // so that messages arriving afterwards can ask for a frame of their own. Without a frame clock
    // nothing is marked read from here.
    if (frames_) {
        connect(frames_, &FrameClock::frameDrawn, this, [this] {
            if (!readPending_ || !engine_)
                return;
            readPending_ = false;
            detach(this, engine_->markRead(threadId_), QStringLiteral("read marking"));
        });
    }
    if (features_.calls)
        connect(features_.calls, &ConversationCalls::changed, this, &ConversationModel::rebuild);
    connect(composer_, &ComposerModel::edited, this, &ConversationModel::typed);
    connect(composer_, &ComposerModel::sendRequested, this, &ConversationModel::send);
    connect(composer_, &ComposerModel::fieldTapped, this, [this] {
        if (panelOpen_) {
            panelOpen_ = false;
            rebuild();
        }
    });
    connect(composer_, &ComposerModel::panelToggleRequested, this, &ConversationModel::togglePanel);
    connect(composer_, &ComposerModel::voiceRequested, this, [this] { setRecording(true); });
    connect(composer_, &ComposerModel::attachRequested, this, &ConversationModel::attach);
    connect(composer_, &ComposerModel::videoNoteRequested, this,
            &ConversationModel::recordVideoNote);

    // The destructor undoes both of these registrations, so a change to one place needs the
    // matching change in the other.
    engine.setViewing(threadId_);
    engine.openTopic(threadId_, topicId_);
    rebuild();
    checkKeys();
}

ConversationModel::~ConversationModel() {
    // If the engine was destroyed first, the guarded pointer is null and there is nothing left to
    // withdraw.
    if (!engine_)
        return;
    // A second screen opened on top may have taken the field; leave it to that one.
    if (engine_->viewing() == threadId_)
        engine_->setViewing(std::nullopt);
    engine_->openTopic(threadId_, std::nullopt);
}

QObject* ConversationModel::messagesObject() {
    return bubbles_;
}

// --- rebuilding -------------------------------------------------------------------------------

void ConversationModel::rebuild() {
    // With the engine gone the last known state stays in the fields and no signal goes out.
    if (!engine_)
        return;
    const ChatScreenEngine& e = *engine_;
    thread_ = e.thread(threadId_);
    peer_ = thread_ ? e.peerOf(*thread_) : QString();
    // group_ being true implies that thread_ has a value; title() and subtitle() rely on this when
    // they dereference thread_ after testing group_ alone.
    group_ = thread_ && thread_->isGroup();
    ready_ = thread_ && thread_->state == ThreadState::ready;
    incoming_ = e.isIncomingRequest(threadId_);
    outgoing_ = e.isOutgoingRequest(threadId_);
    used_ = e.requestUsed(threadId_);
    protected_ = e.isProtected(threadId_);
    canPost_ = e.canPost(threadId_);
    typing_ = e.typingIn(threadId_);
    pinned_ = thread_ ? e.pinnedMessages(threadId_) : QList<ChatMessage>{};

    const QList<ChatMessage> list =
        topicId_ ? e.topicMessages(threadId_, *topicId_) : e.messages(threadId_);
    BubbleContext context;
    context.conversationId = threadId_;
    context.group = group_;
    context.incomingRequest = incoming_;
    context.outgoingRequest = outgoing_;
    context.canPost = canPost_;
    context.canReact = e.canReact(threadId_);
    context.protectedChat = protected_;
    // runningGroupCall() is dereferenced without a test of its own, so groupCallJoinVisible() must
    // be true only while a call is running in this thread.
    if (groupCallJoinVisible()) {
        context.joinableCall = e.runningGroupCall(threadId_)->call;
        context.joinText = joinText();
    }
    bubbles_->update(list, context, clock_.now().toLocal());
    configureComposer();
    emit changed();

    // Only asks for a frame; the marking itself happens in the frameDrawn handler. While
    // readPending_ is up, further rebuilds do not ask again.
    if (e.unreadCount(threadId_) > 0 && frames_ && !readPending_) {
        readPending_ = true;
        frames_->requestFrame();
    }
    // The thread may still be setting up when the screen opens, so the check is tried here until
    // the thread is ready. Once mismatches_ holds a result, even an empty one, it is not called
    // again.
    if (ready_ && !mismatches_)
        checkKeys();
    if (!typing_.isEmpty())
        scheduleTypingRefresh();
}

// An outgoing request gets a composer with no features and a closed panel, whatever panelOpen_
// says. The other bottoms get the full configuration even while the composer is hidden, so it is
// already right when it returns.
void ConversationModel::configureComposer() {
    const Bottom b = bottom();
    if (b == Bottom::OutgoingRequest)
        composer_->configure({}, false);
    else
        composer_->configure(features_.composer, panelOpen_);
}

void ConversationModel::scheduleTypingRefresh() {
    // Signals age out without any change of the engine; one pending refresh at a time is
    // enough, since a fresh signal notifies and is seen by that refresh or the next.
    if (typingTimer_)
        return;
    typingTimer_ = true;
    // The lambda captures nothing and takes all it needs as parameters, because a coroutine copies
    // its parameters into its frame but not the captures of its closure, and this closure dies
    // when the function returns. `timers` is a reference, so it has to outlive the sleep. The
    // other coroutine lambdas here follow the same pattern.
    const auto wait = [](Self self, Timers& timers) -> QCoro::Task<void> {
        co_await timers.sleep(kTypingShown);
        if (self) {
            // Lowered before rebuild(), since rebuild() is what schedules the next look. If
            // someone is still typing at 6 s, a new wait begins and the list is read again at 12
            // s; lowering the flag afterwards would end the chain at the first refresh.
            self->typingTimer_ = false;
            self->rebuild();
        }
    };
    detach(this, wait(Self(this), timers_), QStringLiteral("typing refresh"));
}

void ConversationModel::checkKeys() {
    if (keyCheckStarted_ || !thread_ || !ready_ || !engine_)
        return;
    // Raised before the coroutine starts: the check calls rebuild() itself while mismatches_ is
    // still empty, and that rebuild would otherwise start a second check.
    keyCheckStarted_ = true;
    const auto check = [](Self self, Engine engine, QPointer<SafetySource> safety, QString id,
                          bool group) -> QCoro::Task<void> {
        if (safety && !group) {
            // A failure to read the safety state is caught here so that the mismatch query below
            // still runs. A failure of that query is left to detach().
            try {
                auto reading = safety->state(id);
                const SafetyState s = co_await std::move(reading);
                if (self) {
                    self->safetyState_ = s;
                    self->rebuild();
                }
            } catch (...) {
                qDebug().noquote()
                    << QStringLiteral("safety refresh failed (%1)").arg(currentExceptionTypeName());
            }
        }
        // Tested only now, since the engine may have gone while the safety state was being read.
        if (!engine)
            co_return;
        auto asking = engine->keyMismatches(id);
        const QStringList found = co_await std::move(asking);
        if (self) {
            // An empty list is stored too; that mismatches_ has a value is what tells rebuild()
            // the check is done.
            self->mismatches_ = found;
            self->rebuild();
        }
    };
    detach(this, check(Self(this), engine_, safety_, threadId_, group_),
           QStringLiteral("key check"));
}

void ConversationModel::openSafety() {
    if (!engine_)
        return;
    const auto t = engine_->thread(threadId_);
    if (t)
        emit infoRequested(threadId_, t->isGroup());
}

void ConversationModel::compareSafety() {
    if (!engine_)
        return;
    const auto t = engine_->thread(threadId_);
    // Unlike openSafety(), which works for a thread in any state, this needs one whose setup is
    // finished.
    if (t && t->state == ThreadState::ready)
        emit safetyNumberRequested(threadId_);
}

// Runs on each change of the safety source, without the once-only flag of checkKeys(). If the read
// fails, the previous safetyState_ stays in place and detach() receives the exception.
void ConversationModel::refreshSafety() {
    if (group_ || !safety_)
        return;
    const auto read = [](Self self, QPointer<SafetySource> safety,
                         QString id) -> QCoro::Task<void> {
        if (!safety)
            co_return;
        auto reading = safety->state(id);
        const SafetyState s = co_await std::move(reading);
        if (self) {
            self->safetyState_ = s;
            self->rebuild();
        }
    };
    detach(this, read(Self(this), safety_, threadId_), QStringLiteral("safety refresh"));
}

// --- app bar ----------------------------------------------------------------------------------

QString ConversationModel::backTooltip() const {
    return toolkitTexts(ctx_).back();
}

// A topic's title wins over the thread's. A topic without an icon gets a hash sign, so "News"
// becomes "# News". If the topic id is not among the thread's topics, the title falls back to the
// group title, or to the peer's name outside a group.
QString ConversationModel::title() const {
    if (!engine_)
        return {};
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    if (thread_ && topicId_) {
        for (const GroupTopic& t : thread_->topics) {
            if (t.id == *topicId_)
                return (t.icon.isEmpty() ? QStringLiteral("#") : t.icon) + QLatin1Char(' ') +
                       t.title;
        }
    }
    if (group_)
        return thread_->title && !thread_->title->isEmpty() ? *thread_->title : chat.group();
    return engine_->displayNameOf(peer_);
}

QString ConversationModel::avatarInitials() const {
    if (group_ || !engine_)
        return {};
    const auto p = engine_->profileOf(peer_);
    return avatarLetters(peer_, p ? &*p : nullptr);
}

QString ConversationModel::avatarPhoto() const {
    if (group_ || !engine_)
        return {};
    const auto p = engine_->profileOf(peer_);
    // The leading :: is needed: inside the class the plain name would find this method and not the
    // free function. The same holds for avatarFill() below.
    return ::avatarPhoto(p ? &*p : nullptr);
}

QColor ConversationModel::avatarFill() const {
    return group_ ? QColor::fromRgba(avatar::kGroupFill) : ::avatarFill(peer_);
}

// The first matching case wins: changed keys hide the typing text, and typing hides the ordinary
// line. In a group only the first of several people typing is named.
QString ConversationModel::subtitle() const {
    if (!engine_)
        return {};
    const ChatScreenEngine& e = *engine_;
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    if (keysChanged())
        return chat.keysChanged();
    if (!typing_.isEmpty())
        return group_ ? chat.typingName(e.displayNameOf(typing_.first())) : chat.typing();
    if (group_)
        return chat.membersCount(int(thread_->conversation.members.size())) + kDot +
               chat.endToEndEncrypted();
    // Built as a list so that missing parts leave no stray separator. A peer with a display name
    // who is verified gives handle, encryption note and verified mark, joined by two dots; one
    // with neither gives the encryption note alone.
    QStringList parts;
    if (const auto p = e.profileOf(peer_); p && p->displayName())
        parts.append(e.handleOf(peer_));
    parts.append(chat.endToEndEncrypted());
    if (safetyState_ && safetyState_->verified)
        parts.append(chat.verified());
    return parts.join(kDot);
}

QString ConversationModel::subtitleIcon() const {
    return keysChanged() ? QStringLiteral("warning") : QStringLiteral("lock");
}

QString ConversationModel::shieldLabel() const {
    return L10nContext::chatL10n(ctx_).protectedChat();
}

bool ConversationModel::timerVisible() const {
    return thread_ && thread_->timer.has_value();
}

QString ConversationModel::timerLabel() const {
    if (!timerVisible())
        return {};
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    return chat.disappearingSemantics(disappearText(chat, thread_->timer));
}

QString ConversationModel::moreTooltip() const {
    return L10nContext::chatL10n(ctx_).more();
}

bool ConversationModel::bannerVisible() const {
    // Gives way to keysChanged(), which already has its own warning in the subtitle and its icon.
    return safetyState_ && safetyState_->changed && !keysChanged();
}

QString ConversationModel::bannerText() const {
    if (!bannerVisible() || !engine_)
        return {};
    return L10nContext::chatL10n(ctx_).safetyNumberChangedBanner(engine_->displayNameOf(peer_));
}

// --- bottom area ------------------------------------------------------------------------------

ConversationModel::Bottom ConversationModel::bottom() const {
    if (!group_ && engine_ && !peer_.isEmpty() && engine_->isBlocked(peer_))
        return Bottom::Blocked;
    if (!ready_)
        return Bottom::NotReady;
    if (used_)
        return Bottom::RequestWaiting;
    if (!canPost_)
        return Bottom::CannotPost;
    if (outgoing_)
        return Bottom::OutgoingRequest;
    if (recording_)
        return Bottom::Recording;
    return Bottom::Full;
}

QString ConversationModel::bottomName() const {
    switch (bottom()) {
    case Bottom::Blocked:
        return QStringLiteral("blocked");
    case Bottom::NotReady:
        return QStringLiteral("notReady");
    case Bottom::RequestWaiting:
        return QStringLiteral("requestWaiting");
    case Bottom::CannotPost:
        return QStringLiteral("cannotPost");
    case Bottom::OutgoingRequest:
        return QStringLiteral("outgoingRequest");
    case Bottom::Recording:
        return QStringLiteral("recording");
    case Bottom::Full:
        return QStringLiteral("full");
    }
    // Reached only for a value outside the enum. The switch has no default, which lets compilers
    // warn when a new case is left out.
    return {};
}

QString ConversationModel::bottomNote() const {
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    switch (bottom()) {
    case Bottom::NotReady:
        return chat.settingUpEncryption();
    case Bottom::RequestWaiting:
        return chat.requestWaiting();
    case Bottom::CannotPost:
        return chat.onlyAdminsPost();
    case Bottom::OutgoingRequest:
        return chat.requestOutgoingHint();
    default:
        return {};
    }
}

QString ConversationModel::blockedText() const {
    if (bottom() != Bottom::Blocked)
        return {};
    // engine_ needs no test here, because bottom() returns Blocked only with a living engine.
    return L10nContext::chatL10n(ctx_).youBlocked(engine_->displayNameOf(peer_));
}

QString ConversationModel::unblockText() const {
    return L10nContext::chatL10n(ctx_).unblock();
}

bool ConversationModel::composerVisible() const {
    const Bottom b = bottom();
    return b == Bottom::OutgoingRequest || b == Bottom::Full;
}

bool ConversationModel::panelVisible() const {
    // panelOpen_ itself is not cleared by recording, so a panel that was open before comes back
    // when the recording ends.
    return panelOpen_ && !recording_ && !outgoing_ && canPost_ && features_.composer.panelToggle;
}

// --- context bar ------------------------------------------------------------------------------

QString ConversationModel::contextIcon() const {
    if (edit_)
        return QStringLiteral("edit");
    return reply_ ? QStringLiteral("reply") : QString();
}

QString ConversationModel::contextTitle() const {
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    if (edit_)
        return chat.editingMessage();
    if (!reply_ || !engine_)
        return {};
    if (reply_->sender == engine_->accountId())
        return chat.replyingToYours();
    return chat.replyingTo(engine_->displayNameOf(reply_->sender));
}

QString ConversationModel::contextText() const {
    const auto& target = edit_ ? edit_ : reply_;
    if (!target || !engine_)
        return {};
    return messageText(L10nContext::chatL10n(ctx_), *engine_, *target);
}

QString ConversationModel::contextCloseTooltip() const {
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    if (edit_)
        return chat.cancelEditing();
    return reply_ ? chat.cancelReply() : QString();
}

bool ConversationModel::hasWallpaper() const {
    return wallpaperGradient(features_.wallpaper).has_value();
}
QColor ConversationModel::wallpaperTop() const {
    const auto g = wallpaperGradient(features_.wallpaper);
    return g ? g->first : QColor(Qt::transparent);
}
QColor ConversationModel::wallpaperBottom() const {
    const auto g = wallpaperGradient(features_.wallpaper);
    return g ? g->second : QColor(Qt::transparent);
}

// --- actions ----------------------------------------------------------------------------------

void ConversationModel::showSnack(const QString& text) {
    snack_ = text;
    // Emitted even when the text equals the last one, so a failure that repeats is announced
    // again.
    emit snackChanged();
}

std::function<void(const QString&)> ConversationModel::sayer() {
    return sayThrough(this, [this](const QString& text) { showSnack(text); });
}

// Finds only messages the bubble model holds at present, which in a topic means those of the
// topic. It returns a copy, so callers may keep the result while later rebuilds replace the rows.
std::optional<ChatMessage> ConversationModel::message(const QString& id) const {
    if (const BubbleRow* r = bubbles_->row(id))
        return r->message;
    return std::nullopt;
}

void ConversationModel::typed() {
    // The reduced composer of an outgoing request sends no typing signal.
    if (bottom() != Bottom::Full || !engine_ || !composer_->hasText())
        return;
    detach(this, engine_->notifyTyping(threadId_), QStringLiteral("typing signal"));
}

void ConversationModel::send() {
    if (!engine_)
        return;
    const QString text = composer_->text().trimmed();
    if (text.isEmpty())
        return;
    // The text, the context and the field are all taken away before the engine is called. A second
    // tap then finds an empty field and returns above, and a reply target cannot slip into the
    // next message.
    const std::optional<ChatMessage> edit = std::exchange(edit_, std::nullopt);
    const std::optional<ChatMessage> reply = std::exchange(reply_, std::nullopt);
    composer_->replace(QString(), 0);
    rebuild();
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);

    if (edit) {
        detach(this, awaitThenSnack(engine_->editMessage(*edit, text), chat.editFailed(), sayer()),
               QStringLiteral("edit"));
        return;
    }
    const auto sending = [](Self self, Engine engine, QString id, QString text,
                            std::optional<ChatMessage> reply, QString failedText,
                            std::function<void(const QString&)> say, BuildContext ctx,
                            QPointer<const LocaleScope> words) -> QCoro::Task<void> {
        std::optional<MessageRef> ref;
        if (reply)
            ref = reply->key();
        ChatMessage sent;
        try {
            auto task = engine->sendText(id, text, ref);
            sent = co_await std::move(task);
        } catch (...) {
            // Nothing was stored: give the text back unless the user has typed anew.
            qDebug().noquote()
                << QStringLiteral("send failed (%1)").arg(currentExceptionTypeName());
            if (self) {
                // What comes back is the trimmed text, with the cursor at its end.
                if (self->composer_->text().isEmpty())
                    self->composer_->replace(text, int(text.size()));
                // The old reply target returns only if the user has not picked a new message to
                // answer or edit in the meantime.
                if (!self->reply_ && !self->edit_)
                    self->reply_ = reply;
                self->rebuild();
            }
            say(failedText);
            co_return;
        }
        // The second way to fail: no exception, but a message whose status is failed. Here the
        // engine did return a message, so the text is not put back in the field and at most the
        // reason is shown.
        if (sent.status != MessageStatus::failed || !engine)
            co_return;
        // Read right after the send returns, since this is the engine's latest error and not one
        // tied to this message.
        const auto code = engine->lastError();
        // The screen may be gone by now; its texts only while their scope still is.
        if (code && explainsAtOnce(*code) && (!ctx.scope || words))
            say(openErrorText(L10nContext::chatL10n(ctx), *code));
    };
    // The failure text and the sayer are fetched now, while the screen and its texts surely exist.
    detach(this,
           sending(Self(this), engine_, threadId_, text, reply, chat.actionFailed(), sayer(), ctx_,
                   ctx_.scope),
           QStringLiteral("send"));
}

void ConversationModel::closeContext() {
    // Editing had filled the field with the message's old text, so that is removed. Cancelling a
    // reply keeps what the user has typed.
    if (edit_)
        composer_->replace(QString(), 0);
    edit_.reset();
    reply_.reset();
    rebuild();
}

void ConversationModel::replyTo(const QString& messageId) {
    if (const auto m = message(messageId)) {
        reply_ = m;
        edit_.reset();
        rebuild();
        emit focusRequested(true);
    }
}

void ConversationModel::editOwn(const QString& messageId) {
    if (const auto m = message(messageId)) {
        edit_ = m;
        reply_.reset();
        // Replaces whatever draft was in the field and puts the cursor after the last character.
        composer_->replace(m->text, int(m->text.size()));
        rebuild();
        emit focusRequested(true);
    }
}

// Focus moves against the panel: closing it asks for focus in the field, opening it gives the
// focus up first. The constructor's fieldTapped handler covers the remaining way, closing the
// panel when the field itself is tapped.
void ConversationModel::togglePanel() {
    if (panelOpen_) {
        panelOpen_ = false;
        emit focusRequested(true);
    } else {
        emit focusRequested(false);
        panelOpen_ = true;
        if (panel_)
            panel_->shown();
    }
    rebuild();
}

void ConversationModel::insertEmoji(const QString& emoji) {
    QString text = composer_->text();
    const int start = composer_->selectionStart();
    const int end = composer_->selectionEnd();
    int cursor = 0;
    // A selection that is negative or lies beyond the text is not used; the emoji goes to the end
    // instead. A position equal to the text's size is still valid.
    if (start < 0 || end < 0 || start > text.size() || end > text.size()) {
        text += emoji;
        cursor = int(text.size());
    } else {
        // The selection may run backwards. With "hello", start 4 and end 1, `from` is 1 and three
        // characters go, leaving "h", the emoji and "o". For an emoji of two UTF-16 units the
        // cursor lands at 3. With start equal to end nothing is removed.
        const int from = std::min(start, end);
        text.replace(from, std::max(start, end) - from, emoji);
        cursor = from + int(emoji.size());
    }
    composer_->replace(text, cursor);
    rebuild();
}

void ConversationModel::unblock() {
    if (!engine_ || peer_.isEmpty())
        return;
    detach(this,
           awaitThenSnack(engine_->unblock(peer_), L10nContext::chatL10n(ctx_).actionFailed(),
                          sayer()),
           QStringLiteral("unblock"));
}

void ConversationModel::like(const QString& messageId) {
    const auto m = message(messageId);
    const BubbleRow* row = bubbles_->row(messageId);
    if (!m || !row || !row->like || !engine_)
        return;
    // Works as a toggle: a heart from this account is taken back by passing no emoji. No reaction,
    // or a different one, counts as not hearted and sends the heart.
    const bool hearted = m->reactions.value(engine_->accountId()) == kHeart;
    const std::optional<QString> emoji = hearted ? std::nullopt : std::optional(kHeart);
    detach(this,
           awaitThenSnack(engine_->react(*m, emoji), L10nContext::chatL10n(ctx_).reactFailed(),
                          sayer()),
           QStringLiteral("like"));
}

void ConversationModel::tapReaction(const QString& messageId, int index) {
    const BubbleRow* row = bubbles_->row(messageId);
    // The index comes from the view and may refer to chips that an update has since removed, so it
    // is checked against the current row.
    if (!row || index < 0 || index >= row->reactions.size() || !engine_)
        return;
    const ReactionChip& chip = row->reactions.at(index);
    if (!chip.tappable)
        return;
    // Tapping your own chip passes no emoji and so takes the reaction back; tapping another's chip
    // adds the same emoji from this account.
    const std::optional<QString> emoji = chip.mine ? std::nullopt : std::optional(chip.emoji);
    // The chips keep the engine's state; a refused change just leaves them as they are.
    detach(this, engine_->react(row->message, emoji), QStringLiteral("reaction"));
}

void ConversationModel::retry(const QString& messageId) {
    const auto m = message(messageId);
    if (!m || !engine_)
        return;
    detach(this,
           awaitThenSnack(engine_->retry(*m), L10nContext::chatL10n(ctx_).actionFailed(), sayer()),
           QStringLiteral("retry"));
}

void ConversationModel::recordVideoNote() {
    // Only one recorder exists at a time; a second request while it is open is ignored.
    if (noteRecorder_ || !features_.composer.videoNote)
        return;
    VideoNoteRecorderModel::Actions actions;
    QPointer<ConversationModel> self(this);
    actions.send = [self](Recording take) -> QCoro::Task<void> {
        return sendTakeOf(self, std::move(take), AttachmentKind::videoNote);
    };
    // Called from inside the recorder's own task, so it goes later, not under its feet.
    actions.close = [self] {
        if (self)
            self->closeVideoNote();
    };
    actions.say = sayer();
    noteRecorder_ = new VideoNoteRecorderModel(
        clock_, timers_, std::move(actions), &L10nContext::mediaL10n(ctx_),
        &L10nContext::chatL10n(ctx_), VideoNoteRecorderModel::kLongest, this);
    // Started only after noteRecorder_ is set: should the recorder ask to close during begin(),
    // closeVideoNote() has to find it there.
    noteRecorder_->begin();
    emit changed();
}

void ConversationModel::closeVideoNote() {
    if (!noteRecorder_)
        return;
    // The field is cleared at once and the object deleted later, so a view that reacts to
    // changed() already gets null while the recorder's running task still has its object.
    std::exchange(noteRecorder_, nullptr)->deleteLater();
    emit changed();
}

QObject* ConversationModel::noteRecorderObject() const {
    return noteRecorder_;
}

void ConversationModel::showIn(QQuickItem* item) {
    screenItem_ = item;
}

void ConversationModel::attach() {
    if (!engine_)
        return;
    AttachmentContext context;
    context.screen = this;
    context.snacks = windowMessenger();
    context.texts = &L10nContext::chatL10n(ctx_);
    context.askQuality = features_.askQuality;
    // Holds the item and not this model. The guarded pointer yields null if the item is destroyed
    // before the question is asked.
    if (!context.askQuality)
        context.askQuality = [item = screenItem_](bool isVideo) {
            return askQuality(item.data(), isVideo);
        };
    context.openEditor = features_.openEditor;
    // The editor is looked for in three steps: the one given with the features, then the one
    // chatFilterEditor() offers, then a stand-by that closes at once. pickAndSend() therefore gets
    // a callable in each case.
    if (!context.openEditor)
        context.openEditor = chatFilterEditor();
    if (!context.openEditor)
        context.openEditor = [](EditorRequest) -> QCoro::Task<std::optional<FilterEdits>> {
            // The full editor is not in this build: it closes at once with nothing changed.
            co_return FilterEdits{};
        };
    detach(this, pickAndSend(std::move(context), engine_, threadId_), QStringLiteral("attach"));
}

void ConversationModel::setRecording(bool on) {
    // Makes a repeated call harmless: a late close from the bar after recording has already
    // stopped neither touches the bar nor rebuilds.
    if (on == recording_)
        return;
    recording_ = on;
    if (on && !voiceBar_) {
        VoiceRecordBarModel::Actions actions;
        QPointer<ConversationModel> self(this);
        actions.send = [self](Recording take) -> QCoro::Task<void> {
            return sendTakeOf(self, std::move(take), AttachmentKind::voice);
        };
        // Called from inside the bar's own task, so the bar goes later, not under its feet.
        actions.close = [self] {
            if (self)
                self->setRecording(false);
        };
        actions.say = sayer();
        voiceBar_ = new VoiceRecordBarModel(
            clock_, timers_, std::move(actions), &L10nContext::mediaL10n(ctx_),
            &L10nContext::chatL10n(ctx_), VoiceRecordBarModel::kLongest, this);
        // recording_ and voiceBar_ are both set by now, so a close request made during begin()
        // goes through setRecording(false) and takes the bar down properly.
        voiceBar_->begin();
    } else if (!on && voiceBar_) {
        std::exchange(voiceBar_, nullptr)->deleteLater();
    }
    rebuild();
}

QObject* ConversationModel::voiceBarObject() const {
    return voiceBar_;
}

QObject* ConversationModel::attachmentView(const QString& messageId) {
    // One view per message id, made on first request and owned by this model. Later calls return
    // the same object, so its state survives when the delegate showing it is created anew.
    if (AttachmentViewModel* known = attachmentViews_.value(messageId))
        return known;
    if (!engine_)
        return nullptr;
    const std::optional<ChatMessage> found = message(messageId);
    if (!found || !found->attachment)
        return nullptr;
    // Stickers and GIFs have bodies of their own.
    const std::optional<AttachmentKind> kind = found->attachment->kind;
    // An attachment without a kind is accepted, as are voice messages and video notes; other kinds
    // get null.
    if (kind && *kind != AttachmentKind::voice && *kind != AttachmentKind::videoNote)
        return nullptr;
    QPointer<ChatScreenEngine> engine = engine_.data();
    AttachmentViewOps ops;
    ops.open = [engine](Attachment a) {
        return throughEngine(engine, &ChatScreenEngine::openAttachment, std::move(a));
    };
    ops.openFile = [engine](Attachment a) {
        return throughEngine(engine, &ChatScreenEngine::openAttachmentFile, std::move(a));
    };
    ops.saveCopy = [engine](Attachment a) {
        return throughEngine(engine, &ChatScreenEngine::saveAttachment, std::move(a));
    };
    ops.chooseTarget = features_.chooseSaveTarget;
    ops.showProtected = features_.showProtectedVideo;
    ops.say = sayer();
    // protected_ and the photo setting are handed over when the view is made; returning a known
    // view does not pass them again.
    auto* view = new AttachmentViewModel(std::move(ops), *found->attachment, protected_,
                                         features_.autoPhotos, 2, &L10nContext::chatL10n(ctx_),
                                         &L10nContext::mediaL10n(ctx_), this);
    attachmentViews_.insert(messageId, view);
    return view;
}

QObject* ConversationModel::expressionPanelObject() const {
    return panel_;
}

QObject* ConversationModel::stickerView(const QString& messageId) {
    if (StickerMessageModel* known = stickerViews_.value(messageId))
        return known;
    if (!engine_)
        return nullptr;
    const std::optional<ChatMessage> found = message(messageId);
    if (!found || !found->attachment || found->deleted)
        return nullptr;
    const std::optional<AttachmentKind> kind = found->attachment->kind;
    // An attachment without a kind compares unequal to both values, so it is refused here, the
    // opposite of attachmentView().
    if (kind != AttachmentKind::sticker && kind != AttachmentKind::gif)
        return nullptr;
    QPointer<ChatScreenEngine> engine = engine_.data();
    auto loader = [engine](Attachment a) {
        return throughEngine(engine, &ChatScreenEngine::openAttachment, std::move(a));
    };
    QPointer<ExpressionStore> store = expressions_;
    // The store is passed as a function, so each use asks again whether it still exists.
    auto* view = new StickerMessageModel(
        std::move(loader), *found->attachment, [store] { return store.data(); }, sayer(),
        &L10nContext::mediaL10n(ctx_), this);
    stickerViews_.insert(messageId, view);
    return view;
}

void ConversationModel::releaseAttachmentView(const QString& messageId) {
    // Only looks the view up and creates nothing. The view stays in the map after its player is
    // released, so the next request for this message returns the same object.
    AttachmentViewModel* view = attachmentViews_.value(messageId);
    if (view && view->voice())
        view->voice()->release();
    if (view && view->note())
        view->note()->release();
}

void ConversationModel::sendKept(const Bytes& bytes, const QString& mime, AttachmentKind kind) {
    if (!engine_)
        return;
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    const bool gif = kind == AttachmentKind::gif;
    const QString type = gif ? QStringLiteral("image/gif") : mime;
    // The given type is ignored for GIFs. A sticker of type "image/png" is named sticker.png; any
    // other type gets the .webp name but keeps its own type in the send.
    const QString name = gif                                  ? QStringLiteral("animation.gif")
                         : mime == QLatin1String("image/png") ? QStringLiteral("sticker.png")
                                                              : QStringLiteral("sticker.webp");
    const QString failed = gif ? chat.sendGifFailed() : chat.sendStickerFailed();
    // The use is recorded only once the send went out; a failure of either says so.
    const auto work = [](Engine engine, QPointer<ExpressionStore> store, QString id, Bytes bytes,
                         AttachmentKind kind, QString type, QString name) -> QCoro::Task<void> {
        if (!engine)
            co_return;
        auto sending =
            engine->sendAttachment(id, bytes, kind, type, name, std::nullopt, std::nullopt);
        co_await std::move(sending);
        // If the store went away during the send, the message is out all the same and only the
        // record of its use is skipped.
        if (!store)
            co_return;
        if (kind == AttachmentKind::gif) {
            auto recording = store->usedGif(bytes, type);
            co_await std::move(recording);
        } else {
            auto recording = store->usedSticker(bytes, type);
            co_await std::move(recording);
        }
    };
    detach(this,
           awaitThenSnack(work(engine_, expressions_, threadId_, bytes, kind, type, name), failed,
                          sayer()),
           QStringLiteral("send kept"));
}

// For callers that do not wait. The recorders go through sendRecordingNow() by way of
// sendTakeOf(), so that they can await the end of the send.
void ConversationModel::sendRecording(const Recording& recording, AttachmentKind kind) {
    detach(this, sendRecordingNow(recording, kind), QStringLiteral("send recording"));
}

QCoro::Task<void> ConversationModel::sendRecordingNow(Recording recording, AttachmentKind kind) {
    if (!engine_)
        co_return;
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    const bool voice = kind == AttachmentKind::voice;
    // Integer division drops the microseconds: 1700000000123456 gives 1700000000123, and a voice
    // message is then named voice-1700000000123.m4a.
    const QString ms = QString::number(clock_.now().micros / 1000);
    const QString name = voice ? QStringLiteral("voice-") + ms + QStringLiteral(".m4a")
                               : QStringLiteral("video-") + ms + QStringLiteral(".mp4");
    const QString type = voice ? QStringLiteral("audio/mp4") : QStringLiteral("video/mp4");
    const QString failed = voice ? chat.sendVoiceFailed() : chat.sendVideoFailed();
    // A video note goes out without a waveform even if the recording carries one.
    const std::optional<Bytes> waveform = voice ? recording.waveform : std::nullopt;
    const auto work = [](Engine engine, QString id, Recording r, AttachmentKind kind, QString type,
                         QString name, std::optional<Bytes> waveform) -> QCoro::Task<void> {
        if (!engine)
            co_return;
        auto sending = engine->sendAttachment(id, r.bytes, kind, type, name, r.duration, waveform);
        co_await std::move(sending);
    };
    // All members are read before the first suspension and none after it, so the model may be
    // destroyed while the upload runs. awaitThenSnack() absorbs a failure, so a waiting recorder
    // sees this task complete in either case.
    auto sending = awaitThenSnack(work(engine_, threadId_, recording, kind, type, name, waveform),
                                  failed, sayer());
    co_await std::move(sending);
}
