/*
 * Lists the stored drafts, reopens one in the editor and deletes one after a question. start,
 * openNow and deleteNow detach the coroutines reload, open and delete_, and the latter two finish
 * with a reload so that the list follows the store. The screen may be destroyed or closed during
 * any wait, so the code checks its QPointer first and then closed_ before it goes on. Bound
 * properties are read again on changed().
 */
#include "discover/drafts_screen.h"

#include "discover/reel_editors.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/number_format.h"
#include "platform/detach.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QVariantMap>

DraftsScreen::DraftsScreen(std::shared_ptr<DraftStore> store, const DiscoverL10n& texts,
                           QString localeName, Say say, OpenEditor openEditor, QObject* parent)
    : QObject(parent)
    , store_(std::move(store))
    , texts_(texts)
    , locale_(std::move(localeName))
    , say_(std::move(say))
    , openEditor_(std::move(openEditor)) {}

DraftsScreen::~DraftsScreen() = default;

void DraftsScreen::start() {
    detach(this, reload(), QStringLiteral("drafts load"));
}

// Each call takes a new generation, and an answer counts only while its generation is the latest.
// If a second reload starts during the first, the first holds 1 while generation_ is 2, so its
// late list is dropped.
QCoro::Task<void> DraftsScreen::reload() {
    QPointer<DraftsScreen> self(this);
    const int generation = ++generation_;
    covers_.clear();
    // Stays unset when the store throws, which becomes "failed". An empty list is still set, so it
    // shows as "list" with empty() true.
    std::optional<QList<DraftPtr>> list;
    try {
        auto reading = store_->list();
        list = co_await std::move(reading);
    } catch (const std::exception&) {
    }
    if (!self || closed_ || generation != generation_)
        co_return;
    failed_ = !list.has_value();
    list_ = std::move(list);
    emit changed();
    // The rows are announced before their covers are asked for, so a slow cover does not hold back
    // the list.
    if (list_)
        for (const DraftPtr& d : *list_)
            detach(this, loadCover(d->id, generation), QStringLiteral("draft cover"));
}

// Carries the generation of the reload that started it, so a cover read for an older list cannot
// enter the cleared covers_. A failed read stores an unset cover, and its row stays.
QCoro::Task<void> DraftsScreen::loadCover(QString id, int generation) {
    QPointer<DraftsScreen> self(this);
    std::optional<QByteArray> cover;
    try {
        auto reading = store_->cover(id);
        cover = co_await std::move(reading);
    } catch (const std::exception&) {
    }
    if (!self || closed_ || generation != generation_)
        co_return;
    covers_.insert(id, cover);
    emit changed();
}

QCoro::Task<void> DraftsScreen::open(QString id) {
    if (!list_)
        co_return;
    // Keeps its own DraftPtr, because a reload during the waits below may replace list_.
    DraftPtr draft;
    for (const DraftPtr& d : *list_)
        if (d->id == id)
            draft = d;
    if (!draft)
        co_return;
    QPointer<DraftsScreen> self(this);
    // A check that throws leaves this false and is told to the user as missing clips.
    bool complete = false;
    try {
        auto checking = store_->complete(draft);
        complete = co_await std::move(checking);
    } catch (const std::exception&) {
    }
    if (!self || closed_)
        co_return;
    if (!complete) {
        if (say_)
            say_(texts_.draftClipsMissing());
        co_return;
    }
    if (openEditor_) {
        auto editing = openEditor_(draft);
        co_await std::move(editing);
    }
    // The editor may have changed or removed the draft, so the list is read again once it has
    // closed.
    if (self && !closed_)
        co_await reload();
}

// One question at a time: a call made while asking_ is set returns at once. The coroutine then
// sleeps until answer() or dismiss() emits answered.
QCoro::Task<void> DraftsScreen::delete_(QString id) {
    if (asking_)
        co_return;
    QPointer<DraftsScreen> self(this);
    asking_ = true;
    emit changed();
    auto answering = qCoro(this, &DraftsScreen::answered);
    const int answer = co_await std::move(answering);
    if (!self)
        co_return;
    // Cleared before the answer is looked at, so the question also goes away on Cancel and on
    // dismissal.
    asking_ = false;
    emit changed();
    if (answer != 1 || closed_)
        co_return;
    try {
        auto deleting = store_->delete_(id);
        co_await std::move(deleting);
    } catch (const std::exception&) {
        // Not reported: the reload shows the draft again while its folder is there.
    }
    if (self && !closed_)
        co_await reload();
}

void DraftsScreen::openNow(const QString& id) {
    detach(this, open(id), QStringLiteral("draft open"));
}

void DraftsScreen::deleteNow(const QString& id) {
    detach(this, delete_(id), QStringLiteral("draft delete"));
}

void DraftsScreen::answer(bool yes) {
    if (asking_)
        emit answered(yes ? 1 : 0);
}

void DraftsScreen::dismiss() {
    if (asking_)
        emit answered(-1);
}

// closed_ must be set before dismiss(): the emit wakes a waiting delete_, which checks it and then
// leaves the store alone.
void DraftsScreen::close() {
    closed_ = true;
    dismiss();
}

// The stored time is in microseconds and Qt wants milliseconds, so 1500000 becomes 1500. It is
// read as UTC and only then turned into local time.
QString DraftsScreen::subtitleOf(const ReelDraft& draft) const {
    const QDateTime local =
        QDateTime::fromMSecsSinceEpoch(draft.updatedAt.micros / 1000, Qt::UTC).toLocalTime();
    const QString when = l10n::formatShortDate(locale_, local.date()) + QLatin1Char(' ') +
                         l10n::formatShortTime(locale_, local.time());
    return texts_.draftSavedAt(when) + QStringLiteral(" · ") + secondsLabel(draft.lengthMs());
}

QString DraftsScreen::title() const {
    return texts_.drafts();
}
QString DraftsScreen::backText() const {
    return texts_.back();
}
QString DraftsScreen::hint() const {
    return texts_.draftsHint();
}
QString DraftsScreen::emptyText() const {
    return texts_.draftsEmpty();
}
QString DraftsScreen::loadFailedText() const {
    return texts_.loadFailed();
}
QString DraftsScreen::deleteTip() const {
    return texts_.draftDelete();
}
QString DraftsScreen::questionText() const {
    return texts_.draftDeleteConfirm();
}
QString DraftsScreen::cancelText() const {
    return texts_.cancel();
}
QString DraftsScreen::deleteText() const {
    return texts_.delete_();
}

// Failure is tested first, as list_ is unset both then and before the first load. A later reload
// resets neither, so the old state stays until its result arrives.
QString DraftsScreen::state() const {
    if (failed_)
        return QStringLiteral("failed");
    return list_ ? QStringLiteral("list") : QStringLiteral("loading");
}

// Gives no rows until a list is there. A blank caption takes the untitled text, and a cover not
// yet read looks the same as one that failed.
QVariantList DraftsScreen::rows() const {
    QVariantList out;
    if (!list_)
        return out;
    for (const DraftPtr& d : *list_) {
        const QString caption = d->caption.trimmed();
        out << QVariantMap{
            {QStringLiteral("id"), d->id},
            {QStringLiteral("key"), QStringLiteral("draft-") + d->id},
            {QStringLiteral("deleteKey"), QStringLiteral("draft-delete-") + d->id},
            {QStringLiteral("title"), caption.isEmpty() ? texts_.draftUntitled() : caption},
            {QStringLiteral("subtitle"), subtitleOf(*d)},
            {QStringLiteral("cover"), jpegSource(covers_.value(d->id))}};
    }
    return out;
}
