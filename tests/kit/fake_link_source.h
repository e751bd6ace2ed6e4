#pragma once

#include "platform/link_source.h"

#include <QCoro/QCoroTask>

namespace kit {

// Links as a test hands them over: the launch link, then each `send`.
class FakeLinkSource final : public LinkSource {
public:
    std::optional<QUrl> launch;
    int launchReads = 0;

    QCoro::Task<std::optional<QUrl>> initialLink() override {
        ++launchReads;
        co_return launch;
    }
    void send(const QString& url) { emit link(QUrl(url)); }
};

} // namespace kit
