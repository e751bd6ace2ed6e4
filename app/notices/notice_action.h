#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <stdexcept>

// A notification response as the operating system's service hands it over.
struct NotificationResponse {
    std::optional<QString> payload;
    std::optional<QString> actionId; // none for a tap on the notice itself
    std::optional<QString> input;    // typed reply
    friend bool operator==(const NotificationResponse&, const NotificationResponse&) = default;
};

// A port message whose values are not what our own writer puts there: a foreign sender.
class NoticeMapTypeError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A notice tap, notice action or background job.
struct NoticeAction {
    QString job;
    std::optional<QString> conversationId;
    std::optional<QString> callId;
    std::optional<QString> input;
    std::optional<QString> target;
    std::optional<QString> slot;

    // Reads the payloads "chat:[slot:]conversation", "call:[slot:]conversation:call" and
    // "reels:[slot:]…"; the button id becomes the job. Nothing for any other payload.
    static std::optional<NoticeAction> fromPayload(const std::optional<QString>& payload,
                                                   const std::optional<QString>& buttonId,
                                                   const std::optional<QString>& input);
    static std::optional<NoticeAction> fromResponse(const NotificationResponse& response);

    // The six keys, absent fields as null values.
    QVariantMap toMap() const;
    // Nothing when "job" is missing or not a text; other keys than the six are ignored. A
    // known key holding anything but a text or null throws NoticeMapTypeError.
    static std::optional<NoticeAction> fromMap(const QVariantMap& map);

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
