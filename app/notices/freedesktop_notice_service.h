#pragma once

#include "notices/notice_service.h"

#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QStringList>

// Notices over org.freedesktop.Notifications. The protocol cannot list what is shown, so the
// service keeps its own table of our ids and what the server made of them.
class FreedesktopNoticeService final : public QObject, public NoticeService {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";

    explicit FreedesktopNoticeService(QDBusConnection bus, QObject* parent = nullptr);
    ~FreedesktopNoticeService() override;

    QCoro::Task<void> initialise(QString appName, QString appUserModelId, QString activatorGuid,
                                 OnResponse onResponse) override;
    QCoro::Task<void> show(int id, QString title, std::optional<QString> body,
                           std::optional<QString> payload, NoticeDetails details) override;
    QCoro::Task<void> cancel(int id) override;
    QCoro::Task<QList<ActiveNotice>> active() override;
    // A click after the app quit cannot start it here: no bus activation is installed.
    std::optional<NotificationResponse> launchResponse() override { return std::nullopt; }
    NoticeCapabilities capabilities() const override;

private slots:
    void onActionInvoked(uint serverId, const QString& key);
    void onReplied(uint serverId, const QString& text);
    void onClosed(uint serverId, uint reason);

private:
    struct Entry {
        uint serverId = 0;
        QString groupKey;
        std::optional<QString> payload;
    };
    // A signal about a server id we do not know yet, while a Notify answer is still on its way.
    struct Early {
        uint serverId = 0;
        bool closed = false;
        std::optional<QString> actionId;
        std::optional<QString> input;
    };
    std::optional<int> idOf(uint serverId) const;
    void respond(uint serverId, std::optional<QString> actionId, std::optional<QString> input);
    void replayEarly(uint serverId);

    QDBusConnection bus_;
    enum class State { fresh, starting, ready } state_ = State::fresh;
    QStringList capabilities_;
    OnResponse onResponse_;
    QMap<int, Entry> table_;
    int notifying_ = 0;
    QList<Early> early_;
};
