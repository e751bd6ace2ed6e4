/*
 * Takes one report from question to outcome. ReportDialogModel holds the chosen reason and the
 * block box, and showReportDialog presents it, waits for closed() and sends the answer through the
 * engine. Both report() and cancel() end in finish(), which stores the answer before it signals.
 * The engine may disappear during the wait, so it is checked both before the dialog is shown and
 * after it closes.
 */
#include "chat/report_dialog.h"

#include "chat/chat_screen_engine.h"
#include "l10n/chat/chat_l10n.h"
#include "platform/detach.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QDebug>
#include <memory>

namespace {
// Sets the order of the rows and is also the table chooseCode() searches, so a reason missing here
// could neither be listed nor picked by its code.
constexpr ReportReason kReasons[] = {
    ReportReason::harassment,  ReportReason::violence, ReportReason::sexual,
    ReportReason::childSafety, ReportReason::selfHarm, ReportReason::scam,
    ReportReason::spam,        ReportReason::other,
};
} // namespace

QString reasonText(const ChatL10n& chat, ReportReason reason) {
    switch (reason) {
    case ReportReason::harassment:
        return chat.reasonHarassment();
    case ReportReason::violence:
        return chat.reasonViolence();
    case ReportReason::sexual:
        return chat.reasonSexual();
    case ReportReason::childSafety:
        return chat.reasonChildSafety();
    case ReportReason::selfHarm:
        return chat.reasonSelfHarm();
    case ReportReason::scam:
        return chat.reasonScam();
    case ReportReason::spam:
        return chat.reasonSpam();
    case ReportReason::other:
        return chat.reasonOther();
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return chat.reasonOther();
}

ReportDialogModel::ReportDialogModel(const ChatL10n& chat, QString name, bool block,
                                     QObject* parent)
    : QObject(parent)
    , title_(chat.reportName(name))
    , privacy_(chat.reportPrivacy())
    , blockText_(chat.alsoBlock(name))
    , emergency_(chat.emergencyHint())
    , cancel_(chat.cancel())
    , report_(chat.report())
    , block_(block) {
    for (const ReportReason r : kReasons)
        rows_.append({r, reasonText(chat, r)});
}

QVariantList ReportDialogModel::reasons() const {
    QVariantList out;
    // While no reason is chosen, reason_ is empty and compares unequal to every r, so no row
    // starts selected.
    for (const auto& [r, text] : rows_)
        out.append(QVariantMap{{QStringLiteral("code"), reportReasonCode(r)},
                               {QStringLiteral("text"), text},
                               {QStringLiteral("selected"), reason_ == r}});
    return out;
}

// An unchanged value emits nothing, which stops a view that writes the box back on changed() from
// looping.
void ReportDialogModel::setBlock(bool on) {
    if (block_ == on)
        return;
    block_ = on;
    emit changed();
}

bool ReportDialogModel::emergencyVisible() const {
    return reason_ == ReportReason::childSafety || reason_ == ReportReason::selfHarm;
}

void ReportDialogModel::choose(ReportReason reason) {
    reason_ = reason;
    emit changed();
}

// An unknown code leaves the current choice as it was.
void ReportDialogModel::chooseCode(const QString& code) {
    for (const ReportReason r : kReasons) {
        if (reportReasonCode(r) == code) {
            choose(r);
            return;
        }
    }
}

void ReportDialogModel::report() {
    // Without a reason the call does nothing and the dialog stays open.
    if (reason_)
        finish(Answer{*reason_, block_});
}

void ReportDialogModel::cancel() {
    finish(std::nullopt);
}

// The first answer wins: report() followed by cancel() keeps the report, and closed() is emitted
// once. The answer is stored before the signal because a listener may read it at once.
void ReportDialogModel::finish(std::optional<Answer> answer) {
    if (answered_)
        return;
    answered_ = true;
    answer_ = answer;
    emit closed();
}

QCoro::Task<bool> showReportDialog(ReportDialogHost host, QPointer<ChatScreenEngine> engine,
                                   QString accountId, std::optional<QString> conversationId,
                                   bool blockByDefault, int64_t messageCount) {
    if (!engine || !host.present)
        co_return false;
    const ChatL10n& chat = host.texts ? *host.texts : L10nContext::chatL10n(BuildContext{});
    const QString name = engine->displayNameOf(accountId);
    // Worded now: the catalogue may be gone once the dialog has closed.
    const QString blockedText = chat.reportedAndBlocked(name);
    const QString reportedText = chat.reported(name);
    const QString failedText = chat.reportFailed();
    // An account already blocked starts with the box clear, even when blockByDefault is true.
    const bool initialBlock = blockByDefault && !engine->isBlocked(accountId);

    auto model = std::make_unique<ReportDialogModel>(chat, name, initialBlock);
    ReportDialogModel* raw = model.get();
    host.present(raw);
    // present() may get an answer before it returns. closed() has then already fired, and waiting
    // for it would never end.
    if (!raw->answered()) {
        auto waiting = qCoro(raw, &ReportDialogModel::closed);
        co_await std::move(waiting);
    }
    // Copied, because answer() returns a reference into the model, which is handed over for
    // deletion next.
    const std::optional<ReportDialogModel::Answer> answer = raw->answer();
    // The dialog may still be bound to the model while it closes.
    model.release()->deleteLater();
    // A dismissal and an engine lost during the wait both end here without a snack bar.
    if (!answer || !engine)
        co_return false;
    try {
        auto reporting =
            engine->report(accountId, answer->block, conversationId, messageCount, answer->reason);
        co_await std::move(reporting);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("report failed (%1)").arg(currentExceptionTypeName());
        if (host.say)
            host.say(failedText);
        co_return false;
    }
    if (host.say)
        host.say(answer->block ? blockedText : reportedText);
    co_return true;
}
