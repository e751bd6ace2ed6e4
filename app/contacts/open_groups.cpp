/*
 * Drives a group's join sheet and turns failed group calls into text. The sheet starts with a
 * preview or fetches one by token in load(); joinNow() then joins by token or by the preview's id,
 * reconciles the engine's devices and hands the conversation id to the callback. Both coroutines
 * copy what they need before waiting and check a guarded pointer afterwards, since the sheet may
 * be gone by then. The sheet ends through end(), which emits finished().
 */
#include "contacts/open_groups.h"

#include "api/api_error.h"
#include "api/http_messaging_api.h"
#include "chat/chat_screen_engine.h"
#include "l10n/chat/chat_l10n.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QDebug>

QString openGroupError(const BuildContext& ctx, const std::exception_ptr& failure) {
    const ChatL10n& chat = L10nContext::chatL10n(ctx);
    try {
        // Rethrowing is how the type behind an exception_ptr is found. A null failure, an unlisted
        // code and an exception of another type all fall through to the generic text.
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ApiError& e) {
        const QString& code = e.error();
        if (code == u"age_restricted")
            return chat.groupAgeRestricted();
        if (code == u"link_gone")
            return chat.groupLinkGone();
        if (code == u"group_full")
            return chat.groupFull();
        if (code == u"already_member")
            return chat.groupAlreadyMember();
        if (code == u"public_needs_name")
            return chat.groupPublicNeedsName();
        if (code == u"not_admin")
            return chat.errorNotAdmin();
        if (code == u"network")
            return chat.errorOffline();
    } catch (...) {
    }
    return chat.errorGeneric();
}

QCoro::Task<void> reconcileAfter(QPointer<ChatScreenEngine> engine, QString what) {
    // The engine may have gone during the caller's server call; then there is nothing left to
    // reconcile.
    if (!engine)
        co_return;
    try {
        auto reconciling = engine->reconcileDevices();
        co_await std::move(reconciling);
    } catch (...) {
        qDebug().noquote() << what << "failed (" + currentExceptionTypeName() + ")";
    }
}

JoinGroupSheetModel::JoinGroupSheetModel(std::shared_ptr<HttpMessagingApi> client,
                                         ChatScreenEngine* engine, BuildContext ctx,
                                         OnJoined onJoined, std::optional<QString> token,
                                         std::optional<GroupPreview> found, QObject* parent)
    : QObject(parent)
    , client_(std::move(client))
    , engine_(engine)
    , ctx_(ctx)
    , onJoined_(std::move(onJoined))
    , token_(std::move(token))
    , preview_(std::move(found)) {}

JoinGroupSheetModel::~JoinGroupSheetModel() = default;

QString JoinGroupSheetModel::title() const {
    if (!preview_)
        return {};
    // An absent name and an empty one are treated alike: both give the private-invite text.
    if (preview_->name && !preview_->name->isEmpty())
        return *preview_->name;
    return L10nContext::chatL10n(ctx_).privateGroupInvite();
}

QString JoinGroupSheetModel::membersLine() const {
    if (!preview_)
        return {};
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    return chat.membersCount(int(preview_->members)) + QStringLiteral(" · ") +
           (preview_->isPublic ? chat.groupPublic() : chat.groupPrivate());
}

QString JoinGroupSheetModel::about() const {
    return preview_ && preview_->about ? *preview_->about : QString();
}

QString JoinGroupSheetModel::note() const {
    return L10nContext::chatL10n(ctx_).joinGroupNote();
}

QString JoinGroupSheetModel::joinText() const {
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    return preview_ && preview_->joinApproval ? chat.askToJoin() : chat.joinGroup();
}

bool JoinGroupSheetModel::joinEnabled() const {
    if (!preview_ || joining_ || !client_)
        return false;
    // A token is enough by itself, because joinNow() prefers it. Without one the join goes by the
    // preview's id, which must then not be empty.
    return token_ || !preview_->id.isEmpty();
}

void JoinGroupSheetModel::say(const QString& text) {
    snack_ = text;
    emit snackChanged();
}

// Does nothing when a preview is already there, so calling it for a found group, or again after a
// successful fetch, sends no request.
QCoro::Task<void> JoinGroupSheetModel::load() {
    if (preview_ || !token_ || !client_)
        co_return;
    QPointer<JoinGroupSheetModel> self(this);
    const std::shared_ptr<HttpMessagingApi> client = client_;
    const QString token = *token_;
    std::optional<GroupPreview> got;
    std::exception_ptr failure;
    try {
        auto fetching = client->invitePreview(token);
        got = co_await std::move(fetching);
    } catch (...) {
        failure = std::current_exception();
    }
    // The sheet was destroyed during the fetch: the result is dropped, and no member may be
    // touched from here on.
    if (!self)
        co_return;
    if (failure) {
        // The text goes out before finished(), while the sheet has not yet been told to close.
        say(openGroupError(ctx_, failure));
        end();
        co_return;
    }
    preview_ = std::move(got);
    emit changed();
}

// Once the sheet has ended, a further close does not emit finished() again.
void JoinGroupSheetModel::close() {
    // A join already running finishes on its own and says how it went.
    if (joining_ || ended_)
        return;
    end();
}

void JoinGroupSheetModel::end() {
    ended_ = true;
    emit finished();
}

void JoinGroupSheetModel::join() {
    detach(this, joinNow(), QStringLiteral("join group"));
}

QCoro::Task<void> JoinGroupSheetModel::joinNow() {
    // Checked here and not just by the button, as join() can be called at any time. It also
    // guarantees the preview whose id is read below.
    if (!joinEnabled())
        co_return;
    // Set before the first wait, so a second tap meets joinEnabled() returning false.
    joining_ = true;
    emit changed();
    // From here the work uses these copies; the model itself is reached only after a check of
    // `self`.
    QPointer<JoinGroupSheetModel> self(this);
    const std::shared_ptr<HttpMessagingApi> client = client_;
    const std::optional<QString> token = token_;
    const QString groupId = preview_->id;
    const QPointer<ChatScreenEngine> engine = engine_;
    const BuildContext ctx = ctx_;
    const OnJoined onJoined = onJoined_;
    // The join completes on the server even when the sheet went meanwhile; its texts then go to
    // the window's bar.
    const auto tell = sayThrough(this, [this](const QString& text) { say(text); });
    Joined joined;
    std::exception_ptr failure;
    try {
        // The token wins even when a preview with an id is present, as it is after load().
        if (token) {
            auto joining = client->joinByLink(*token);
            joined = co_await std::move(joining);
        } else {
            auto joining = client->joinPublic(groupId);
            joined = co_await std::move(joining);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Only a failure clears joining_, which allows another try. After a join or a request it
        // stays set, so the ending sheet cannot join twice.
        if (self) {
            joining_ = false;
            emit changed();
        }
        tell(openGroupError(ctx, failure));
        co_return;
    }
    const ChatL10n& chat = L10nContext::chatL10n(ctx);
    // A request still waits for approval, so there is no conversation to open: reconciliation and
    // the callback are both skipped.
    if (joined.requested) {
        tell(chat.joinRequested());
        if (self)
            end();
        co_return;
    }
    // Awaited before the callback, so the engine has had its chance to take in the new group. A
    // failure in there is swallowed, and the callback still runs.
    auto reconciling = reconcileAfter(engine, QStringLiteral("join reconcile"));
    co_await std::move(reconciling);
    tell(chat.joinedGroup());
    if (onJoined)
        onJoined(joined.conversationId);
    // Tested after the callback, which may itself have led to the sheet's destruction.
    if (self)
        end();
}
