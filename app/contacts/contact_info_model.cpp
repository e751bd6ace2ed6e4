/*
 * Supplies the texts, avatar and actions of a contact's info screen from the engine's current
 * data. Nothing about the contact is stored: the getters look up the thread and its peer by id_ on
 * each call, and changed tells the view to read them again. Blocking takes two steps, tapBlock and
 * then confirmBlock, while unblocking happens at once. The mute and privacy parts are separate
 * child models for the same conversation.
 */
#include "contacts/contact_info_model.h"

#include "chat/avatar.h"
#include "chat/chat_screen_engine.h"
#include "chat/report_dialog.h"
#include "contacts/chat_privacy_model.h"
#include "contacts/info_action.h"
#include "contacts/mute_tile_model.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"
#include "l10n/toolkit/toolkit_l10n.h"

#include <QCoro/QCoroTask>

// conversationId has been moved from by the time the child models are made, so they take id_,
// which must therefore be declared before them in the class. Both have this model as parent and
// are deleted with it.
ContactInfoModel::ContactInfoModel(ChatScreenEngine& engine, QString conversationId,
                                   BuildContext ctx, Clock& clock, Timers& timers, QObject* parent)
    : QObject(parent)
    , engine_(&engine)
    , id_(std::move(conversationId))
    , ctx_(ctx)
    , mute_(new MuteTileModel(engine, id_, ctx, clock, timers, this))
    , privacy_(new ChatPrivacyModel(engine, id_, ctx, this)) {
    connect(&engine, &ChatScreenEngine::changed, this, &ContactInfoModel::changed);
    rewordOnLanguageChange(ctx_, this, &ContactInfoModel::changed);
}

ContactInfoModel::~ContactInfoModel() = default;

bool ContactInfoModel::exists() const {
    return engine_ && engine_->thread(id_).has_value();
}

QString ContactInfoModel::title() const {
    return L10nContext::chatL10n(ctx_).contactInfo();
}

QString ContactInfoModel::backTooltip() const {
    return toolkitTexts(ctx_).back();
}

// Empty when the engine is gone or the chat is unknown. Other getters rely on this: a peer id that
// is not empty means engine_ can be used.
QString ContactInfoModel::peerId() const {
    if (!engine_)
        return {};
    const auto t = engine_->thread(id_);
    return t ? engine_->peerOf(*t) : QString();
}

QString ContactInfoModel::name() const {
    const QString peer = peerId();
    return peer.isEmpty() ? QString() : engine_->displayNameOf(peer);
}

QString ContactInfoModel::initials() const {
    const QString peer = peerId();
    if (peer.isEmpty())
        return {};
    const auto p = engine_->profileOf(peer);
    // A peer without a profile is passed as null, leaving the letters to be made from the id
    // alone.
    return avatarLetters(peer, p ? &*p : nullptr);
}

QColor ContactInfoModel::fill() const {
    // An empty peer id is passed on here, unlike in initials and photo, which return early.
    return avatarFill(peerId());
}

QString ContactInfoModel::photo() const {
    const QString peer = peerId();
    if (peer.isEmpty())
        return {};
    const auto p = engine_->profileOf(peer);
    return avatarPhoto(p ? &*p : nullptr);
}

QString ContactInfoModel::handle() const {
    const QString peer = peerId();
    return peer.isEmpty() ? QString() : engine_->handleOf(peer);
}

bool ContactInfoModel::handleShown() const {
    // Hidden when the name is the handle itself, which would otherwise appear twice.
    return exists() && handle() != name();
}

QString ContactInfoModel::about() const {
    const QString peer = peerId();
    if (peer.isEmpty())
        return {};
    const auto p = engine_->profileOf(peer);
    return p && p->about() ? *p->about() : QString();
}

QObject* ContactInfoModel::mute() const {
    return mute_;
}

QObject* ContactInfoModel::privacy() const {
    return privacy_;
}

bool ContactInfoModel::safetyShown() const {
    if (!engine_)
        return false;
    const auto t = engine_->thread(id_);
    // A thread in another state than ready has no safety row, and tapSafety then does nothing.
    return t && t->state == ThreadState::ready;
}

QString ContactInfoModel::safetyTitle() const {
    return L10nContext::chatL10n(ctx_).safetyNumberRow();
}

QString ContactInfoModel::safetyHint() const {
    return L10nContext::chatL10n(ctx_).safetyNumberRowHint();
}

bool ContactInfoModel::blockShown() const {
    const QString peer = peerId();
    // One's own account cannot be blocked, so a chat with oneself has no block row.
    return !peer.isEmpty() && peer != engine_->accountId();
}

bool ContactInfoModel::blocked() const {
    const QString peer = peerId();
    return !peer.isEmpty() && engine_->isBlocked(peer);
}

QString ContactInfoModel::blockIcon() const {
    return blocked() ? QStringLiteral("lock") : QStringLiteral("block");
}

QString ContactInfoModel::blockText() const {
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    // The text names what a tap will do, not the present state: a blocked contact gets the unblock
    // wording.
    return blocked() ? chat.unblockName(name()) : chat.blockName(name());
}

QString ContactInfoModel::reportText() const {
    return L10nContext::chatL10n(ctx_).reportName(name());
}

QString ContactInfoModel::blockDialogTitle() const {
    return L10nContext::chatL10n(ctx_).blockTitle(name());
}

QString ContactInfoModel::blockDialogBody() const {
    return L10nContext::chatL10n(ctx_).blockBody();
}

QString ContactInfoModel::cancelText() const {
    return L10nContext::chatL10n(ctx_).cancel();
}

QString ContactInfoModel::blockConfirmText() const {
    return L10nContext::chatL10n(ctx_).block();
}

// Unblocking runs straight away; blocking only emits blockConfirmAsked, and the view calls
// confirmBlock once the user agrees.
void ContactInfoModel::tapBlock() {
    if (!blockShown())
        return;
    if (blocked())
        runInfoAction(this, engine_->unblock(peerId()), QStringLiteral("unblock"),
                      sayThrough(nullptr, {}), ctx_.scope);
    else
        emit blockConfirmAsked();
}

void ContactInfoModel::confirmBlock() {
    // Checked again because the contact may have been blocked, or the chat may have gone, while
    // the dialog was open.
    if (!blockShown() || blocked())
        return;
    runInfoAction(this, engine_->block(peerId()), QStringLiteral("block"), sayThrough(nullptr, {}),
                  ctx_.scope);
}

void ContactInfoModel::tapReport() {
    if (!reportShown())
        return;
    ReportDialogHost host;
    // The dialog may be presented after this model is gone, so the signal is sent only if it still
    // exists.
    host.present = [self = QPointer<ContactInfoModel>(this)](ReportDialogModel* dialog) {
        if (self)
            emit self->reportPresented(dialog);
    };
    host.say = sayThrough(nullptr, {});
    host.texts = &L10nContext::chatL10n(ctx_);
    // The lambda captures nothing and takes its data as parameters, since a coroutine copies
    // parameters into its own frame. Captures would live in the lambda object, which is gone once
    // tapReport returns, while the report may still be waiting.
    const auto job = [](ReportDialogHost host, QPointer<ChatScreenEngine> engine, QString peer,
                        QString id) -> QCoro::Task<void> {
        auto reporting = showReportDialog(std::move(host), engine, peer, id, true, 0);
        co_await std::move(reporting);
    };
    runInfoAction(this, job(std::move(host), engine_, peerId(), id_), QStringLiteral("report"),
                  sayThrough(nullptr, {}), ctx_.scope);
}

void ContactInfoModel::tapSafety() {
    if (safetyShown())
        emit safetyRequested(id_);
}

void ContactInfoModel::setShared(QObject* section) {
    // Becoming the parent makes this model the owner, so the section is deleted with it at the
    // latest. Null is accepted and clears the shared section.
    if (section)
        section->setParent(this);
    shared_ = section;
    emit sharedChanged();
}
