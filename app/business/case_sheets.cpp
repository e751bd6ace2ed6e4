/*
 * Holds the state behind three surfaces: a label choice edited in memory, a list of a case's
 * notes, and a list of saved replies. A label choice begins from two lists, changes through
 * toggles and added text, and leaves by the saved signal; nothing here stores it. Notes and
 * replies keep no copy of their rows: each read asks the watch for its current controller, and
 * changed tells the view to read again. Their writes start as detached coroutines, so the calls
 * return before the outcome is known.
 */
#include "business/case_sheets.h"

#include "business/business_controller.h"
#include "business/business_helpers.h"
#include "business/business_hub.h"
#include "business/inbox.h"
#include "business/inbox_screens.h"
#include "l10n/business/business_l10n.h"
#include "l10n/locale_scope.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>
#include <algorithm>

LabelsChoice::LabelsChoice(QStringList current, QStringList inUse)
    : inUse_(std::move(inUse))
    , on_(std::move(current)) {}

// Merges the two lists, sorts them and drops repeats. In use {b, A, b} with c chosen becomes b, A,
// b, c, then A, b, b, c, then A, b, c.
QStringList LabelsChoice::chips() const {
    QStringList all = inUse_;
    for (const QString& label : on_)
        if (!all.contains(label))
            all << label;
    // QString's operator< compares UTF-16 code units, so upper case sorts first.
    std::sort(all.begin(), all.end());
    // Needs the sort above: std::unique drops only neighbouring equals, and the labels in use may
    // hold repeats.
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

// Switching a label off and on again moves it to the end of the chosen order: {a, b} with a
// toggled twice ends as {b, a}.
void LabelsChoice::toggle(const QString& label) {
    if (!on_.removeOne(label))
        on_ << label;
}

// Length is measured after trimming and in UTF-16 code units, so 40 units pass, 41 are refused,
// and an emoji outside the basic plane counts as two.
bool LabelsChoice::add(const QString& text) {
    const QString label = text.trimmed();
    if (label.isEmpty() || label.size() > kMaxLabel)
        return false;
    // A label already chosen keeps its place and still counts as taken, so the caller gets true.
    if (!on_.contains(label))
        on_ << label;
    return true;
}

QStringList LabelsChoice::save(const QString& field) {
    // The result is ignored on purpose of an ordinary case: an empty field adds nothing and the
    // labels chosen so far are still returned.
    add(field);
    return on_;
}

LabelsDialogModel::LabelsDialogModel(BuildContext ctx, QObject* parent)
    : QObject(parent)
    , ctx_(ctx) {
    rewordOnLanguageChange(ctx_, this, [this] { emit changed(); });
}

const BusinessL10n& LabelsDialogModel::texts() const {
    return BusinessL10nContext::businessL10n(ctx_);
}

void LabelsDialogModel::begin(QStringList current, QStringList inUse) {
    // Replaces the whole choice, so toggles left from an earlier, cancelled opening do not carry
    // over.
    choice_ = LabelsChoice(std::move(current), std::move(inUse));
    emit changed();
}

QString LabelsDialogModel::title() const {
    return texts().labels();
}

QVariantList LabelsDialogModel::chips() const {
    QVariantList out;
    for (const QString& label : choice_.chips())
        out << QVariantMap{{QStringLiteral("label"), label},
                           {QStringLiteral("on"), choice_.isOn(label)}};
    return out;
}

QString LabelsDialogModel::hint() const {
    return texts().labelHint();
}

QString LabelsDialogModel::addTip() const {
    return texts().addLabel();
}

QString LabelsDialogModel::cancelText() const {
    return texts().cancel();
}

QString LabelsDialogModel::saveText() const {
    return texts().save();
}

void LabelsDialogModel::toggle(const QString& label) {
    choice_.toggle(label);
    emit changed();
}

bool LabelsDialogModel::add(const QString& field) {
    // A refused text leaves the choice as it was, so no signal goes out and false lets the field
    // keep its content.
    if (!choice_.add(field))
        return false;
    emit changed();
    return true;
}

void LabelsDialogModel::save(const QString& field) {
    // A copy of the list is taken before the signals, so a slot that begins a new choice cannot
    // alter what saved carries. The first signal is needed because the field's text may just have
    // become a chip.
    const QStringList labels = choice_.save(field);
    emit changed();
    emit saved(labels);
}

// Tests for the agent role alone, so any other role passes, including one added to the enum later.
// An agent in seat s1 may delete a note by s1 but not one by s2.
bool mayDeleteNote(SeatRole role, const QString& ownSeat, const QString& writer) {
    return role != SeatRole::agent || writer == ownSeat;
}

namespace {

// The active seat of the hub's controller; none on a device without one.
BusinessController* activeSeatOf(const BusinessWatch* watch) {
    // Looked up on each call and not stored, because the watch can move to another controller or
    // to none.
    BusinessController* c = watch->current();
    return c && c->activeSeat() ? c : nullptr;
}

} // namespace

NotesSheetModel::NotesSheetModel(QString conversationId, BuildContext ctx, BusinessSay say,
                                 QObject* parent)
    : QObject(parent)
    , conversation_(std::move(conversationId))
    , ctx_(ctx)
    , say_(std::move(say))
    , watch_(new BusinessWatch(this)) {
    connect(watch_, &BusinessWatch::changed, this, &NotesSheetModel::changed);
    rewordOnLanguageChange(ctx_, this, [this] { emit changed(); });
}

const BusinessL10n& NotesSheetModel::texts() const {
    return BusinessL10nContext::businessL10n(ctx_);
}

BusinessController* NotesSheetModel::seat() const {
    return activeSeatOf(watch_);
}

QString NotesSheetModel::heading() const {
    return texts().notes();
}

QString NotesSheetModel::hint() const {
    return texts().notesHint();
}

// Without an active seat this gives the same text as for a case without notes, in step with
// rows(), which is then empty.
QString NotesSheetModel::empty() const {
    const BusinessController* c = seat();
    if (c && !InboxView(c->team()).notes(conversation_).empty())
        return {};
    return texts().noNotes();
}

QVariantList NotesSheetModel::rows() const {
    const BusinessController* c = seat();
    if (!c)
        return {};
    const BusinessL10n& t = texts();
    // Rests on the seat check above; business() is dereferenced here with no test of its own.
    const BusinessInfo& own = *c->business();
    QVariantList out;
    for (const InternalNote& note : InboxView(c->team()).notes(conversation_)) {
        // The subtitle joins only the parts that exist: writer and time give "writer · time", one
        // alone stands without the separator, and neither gives an empty subtitle.
        QStringList parts;
        const QString writer = c->seatLabel(note.seat);
        if (!writer.isEmpty())
            parts << writer;
        if (note.at)
            parts << businessDateTime(t.localeName(), *note.at);
        out << QVariantMap{
            {QStringLiteral("id"), note.id},
            {QStringLiteral("text"), note.text},
            {QStringLiteral("subtitle"), parts.join(QStringLiteral(" · "))},
            {QStringLiteral("deletable"), mayDeleteNote(own.role, own.seatId, note.seat)}};
    }
    return out;
}

QString NotesSheetModel::fieldHint() const {
    return texts().noteHint();
}

QString NotesSheetModel::addTip() const {
    return texts().addNote();
}

QString NotesSheetModel::deleteTip() const {
    return texts().delete_();
}

// Adding and deleting both go through here, so a failure of either is handled with the same say_
// callback.
void NotesSheetModel::run(QCoro::Task<void> write, const QString& what) {
    detach(this, guard(this, say_, std::move(write)), what);
}

// True means the write was started, not that it succeeded. Without an active seat the answer is
// false, so the typed text stays in the field.
bool NotesSheetModel::add(const QString& field) {
    const QString text = field.trimmed();
    BusinessController* c = seat();
    if (text.isEmpty() || !c)
        return false;
    run(c->addNote(conversation_, text), QStringLiteral("business: add note"));
    return true;
}

void NotesSheetModel::remove(const QString& noteId) {
    if (BusinessController* c = seat())
        run(c->deleteNote(conversation_, noteId), QStringLiteral("business: delete note"));
}

SavedRepliesSheetModel::SavedRepliesSheetModel(QString conversationId, BuildContext ctx,
                                               std::unique_ptr<CaseChat> chat, QObject* parent)
    : QObject(parent)
    , conversation_(std::move(conversationId))
    , ctx_(ctx)
    , chat_(std::move(chat))
    , watch_(new BusinessWatch(this)) {
    connect(watch_, &BusinessWatch::changed, this, &SavedRepliesSheetModel::changed);
    rewordOnLanguageChange(ctx_, this, [this] { emit changed(); });
}

// Defined here and not in the header, where CaseChat is only declared: destroying the unique_ptr
// needs the complete type.
SavedRepliesSheetModel::~SavedRepliesSheetModel() = default;

const BusinessL10n& SavedRepliesSheetModel::texts() const {
    return BusinessL10nContext::businessL10n(ctx_);
}

BusinessController* SavedRepliesSheetModel::seat() const {
    return activeSeatOf(watch_);
}

QString SavedRepliesSheetModel::heading() const {
    return texts().savedReplies();
}

QString SavedRepliesSheetModel::empty() const {
    const BusinessController* c = seat();
    if (c && !InboxView(c->team()).savedReplies().empty())
        return {};
    return texts().noReplies();
}

QVariantList SavedRepliesSheetModel::rows() const {
    const BusinessController* c = seat();
    if (!c)
        return {};
    QVariantList out;
    for (const SavedReply& reply : InboxView(c->team()).savedReplies()) {
        // The text entry carries the full reply whichever way it is displayed. Title "Hours" with
        // text "Open 9 to 5" shows both; without a title, "Open 9 to 5" moves up to the title and
        // the subtitle is empty.
        const bool titled = !reply.title.isEmpty();
        out << QVariantMap{{QStringLiteral("id"), reply.id},
                           {QStringLiteral("title"), titled ? reply.title : reply.text},
                           {QStringLiteral("subtitle"), titled ? reply.text : QString()},
                           {QStringLiteral("text"), reply.text}};
    }
    return out;
}

QString SavedRepliesSheetModel::confirmTitle() const {
    return texts().sendReplyTitle();
}

QString SavedRepliesSheetModel::cancelText() const {
    return texts().cancel();
}

QString SavedRepliesSheetModel::sendText() const {
    return texts().send();
}

void SavedRepliesSheetModel::send(const QString& text) {
    // The chat is optional: a panel built without one lists replies, and sending then does
    // nothing.
    if (!chat_ || text.isEmpty())
        return;
    // Not guarded: a reply that cannot go out shows as a failed message in the chat.
    detach(this, chat_->sendText(conversation_, text), QStringLiteral("business: saved reply"));
}
