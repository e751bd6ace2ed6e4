#pragma once

#include <QObject>
#include <QString>
#include <optional>

// A notification response as the operating system's service hands it over.
struct NotificationResponse {
    std::optional<QString> payload;
    std::optional<QString> actionId; // none for a tap on the notice itself
    std::optional<QString> input;    // typed reply
};

// A notice tap, notice action or background job.
struct NoticeAction {
    QString job;
    std::optional<QString> conversationId;
    std::optional<QString> callId;
    std::optional<QString> input;
    std::optional<QString> target;
    std::optional<QString> slot;

    // Payloads "call:" slot ":" conversation ":" call id and "chat:" slot ":" conversation; the
    // job is the action's id, or "open_call" / "open" for a tap. None for any other payload.
    static std::optional<NoticeAction> fromResponse(const NotificationResponse& response);
    friend bool operator==(const NoticeAction&, const NoticeAction&) = default;
};

// "wake_reels" and "open_reels".
bool isReelsAction(const NoticeAction& action);

// The process-wide broadcast stream of notice actions; listeners get only later actions.
class NoticeActions : public QObject {
    Q_OBJECT
public:
    void add(const NoticeAction& action) { emit actions(action); }
signals:
    void actions(const NoticeAction& action);
};
NoticeActions& appNoticeActions();
