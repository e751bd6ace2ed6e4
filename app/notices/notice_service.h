#pragma once

#include "notices/notice_action.h"
#include "platform/time.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// One button of a notice; the id is the job word it becomes.
struct NoticeButton {
    QString id;
    QString label;
    bool typed = false; // takes a typed reply
    QString hint;       // the reply field's hint
    friend bool operator==(const NoticeButton&, const NoticeButton&) = default;
};

// One line of a conversation-style notice.
struct NoticeConversationLine {
    QString sender;
    QString text;
    Time at;
    friend bool operator==(const NoticeConversationLine&, const NoticeConversationLine&) = default;
};

enum class NoticeUrgency { low, normal, critical };

// What a richer notice service shows beside the title and body; a plain one ignores it.
struct NoticeDetails {
    std::optional<QString> groupKey;
    QList<NoticeButton> buttons;
    std::optional<QString> secondaryText;
    QList<NoticeConversationLine> conversation;
    bool groupConversation = false;
    NoticeUrgency urgency = NoticeUrgency::normal;
    // Repeats its alert and stays until answered or removed (the ringing call).
    bool insistent = false;
    std::optional<Time> at;
    // "im.received" for messages, "Reels" for Discover notices.
    std::optional<QString> category;
    friend bool operator==(const NoticeDetails&, const NoticeDetails&) = default;
};

struct ActiveNotice {
    int id = 0;
    QString groupKey; // empty when the service reports none
    friend bool operator==(const ActiveNotice&, const ActiveNotice&) = default;
};

struct NoticeCapabilities {
    bool buttons = false;
    bool typedReply = false;
    bool bodyMarkup = false;
};

// Raised when the platform has no notice service to talk to.
class NoticeServiceUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The operating system's notification service. Operations fail before initialise.
class NoticeService {
public:
    using OnResponse = std::function<void(const NotificationResponse&)>;
    virtual ~NoticeService();

    // Once per process; a second call does nothing. Fails when the platform has no service.
    virtual QCoro::Task<void> initialise(QString appName, QString appUserModelId,
                                         QString activatorGuid, OnResponse onResponse) = 0;
    // Showing an id that is on screen replaces that notice.
    virtual QCoro::Task<void> show(int id, QString title, std::optional<QString> body,
                                   std::optional<QString> payload, NoticeDetails details) = 0;
    virtual QCoro::Task<void> cancel(int id) = 0;
    virtual QCoro::Task<QList<ActiveNotice>> active() = 0;
    virtual std::optional<NotificationResponse> launchResponse() = 0;
    virtual NoticeCapabilities capabilities() const = 0;
};

// The process's notice service: the installed one, else the platform's (made on first use on
// the UI thread), none under the test harness.
std::shared_ptr<NoticeService> processNoticeService();
// Tests put a service of their own in place for the whole process (empty removes it).
void installNoticeService(std::shared_ptr<NoticeService> service);

// A call to the service that failed or was refused.
class NoticeServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
