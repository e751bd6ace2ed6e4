/*
 * Shows a profile's held and visible comments in two lists and lets the user approve, hold or
 * delete them. The screen creates both lists with one shared question and loads each when its tab
 * is first shown. In a list, more starts loadPage and act starts actOn; both change items_ and end
 * in rebuild, which makes the rows anew and signals the change. These coroutines can outlast the
 * list, so they test a QPointer after waiting and before touching members.
 */
#include "creator/comment_queue_screen.h"

#include "api/api_error.h"
#include "chat/topics/topics_screens.h"
#include "creator/creator_api.h"
#include "creator/creator_format.h"
#include "creator/creator_rows.h"
#include "l10n/creator/creator_l10n.h"
#include "l10n/l10n.h"
#include "platform/detach.h"
#include "shell/snack_messenger.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace creator {

namespace {

const CreatorL10n& queueTexts(const CreatorEnv& env) {
    return CreatorL10nContext::creatorL10n(env.ctx);
}

// The comment was handled elsewhere or is gone: its row goes too.
bool settledElsewhere(std::exception_ptr failure) {
    // Rethrowing is how the type behind an exception_ptr is found; anything but an ApiError counts
    // as not settled, so its row stays.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError& e) {
        return e.error() == QLatin1String("wrong_state") || e.status() == 404;
    } catch (...) {
        return false;
    }
}

} // namespace

QueueList::QueueList(CreatorEnv env, QString profile, QString state, CreatorQuestion& question,
                     QObject* parent)
    : QObject(parent)
    , env_(env)
    , profile_(std::move(profile))
    , state_(std::move(state))
    , question_(question)
    , rows_(new CreatorRows({QStringLiteral("key"), QStringLiteral("id"), QStringLiteral("author"),
                             QStringLiteral("text"), QStringLiteral("when"),
                             QStringLiteral("actionWord"), QStringLiteral("actionText"),
                             QStringLiteral("actionKey"), QStringLiteral("deleteText"),
                             QStringLiteral("deleteKey")},
                            this)) {}

QueueList::~QueueList() = default;

// Any role other than "moderator" reads as owner, including the initial value held before the
// first page arrives.
QString QueueList::roleText() const {
    return role_ == QLatin1String("moderator") ? queueTexts(env_).roleModerator()
                                               : queueTexts(env_).roleOwner();
}

QString QueueList::errorText() const {
    return error_ ? creatorError(env_.ctx, error_) : QString();
}

QString QueueList::retryText() const {
    return queueTexts(env_).retry();
}

QString QueueList::emptyText() const {
    return held() ? queueTexts(env_).queueEmptyHeld() : queueTexts(env_).queueEmptyVisible();
}

QString QueueList::moreText() const {
    return queueTexts(env_).loadMore();
}

QObject* QueueList::rowsObject() {
    return rows_;
}

void QueueList::more(bool reset) {
    if (loading_)
        return;
    // next_ starts at 0, so a plain call before the first load also begins at the start. It is
    // empty once a page names no successor, and then only a reset loads again.
    if (!reset && !next_)
        return;
    const int64_t offset = reset ? 0 : *next_;
    started_ = true;
    // Set before the coroutine starts, so a second call during the request returns at the top and
    // cannot append the same page twice.
    loading_ = true;
    // Clearing the error on a reset lets an empty list swap its error for the spinner while it
    // retries.
    if (reset)
        error_ = nullptr;
    emit changed();
    detach(this, loadPage(offset, reset), QStringLiteral("comment queue page"));
}

QCoro::Task<void> QueueList::loadPage(int64_t offset, bool reset) {
    QPointer<QueueList> self(this);
    CreatorApi api(*env_.discover);
    try {
        auto asking = api.commentQueue(profile_, offset, state_);
        QueuePage page = co_await std::move(asking);
        if (!self)
            co_return;
        // Old items go only once the new page is here, so a reset that fails leaves the earlier
        // rows in place.
        if (reset)
            items_.clear();
        items_.append(page.comments);
        next_ = page.next;
        role_ = page.role;
        error_ = nullptr;
    } catch (...) {
        if (!self)
            co_return;
        // items_ and next_ are untouched on failure, so calling more again asks for the same
        // offset.
        error_ = std::current_exception();
    }
    // Reached after success and failure alike; without it a failed page would block each later
    // call to more.
    loading_ = false;
    rebuild();
}

void QueueList::rebuild() {
    const CreatorL10n& t = queueTexts(env_);
    QList<QVariantMap> rows;
    for (const QueuedComment& c : items_) {
        // The offered action is the one that moves a comment out of this list: approve for held,
        // hold for visible. For id 7 in the held list the button key is "queued-approve-7".
        const QString word = held() ? QStringLiteral("approve") : QStringLiteral("hold");
        rows.append(
            {{QStringLiteral("key"), QStringLiteral("queued-") + c.id},
             {QStringLiteral("id"), c.id},
             {QStringLiteral("author"),
              c.author ? L10nContext::handle(env_.ctx, c.author->handle) : QStringLiteral("—")},
             {QStringLiteral("text"), c.text},
             {QStringLiteral("when"), c.createdAt ? whenText(env_.ctx, *c.createdAt) : QString()},
             {QStringLiteral("actionWord"), word},
             {QStringLiteral("actionText"), held() ? t.approve() : t.hold()},
             {QStringLiteral("actionKey"), QStringLiteral("queued-%1-%2").arg(word, c.id)},
             {QStringLiteral("deleteText"), t.delete_()},
             {QStringLiteral("deleteKey"), QStringLiteral("queued-delete-") + c.id}});
    }
    rows_->setRows(std::move(rows));
    emit changed();
}

void QueueList::act(const QString& id, const QString& word) {
    // Unknown words must stop here, because actOn treats whatever is neither approve nor hold as a
    // delete, and without asking first.
    if (word != QLatin1String("approve") && word != QLatin1String("hold") &&
        word != QLatin1String("delete"))
        return;
    detach(this, actOn(id, word), QStringLiteral("comment queue action"));
}

// Both strings are taken by value so that the coroutine keeps its own copies; references could
// dangle once act has returned and this is still waiting.
QCoro::Task<void> QueueList::actOn(QString id, QString word) {
    QPointer<QueueList> self(this);
    const CreatorL10n& t = queueTexts(env_);
    if (word == QLatin1String("delete")) {
        auto asking = confirmCreator(question_, t.deleteCommentTitle(), t.deleteCommentBody(),
                                     t.delete_(), QStringLiteral("confirm-delete-comment"));
        const bool yes = co_await std::move(asking);
        // The list may have gone while the question was open, so a yes alone is not enough to go
        // on.
        if (!yes || !self)
            co_return;
    }
    CreatorApi api(*env_.discover);
    std::exception_ptr failure;
    try {
        if (word == QLatin1String("approve")) {
            auto sending = api.approveComment(profile_, id);
            co_await std::move(sending);
        } else if (word == QLatin1String("hold")) {
            auto sending = api.holdComment(profile_, id);
            co_await std::move(sending);
        } else {
            auto sending = api.deleteComment(profile_, id);
            co_await std::move(sending);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    SnackMessenger* snacks = env_.snacks;
    if (!failure) {
        // Each of the three actions takes the comment out of this list's state, so the row goes
        // without a reload. The other tab's items are left as they are.
        removeItem(id);
        const CreatorL10n& done = queueTexts(env_);
        if (snacks)
            snacks->show(word == QLatin1String("approve") ? done.approved()
                         : word == QLatin1String("hold")  ? done.heldDone()
                                                          : done.deleted());
        co_return;
    }
    // The row goes, yet the user still sees the error text below, which tells why the action did
    // not go through.
    if (settledElsewhere(failure))
        removeItem(id);
    if (snacks)
        snacks->show(creatorError(env_.ctx, failure));
}

void QueueList::removeItem(const QString& id) {
    // An id no longer in the list is harmless: nothing is removed and the rows are rebuilt as they
    // were.
    items_.removeIf([&](const QueuedComment& c) { return c.id == id; });
    rebuild();
}

// question_ is declared before the two lists and so exists when they take a reference to it. The
// lists read the member profile_, since the parameter has been moved from by then.
CommentQueueScreen::CommentQueueScreen(CreatorEnv env, QString profile, QString label,
                                       QObject* parent)
    : QObject(parent)
    , env_(env)
    , profile_(std::move(profile))
    , label_(std::move(label))
    , question_(env.ctx)
    , held_(new QueueList(env, profile_, QStringLiteral("held"), question_, this))
    , visible_(new QueueList(env, profile_, QStringLiteral("visible"), question_, this)) {}

CommentQueueScreen::~CommentQueueScreen() = default;

QString CommentQueueScreen::title() const {
    const QString base = queueTexts(env_).commentQueue();
    return label_.isEmpty() ? base : base + QStringLiteral(" · ") + label_;
}

QString CommentQueueScreen::backTooltip() const {
    return backText(env_.ctx);
}

QString CommentQueueScreen::heldTab() const {
    return queueTexts(env_).held();
}

QString CommentQueueScreen::visibleTab() const {
    return queueTexts(env_).visible();
}

QObject* CommentQueueScreen::heldObject() {
    return held_;
}

QObject* CommentQueueScreen::visibleObject() {
    return visible_;
}

void CommentQueueScreen::setTab(int tab) {
    if (tab != 0 && tab != 1)
        return;
    if (tab != tab_) {
        tab_ = tab;
        emit tabChanged();
    }
    // The load depends on started(), not on a tab change, which is why start() can pass the
    // current tab and still trigger the first load. A failed first load counts as started, so
    // coming back to the tab does not retry; that takes more(true).
    QueueList& shown = tab_ == 0 ? *held_ : *visible_;
    if (!shown.started())
        shown.more(true);
}

void CommentQueueScreen::start() {
    setTab(tab_);
}

} // namespace creator
