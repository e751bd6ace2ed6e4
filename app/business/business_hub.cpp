/*
 * Holds the controller of the running slot behind a process-wide singleton and signals when
 * another one takes its place. BusinessWatch folds that signal and the current controller's own
 * changes into one, moving its connection whenever the hub moves. The hub also builds the join
 * page and the account badge, and the secret-store directory lives in a function-local slot that
 * is filled on the first real request.
 */
#include "business/business_hub.h"

#include "business/account_badge.h"
#include "business/business_controller.h"
#include "business/business_storage.h"
#include "business/join_business.h"
#include "l10n/locale_scope.h"
#include "scanner/frame_source.h"
#include "shell/add_account_page.h"
#include "storage/platform_secure_values.h"

#include <QQmlEngine>
#include <memory>

namespace {

std::unique_ptr<BusinessDirectory>& directorySlot() {
    static std::unique_ptr<BusinessDirectory> directory;
    return directory;
}

} // namespace

BusinessHub& BusinessHub::instance() {
    static BusinessHub hub;
    return hub;
}

BusinessController* BusinessHub::current() const {
    return current_.data();
}

QObject* BusinessHub::currentObject() const {
    return current_.data();
}

void BusinessHub::setCurrent(BusinessController* controller) {
    // The guarded pointer turns null by itself when a controller is destroyed, but without a
    // signal, and a later setCurrent(nullptr) then stops here. Views learn of the end only if
    // clearIf runs before the destruction.
    if (current_ == controller)
        return;
    current_ = controller;
    emit currentChanged();
}

void BusinessHub::clearIf(BusinessController* controller) {
    if (current_ && current_ == controller)
        setCurrent(nullptr);
}

QObject* BusinessHub::joinScreen(QObject* slotDevice, QQuickItem* where) const {
    // A failed cast gives null, so an object of another type, an empty base address and missing
    // timers are all refused alike. The factory below copies the address but keeps the bare timers
    // pointer, which must stay valid as long as the factory can run.
    auto* slot = qobject_cast<NewSlotDevice*>(slotDevice);
    if (!slot || slot->identityBase().isEmpty() || !slot->timers())
        return nullptr;
    // The claim needs no token: the link's secret is its credential.
    const QString base = slot->identityBase();
    Timers* timers = slot->timers();
    return new JoinBusinessScreenModel(
        std::make_unique<IdentityJoiningDevice>(slot->device()),
        [base, timers]() -> std::unique_ptr<BusinessApi> {
            return std::make_unique<HttpBusinessApi>(
                base, base, []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
                *timers);
        },
        std::make_unique<CameraFrameSource>(), BuildContext::of(where));
}

QObject* BusinessHub::accountBadge(const QString& slot, QQuickItem* where) const {
    return new BusinessAccountBadgeModel(slot, BuildContext::of(where), businessDirectoryIfMade);
}

BusinessWatch::BusinessWatch(QObject* parent)
    : QObject(parent) {
    connect(&BusinessHub::instance(), &BusinessHub::currentChanged, this, [this] {
        // The connection moves before the signal goes out, so a listener already finds the watch
        // bound to the new controller.
        follow();
        emit changed();
    });
    follow();
}

BusinessController* BusinessWatch::current() const {
    return BusinessHub::instance().current();
}

void BusinessWatch::follow() {
    // Without this, a controller left behind would still raise changed; on the first call the
    // handle is empty and disconnecting does nothing.
    disconnect(followed_);
    if (auto* c = current())
        followed_ = connect(c, &BusinessController::changed, this, &BusinessWatch::changed);
}

BusinessDirectory& businessDirectory() {
    auto& d = directorySlot();
    if (!d)
        d = std::make_unique<BusinessDirectory>(platformSecureValues());
    return *d;
}

BusinessDirectory* businessDirectoryIfMade() {
    return directorySlot().get();
}

void registerBusinessTypes() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // The engine would otherwise own the object returned by the provider and delete it at
    // shutdown, yet the hub is a static.
    QQmlEngine::setObjectOwnership(&BusinessHub::instance(), QQmlEngine::CppOwnership);
    qmlRegisterSingletonType<BusinessHub>(
        "Varnok", 1, 0, "BusinessHub",
        [](QQmlEngine*, QJSEngine*) { return &BusinessHub::instance(); });
}
