/*
 * Implements the two sides of moderating: the list of a creator's moderators, and the list of
 * profiles this account moderates or is invited to. In both, load() waits for the answer, keeps
 * the records, turns them into row maps for CreatorRows and then settles the page. Actions look a
 * record up by the id or key of its row and pass a copy to a coroutine. Removing a moderator or
 * leaving an accepted profile asks for confirmation before the request goes out.
 */
#include "creator/moderators_screen.h"

#include "api/api_error.h"
#include "creator/comment_queue_screen.h"
#include "creator/creator_api.h"
#include "creator/creator_rows.h"
#include "l10n/creator/creator_l10n.h"
#include "l10n/l10n.h"
#include "platform/detach.h"
#include "shell/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace creator {

// These names must match the map keys that load() fills in, as QML can reach a value only through
// a role listed here. The model is a child of the screen and is deleted with it.
ModeratorsScreen::ModeratorsScreen(CreatorEnv env, QObject* parent)
    : CreatorPage(env, parent)
    , rows_(new CreatorRows({QStringLiteral("key"), QStringLiteral("accountId"),
                             QStringLiteral("title"), QStringLiteral("subtitle"),
                             QStringLiteral("removeKey")},
                            this)) {}

ModeratorsScreen::~ModeratorsScreen() = default;

QString ModeratorsScreen::title() const {
    return texts().moderators();
}

QString ModeratorsScreen::hint() const {
    return texts().moderatorsHint(int(list_.max));
}

void ModeratorsScreen::setField(const QString& text) {
    // Without this test, a text field bound both ways would trigger a change signal for its own
    // unchanged text.
    if (text == field_)
        return;
    field_ = text;
    emit changed();
}

QString ModeratorsScreen::fieldLabel() const {
    return texts().inviteHandle();
}

QString ModeratorsScreen::inviteText() const {
    return texts().invite();
}

QString ModeratorsScreen::fullText() const {
    return texts().tooManyModerators();
}

QString ModeratorsScreen::countText() const {
    return texts().moderatorsCount(int(list_.moderators.size()), int(list_.max));
}

QString ModeratorsScreen::emptyText() const {
    return texts().noModerators();
}

QString ModeratorsScreen::removeText() const {
    return texts().remove();
}

QObject* ModeratorsScreen::rowsObject() {
    return rows_;
}

QCoro::Task<void> ModeratorsScreen::load(int generation) {
    CreatorApi api(*env_.discover);
    auto asking = answered(generation, api.moderators());
    std::optional<ModeratorList> list = co_await std::move(asking);
    // With no list to show, the records and rows of the last load stay as they are.
    if (!list)
        co_return;
    // Stored before settle(), so that the count, the limit and the full state already describe the
    // new list when the page settles.
    list_ = std::move(*list);
    const CreatorL10n& t = texts();
    QList<QVariantMap> rows;
    // The title falls back from display name to handle to a dash, and the subtitle drops an absent
    // handle. A moderator with handle ana, no display name and status invited gets the title ana,
    // and a subtitle of the formatted handle, a dot and the invited text.
    for (const Moderator& m : list_.moderators) {
        const QString handle = m.handle.value_or(QString());
        const QString name = m.displayName.value_or(QString());
        QStringList sub;
        if (!handle.isEmpty())
            sub.append(L10nContext::handle(env_.ctx, handle));
        sub.append(m.active() ? t.moderatorActive() : t.moderatorInvited());
        rows.append(
            {{QStringLiteral("key"), QStringLiteral("moderator-") + m.accountId},
             {QStringLiteral("accountId"), m.accountId},
             {QStringLiteral("title"), !name.isEmpty()     ? name
                                       : !handle.isEmpty() ? handle
                                                           : QStringLiteral("—")},
             {QStringLiteral("subtitle"), sub.join(QStringLiteral(" · "))},
             {QStringLiteral("removeKey"), QStringLiteral("moderator-remove-") + m.accountId}});
    }
    rows_->setRows(std::move(rows));
    settle(true);
}

void ModeratorsScreen::invite() {
    const QString typed = field_.trimmed();
    // The model checks again what the button shows: blank text, an unfinished load, an invite
    // under way or a full list all end here.
    if (typed.isEmpty() || !inviteEnabled())
        return;
    busy_ = true;
    emit changed();
    detach(this, sendInvite(typed), QStringLiteral("moderator invite"));
}

QCoro::Task<void> ModeratorsScreen::sendInvite(QString typed) {
    QPointer<ModeratorsScreen> self(this);
    CreatorApi api(*env_.discover);
    std::exception_ptr failure;
    try {
        auto sending = api.inviteModerator(typed);
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Cleared for both outcomes, so a failed invite can be sent again; the typed text is still
    // there, since only success empties the field.
    busy_ = false;
    if (!failure) {
        field_.clear();
        snack(texts().inviteSent());
        reload();
        co_return;
    }
    // Rethrown to get at the type of the stored exception: an ApiError with status 404 gets the
    // message about an unknown handle, and everything else goes to the general failure message.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError& e) {
        if (e.status() == 404)
            snack(texts().noSuchHandle());
        else
            snackFailure(failure);
    } catch (...) {
        snackFailure(failure);
    }
    emit changed();
}

void ModeratorsScreen::remove(const QString& accountId) {
    for (const Moderator& m : list_.moderators)
        if (m.accountId == accountId) {
            // The coroutine gets its own copy of the moderator, because a load that finishes while
            // the question is open replaces list_ and would leave a reference dangling.
            detach(this, removeOne(m), QStringLiteral("moderator remove"));
            return;
        }
}

QCoro::Task<void> ModeratorsScreen::removeOne(Moderator moderator) {
    QPointer<ModeratorsScreen> self(this);
    const CreatorL10n& t = texts();
    // The question names the moderator by handle, else by display name; with neither, the name is
    // empty.
    const QString name = moderator.handle ? L10nContext::handle(env_.ctx, *moderator.handle)
                                          : moderator.displayName.value_or(QString());
    auto asking = confirmCreator(question(), t.removeModeratorTitle(name), t.removeModeratorBody(),
                                 t.remove(), QStringLiteral("confirm-remove-moderator"));
    const bool yes = co_await std::move(asking);
    // The screen may have gone while the question was open, so self is checked before env_ is
    // used.
    if (!yes || !self)
        co_return;
    CreatorApi api(*env_.discover);
    auto sending = sendThenReload(api.removeModerator(moderator.accountId), QString());
    co_await std::move(sending);
}

// profileKey is what QML passes back to accept, leave, openQueue and primary; the other key roles
// are built from the handle and name the card and its buttons.
ModeratingScreen::ModeratingScreen(CreatorEnv env, QObject* parent)
    : CreatorPage(env, parent)
    , rows_(new CreatorRows(
          {QStringLiteral("key"), QStringLiteral("profileKey"), QStringLiteral("handle"),
           QStringLiteral("name"), QStringLiteral("handleText"), QStringLiteral("status"),
           QStringLiteral("invited"), QStringLiteral("primaryText"), QStringLiteral("primaryKey"),
           QStringLiteral("secondaryText"), QStringLiteral("secondaryKey")},
          this)) {}

ModeratingScreen::~ModeratingScreen() = default;

QString ModeratingScreen::title() const {
    return texts().moderating();
}

QString ModeratingScreen::emptyText() const {
    return texts().moderatingEmpty();
}

QObject* ModeratingScreen::rowsObject() {
    return rows_;
}

QCoro::Task<void> ModeratingScreen::load(int generation) {
    CreatorApi api(*env_.discover);
    auto asking = answered(generation, api.moderating());
    std::optional<QList<ModeratingFor>> profiles = co_await std::move(asking);
    if (!profiles)
        co_return;
    profiles_ = std::move(*profiles);
    const CreatorL10n& t = texts();
    QList<QVariantMap> rows;
    // One flag picks the texts and keys of both buttons. For handle ana, an invitation gives
    // moderating-accept-ana and moderating-decline-ana; any other status gives
    // moderating-queue-ana and moderating-leave-ana.
    for (const ModeratingFor& p : profiles_) {
        const QString at = L10nContext::handle(env_.ctx, p.handle);
        const bool invited = p.invited();
        rows.append(
            {{QStringLiteral("key"), QStringLiteral("moderating-") + p.handle},
             {QStringLiteral("profileKey"), p.key()},
             {QStringLiteral("handle"), p.handle},
             {QStringLiteral("name"), p.displayName.isEmpty() ? at : p.displayName},
             {QStringLiteral("handleText"), at},
             {QStringLiteral("status"), invited ? t.moderatingInvite(at) : t.moderatingActive()},
             {QStringLiteral("invited"), invited},
             {QStringLiteral("primaryText"), invited ? t.accept() : t.openQueue()},
             {QStringLiteral("primaryKey"), (invited ? QStringLiteral("moderating-accept-")
                                                     : QStringLiteral("moderating-queue-")) +
                                                p.handle},
             {QStringLiteral("secondaryText"), invited ? t.decline() : t.leave()},
             {QStringLiteral("secondaryKey"), (invited ? QStringLiteral("moderating-decline-")
                                                       : QStringLiteral("moderating-leave-")) +
                                                  p.handle}});
    }
    rows_->setRows(std::move(rows));
    settle(true);
}

// The result points into profiles_ and is good only until the next load replaces that list, so
// callers copy the profile or finish with it at once.
const ModeratingFor* ModeratingScreen::find(const QString& key) const {
    for (const ModeratingFor& p : profiles_)
        if (p.key() == key)
            return &p;
    return nullptr;
}

void ModeratingScreen::accept(const QString& key) {
    if (const ModeratingFor* p = find(key))
        detach(this, acceptOne(*p), QStringLiteral("moderating accept"));
}

// Serves both second buttons, decline and leave; leaveOne() tells them apart by the status.
void ModeratingScreen::leave(const QString& key) {
    if (const ModeratingFor* p = find(key))
        detach(this, leaveOne(*p), QStringLiteral("moderating leave"));
}

void ModeratingScreen::primary(const QString& key) {
    const ModeratingFor* p = find(key);
    // Any status other than invited counts as accepted here, and a key that matches no profile
    // does nothing.
    if (p && p->invited())
        accept(key);
    else if (p)
        openQueue(key);
}

void ModeratingScreen::openQueue(const QString& key) {
    const ModeratingFor* p = find(key);
    if (!p)
        return;
    auto* queue = new CommentQueueScreen(env_, p->key(), L10nContext::handle(env_.ctx, p->handle));
    env_.navigator->push(QStringLiteral("commentQueue"), queue, true);
    queue->start();
}

QCoro::Task<void> ModeratingScreen::acceptOne(ModeratingFor profile) {
    CreatorApi api(*env_.discover);
    auto sending = sendThenReload(api.acceptModerating(profile.key()), texts().accepted());
    co_await std::move(sending);
}

QCoro::Task<void> ModeratingScreen::leaveOne(ModeratingFor profile) {
    QPointer<ModeratingScreen> self(this);
    // Declining an invitation goes straight to the request; only giving up an accepted role is
    // confirmed first.
    if (!profile.invited()) {
        const CreatorL10n& t = texts();
        auto asking =
            confirmCreator(question(), t.leaveTitle(L10nContext::handle(env_.ctx, profile.handle)),
                           t.leaveBody(), t.leave(), QStringLiteral("confirm-leave"));
        const bool yes = co_await std::move(asking);
        if (!yes || !self)
            co_return;
    }
    CreatorApi api(*env_.discover);
    auto sending = sendThenReload(api.leaveModerating(profile.key()), QString());
    co_await std::move(sending);
}

} // namespace creator
