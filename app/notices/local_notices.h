#pragma once

#include "notices/notice_action.h"
#include "platform/time.h"

#include <QCoro/QCoroFwd>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class NoticeService;
class PhoneAccounts;
class ShellL10n;

// One message line of a notice.
struct NoticeLine {
    QString sender;
    QString text;
    Time at;
    friend bool operator==(const NoticeLine&, const NoticeLine&) = default;
};

// What chat and Discover code raise notices through.
class Notices {
public:
    virtual ~Notices();
    virtual QCoro::Task<void> message(QString conversationId, QString title, bool group,
                                      QList<NoticeLine> lines, bool preview,
                                      bool request = false) = 0;
    virtual QCoro::Task<void> incomingCall(QString callId, QString conversationId,
                                           std::optional<QString> caller, bool video) = 0;
    virtual QCoro::Task<void> missedCall(QString conversationId, QString caller) = 0;
    virtual QCoro::Task<void> endCall() = 0;
    virtual QCoro::Task<void> reels(Time at, int id, QString payload, QString text) = 0;
    virtual QCoro::Task<void> clearConversation(QString conversationId) = 0;
};

// The operating-system notices of one account slot.
class LocalNotices final : public Notices {
public:
    using OnAction = std::function<void(const NotificationResponse&)>;

    static constexpr int kCallId = 1;
    static constexpr int kNewMessageId = 2;
    static constexpr int kReelsIdBase = 0x40000400;
    static constexpr int kMaxLines = 8;

    // Initialises the process's notice service, then builds over it. None under the test
    // harness unless a test put a service in place; a service that cannot start fails.
    static QCoro::Task<std::unique_ptr<LocalNotices>> create(std::optional<QString> label,
                                                             std::optional<QString> language,
                                                             OnAction onAction,
                                                             std::optional<QString> slot);

    LocalNotices(std::shared_ptr<NoticeService> service, std::optional<QString> language,
                 std::optional<QString> slot, std::optional<QString> label);
    ~LocalNotices() override;

    QCoro::Task<void> message(QString conversationId, QString title, bool group,
                              QList<NoticeLine> lines, bool preview, bool request = false) override;
    QCoro::Task<void> incomingCall(QString callId, QString conversationId,
                                   std::optional<QString> caller, bool video) override;
    QCoro::Task<void> missedCall(QString conversationId, QString caller) override;
    QCoro::Task<void> endCall() override;
    QCoro::Task<void> reels(Time at, int id, QString payload, QString text) override;
    QCoro::Task<void> clearConversation(QString conversationId) override;

    // This slot's message notices go; the ringing call and Discover notices stay.
    QCoro::Task<void> clearMessages();
    // The generic notice of a worker that could not read the messages.
    QCoro::Task<void> newMessageUnread();
    std::optional<NotificationResponse> launchResponse();

    // 31-bit FNV-1a of the UTF-16 units, in the message range.
    static int noticeId(QStringView key);
    static int reelsNoticeId(QStringView key);
    // "varnok.account." + slot; none for the first slot.
    std::optional<QString> groupKey() const;
    const QList<NoticeLine> pendingOf(const QString& conversationId) const {
        return pending_.value(conversationId);
    }
    const ShellL10n& texts() const { return *texts_; }
    // A wrapper owned by these notices, so its lifetime follows them.
    Notices* keep(std::unique_ptr<Notices> wrapper);

private:
    int idOf(const QString& key) const;
    QString slotOrFirst() const;
    bool firstSlot() const;

    std::shared_ptr<NoticeService> service_;
    std::unique_ptr<ShellL10n> texts_;
    QString replyHint_;
    std::optional<QString> slot_;
    std::optional<QString> label_;
    QHash<QString, QList<NoticeLine>> pending_;
    std::vector<std::unique_ptr<Notices>> kept_;
};

// The notices of a slot that is not shown: every name they show carries the slot's label.
class AccountNotices final : public Notices {
public:
    AccountNotices(LocalNotices* inner, std::function<QString(const QString&)> label);

    QCoro::Task<void> message(QString conversationId, QString title, bool group,
                              QList<NoticeLine> lines, bool preview, bool request = false) override;
    QCoro::Task<void> incomingCall(QString callId, QString conversationId,
                                   std::optional<QString> caller, bool video) override;
    QCoro::Task<void> missedCall(QString conversationId, QString caller) override;
    QCoro::Task<void> endCall() override;
    QCoro::Task<void> reels(Time at, int id, QString payload, QString text) override;
    QCoro::Task<void> clearConversation(QString conversationId) override;

private:
    LocalNotices* inner_;
    std::function<QString(const QString&)> label_;
};

// The notices themselves without a label, else a labelling wrapper that they own.
Notices* labelledNotices(LocalNotices* notices, const std::optional<QString>& label,
                         const QString& language);

// Maps a text to "<label> · <text>" in the notice language; the label is isolated in
// right-to-left languages so a masked phone number keeps its order.
std::function<QString(const QString&)> accountPrefix(const QString& label,
                                                     const std::optional<QString>& language);

// The shell catalogue of a notice language: the platform's when none is given.
std::unique_ptr<ShellL10n> noticeTexts(const std::optional<QString>& language);

// The slot's label, else its masked phone, else the app's name; none when there is only one
// slot or for the active slot.
std::optional<QString> accountLabelForNotices(const PhoneAccounts& accounts, const QString& slot);
