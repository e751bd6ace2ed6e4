#pragma once

#include "notices/notice_action.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QString>
#include <QThread>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class Timers;

// A thread with its own event loop that runs one entry coroutine and ends when it completes.
// Workers share no objects with the app: each makes its own clients, stores and engines.
class BackgroundWorker final : public QThread {
    Q_OBJECT
public:
    using Entry = std::function<QCoro::Task<void>()>;
    // Starts a worker; the process keeps it until it has ended.
    static void spawn(Entry entry);
    // Workers started and not yet ended.
    static int live();

protected:
    void run() override;

private:
    explicit BackgroundWorker(Entry entry);
    Entry entry_;
};

// One slot's chat as the fetch worker holds it.
class FetchChat {
public:
    virtual ~FetchChat();
    // Never fails: a failure is recorded for the slot.
    virtual QCoro::Task<void> run(NoticeAction action) = 0;
    virtual QCoro::Task<void> close() = 0;
    // A job failed on the slot in this run.
    virtual bool failed() const = 0;
    // The notifier still rings for a call.
    virtual bool ringing() const = 0;
    // Entries failed since opening and no message notice was raised.
    virtual bool unreadUnnoticed() const = 0;
    virtual QCoro::Task<void> endCall() = 0;
    virtual QCoro::Task<void> newMessageUnread() = 0;
};

struct FetchSlot {
    QString id;
    std::optional<QString> label; // for notices
};

struct FetchDevice {
    QList<FetchSlot> accounts;
    std::optional<QString> active;
    std::optional<QString> language;
};

// What a fetch worker works with. The app's is made by the push provider; tests give fakes.
struct FetchEnv {
    Timers* timers = nullptr;
    QString supportFolder;
    // The device's slots and the settings' language; failures end the run.
    std::function<QCoro::Task<FetchDevice>()> load;
    // A slot's chat, or none (the failure already recorded).
    std::function<QCoro::Task<std::unique_ptr<FetchChat>>(
        QString slot, std::optional<QString> label, std::optional<QString> language)>
        open;
    // The Discover check of one slot; never fails.
    std::function<QCoro::Task<void>(QString slot, std::optional<QString> label)> reels;
};

// The job of a wake-up's data ("t": "m", "c" or "d"); none for anything else.
std::optional<QString> pushJob(const QVariantMap& data);

// Entry points of a worker: a wake-up push, and a notice response that reached no app.
QCoro::Task<void> onBackgroundPush(QVariantMap data, FetchEnv env);
QCoro::Task<void> onBackgroundNoticeAction(NotificationResponse response, FetchEnv env);

// Offers the job to the running app; else this worker becomes the one fetch worker of the
// process, or hands the job to the one that runs. Completes once the job and what it queued ran.
QCoro::Task<void> runChatJob(QVariantMap job, FetchEnv env);
