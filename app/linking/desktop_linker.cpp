/*
 * Keeps a link code on offer until a phone approves it, then enrols the computer with the token
 * that comes back. start() launches run() once, which wraps runLoop() and always records the end
 * in loopDone_ before it queues finished() for the waiters. runLoop() publishes each step through
 * set(), and a LinkFailure sends it back for a new code after a pause. Once disposed, the object
 * must outlive a running loop, so deletion is left to the end of run().
 */
#include "linking/desktop_linker.h"

#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/detach.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDebug>

namespace {

struct Wait {
    DesktopLinker::Trouble trouble;
    std::chrono::seconds wait;
};

// The order of the tests matters: a 429 that carries too_many_devices waits 10 seconds, and only
// other 429 answers follow retryAfter, or 30 seconds without one. A 410 gives no trouble and no
// wait, so a new code is requested at once.
Wait waitAfter(const LinkFailure& f) {
    using T = DesktopLinker::Trouble;
    if (f.status() == 410)
        return {T::none, std::chrono::seconds(0)};
    if (f.error() == u"network")
        return {T::offline, std::chrono::seconds(5)};
    if (f.error() == u"linking_off")
        return {T::off, std::chrono::seconds(60)};
    if (f.error() == u"too_many_devices")
        return {T::tooMany, std::chrono::seconds(10)};
    if (f.status() == 429)
        return {T::failed, f.retryAfter().value_or(std::chrono::seconds(30))};
    return {T::failed, std::chrono::seconds(10)};
}

} // namespace

DesktopLinker::DesktopLinker(LinkService& service, QString deviceName, const Clock& clock,
                             Timers& timers, QObject* parent)
    : QObject(parent)
    , service_(service)
    , deviceName_(std::move(deviceName))
    , clock_(clock)
    , timers_(timers) {}

DesktopLinker::~DesktopLinker() = default;

QCoro::Task<void> DesktopLinker::start() {
    if (!started_) {
        started_ = true;
        detach(this, run(), QStringLiteral("desktop linking"));
    }
    return waitDone();
}

// The flag is tested first because finished fires once; a caller arriving after that would
// otherwise wait forever.
QCoro::Task<void> DesktopLinker::waitDone() {
    if (!loopDone_)
        co_await qCoro(this, &DesktopLinker::finished);
}

void DesktopLinker::dispose() {
    disposed_ = true;
    disconnect(this, &DesktopLinker::changed, nullptr, nullptr);
    // With the loop still running, its coroutine uses this object, so run() does the deleting
    // instead.
    if (loopDone_ || !started_)
        deleteLater();
}

void DesktopLinker::set(Phase phase, Trouble trouble, std::optional<LinkCode> start) {
    phase_ = phase;
    trouble_ = trouble;
    // The old code survives only a call with Phase::showing and no new code; any other phase
    // without one clears it, so linking and linked show none.
    if (start || phase != Phase::showing)
        current_ = std::move(start);
    if (!disposed_)
        emit changed();
}

QCoro::Task<void> DesktopLinker::run() {
    try {
        co_await runLoop();
    } catch (...) {
        // A malformed answer or another fault: the loop ends; the screen offers a retry.
        qDebug().noquote() << "desktop linking ended (" + currentExceptionTypeName() + ")";
        unexpectedEnd_ = true;
        if (!disposed_)
            emit changed();
    }
    loopDone_ = true;
    // Waiters resume from the event loop, never inside this frame.
    QMetaObject::invokeMethod(
        this,
        [this] {
            emit finished();
            if (disposed_)
                deleteLater();
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> DesktopLinker::runLoop() {
    QString digest;
    try {
        const QByteArray key = co_await service_.publicKey();
        digest = b64url(QCryptographicHash::hash(key, QCryptographicHash::Sha256));
    } catch (...) {
        set(Phase::starting, Trouble::noKeyring);
        // This is a normal return, so endedUnexpectedly() stays false and trouble() tells the
        // reason.
        co_return;
    }
    while (!disposed_) {
        std::chrono::seconds wait{0};
        try {
            set(Phase::starting, trouble_);
            QString platform = QStringLiteral("windows");
            LinkCode code = co_await service_.linkBegin(deviceName_, platform, digest);
            const Time startedAt = clock_.now();
            set(Phase::showing, Trouble::none, code);
            // Lifetime counts from the answer's arrival on the local clock. With 180 seconds and a
            // 2 second poll that is at most 90 polls before a new code is fetched.
            while (!disposed_ && clock_.now() - startedAt < code.expiresIn) {
                co_await timers_.sleep(kPollInterval);
                if (disposed_)
                    co_return;
                const auto token = co_await service_.linkPoll(code.linkId, code.pollToken);
                if (token) {
                    // Enrols even when disposed meanwhile: the phone has approved this device.
                    set(Phase::linking, Trouble::none);
                    co_await service_.enroll(*token);
                    set(Phase::linked, Trouble::none);
                    co_return;
                }
            }
            continue;
        } catch (const LinkFailure& failure) {
            if (disposed_)
                co_return;
            const Wait next = waitAfter(failure);
            set(Phase::starting, next.trouble);
            // The pause is only noted here, since C++ forbids co_await inside a catch handler.
            wait = next.wait;
        }
        if (wait.count() > 0)
            co_await timers_.sleep(wait);
    }
}
