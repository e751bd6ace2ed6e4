#include "storage/platform_secure_values.h"

#include <QObject>
#include <coroutine>
#include <memory>
#include <qt6keychain/keychain.h>

namespace {

struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

template <typename J> using JobPtr = std::unique_ptr<J, JobDeleter>;

template <typename J> JobPtr<J> makeJob(const QString& key) {
    JobPtr<J> job(new J(PlatformSecureValues::serviceName()));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Starts the job and completes once it finished. Connected before start(): some back ends
// report a failure from inside start().
QCoro::Task<void> finished(QKeychain::Job* job) {
    struct Wait {
        bool done = false;
        std::coroutine_handle<> waiter;
    };
    auto wait = std::make_shared<Wait>();
    QObject::connect(job, &QKeychain::Job::finished, job, [wait, job](QKeychain::Job*) {
        wait->done = true;
        // Resumed from the event loop, never inside the job's own signal: the caller deletes the
        // job, and the back end still touches it after emitting.
        if (const auto h = std::exchange(wait->waiter, {}))
            QMetaObject::invokeMethod(
                job, [h] { h.resume(); }, Qt::QueuedConnection);
    });
    job->start();
    struct Awaiter {
        std::shared_ptr<Wait> wait;
        bool await_ready() const { return wait->done; }
        void await_suspend(std::coroutine_handle<> h) { wait->waiter = h; }
        void await_resume() const {}
    };
    // A named awaiter: GCC 12 destroys an aggregate temporary inside co_await twice.
    Awaiter awaiter{wait};
    co_await awaiter;
}

} // namespace

SecureStoreJobError::SecureStoreJobError(int code)
    : SecureValuesError(Kind::Platform, "secret store failed")
    , code_(code) {}

QString PlatformSecureValues::serviceName() {
    return QStringLiteral("Varnok");
}

QCoro::Task<std::optional<QString>> PlatformSecureValues::read(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(key);
    co_await finished(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw SecureStoreJobError(job->error());
    co_return job->textData();
}

QCoro::Task<void> PlatformSecureValues::write(QString key, QString value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(value);
    co_await finished(job.get());
    if (job->error() != QKeychain::NoError)
        throw SecureStoreJobError(job->error());
}

QCoro::Task<void> PlatformSecureValues::remove(QString key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(key);
    co_await finished(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw SecureStoreJobError(job->error());
}

SecureValues& platformSecureValues() {
    static PlatformSecureValues values;
    return values;
}
