#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

class CallsL10n;
struct CallRecord;

// How the calls tab sorts a record: placed here, missed (unanswered or busy), or answered.
enum class CallKind { outgoing, missed, incoming };
CallKind callKindOf(const CallRecord& record);

// Neighbouring records with the same conversation, kind, video flag and local calendar day fold
// into one row; the rows keep the log's order.
QList<QList<CallRecord>> groupCalls(const QList<CallRecord>& records);
// The second line of a row: missed, the direction with the length, or how it ended.
QString callSummary(const CallRecord& record, const CallsL10n& texts);
// "42 s", "3:05", "1:02:03".
QString callLength(std::chrono::milliseconds duration, const CallsL10n& texts);

// The favourites strip: the favourites the tab can show, then the most called other one-to-one
// conversations (ties: the most recent first) up to four in all. `shown` tells whether a
// conversation is known and no group.
QStringList favoritesStrip(const QStringList& favorites, const QList<CallRecord>& entries,
                           const std::function<bool(const QString&)>& shown);
