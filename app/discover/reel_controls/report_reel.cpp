/*
 * Runs a report as one coroutine chain: reportReel waits for askReportReason to show the sheet,
 * sends the chosen code, then passes an outcome text to say. The chain can stay suspended for as
 * long as the sheet is open, so host and texts, held by reference, must outlive it, while the
 * screen and the client are watched through QPointers.
 */
#include "discover/reel_controls/report_reel.h"

#include "discover/discover_api.h"
#include "discover/reel_controls/reel_labels.h"
#include "discover/ui/reel_sheets.h"
#include "l10n/discover/discover_l10n.h"

#include <QCoro/QCoroTask>
#include <memory>

QCoro::Task<std::optional<QString>> askReportReason(ReelSheetHost& host, const DiscoverL10n& texts,
                                                    QString title) {
    QList<ChoiceSheetModel::Row> rows;
    for (const QString& code : reportReasonOrder())
        rows.append({code, QStringLiteral("report-reason-") + code, QString(),
                     reasonLabel(texts, code), false});
    // Owned by this coroutine's frame: the host gets only a raw pointer, and the answer is read
    // after the wait.
    auto sheet = std::make_unique<ChoiceSheetModel>(std::move(title), std::move(rows));
    auto showing = host.show(QStringLiteral("choiceSheet"), sheet.get());
    co_await showing;
    co_return sheet->answer();
}

QCoro::Task<bool> reportReel(QPointer<QObject> screen, ReelSheetHost& host, DiscoverApi& client,
                             const DiscoverL10n& texts, std::function<void(const QString&)> say,
                             QString reelId) {
    QPointer<DiscoverApi> api(&client);
    auto asking = askReportReason(host, texts, texts.reportTitle());
    const std::optional<QString> reason = co_await asking;
    if (!reason || !screen || !api)
        co_return false;
    try {
        auto sending = api->report(reelId, *reason);
        co_await sending;
    } catch (...) {
        if (screen && say)
            say(errorText(texts, std::current_exception()));
        co_return false;
    }
    // The report has been sent by now, so the result is true even when the screen is gone.
    if (screen && say)
        say(texts.reported());
    co_return true;
}
