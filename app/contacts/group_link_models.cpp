/*
 * Fills two list models from the messaging API and carries out the actions on their rows. A load
 * fetches the whole list and swaps it in with a model reset; a change that succeeds on the server
 * is followed by another load, so rows are not edited locally. The invokable methods mostly hand a
 * coroutine to detach, and outcomes are told as a short text. A coroutine can still be waiting
 * when its model is destroyed, so it copies what it needs first and checks a QPointer before
 * touching members again.
 */
#include "contacts/group_link_models.h"

#include "api/http_messaging_api.h"
#include "chat/chat_screen_engine.h"
#include "contacts/open_groups.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"
#include "l10n/number_format.h"
#include "l10n/toolkit/toolkit_l10n.h"
#include "platform/detach.h"
#include "platform/share_sheet.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

namespace {
// Hours a new link lives: 0 means no end, 24 a day and 168 a week (7 times 24). lifetimes() pairs
// these with its texts by position, so both arrays must keep the same order and length.
constexpr int kLinkLifetimes[] = {0, 24, 168};
} // namespace

// --- invite links -----------------------------------------------------------------------------

InviteLinksModel::InviteLinksModel(std::shared_ptr<HttpMessagingApi> client, QString conversationId,
                                   BuildContext ctx, QObject* parent)
    : QAbstractListModel(parent)
    , client_(std::move(client))
    , conversationId_(std::move(conversationId))
    , ctx_(ctx) {}

int InviteLinksModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(links_.size());
}

QVariant InviteLinksModel::data(const QModelIndex& index, int role) const {
    // An index can be older than the last reset, so its row is checked against the present list
    // too.
    if (!index.isValid() || index.row() >= links_.size())
        return {};
    const InviteLink& l = links_.at(index.row());
    switch (role) {
    case TokenRole:
        return l.token;
    case UrlRole:
        return l.url;
    case DetailRole:
        return detailOf(l);
    default:
        return {};
    }
}

QHash<int, QByteArray> InviteLinksModel::roleNames() const {
    return {{TokenRole, "token"}, {UrlRole, "url"}, {DetailRole, "detail"}};
}

QString InviteLinksModel::title() const {
    return L10nContext::chatL10n(ctx_).inviteLinks();
}
QString InviteLinksModel::backTooltip() const {
    return toolkitTexts(ctx_).back();
}
QString InviteLinksModel::hint() const {
    return L10nContext::chatL10n(ctx_).inviteLinksHint();
}
QString InviteLinksModel::emptyText() const {
    return showEmpty() ? L10nContext::chatL10n(ctx_).noInviteLinks() : QString();
}
QString InviteLinksModel::newLinkText() const {
    return L10nContext::chatL10n(ctx_).newInviteLink();
}
QString InviteLinksModel::shareTooltip() const {
    return L10nContext::chatL10n(ctx_).share();
}
QString InviteLinksModel::copyTooltip() const {
    return L10nContext::chatL10n(ctx_).copyLink();
}
QString InviteLinksModel::revokeText() const {
    return L10nContext::chatL10n(ctx_).revokeLink();
}

QVariantList InviteLinksModel::lifetimes() const {
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    const QString texts[] = {chat.linkNoEnd(), chat.linkOneDay(), chat.linkOneWeek()};
    QVariantList out;
    // For i = 1 this gives the key "link-hours-24", the one-day text and hours 24, the number that
    // create() takes.
    for (size_t i = 0; i < std::size(kLinkLifetimes); ++i)
        out.append(QVariantMap{
            {QStringLiteral("key"), QStringLiteral("link-hours-%1").arg(kLinkLifetimes[i])},
            {QStringLiteral("text"), texts[i]},
            {QStringLiteral("hours"), kLinkLifetimes[i]}});
    return out;
}

QString InviteLinksModel::detailOf(const InviteLink& link) const {
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    QString out = chat.linkUses(int(link.uses));
    if (link.expiresAt) {
        // Only the date of the expiry is shown; the time of day is dropped.
        const QDate day = toLocalDateTime(*link.expiresAt).date();
        out +=
            QStringLiteral(" · ") + chat.linkUntil(l10n::formatMediumDate(chat.localeName(), day));
    }
    return out;
}

// The text is stored before the signal so that a reader called by it gets the new one. The signal
// is sent even for an unchanged text, so copying twice in a row notifies twice.
void InviteLinksModel::say(const QString& text) {
    snack_ = text;
    emit snackChanged();
}

// Looks the token up in the loaded rows. The result is empty when no row has it, for example after
// a reload dropped the link; shareNow() and copy() then do nothing.
QString InviteLinksModel::urlOf(const QString& token) const {
    for (const InviteLink& l : links_) {
        if (l.token == token)
            return l.url;
    }
    return {};
}

QCoro::Task<void> InviteLinksModel::load() {
    // Becomes null if the model is destroyed during the wait; members may be used after the
    // co_await only once this has been checked.
    QPointer<InviteLinksModel> self(this);
    const std::shared_ptr<HttpMessagingApi> client = client_;
    const QString id = conversationId_;
    // Stays empty when the request throws, so a failed reload also clears rows that were shown
    // before.
    QList<InviteLink> loaded;
    try {
        auto loading = client->inviteLinks(id);
        loaded = co_await std::move(loading);
    } catch (...) {
        // A list that does not load shows as empty.
    }
    if (!self)
        co_return;
    beginResetModel();
    links_ = std::move(loaded);
    // Cleared inside the reset, so views that read the model again see the rows and the loading
    // state agree. A later load does not set it back to true: the old rows stay up until the new
    // ones arrive.
    loading_ = false;
    endResetModel();
    emit changed();
}

// The parameter is taken by value on purpose: a coroutine lambda's captures live in the lambda
// object, not in its own frame. Held in this frame, `change` keeps them alive while the request
// waits.
QCoro::Task<void> InviteLinksModel::changeNow(std::function<QCoro::Task<void>()> change) {
    QPointer<InviteLinksModel> self(this);
    // Built before the wait but called before `self` is checked, so a failure is passed on even if
    // the model has gone. For the same reason the context is copied below instead of being read
    // from the member.
    const auto tell = sayThrough(this, [this](const QString& text) { say(text); });
    const BuildContext ctx = ctx_;
    std::exception_ptr failure;
    try {
        auto changing = change();
        co_await std::move(changing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        tell(openGroupError(ctx, failure));
        co_return;
    }
    if (!self)
        co_return;
    // The new state comes from the server: a created link shows up, and a revoked one goes, only
    // through this load.
    auto reloading = self->load();
    co_await std::move(reloading);
}

QCoro::Task<void> InviteLinksModel::createNow(int hours) {
    // The lambda captures copies of the client and the id, not `this`, so the request does not
    // depend on the model staying alive.
    auto changing =
        changeNow([client = client_, id = conversationId_, hours]() -> QCoro::Task<void> {
            auto making = client->createInviteLink(id, hours);
            co_await std::move(making);
        });
    co_await std::move(changing);
}

// The token is taken by value because the coroutine may run on after the caller's string is gone.
QCoro::Task<void> InviteLinksModel::revokeNow(QString token) {
    auto changing =
        changeNow([client = client_, id = conversationId_, token]() -> QCoro::Task<void> {
            auto revoking = client->revokeInviteLink(id, token);
            co_await std::move(revoking);
        });
    co_await std::move(changing);
}

QCoro::Task<void> InviteLinksModel::shareNow(QString token) {
    // The address and the "copied" text are both read before the wait, while the model is known to
    // exist.
    const QString url = urlOf(token);
    if (url.isEmpty())
        co_return;
    QPointer<InviteLinksModel> self(this);
    const QString copied = L10nContext::chatL10n(ctx_).copied();
    auto sharing = shareSheet().share(L10nContext::chatL10n(ctx_).groupInviteText(url));
    const ShareOutcome outcome = co_await std::move(sharing);
    // A message is due only when the share sheet copied the text instead of sharing it, and only
    // if the model is still there to show it.
    if (outcome.copiedInstead && self)
        say(copied);
}

void InviteLinksModel::create(int hours) {
    detach(this, createNow(hours), QStringLiteral("new invite link"));
}
void InviteLinksModel::revoke(const QString& token) {
    detach(this, revokeNow(token), QStringLiteral("revoke invite link"));
}
void InviteLinksModel::share(const QString& token) {
    detach(this, shareNow(token), QStringLiteral("share invite link"));
}
void InviteLinksModel::copy(const QString& token) {
    const QString url = urlOf(token);
    if (url.isEmpty())
        return;
    copyToClipboard(url);
    say(L10nContext::chatL10n(ctx_).copied());
}

// --- join requests ----------------------------------------------------------------------------

JoinRequestsModel::JoinRequestsModel(std::shared_ptr<HttpMessagingApi> client,
                                     ChatScreenEngine& engine, QString conversationId,
                                     BuildContext ctx, QObject* parent)
    : QAbstractListModel(parent)
    , client_(std::move(client))
    , engine_(&engine)
    , conversationId_(std::move(conversationId))
    , ctx_(ctx) {}

int JoinRequestsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(accounts_.size());
}

QVariant JoinRequestsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= accounts_.size())
        return {};
    const QString& account = accounts_.at(index.row());
    switch (role) {
    case AccountRole:
        return account;
    case NameRole:
        // The name is asked of the engine on each read and not stored. Once the engine is
        // destroyed the row falls back to the account id.
        return engine_ ? engine_->displayNameOf(account) : account;
    default:
        return {};
    }
}

QHash<int, QByteArray> JoinRequestsModel::roleNames() const {
    return {{AccountRole, "accountId"}, {NameRole, "name"}};
}

QString JoinRequestsModel::title() const {
    return L10nContext::chatL10n(ctx_).joinRequests();
}
QString JoinRequestsModel::backTooltip() const {
    return toolkitTexts(ctx_).back();
}
QString JoinRequestsModel::emptyText() const {
    return showEmpty() ? L10nContext::chatL10n(ctx_).noJoinRequests() : QString();
}
QString JoinRequestsModel::approveText() const {
    return L10nContext::chatL10n(ctx_).approve();
}
QString JoinRequestsModel::declineText() const {
    return L10nContext::chatL10n(ctx_).decline();
}

void JoinRequestsModel::say(const QString& text) {
    snack_ = text;
    emit snackChanged();
}

// Works like the load of the invite links: the list is replaced as a whole, and a failure leaves
// it empty.
QCoro::Task<void> JoinRequestsModel::load() {
    QPointer<JoinRequestsModel> self(this);
    const std::shared_ptr<HttpMessagingApi> client = client_;
    const QString id = conversationId_;
    QStringList loaded;
    try {
        auto loading = client->joinRequests(id);
        loaded = co_await std::move(loading);
    } catch (...) {
        // A list that does not load shows as empty.
    }
    if (!self)
        co_return;
    beginResetModel();
    accounts_ = std::move(loaded);
    loading_ = false;
    endResetModel();
    emit changed();
}

// Sends the answer, reconciles the group after an approval, then reloads. A failed answer returns
// before both later steps, so the row stays and can be answered again.
QCoro::Task<void> JoinRequestsModel::answerNow(QString accountId, bool approve) {
    QPointer<JoinRequestsModel> self(this);
    const std::shared_ptr<HttpMessagingApi> client = client_;
    // A copy of the guarded pointer, because the approval step below runs without checking that
    // the model still exists.
    const QPointer<ChatScreenEngine> engine = engine_;
    const auto tell = sayThrough(this, [this](const QString& text) { say(text); });
    const BuildContext ctx = ctx_;
    std::exception_ptr failure;
    try {
        auto answering = client->answerJoinRequest(conversationId_, accountId, approve);
        co_await std::move(answering);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        tell(openGroupError(ctx, failure));
        co_return;
    }
    // The new member's devices get their welcome before the list moves on.
    if (approve) {
        // Comes before the check of `self` so that an approval is followed through even when the
        // model was destroyed during the request. A declined request changes no membership and
        // skips it.
        auto reconciling = reconcileAfter(engine, QStringLiteral("join approval reconcile"));
        co_await std::move(reconciling);
    }
    if (!self)
        co_return;
    auto reloading = self->load();
    co_await std::move(reloading);
}

void JoinRequestsModel::answer(const QString& accountId, bool approve) {
    detach(this, answerNow(accountId, approve), QStringLiteral("join request answer"));
}
