#pragma once

#include <QCoro/QCoroFwd>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class DiscoverApi;
class DiscoverL10n;
class ReelSheetHost;

// The report reasons under a title, in their fixed order; none when the sheet is dismissed.
QCoro::Task<std::optional<QString>> askReportReason(ReelSheetHost& host, const DiscoverL10n& texts,
                                                    QString title);

// Asks the reason, sends the report and says how it went. False when nothing was sent: no
// reason, the screen gone meanwhile, or a failure (which is said).
QCoro::Task<bool> reportReel(QPointer<QObject> screen, ReelSheetHost& host, DiscoverApi& client,
                             const DiscoverL10n& texts, std::function<void(const QString&)> say,
                             QString reelId);
