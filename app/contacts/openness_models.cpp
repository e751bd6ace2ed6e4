/*
 * Backs the open-group entries of a group and the form that edits its openness. The section keeps
 * no copy of the group's state: it reads the engine's thread on each call and passes the engine's
 * change signal on, so bound views read again. The settings model copies the openness once, when
 * constructed, and edits only that copy. saveNow() sends it to the server, then reconciles the
 * engine's devices and emits closed(); a failed save keeps the edits and shows a text instead.
 */
#include "contacts/openness_models.h"

#include "api/http_messaging_api.h"
#include "chat/chat_screen_engine.h"
#include "contacts/open_groups.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"
#include "l10n/toolkit/toolkit_l10n.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>

namespace {
// Empty in three cases: the engine is gone, the thread is unknown, or the thread has no openness
// record. The section treats all three as a private group without join approval.
std::optional<GroupPreview> opennessOf(const ChatScreenEngine* engine, const QString& id) {
    if (!engine)
        return std::nullopt;
    const auto t = engine->thread(id);
    return t ? t->conversation.openness : std::nullopt;
}
} // namespace

// --- the section ------------------------------------------------------------------------------

OpenGroupSectionModel::OpenGroupSectionModel(ChatScreenEngine& engine, QString conversationId,
                                             BuildContext ctx, QObject* parent)
    : QObject(parent)
    , engine_(&engine)
    , conversationId_(std::move(conversationId))
    , ctx_(ctx) {
    // Relayed whichever conversation changed; the views simply read their values again. Qt drops
    // the connection when either object is destroyed.
    connect(&engine, &ChatScreenEngine::changed, this, &OpenGroupSectionModel::changed);
}

bool OpenGroupSectionModel::shown() const {
    // Asks only for the thread, not for an openness record, so a group without one still shows the
    // section, as private.
    return engine_ && engine_->thread(conversationId_).has_value();
}
bool OpenGroupSectionModel::isPublic() const {
    const auto o = opennessOf(engine_, conversationId_);
    return o && o->isPublic;
}
QString OpenGroupSectionModel::opennessIcon() const {
    return isPublic() ? QStringLiteral("globe") : QStringLiteral("lock");
}
QString OpenGroupSectionModel::opennessTitle() const {
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    return isPublic() ? chat.groupPublic() : chat.groupPrivate();
}
QString OpenGroupSectionModel::opennessSubtitle() const {
    if (!isPublic())
        return L10nContext::chatL10n(ctx_).groupPrivateHint();
    // isPublic() has just found a record, so the dereference holds. A public group without a name
    // gives an empty line.
    return opennessOf(engine_, conversationId_)->name.value_or(QString());
}
bool OpenGroupSectionModel::admin() const {
    if (!engine_)
        return false;
    const auto t = engine_->thread(conversationId_);
    // Looked up by the own account id on each call, so a change of role in the engine's thread
    // shows at the next read.
    return t && t->isAdmin(engine_->accountId());
}
// Empty for others, in step with the open methods below, which do nothing for them.
QString OpenGroupSectionModel::chevron() const {
    return admin() ? forwardChevron(ctx_) : QString();
}
QString OpenGroupSectionModel::inviteLinksTitle() const {
    return L10nContext::chatL10n(ctx_).inviteLinks();
}
QString OpenGroupSectionModel::inviteLinksHint() const {
    return L10nContext::chatL10n(ctx_).inviteLinksHint();
}
bool OpenGroupSectionModel::showJoinRequests() const {
    const auto o = opennessOf(engine_, conversationId_);
    // Being an admin is not enough: without a record, or with approval off, the entry stays
    // hidden.
    return admin() && o && o->joinApproval;
}
QString OpenGroupSectionModel::joinRequestsTitle() const {
    return L10nContext::chatL10n(ctx_).joinRequests();
}

// The role is read again at the tap, so a view drawn before the role was lost emits nothing.
void OpenGroupSectionModel::openSettings() {
    if (admin())
        emit settingsAsked(conversationId_);
}
void OpenGroupSectionModel::openInviteLinks() {
    if (admin())
        emit inviteLinksAsked(conversationId_);
}
// Tests the same condition that shows the entry, so turning approval off also stops a late tap.
void OpenGroupSectionModel::openJoinRequests() {
    if (showJoinRequests())
        emit joinRequestsAsked(conversationId_);
}

// --- the settings -----------------------------------------------------------------------------

OpenGroupSettingsModel::OpenGroupSettingsModel(std::shared_ptr<HttpMessagingApi> client,
                                               ChatScreenEngine& engine, QString conversationId,
                                               BuildContext ctx, QObject* parent)
    : QObject(parent)
    , client_(std::move(client))
    , engine_(&engine)
    , conversationId_(std::move(conversationId))
    , ctx_(ctx) {
    // A missing thread or record leaves both switches off and the description empty. Later engine
    // changes are not followed, so they cannot overwrite what is being edited.
    const auto t = engine.thread(conversationId_);
    const std::optional<GroupPreview> o = t ? t->conversation.openness : std::nullopt;
    public_ = o && o->isPublic;
    approval_ = o && o->joinApproval;
    // A record's name wins even when it is empty. Only without one does the chat's own title fill
    // the field, as a first proposal.
    if (o && o->name)
        name_ = *o->name;
    else if (t && t->title)
        name_ = *t->title;
    if (o && o->about)
        about_ = *o->about;
}

QString OpenGroupSettingsModel::title() const {
    return L10nContext::chatL10n(ctx_).whoCanJoin();
}
QString OpenGroupSettingsModel::backTooltip() const {
    return toolkitTexts(ctx_).back();
}
// An unchanged value emits nothing, so a view writing back what it has just read starts no loop.
// The other setters do the same.
void OpenGroupSettingsModel::setPublic(bool on) {
    if (on == public_)
        return;
    public_ = on;
    emit changed();
}
QString OpenGroupSettingsModel::privateText() const {
    return L10nContext::chatL10n(ctx_).groupPrivate();
}
QString OpenGroupSettingsModel::publicText() const {
    return L10nContext::chatL10n(ctx_).groupPublic();
}
// Follows the choice on the screen, not the saved one, so the hint changes before anything is
// sent.
QString OpenGroupSettingsModel::choiceHint() const {
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    return public_ ? chat.groupPublicHint() : chat.groupPrivateHint();
}
void OpenGroupSettingsModel::setName(const QString& text) {
    // Cut before comparing: a 61st character added to a full name gives the same 60 and emits
    // nothing. The limit counts QChars, so an emoji stored as a surrogate pair takes two.
    const QString kept = text.left(kNameLimit);
    if (kept == name_)
        return;
    name_ = kept;
    emit changed();
}
QString OpenGroupSettingsModel::nameLabel() const {
    return L10nContext::chatL10n(ctx_).publicName();
}
QString OpenGroupSettingsModel::nameHint() const {
    return L10nContext::chatL10n(ctx_).publicNameHint();
}
void OpenGroupSettingsModel::setAbout(const QString& text) {
    const QString kept = text.left(kAboutLimit);
    if (kept == about_)
        return;
    about_ = kept;
    emit changed();
}
QString OpenGroupSettingsModel::aboutLabel() const {
    return L10nContext::chatL10n(ctx_).publicAbout();
}
void OpenGroupSettingsModel::setApproval(bool on) {
    if (on == approval_)
        return;
    approval_ = on;
    emit changed();
}
QString OpenGroupSettingsModel::approvalTitle() const {
    return L10nContext::chatL10n(ctx_).approveNewMembers();
}
QString OpenGroupSettingsModel::approvalHint() const {
    return L10nContext::chatL10n(ctx_).approveNewMembersHint();
}
QString OpenGroupSettingsModel::saveText() const {
    return L10nContext::chatL10n(ctx_).save();
}

// Emits even when the text repeats, so the same failure twice in a row is announced twice.
void OpenGroupSettingsModel::say(const QString& text) {
    snack_ = text;
    emit snackChanged();
}

void OpenGroupSettingsModel::save() {
    detach(this, saveNow(), QStringLiteral("openness save"));
}

QCoro::Task<void> OpenGroupSettingsModel::saveNow() {
    // A second tap during a save, or a model without a client, ends here without a text or a
    // signal.
    if (saving_ || !client_)
        co_return;
    saving_ = true;
    emit changed();
    QPointer<OpenGroupSettingsModel> self(this);
    // Copied because the model may be destroyed while the server answers; the failure text and the
    // reconciliation then still work.
    const std::shared_ptr<HttpMessagingApi> client = client_;
    const QPointer<ChatScreenEngine> engine = engine_;
    const BuildContext ctx = ctx_;
    const auto tell = sayThrough(this, [this](const QString& text) { say(text); });
    std::exception_ptr failure;
    // Only the values sent are trimmed: " Book club " goes out as "Book club", while name_ keeps
    // its spaces.
    try {
        // Empty texts go as they are: the server refuses an open group without a name.
        auto saving = client->setOpenness(conversationId_, public_, name_.trimmed(),
                                          about_.trimmed(), approval_);
        co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    // The edits stay as they are and saving_ is cleared, so the same form can be saved again.
    if (failure) {
        if (self) {
            saving_ = false;
            emit changed();
        }
        tell(openGroupError(ctx, failure));
        co_return;
    }
    // saving_ stays set through the reconciliation, which blocks a second save until the engine
    // has been brought up to date or the attempt has failed.
    auto reconciling = reconcileAfter(engine, QStringLiteral("openness reconcile"));
    co_await std::move(reconciling);
    // First needed here on the success path, since the steps since the request used only local
    // copies.
    if (!self)
        co_return;
    saving_ = false;
    emit changed();
    emit closed();
}
