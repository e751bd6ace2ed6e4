#pragma once

#include "calls/call_types.h"
#include "platform/bytes.h"
#include "platform/json_fwd.h"
#include "platform/time.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class LocalStore;
class MlsVault;
class SerialQueue;
struct CallSession;

// One call as the log keeps it.
struct CallRecord {
    QString id;
    QString conversationId;
    // The other account; for a group call the account that rang it.
    QString peer;
    bool outgoing = false;
    bool group = false;
    bool video = false;
    // When the call began, UTC.
    Time at;
    // Connected time.
    std::optional<std::chrono::milliseconds> duration;
    CallEnd end = CallEnd::hungUp;

    friend bool operator==(const CallRecord&, const CallRecord&) = default;

    // The record of a finished one-to-one session; its duration runs from the first connection
    // to now.
    static CallRecord of(const CallSession& session, Time now);
    Json toJson() const;
    // Nothing for a malformed object.
    static std::optional<CallRecord> fromJson(const Json& json);
};

// The account's call history in one sealed file, "calls.bin": records newest first (at most
// 500), the favourite conversations of the calls tab and the point up to which missed calls are
// seen. Every change notifies at once and queues a save behind the previous one. A file that
// could not be read is never overwritten until the next load.
class CallLog : public QObject {
    Q_OBJECT
public:
    static constexpr int cap = 500;
    static constexpr int kMaxFavorites = 8;
    static inline const QString kFile = QStringLiteral("calls.bin");

    // The vault's seal and open under a label (MlsVault::sealData / openData).
    using Seal = std::function<QCoro::Task<Bytes>(QString label, Bytes data)>;
    struct Sealer {
        Seal seal;
        Seal open;
    };

    static std::unique_ptr<CallLog> on(std::shared_ptr<LocalStore> store,
                                       std::shared_ptr<MlsVault> vault);
    // A log without a store or vault keeps everything in memory.
    CallLog(std::shared_ptr<LocalStore> store, std::shared_ptr<MlsVault> vault,
            const Clock* clock = nullptr);
    CallLog(std::shared_ptr<LocalStore> store, Sealer sealer, const Clock* clock = nullptr);
    ~CallLog() override;

    QCoro::Task<void> load();
    void add(CallRecord record);
    // Every record with the id; saves even when none was there.
    void remove(const QString& callId);
    // Every record; favourites and the seen mark stay.
    void clear();

    QList<CallRecord> entries() const { return entries_; }
    QStringList favorites() const { return favorites_; }
    bool isFavorite(const QString& conversationId) const;
    // Removes a favourite, or adds one unless there are eight; false when refused.
    bool toggleFavorite(const QString& conversationId);
    // Incoming calls that ended unanswered or busy, begun after the seen mark.
    int unseenMissed() const;
    // Moves the seen mark to now, or to the newest call when that is later.
    void markSeen();
    Time seen() const { return seen_; }
    // The file exists but could not be read.
    bool broken() const { return broken_; }

    // Completes once every save queued so far has run.
    QCoro::Task<void> saved();

signals:
    void changed();

private:
    void changedAndSave();
    QCoro::Task<void> save();
    void sortNewestFirst();

    std::shared_ptr<LocalStore> store_;
    Sealer sealer_;
    const Clock* clock_;
    QList<CallRecord> entries_;
    QStringList favorites_;
    Time seen_{0, true};
    bool broken_ = false;
    std::unique_ptr<SerialQueue> saves_;
};
