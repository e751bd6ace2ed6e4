/*
 * Carries app-wide settings, accounts, text scale, direction and the running chat's objects to the
 * QML items below a root. The scope is set on one item through its attached object; a lookup from
 * any item climbs the parent chain until it meets an item with a scope of its own. Most changes
 * reach readers through one `changed` signal, whose second source switches between the settings
 * and the call manager as `setChat` is called. Setting a scope on an item makes attached objects
 * further down announce a change as well.
 */
#include "shell/app_scope.h"

#include "accounts/phone_accounts.h"
#include "calls/call_manager.h"
#include "calls/screens/call_screen_host.h"
#include "chat/chat_engine.h"
#include "l10n/app_text_rtl.h"
#include "settings/app_settings.h"
#include "theme/text_styles.h"
#include "theme/tokens.h"

#include <QQmlEngine>
#include <QQuickItem>

AppScope::AppScope(AppSettings& settings, PhoneAccounts& accounts, double systemTextScale,
                   std::function<bool()> gate, std::function<void()> unlock, QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , accounts_(accounts)
    , systemTextScale_(systemTextScale)
    , gate_(std::move(gate))
    , unlock_(std::move(unlock)) {
    // This connection lasts for the scope's whole life, while the next one is kept in
    // `rebuildPoint_` so that `setChat` can swap it.
    connect(&accounts_, &PhoneAccounts::changed, this, &AppScope::changed);
    rebuildPoint_ = connect(&settings_, &AppSettings::changed, this, &AppScope::changed);
}

AppScope* AppScope::of(const QQuickItem* item) {
    for (const QQuickItem* it = item; it; it = it->parentItem()) {
        // With `false` the lookup creates no attached object on items that have none, so searching
        // leaves the tree as it was.
        auto* a = qobject_cast<AppScopeAttached*>(qmlAttachedPropertiesObject<AppScope>(it, false));
        if (a && a->ownScope())
            return a->ownScope();
    }
    return nullptr;
}

AppScopeAttached* AppScope::qmlAttachedProperties(QObject* object) {
    return new AppScopeAttached(object);
}

QObject* AppScope::settingsObject() const {
    return &settings_;
}

QObject* AppScope::accountsObject() const {
    return &accounts_;
}

QString AppScope::overlayStyle() const {
    return Tokens::instance().dark() ? QStringLiteral("light") : QStringLiteral("dark");
}

bool AppScope::hasTextScaler() const {
    return settings_.textScale != 1.0;
}

double AppScope::textScale() const {
    return hasTextScaler() ? effectiveTextScale(systemTextScale_, settings_.textScale)
                           : systemTextScale_;
}

void AppScope::unlock() {
    if (unlock_)
        unlock_();
}

CallManager* AppScope::callManager() const {
    return calls_;
}

QObject* AppScope::callManagerObject() const {
    return calls_;
}

ChatEngine* AppScope::engine() const {
    return engine_;
}

void AppScope::setRightToLeft(bool rightToLeft) {
    // The chat engine reads the flag when it isolates names; the text styles drop their letter
    // spacing for right-to-left scripts.
    appTextRtl.store(rightToLeft);
    TextStyles::instance().setRightToLeft(rightToLeft);
    // Tested after the two shared values are written: a new scope starts at false and must still
    // overwrite a true left there before it.
    if (rightToLeft == rightToLeft_)
        return;
    rightToLeft_ = rightToLeft;
    emit rightToLeftChanged();
}

void AppScope::setBackup(QObject* backup) {
    if (backup == backup_)
        return;
    backup_ = backup;
    emit changed();
}

QObject* AppScope::callsObject() const {
    return callsScope_.get();
}

AppScope::~AppScope() = default;

void AppScope::setChat(CallManager* calls, ChatEngine* engine, ExpressionStore* expressions) {
    // Compared before the members are overwritten; a new expression store alone does not replace
    // the calls scope.
    const bool sameCalls = calls_ == calls && engine_ == engine;
    calls_ = calls;
    engine_ = engine;
    expressions_ = expressions;
    if (!sameCalls) {
        // The bar lets go of the old scope when told; the scope goes after that.
        if (callsScope_)
            callsScope_.release()->deleteLater();
        callsScope_ = makeCallsScope(calls, engine);
        emit callsChanged();
    }
    // Without this, each call would add another source and one change would be announced several
    // times.
    disconnect(rebuildPoint_);
    if (calls)
        rebuildPoint_ = connect(calls, &CallManager::changed, this, &AppScope::changed);
    else
        rebuildPoint_ = connect(&settings_, &AppSettings::changed, this, &AppScope::changed);
    emit changed();
}

AppScopeAttached::AppScopeAttached(QObject* owner)
    : QObject(owner) {
    // Under a new parent the nearest scope may be another one.
    if (auto* item = qobject_cast<QQuickItem*>(owner))
        connect(item, &QQuickItem::parentChanged, this, &AppScopeAttached::scopeChanged);
}

AppScope* AppScopeAttached::scope() const {
    if (own_)
        return own_;
    // The search starts at the parent because this item has no scope of its own; an owner that is
    // not an item gets null.
    auto* item = qobject_cast<QQuickItem*>(parent());
    return item ? AppScope::of(item->parentItem()) : nullptr;
}

namespace {

// Descendants that already read their scope read it again.
void tellBelow(QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) {
        if (auto* a = qobject_cast<AppScopeAttached*>(
                qmlAttachedPropertiesObject<AppScope>(child, false));
            a && !a->ownScope())
            emit a->scopeChanged();
        tellBelow(child);
    }
}

} // namespace

void AppScopeAttached::setScope(AppScope* scope) {
    if (scope == own_)
        return;
    own_ = scope;
    emit scopeChanged();
    if (auto* item = qobject_cast<QQuickItem*>(parent()))
        tellBelow(item);
}
