/*
 * Feeds the business marks from whatever controller the watch currently holds, split by whether
 * the device has an active seat: with one, an inbox entry counts open cases; without one, a chat
 * with a business gets a badge, a notice and a staff count. Both models link to the controller's
 * chat as well as to the watch, and must renew that link whenever the controller changes. The
 * customer side reads only what the controller already knows about the peer, while a separate
 * question, asked at most once at a time, fills that knowledge in. Answers arrive in coroutines
 * that may outlive the model, so they reach it through a QPointer.
 */
#include "business/customer_view.h"

#include "business/business_chat.h"
#include "business/business_controller.h"
#include "business/business_hub.h"
#include "chat/chat_types.h"
#include "l10n/business/business_l10n.h"
#include "l10n/locale_scope.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <algorithm>

BusinessInboxEntryModel::BusinessInboxEntryModel(BuildContext ctx, std::function<void()> open,
                                                 QObject* parent)
    : QObject(parent)
    , ctx_(ctx)
    , open_(std::move(open))
    , watch_(new BusinessWatch(this)) {
    connect(watch_, &BusinessWatch::changed, this, [this] {
        // Relinks before notifying, so the view reads again with the new controller's chat already
        // followed.
        followChat();
        emit changed();
    });
    rewordOnLanguageChange(ctx_, this, [this] { emit changed(); });
    // Links the controller that may already be there, without waiting for the watch to report a
    // change.
    followChat();
}

void BusinessInboxEntryModel::followChat() {
    // Drops the old link first; otherwise repeated calls would stack connections and each chat
    // change would be announced several times. On the first call the connection is empty and this
    // does nothing.
    disconnect(chatLink_);
    if (BusinessController* c = watch_->current())
        chatLink_ =
            connect(&c->chat(), &BusinessChat::changed, this, &BusinessInboxEntryModel::changed);
}

const BusinessController* BusinessInboxEntryModel::seat() const {
    const BusinessController* c = watch_->current();
    return c && c->activeSeat() ? c : nullptr;
}

bool BusinessInboxEntryModel::shown() const {
    return seat() != nullptr;
}

int BusinessInboxEntryModel::openCases() const {
    const BusinessController* c = seat();
    if (!c)
        return 0;
    // Counts the threads whose case status is open: three case threads with one in another status
    // give 2.
    int open = 0;
    for (const BusinessThread& t : c->caseThreads())
        if (c->caseOf(t.id).status == CaseStatus::open)
            ++open;
    return open;
}

QString BusinessInboxEntryModel::title() const {
    return shown() ? BusinessL10nContext::businessL10n(ctx_).inboxEntry(openCases()) : QString();
}

QString BusinessInboxEntryModel::subtitle() const {
    const BusinessController* c = seat();
    return c ? c->business()->name : QString();
}

void BusinessInboxEntryModel::open() {
    // Checked again at the tap, since the seat may have ended since the entry was drawn. The
    // callback may be empty too, and calling an empty std::function throws.
    if (shown() && open_)
        open_();
}

QString BusinessInboxEntryModel::chevron() const {
    return forwardChevron(ctx_);
}

std::optional<QString> businessPeerOf(BusinessController& controller,
                                      const QString& conversationId) {
    const std::optional<BusinessThread> thread = controller.chat().thread(conversationId);
    if (!thread || thread->group)
        return std::nullopt;
    const QString me = controller.chat().accountId();
    // Takes the first member that is not this account: {me, b} gives b, while {me} alone falls
    // through to none.
    for (const QString& member : thread->members)
        if (member != me)
            return member;
    return std::nullopt;
}

CustomerMarksModel::CustomerMarksModel(QString conversationId, BuildContext ctx, QObject* parent)
    : QObject(parent)
    , conversation_(std::move(conversationId))
    , ctx_(ctx)
    , watch_(new BusinessWatch(this)) {
    // Captures only this, so the watch's handler below can keep its own copy after the
    // constructor's local is gone.
    const auto follow = [this] {
        disconnect(chatLink_);
        if (BusinessController* c = watch_->current())
            chatLink_ = connect(&c->chat(), &BusinessChat::changed, this, [this] {
                // Chat changes matter here because the thread may become known only after the
                // model was built, and until then there is no peer to ask about.
                ask();
                emit changed();
            });
    };
    connect(watch_, &BusinessWatch::changed, this, [this, follow] {
        follow();
        ask();
        emit changed();
    });
    rewordOnLanguageChange(ctx_, this, [this] { emit changed(); });
    follow();
    ask();
}

const BusinessL10n& CustomerMarksModel::texts() const {
    return BusinessL10nContext::businessL10n(ctx_);
}

// Goes through the gates in turn: no controller or an active seat, no single peer, no answer yet,
// and an answer without a name all give none. It sends no question itself, so getters can call it
// freely.
std::optional<QString> CustomerMarksModel::business() const {
    BusinessController* c = watch_->current();
    if (!c || c->activeSeat())
        return std::nullopt;
    const std::optional<QString> peer = businessPeerOf(*c, conversation_);
    if (!peer)
        return std::nullopt;
    const std::optional<BusinessReach> reach = c->knownReach(*peer);
    return reach ? reach->name : std::nullopt;
}

void CustomerMarksModel::ask() {
    BusinessController* c = watch_->current();
    if (asking_ || !c || c->activeSeat())
        return;
    const std::optional<QString> peer = businessPeerOf(*c, conversation_);
    // An answer without a name counts as known too, so an account that is no business is not asked
    // about again on each change.
    if (!peer || c->knownReach(*peer))
        return;
    // One question at a time; a failed one is asked again on the next change. The answer lands
    // in the controller, which notifies.
    asking_ = true;
    QPointer<CustomerMarksModel> self(this);
    // Everything is passed as parameters, which are copied into the coroutine's frame. Captures
    // would live in this local lambda object, which is gone once ask() returns while the coroutine
    // may still be waiting.
    auto asking = [](QPointer<BusinessController> controller, QString account,
                     QPointer<CustomerMarksModel> self) -> QCoro::Task<void> {
        if (controller) {
            auto reach = controller->reachOf(account);
            co_await reach;
        }
        // Tested after the wait, because the chat screen's model may have been destroyed in the
        // meantime.
        if (self) {
            self->asking_ = false;
            emit self->changed();
        }
    };
    detach(this, asking(QPointer<BusinessController>(c), *peer, self),
           QStringLiteral("business: reach"));
}

bool CustomerMarksModel::badgeShown() const {
    return business().has_value();
}

QString CustomerMarksModel::badgeTip() const {
    return texts().businessBadge();
}

bool CustomerMarksModel::noticeShown() const {
    BusinessController* c = watch_->current();
    if (!c || !business())
        return false;
    // System messages do not end the notice: an empty chat or one with two system entries still
    // shows it, and the first other message, from either side, hides it.
    const QList<ChatMessage> messages = c->chat().messages(conversation_);
    return std::none_of(messages.begin(), messages.end(),
                        [](const ChatMessage& m) { return !m.system; });
}

QString CustomerMarksModel::notice() const {
    const std::optional<QString> name = business();
    return name ? texts().noticeBody(*name) : QString();
}

QString CustomerMarksModel::automaticText() const {
    return texts().automaticReply();
}

bool CustomerMarksModel::automatic(const QString& messageId) const {
    const BusinessController* c = watch_->current();
    if (!c)
        return false;
    // Only the id is filled in, so the controller's answer can draw on nothing else from the
    // message.
    ChatMessage message;
    message.id = messageId;
    return c->isAutomatic(message);
}

QString CustomerMarksModel::businessName() const {
    return business().value_or(QString());
}

QString CustomerMarksModel::staffTitle() const {
    return texts().staffTitle();
}

QString CustomerMarksModel::staffNames() const {
    return texts().staffNames();
}

QString CustomerMarksModel::staffCount() const {
    // Tests whether a count exists, not its value, so a count of 0 still gives a text.
    return staff_ ? texts().staffDevices(*staff_) : QString();
}

void CustomerMarksModel::countStaff() {
    BusinessController* c = watch_->current();
    if (!c || !business())
        return;
    // The peer is dereferenced below without a test: business() has just found one for the same
    // conversation, and nothing is awaited in between.
    const std::optional<QString> peer = businessPeerOf(*c, conversation_);
    QPointer<CustomerMarksModel> self(this);
    auto counting = [](QPointer<BusinessController> controller, QString conversation,
                       QString account, QPointer<CustomerMarksModel> self) -> QCoro::Task<void> {
        if (!controller)
            co_return;
        // A count that cannot be read leaves the gap.
        auto devices = controller->staffDevices(conversation, account);
        const int count = co_await devices;
        // The model may be gone by the time the count arrives. Until then staffCount() keeps
        // showing the count from an earlier opening, if there was one.
        if (self) {
            self->staff_ = count;
            emit self->changed();
        }
    };
    detach(this, counting(QPointer<BusinessController>(c), conversation_, *peer, self),
           QStringLiteral("business: staff devices"));
}
