#pragma once

#include "platform/share_sheet.h"

#include <QCoro/QCoroTask>
#include <QStringList>

namespace kit {

// Stands in for the system share sheet while it lives: records every text and answers as set.
class RecordingShareSheet final : public ShareSheet {
public:
    RecordingShareSheet() { setShareSheet(this); }
    ~RecordingShareSheet() override { setShareSheet(nullptr); }
    QCoro::Task<ShareOutcome> share(QString text) override {
        texts.append(text);
        co_return answer;
    }
    QStringList texts;
    ShareOutcome answer{true, false};
};

} // namespace kit
