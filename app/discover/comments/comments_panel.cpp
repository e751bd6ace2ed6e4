/*
 * Turns a reel's comments into a flat row list and runs the requests that change it. A request
 * runs as a coroutine that keeps a QPointer to the panel and tests it, together with gone(), after
 * waiting and before it changes the panel. The result goes into comments_ or held_, and rebuild()
 * then derives the rows from both lists, so nothing edits a row in place. Sending, approving and
 * removing also call counted(), which passes the new number on. send() does nothing until load()
 * has succeeded, because canComment_ starts out false.
 */
#include "discover/comments/comments_panel.h"

#include "api/api_error.h"
#include "discover/discover_api.h"
#include "discover/reel_controls/reel_labels.h"
#include "discover/reel_controls/report_reel.h"
#include "discover/ui/shared_reel.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/detach.h"
#include "platform/text.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <algorithm>

namespace {

QString authorTitle(const DiscoverL10n& texts, const ReelComment& c) {
    // The author is optional; without one the title is an at sign and a dash.
    if (!c.author)
        return QStringLiteral("@\u2014");
    return isolatedHandle(texts, c.author->handle);
}

CommentRow tileRow(const DiscoverL10n& texts, const ReelComment& c, CommentRow::Kind kind,
                   QString key, bool noteAllowed) {
    CommentRow row;
    row.kind = kind;
    row.key = std::move(key);
    row.id = c.id;
    row.title = authorTitle(texts, c);
    row.verified = c.author && c.author->verified;
    row.text = c.text;
    // Rows of the held section pass false, as they already stand under their own heading. In the
    // main list a held comment, such as one just sent that the server kept back, does get the
    // note.
    row.heldNote = noteAllowed && c.held;
    return row;
}

} // namespace

int CommentRowsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent, meaning one of the rows, has no children. Returning the
    // size there would nest the whole list under each row for views that ask.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant CommentRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const CommentRow& r = rows_[index.row()];
    switch (role) {
    case KindRole:
        switch (r.kind) {
        case CommentRow::Kind::heldHeading:
            return QStringLiteral("heldHeading");
        case CommentRow::Kind::held:
            return QStringLiteral("held");
        case CommentRow::Kind::divider:
            return QStringLiteral("divider");
        case CommentRow::Kind::comment:
            return QStringLiteral("comment");
        case CommentRow::Kind::reply:
            return QStringLiteral("reply");
        }
        return {};
    case KeyRole:
        return r.key;
    case IdRole:
        return r.id;
    case TitleRole:
        return r.title;
    case VerifiedRole:
        return r.verified;
    case TextRole:
        return r.text;
    case HeldNoteRole:
        return r.heldNote;
    case HintRole:
        return r.hint;
    default:
        return {};
    }
}

QHash<int, QByteArray> CommentRowsModel::roleNames() const {
    // QML delegates bind to these names as text, so renaming one breaks them without a compile
    // error. The id goes out as commentId because id has a meaning of its own in QML.
    return {{KindRole, "kind"},         {KeyRole, "key"},           {IdRole, "commentId"},
            {TitleRole, "title"},       {VerifiedRole, "verified"}, {TextRole, "text"},
            {HeldNoteRole, "heldNote"}, {HintRole, "hint"}};
}

void CommentRowsModel::reset(QList<CommentRow> rows) {
    // The rows may change only between these two calls; attached views then drop what they know
    // and read everything again.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

QList<CommentRow> commentRows(const DiscoverL10n& texts, const QList<ReelComment>& comments,
                              const QList<ReelComment>& held) {
    QList<CommentRow> out;
    // With nothing held, neither heading nor divider is added and the list starts at the first
    // comment.
    if (!held.isEmpty()) {
        CommentRow heading;
        heading.kind = CommentRow::Kind::heldHeading;
        heading.key = QStringLiteral("held-heading");
        heading.title = texts.heldCommentsTitle(int(held.size()));
        heading.hint = texts.heldCommentsHint();
        out << heading;
        // The "held-" and "comment-" prefixes keep the row keys of the two sections apart.
        for (const ReelComment& c : held)
            out << tileRow(texts, c, CommentRow::Kind::held, QStringLiteral("held-") + c.id, false);
        CommentRow divider;
        divider.kind = CommentRow::Kind::divider;
        divider.key = QStringLiteral("held-divider");
        out << divider;
    }
    for (const ReelComment& top : comments) {
        // An empty replyTo counts as top-level, just like a missing one.
        if (top.replyTo && !top.replyTo->isEmpty())
            continue;
        out << tileRow(texts, top, CommentRow::Kind::comment, QStringLiteral("comment-") + top.id,
                       true);
        // New comments are prepended, so walking backwards puts a fresh reply last under its
        // parent. The list [r2, r1, A], where both replies name A, becomes the rows A, r1, r2.
        for (auto it = comments.crbegin(); it != comments.crend(); ++it)
            if (it->replyTo && *it->replyTo == top.id)
                out << tileRow(texts, *it, CommentRow::Kind::reply,
                               QStringLiteral("comment-") + it->id, true);
    }
    return out;
}

// The client is held weakly and may turn null, so it is tested before use. The texts and the sheet
// host are plain references and must outlive the panel. The row model is a child of the panel and
// is deleted with it.
CommentsPanel::CommentsPanel(DiscoverApi& client, std::shared_ptr<SharedReel> reel, Counted counted,
                             const DiscoverL10n& texts, ReelSheetHost& sheets, Say say,
                             QObject* parent)
    : SheetModel(parent)
    , client_(&client)
    , reel_(std::move(reel))
    , counted_(std::move(counted))
    , texts_(texts)
    , sheets_(sheets)
    , say_(std::move(say))
    , rows_(new CommentRowsModel(this)) {
    // The composer's text goes with the sheet.
    connect(this, &SheetModel::closed, this, [this] {
        text_.clear();
        emit textChanged();
    });
}

CommentsPanel::~CommentsPanel() = default;

QString CommentsPanel::state() const {
    // The order matters: after a failed first load comments_ is still unset, which would otherwise
    // read as "loading". An unset comments_ means no answer yet, while a set but empty one means
    // the reel has no comments.
    if (loadFailed_)
        return QStringLiteral("failed");
    if (!comments_)
        return QStringLiteral("loading");
    // Held comments alone are enough for a list, so an owner can still act on them.
    if (!comments_->isEmpty() || !held_.isEmpty())
        return QStringLiteral("list");
    return QStringLiteral("empty");
}

QString CommentsPanel::title() const {
    return texts_.comments();
}

QString CommentsPanel::bodyText() const {
    if (loadFailed_)
        return texts_.loadFailed();
    // While loading, or once there are rows to show, the body text stays empty.
    if (comments_ && comments_->isEmpty() && held_.isEmpty())
        return texts_.commentsEmpty();
    return {};
}

QObject* CommentsPanel::rowsModel() const {
    return rows_;
}

QString CommentsPanel::replyLine() const {
    if (!replyTo_)
        return {};
    // A target without an author gives an empty handle, and the line is still shown.
    return texts_.replyingTo(replyTo_->author ? replyTo_->author->handle : QString());
}

QString CommentsPanel::cancelText() const {
    return texts_.cancel();
}
QString CommentsPanel::hint() const {
    return texts_.commentHint();
}
QString CommentsPanel::sendText() const {
    return texts_.send();
}
QString CommentsPanel::commentsOffText() const {
    return texts_.commentsOff();
}
QString CommentsPanel::heldDeleteText() const {
    return texts_.heldDelete();
}
QString CommentsPanel::heldApproveText() const {
    return texts_.heldApprove();
}
QString CommentsPanel::heldNoteText() const {
    return texts_.commentHeld();
}

void CommentsPanel::setText(const QString& text) {
    // With the limit of 300, pasting 310 units whose first 300 already fill the field gives a cut
    // equal to text_ but not to text. The branch below then signals although text_ keeps its
    // value.
    const QString cut = truncateUtf16AtBoundary(text, kMaxLength);
    if (cut == text_) {
        // A paste past the limit still has to see its cut text in the field.
        if (cut != text)
            emit textChanged();
        return;
    }
    text_ = cut;
    emit textChanged();
}

void CommentsPanel::setReplyTarget(std::optional<ReelComment> target) {
    replyTo_ = std::move(target);
    emit changed();
}

void CommentsPanel::cancelReply() {
    setReplyTarget(std::nullopt);
}

void CommentsPanel::rebuild() {
    // An unset comments_ is treated as an empty list here, so this also works after a failed load.
    // The rows are replaced before the signal, so whoever reacts to it finds them up to date.
    rows_->reset(commentRows(texts_, comments_.value_or(QList<ReelComment>()), held_));
    emit changed();
}

void CommentsPanel::counted() {
    // Replies count like other comments, held ones do not: three entries of which one is held give
    // 2. Entries of held_ are left out altogether.
    int n = 0;
    for (const ReelComment& c : comments_.value_or(QList<ReelComment>()))
        if (!c.held)
            ++n;
    if (reel_)
        reel_->update([n](Reel& r) { r.comments = n; });
    if (counted_)
        counted_(n);
}

// Returns a copy, so the caller may keep it across a wait while the lists change underneath.
std::optional<ReelComment> CommentsPanel::find(const QString& id) const {
    for (const ReelComment& c : comments_.value_or(QList<ReelComment>()))
        if (c.id == id)
            return c;
    for (const ReelComment& c : held_)
        if (c.id == id)
            return c;
    return std::nullopt;
}

QCoro::Task<void> CommentsPanel::load() {
    QPointer<CommentsPanel> self(this);
    if (!client_ || !reel_)
        co_return;
    // A copy, so that both requests use the same id and the same ownership flag even if the shared
    // reel is updated in between.
    const Reel reel = reel_->reel();
    try {
        auto fetching = client_->comments(reel.id);
        CommentsPage page = co_await fetching;
        QList<ReelComment> held;
        // Only the owner's panel asks for held comments. The panel and the client are tested again
        // because either may have gone during the first wait.
        if (reel.mine && self && client_) {
            try {
                auto fetchingHeld = client_->heldComments(reel.id);
                held = co_await fetchingHeld;
            } catch (...) {
                // Failing to get the held comments only leaves that section out; the page already
                // fetched is still shown.
                held.clear();
            }
        }
        if (!self || gone())
            co_return;
        // A comment that comes back in both answers would show up twice, so the held copy wins. A
        // page [a, b, c] with b held leaves [a, c] in comments_ and [b] in held_.
        QSet<QString> heldIds;
        for (const ReelComment& c : held)
            heldIds.insert(c.id);
        page.comments.removeIf([&](const ReelComment& c) { return heldIds.contains(c.id); });
        comments_ = std::move(page.comments);
        held_ = std::move(held);
        canComment_ = page.canComment;
        loadFailed_ = false;
    } catch (...) {
        if (!self || gone())
            co_return;
        loadFailed_ = true;
    }
    rebuild();
}

QString CommentsPanel::sendError(const std::exception_ptr& failure) const {
    try {
        // Rethrowing lets the catch clauses sort the failure by type. A refusal lists the labels
        // of the broken rules, joined by commas.
        std::rethrow_exception(failure);
    } catch (const CommentRefused& e) {
        QStringList titles;
        for (const QString& code : e.rules())
            titles << ruleLabel(texts_, code);
        return texts_.commentRefused(titles.join(QStringLiteral(", ")));
    } catch (const ApiError& e) {
        if (e.error() == QLatin1String("no_profile"))
            return texts_.commentNeedsProfile();
        if (e.error() == QLatin1String("comments_off"))
            return texts_.commentsOff();
    } catch (...) {
    }
    // Reached by an ApiError with any other code as well as by failures of other types.
    return errorText(texts_, failure);
}

QCoro::Task<void> CommentsPanel::send() {
    QPointer<CommentsPanel> self(this);
    const QString trimmed = text_.trimmed();
    // sending_ makes a second tap return here while the first request is still running.
    if (trimmed.isEmpty() || sending_ || !canComment_ || gone() || !client_ || !reel_)
        co_return;
    sending_ = true;
    error_.reset();
    emit changed();
    // The target and the reel id are copied before the wait, so cancelling the reply meanwhile
    // does not alter the request.
    std::optional<QString> replyTo;
    if (replyTo_)
        replyTo = replyTo_->id;
    const QString reelId = reel_->reel().id;
    try {
        auto adding = client_->addComment(reelId, trimmed, replyTo);
        ReelComment added = co_await adding;
        if (!self || gone())
            co_return;
        // The text and the reply target are cleared only after success; when sending fails both
        // stay, and the user can try again.
        text_.clear();
        emit textChanged();
        if (!comments_)
            comments_.emplace();
        comments_->prepend(std::move(added));
        replyTo_.reset();
        // Must come before rebuild(), whose signal makes QML read composerEnabled again; otherwise
        // the composer would stay disabled.
        sending_ = false;
        rebuild();
        counted();
        co_return;
    } catch (...) {
        if (!self || gone())
            co_return;
        error_ = sendError(std::current_exception());
    }
    sending_ = false;
    emit changed();
}

QList<ChoiceSheetModel::Row> CommentsPanel::actionRows(const ReelComment& c) const {
    QList<ChoiceSheetModel::Row> rows;
    // The first string of each row is the answer that actions() compares against, so the two have
    // to change together. A held comment can be offered deletion at most. The list may be empty,
    // for instance for one's own comment that can't be deleted while commenting is off.
    if (canComment_ && !c.held)
        rows.append({QStringLiteral("reply"), QStringLiteral("comment-action-reply"),
                     QStringLiteral("reply"), texts_.reply(), false});
    if (c.canDelete)
        rows.append({QStringLiteral("delete"), QStringLiteral("comment-action-delete"),
                     QStringLiteral("delete"), texts_.commentDelete(), false});
    if (!c.mine && !c.held)
        rows.append({QStringLiteral("report"), QStringLiteral("comment-action-report"),
                     QStringLiteral("flag"), texts_.commentReport(), false});
    return rows;
}

QCoro::Task<void> CommentsPanel::actions(QString id) {
    QPointer<CommentsPanel> self(this);
    const std::optional<ReelComment> comment = find(id);
    if (!comment || gone())
        co_return;
    // Shown with whatever applies, also when nothing does.
    auto sheet = std::make_unique<ChoiceSheetModel>(QString(), actionRows(*comment));
    // The sheet model belongs to this coroutine and has to stay alive until the wait ends, since
    // the answer is read from it afterwards.
    auto showing = sheets_.show(QStringLiteral("choiceSheet"), sheet.get());
    co_await showing;
    const std::optional<QString> answer = sheet->answer();
    // No answer means that the sheet was left without a choice.
    if (!self || gone() || !answer)
        co_return;
    if (*answer == QLatin1String("reply")) {
        setReplyTarget(comment);
    } else if (*answer == QLatin1String("delete")) {
        auto removing = remove(id);
        co_await removing;
    } else if (*answer == QLatin1String("report")) {
        auto reporting = report(id);
        co_await reporting;
    }
}

// Static, with the panel handed in as a weak pointer, because the panel may be destroyed while the
// request runs. Callers may touch their members again only when the result is true.
QCoro::Task<bool> CommentsPanel::succeeded(QPointer<CommentsPanel> self,
                                           QCoro::Task<void> request) {
    try {
        co_await std::move(request);
    } catch (...) {
        if (self && !self->gone() && self->say_)
            self->say_(errorText(self->texts_, std::current_exception()));
        co_return false;
    }
    co_return self && !self->gone();
}

QCoro::Task<void> CommentsPanel::remove(QString id) {
    QPointer<CommentsPanel> self(this);
    if (!client_)
        co_return;
    auto deleting = succeeded(self, client_->deleteComment(id));
    const bool removed = co_await deleting;
    // The result is tested first, since comments_ must not be read once the panel is gone.
    if (!removed || !comments_)
        co_return;
    // Direct replies go along with their parent: removing A from [r1, B, A], where r1 answers A,
    // leaves [B].
    comments_->removeIf(
        [&](const ReelComment& c) { return c.id == id || (c.replyTo && *c.replyTo == id); });
    // A reply must not name a comment that is gone, nor one under a gone parent.
    if (replyTo_ && (replyTo_->id == id || (replyTo_->replyTo && *replyTo_->replyTo == id)))
        replyTo_.reset();
    rebuild();
    counted();
}

QCoro::Task<void> CommentsPanel::report(QString id) {
    QPointer<CommentsPanel> self(this);
    auto asking = askReportReason(sheets_, texts_, texts_.reportCommentTitle());
    // The reason is asked for in a sheet of its own, and without one nothing is sent. Reporting
    // leaves both lists as they are.
    const std::optional<QString> reason = co_await asking;
    if (!reason || !self || gone() || !client_)
        co_return;
    auto reporting = succeeded(self, client_->reportComment(id, *reason));
    const bool done = co_await reporting;
    if (!done)
        co_return;
    if (say_)
        say_(texts_.reported());
}

QCoro::Task<void> CommentsPanel::approve(QString id) {
    QPointer<CommentsPanel> self(this);
    if (!client_)
        co_return;
    auto approving = succeeded(self, client_->approveComment(id));
    const bool done = co_await approving;
    if (!done)
        co_return;
    const auto it =
        std::find_if(held_.begin(), held_.end(), [&](const ReelComment& c) { return c.id == id; });
    // The entry can leave held_ while the request runs, for example through deleteHeld(). Then
    // there is nothing to move, and neither the count nor the message follows.
    if (it == held_.end())
        co_return;
    // Copied out before the erase, which invalidates the iterator. Clearing the flag makes
    // counted() include the comment and keeps the held note off its row.
    ReelComment approved = *it;
    held_.erase(it);
    approved.held = false;
    if (!comments_)
        comments_.emplace();
    comments_->prepend(std::move(approved));
    rebuild();
    counted();
    if (say_)
        say_(texts_.commentApproved());
}

QCoro::Task<void> CommentsPanel::deleteHeld(QString id) {
    QPointer<CommentsPanel> self(this);
    if (!client_)
        co_return;
    auto deleting = succeeded(self, client_->deleteComment(id));
    const bool done = co_await deleting;
    if (!done)
        co_return;
    // Held entries were not part of the count, so counted() is not needed here, unlike in
    // remove().
    held_.removeIf([&](const ReelComment& c) { return c.id == id; });
    rebuild();
}

void CommentsPanel::start() {
    detach(this, load(), QStringLiteral("Loading comments"));
}
void CommentsPanel::sendNow() {
    detach(this, send(), QStringLiteral("Sending a comment"));
}
void CommentsPanel::openActions(const QString& id) {
    detach(this, actions(id), QStringLiteral("Comment actions"));
}
void CommentsPanel::approveNow(const QString& id) {
    detach(this, approve(id), QStringLiteral("Approving a comment"));
}
void CommentsPanel::deleteHeldNow(const QString& id) {
    detach(this, deleteHeld(id), QStringLiteral("Deleting a held comment"));
}

QCoro::Task<void> showComments(ReelSheetHost& sheets, DiscoverApi& client,
                               std::shared_ptr<SharedReel> reel, CommentsPanel::Counted counted,
                               const DiscoverL10n& texts, CommentsPanel::Say say) {
    // This coroutine owns the panel until the sheet closes. Loading starts before the sheet is
    // shown, and requests still running when the panel is destroyed find their weak pointer null.
    auto panel = std::make_unique<CommentsPanel>(client, std::move(reel), std::move(counted), texts,
                                                 sheets, std::move(say));
    panel->start();
    auto showing = sheets.show(QStringLiteral("commentsSheet"), panel.get());
    co_await showing;
}
