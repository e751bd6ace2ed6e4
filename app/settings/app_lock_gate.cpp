#include "settings/app_lock_gate.h"

#include "l10n/shell/shell_l10n.h"
#include "platform/detach.h"
#include "settings/english_texts.h"

#include <QCoro/QCoroTask>
#include <QQuickWindow>

AppLockGate::AppLockGate(Covered covered, Authenticate authenticate, std::function<void()> unlock,
                         Texts texts, QObject* parent)
    : QObject(parent)
    , coveredNow_(std::move(covered))
    , authenticate_(std::move(authenticate))
    , unlock_(std::move(unlock))
    , texts_(texts ? std::move(texts) : Texts(englishShellTexts)) {
    // Created covering: it asks after its first frame, as on any change to covered.
    covered_ = coveredNow_ && coveredNow_();
    askAfterFrame_ = covered_;
}

AppLockGate::~AppLockGate() {
    *alive_ = false;
}

QString AppLockGate::lockedText() const {
    return texts_().appLocked();
}

QString AppLockGate::unlockText() const {
    return texts_().unlock();
}

void AppLockGate::refresh() {
    const bool now = coveredNow_ && coveredNow_();
    if (now == covered_)
        return;
    covered_ = now;
    askAfterFrame_ = now;
    emit changed();
}

void AppLockGate::frameShown() {
    if (!askAfterFrame_)
        return;
    askAfterFrame_ = false;
    emit changed();
    ask();
}

void AppLockGate::watchWindow(QObject* object) {
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window || window == window_)
        return;
    if (window_)
        disconnect(window_, nullptr, this, nullptr);
    window_ = window;
    // Queued: the threaded render loop draws on its own thread. Whichever comes first asks.
    connect(window, &QQuickWindow::frameSwapped, this, &AppLockGate::frameShown,
            Qt::QueuedConnection);
    connect(window, &QQuickWindow::afterRendering, this, &AppLockGate::frameShown,
            Qt::QueuedConnection);
}

void AppLockGate::ask() {
    // The root may have changed its mind without telling yet: read it again.
    refresh();
    if (asking_ || !covered_ || !authenticate_)
        return;
    detach(this, run(), QStringLiteral("app unlock"));
}

QCoro::Task<void> AppLockGate::run() {
    const std::shared_ptr<bool> alive = alive_;
    asking_ = true;
    emit changed();
    Authenticate authenticate = authenticate_;
    bool ok = false;
    try {
        auto asking = authenticate(texts_().appLockReason());
        ok = co_await std::move(asking);
    } catch (...) {
        // A failed request leaves the cover; the button asks again.
    }
    if (!*alive)
        co_return;
    asking_ = false;
    emit changed();
    refresh();
    if (ok && covered_ && unlock_)
        unlock_();
}
