/*
 * Backs the row of case chips above a conversation and the pickers, dialog and sheets they lead
 * to. A chip's key travels through the view and comes back as the argument of open(), which says
 * what kind of surface to show; for a picker, options() then fills it and choose() applies the
 * answer. Nothing about the case is cached here: each read asks the current controller, and one
 * changed signal makes the view read again. Writes run detached, and their failures end up in the
 * snack text.
 */
#include "business/case_panel.h"

#include "business/business_controller.h"
#include "business/business_helpers.h"
#include "business/business_hub.h"
#include "business/case_sheets.h"
#include "business/inbox_screens.h"
#include "l10n/business/business_l10n.h"
#include "l10n/locale_scope.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>
#include <algorithm>

namespace {

// These three keys mark the chips that open a picker. The same strings select the branch in
// current(), options() and choose(), so a new picker needs a branch in each of them.
const QString kStatus = QStringLiteral("case-status");
const QString kAssignee = QStringLiteral("case-assignee");
const QString kPriority = QStringLiteral("case-priority");

QVariantMap chip(const QString& key, const QString& label, const char* icon) {
    return {{QStringLiteral("key"), key},
            {QStringLiteral("label"), label},
            {QStringLiteral("icon"), QString::fromLatin1(icon)}};
}

// The current flag compares stored words, not translated texts, so it does not depend on the
// language.
QVariantMap option(const QString& value, const QString& text, const QString& current) {
    return {{QStringLiteral("value"), value},
            {QStringLiteral("text"), text},
            {QStringLiteral("current"), value == current}};
}

} // namespace

// The child models take conversation_ rather than the parameter, which has already been moved
// from.
CasePanelModel::CasePanelModel(QString conversationId, BuildContext ctx,
                               std::unique_ptr<CaseChat> chat, QObject* parent)
    : QObject(parent)
    , conversation_(std::move(conversationId))
    , ctx_(ctx)
    , watch_(new BusinessWatch(this))
    , labels_(new LabelsDialogModel(ctx, this))
    , notes_(new NotesSheetModel(conversation_, ctx, saying(), this))
    , replies_(new SavedRepliesSheetModel(conversation_, ctx, std::move(chat), this)) {
    connect(watch_, &BusinessWatch::changed, this, &CasePanelModel::changed);
    // Texts are looked up on each read, so a language change needs no more than the signal.
    rewordOnLanguageChange(ctx_, this, [this] { emit changed(); });
    // The seat is looked up again on saving, since it may have gone while the dialog was open; the
    // labels are then dropped.
    connect(labels_, &LabelsDialogModel::saved, this, [this](const QStringList& labels) {
        // The controller trims, drops empty ones and duplicates, and sorts.
        if (BusinessController* c = seat())
            write(c->setLabels(conversation_, labels));
    });
}

QObject* CasePanelModel::labelsDialog() const {
    return labels_;
}

QObject* CasePanelModel::notesSheet() const {
    return notes_;
}

QObject* CasePanelModel::repliesSheet() const {
    return replies_;
}

// The function holds a bare pointer to the panel, so it must not be called after the panel is
// gone. The signal is sent even when the text is unchanged, so the same refusal twice in a row is
// announced twice.
std::function<void(std::exception_ptr)> CasePanelModel::saying() {
    return [this](std::exception_ptr e) {
        snack_ = sayText(texts(), e);
        emit snackChanged();
    };
}

void CasePanelModel::write(QCoro::Task<void> task) {
    detach(this, guard(this, saying(), std::move(task)), QStringLiteral("business: case write"));
}

// Returns the kind of surface to show, or an empty text without a seat or for an unknown key.
QString CasePanelModel::open(const QString& which) {
    const BusinessController* c = seat();
    if (!c)
        return {};
    if (which == kStatus || which == kPriority || which == kAssignee)
        return QStringLiteral("choose");
    if (which == u"case-labels") {
        // The dialog is filled before its name is returned, so it already holds this case's labels
        // and those in use elsewhere when the view shows it.
        labels_->begin(c->caseOf(conversation_).labels, InboxView(c->team()).labelsInUse());
        return QStringLiteral("labels");
    }
    if (which == u"case-notes")
        return QStringLiteral("notes");
    if (which == u"case-replies")
        return QStringLiteral("replies");
    return {};
}

const BusinessL10n& CasePanelModel::texts() const {
    return BusinessL10nContext::businessL10n(ctx_);
}

// A controller without an active seat counts as none, which leaves callers a single null check.
// The result can change with the watch, so fetch it anew for each operation instead of storing it.
BusinessController* CasePanelModel::seat() const {
    BusinessController* c = watch_->current();
    return c && c->activeSeat() ? c : nullptr;
}

bool CasePanelModel::shown() const {
    // Only in a direct chat with another account: no group, no team group, no chat with oneself.
    const BusinessController* c = seat();
    if (!c)
        return false;
    // Kept in a local so that begin and end come from the same list.
    const QList<BusinessThread> cases = c->caseThreads();
    return std::any_of(cases.begin(), cases.end(),
                       [this](const BusinessThread& t) { return t.id == conversation_; });
}

QVariantList CasePanelModel::chips() const {
    const BusinessController* c = seat();
    if (!c || !shown())
        return {};
    const BusinessL10n& t = texts();
    const CaseInfo info = c->caseOf(conversation_);
    QString assignee = t.unassigned();
    // Nobody assigned keeps the unassigned text, the device's own seat reads as assigned to me,
    // and another seat shows its label.
    if (info.assignee)
        assignee = *info.assignee == c->business()->seatId ? t.assignedToMe()
                                                           : c->seatLabel(*info.assignee);
    const qsizetype notes = qsizetype(InboxView(c->team()).notes(conversation_).size());
    // Three notes append " · 3" to the word; with none the word stands alone.
    const QString notesLabel =
        notes > 0 ? t.notes() + QStringLiteral(" · ") + QString::number(notes) : t.notes();
    return {chip(kStatus, statusText(t, info.status), ""),
            chip(kAssignee, assignee, "profile"),
            chip(kPriority, priorityText(t, info.priority), "flag"),
            chip(QStringLiteral("case-labels"),
                 info.labels.isEmpty() ? t.labels() : info.labels.join(QStringLiteral(", ")),
                 "tag"),
            chip(QStringLiteral("case-notes"), notesLabel, "edit"),
            chip(QStringLiteral("case-replies"), t.savedReplies(), "reply")};
}

QString CasePanelModel::pickerTitle(const QString& which) const {
    const BusinessL10n& t = texts();
    if (which == kStatus)
        return t.status();
    if (which == kPriority)
        return t.priority();
    if (which == kAssignee)
        return t.assignTo();
    return {};
}

QString CasePanelModel::current(const QString& which) const {
    const BusinessController* c = seat();
    if (!c)
        return {};
    const CaseInfo info = c->caseOf(conversation_);
    if (which == kStatus)
        return statusWord(info.status);
    if (which == kPriority)
        return priorityWord(info.priority);
    // Nobody assigned is the empty word, the same value as the first assignee option, so that
    // option is marked as current.
    if (which == kAssignee)
        return info.assignee.value_or(QString());
    return {};
}

QVariantList CasePanelModel::options(const QString& which) const {
    const BusinessController* c = seat();
    if (!c)
        return {};
    const BusinessL10n& t = texts();
    const QString now = current(which);
    QVariantList out;
    if (which == kStatus) {
        // The listed order is the order in the picker, and a new status appears only once it is
        // added here.
        for (CaseStatus s : {CaseStatus::open, CaseStatus::waiting, CaseStatus::closed})
            out << option(statusWord(s), statusText(t, s), now);
    } else if (which == kPriority) {
        for (CasePriority p :
             {CasePriority::low, CasePriority::normal, CasePriority::high, CasePriority::urgent})
            out << option(priorityWord(p), priorityText(t, p), now);
    } else if (which == kAssignee) {
        const QString own = c->business()->seatId;
        out << option(QString(), t.unassigned(), now);
        out << option(own, t.assignedToMe(), now);
        // Until the seat list is there, the picker still offers nobody and the own seat. The own
        // seat is skipped in the loop because it was added above. An assignee who is not in the
        // list leaves no option marked.
        if (c->seats()) {
            for (const Seat& s : c->seats()->seats)
                if (s.id != own)
                    out << option(s.id, s.label, now);
        }
    }
    return out;
}

void CasePanelModel::choose(const QString& which, const QString& value) {
    BusinessController* c = seat();
    // Picking the present value writes nothing. Qt treats null and empty strings as equal, so
    // choosing nobody for an unassigned case stops here too.
    if (!c || value == current(which))
        return;
    // Stays empty when the word does not parse or the key is unknown, and then nothing is written.
    std::optional<QCoro::Task<void>> task;
    if (which == kStatus) {
        if (const auto status = parseStatus(value))
            task.emplace(c->setStatus(conversation_, *status));
    } else if (which == kPriority) {
        if (const auto priority = parsePriority(value))
            task.emplace(c->setPriority(conversation_, *priority));
    } else if (which == kAssignee) {
        // The empty word from the picker turns back into no seat, which clears the assignment.
        std::optional<QString> seatId;
        if (!value.isEmpty())
            seatId = value;
        task.emplace(c->assign(conversation_, seatId));
    }
    if (task)
        write(std::move(*task));
}
