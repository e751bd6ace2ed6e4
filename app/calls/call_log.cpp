#include "calls/call_log.h"

#include <QCoro/QCoroTask>

std::unique_ptr<CallLog> CallLog::on(std::shared_ptr<LocalStore> store,
                                     std::shared_ptr<MlsVault> vault) {
    return std::make_unique<CallLog>(std::move(store), std::move(vault));
}

CallLog::CallLog(std::shared_ptr<LocalStore> store, std::shared_ptr<MlsVault> vault)
    : store_(std::move(store))
    , vault_(std::move(vault)) {}

CallLog::~CallLog() = default;

QCoro::Task<void> CallLog::load() {
    loaded_ = true;
    co_return;
}

void CallLog::add(CallRecord record) {
    records_.prepend(std::move(record));
    while (records_.size() > kMaxRecords)
        records_.removeLast();
    emit changed();
}

int CallLog::unseenMissed() const {
    int n = 0;
    for (const CallRecord& r : records_) {
        if (seenUpTo_ && r.at.micros <= seenUpTo_->micros)
            break;
        if (r.incoming && (!r.answered || r.busy))
            ++n;
    }
    return n;
}

void CallLog::markSeen() {
    if (records_.isEmpty())
        return;
    seenUpTo_ = records_.first().at;
    emit changed();
}
