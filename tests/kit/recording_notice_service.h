#pragma once

#include "kit/pulse.h"
#include "notices/notice_service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

namespace kit {

// A notice service that writes down what it was asked and keeps what is "on screen".
class RecordingNoticeService final : public NoticeService {
public:
    struct Shown {
        int id = 0;
        QString title;
        std::optional<QString> body;
        std::optional<QString> payload;
        NoticeDetails details;
    };

    // "show <id>", "cancel <id>" in call order.
    QStringList log;
    QList<Shown> shows;
    QMap<int, Shown> onScreen;
    int initialised = 0;
    OnResponse onResponse;
    NoticeCapabilities caps{true, true, false};
    std::optional<NotificationResponse> launch;
    // Ids the service refuses to show, and whether listing fails.
    QSet<int> refuse;
    bool listingFails = false;
    // What active() reports instead of onScreen's group keys (a service that has none).
    bool reportsGroupKeys = true;

    // When set, initialising waits for it to fire, as a slow notification server does.
    Pulse* holdInitialise = nullptr;

    QCoro::Task<void> initialise(QString, QString, QString, OnResponse r) override {
        if (initialised++ == 0)
            onResponse = std::move(r);
        if (holdInitialise)
            co_await holdInitialise->wait();
    }
    QCoro::Task<void> show(int id, QString title, std::optional<QString> body,
                           std::optional<QString> payload, NoticeDetails details) override {
        log << QStringLiteral("show %1").arg(id);
        if (refuse.contains(id))
            throw NoticeServiceError("refused");
        Shown s{id, std::move(title), std::move(body), std::move(payload), std::move(details)};
        shows << s;
        onScreen.insert(id, s);
        co_return;
    }
    QCoro::Task<void> cancel(int id) override {
        log << QStringLiteral("cancel %1").arg(id);
        onScreen.remove(id);
        co_return;
    }
    QCoro::Task<QList<ActiveNotice>> active() override {
        if (listingFails)
            throw NoticeServiceError("cannot list");
        QList<ActiveNotice> out;
        for (const Shown& s : onScreen)
            out.append(
                {s.id, reportsGroupKeys ? s.details.groupKey.value_or(QString()) : QString()});
        co_return out;
    }
    std::optional<NotificationResponse> launchResponse() override { return launch; }
    NoticeCapabilities capabilities() const override { return caps; }

    // The last notice shown under an id.
    const Shown* last(int id) const {
        for (auto it = shows.crbegin(); it != shows.crend(); ++it)
            if (it->id == id)
                return &*it;
        return nullptr;
    }
};

// A notice service whose initialise fails, like a desktop without a notification server.
class RefusingNoticeService final : public NoticeService {
public:
    QCoro::Task<void> initialise(QString, QString, QString, OnResponse) override {
        throw NoticeServiceUnavailable("no notification server");
        co_return;
    }
    QCoro::Task<void> show(int, QString, std::optional<QString>, std::optional<QString>,
                           NoticeDetails) override {
        co_return;
    }
    QCoro::Task<void> cancel(int) override { co_return; }
    QCoro::Task<QList<ActiveNotice>> active() override { co_return QList<ActiveNotice>(); }
    std::optional<NotificationResponse> launchResponse() override { return std::nullopt; }
    NoticeCapabilities capabilities() const override { return {}; }
};

} // namespace kit
