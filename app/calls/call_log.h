#pragma once

#include "platform/time.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class LocalStore;
class MlsVault;

// One call as the log keeps it.
struct CallRecord {
    QString callId;
    QString conversationId;
    QString peerAccountId;
    bool incoming = false;
    bool answered = false;
    bool busy = false;
    bool video = false;
    Time at;
};

// The account's call log: at most 500 records, newest first. Until the calls work lands it
// keeps its records in memory only and starts empty.
class CallLog : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRecords = 500;

    static std::unique_ptr<CallLog> on(std::shared_ptr<LocalStore> store,
                                       std::shared_ptr<MlsVault> vault);
    CallLog(std::shared_ptr<LocalStore> store, std::shared_ptr<MlsVault> vault);
    ~CallLog() override;

    QCoro::Task<void> load();
    bool loaded() const { return loaded_; }

    const QList<CallRecord>& records() const { return records_; }
    void add(CallRecord record);
    // Incoming calls, unanswered or busy, newer than the seen mark.
    int unseenMissed() const;
    // Moves the seen mark to the newest record.
    void markSeen();

signals:
    void changed();

private:
    std::shared_ptr<LocalStore> store_;
    std::shared_ptr<MlsVault> vault_;
    QList<CallRecord> records_;
    std::optional<Time> seenUpTo_;
    bool loaded_ = false;
};
