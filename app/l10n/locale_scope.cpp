/*
 * Keeps one resolved locale with the resources loaded for it and answers lookups by resource type
 * name. The constructor and both setters end in resolve(), which replaces the locale and its
 * resources together, applies the layout direction if asked to, and then signals the change. The
 * free functions read through the scope of a BuildContext and fall back when it has none.
 * Resources belong to the scope, so a pointer from a lookup lasts only until the next reload.
 */
#include "l10n/locale_scope.h"

#include "l10n/ads/ads_l10n.h"
#include "l10n/app_text_rtl.h"
#include "l10n/business/business_l10n.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/creator/creator_l10n.h"
#include "l10n/demo/demo_l10n.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/fallback_localizations.h"
#include "l10n/media/media_l10n.h"
#include "l10n/onboarding/onboarding_l10n.h"
#include "l10n/plus/plus_l10n.h"
#include "l10n/shell/shell_l10n.h"
#include "l10n/toolkit/toolkit_l10n.h"
#include "l10n/web/web_l10n.h"

#include <QGuiApplication>
#include <QLocale>

namespace {

std::vector<Locale> systemLocales() {
    std::vector<Locale> out;
    for (const QString& s : QLocale::system().uiLanguages())
        out.push_back(Locale::parse(s));
    return out;
}

} // namespace

// The order matters: resolve() loads the first delegate of a resource type that supports the
// locale, so a later one of the same type serves only the locales the earlier one turns down.
std::vector<const LocalizationDelegate*> appDelegates() {
    return {
        &adsL10nDelegate(),
        &businessL10nDelegate(),
        &callsL10nDelegate(),
        &chatL10nDelegate(),
        &creatorL10nDelegate(),
        &demoL10nDelegate(),
        &discoverL10nDelegate(),
        &mediaL10nDelegate(),
        &onboardingL10nDelegate(),
        &plusL10nDelegate(),
        &shellL10nDelegate(),
        &webL10nDelegate(),
        &standardControlsDelegate(),
        &basicWidgetsDelegate(),
        &iosControlsDelegate(),
        &borrowedStandardControlsDelegate(),
        &borrowedBasicWidgetsDelegate(),
        &borrowedIosControlsDelegate(),
    };
}

// The delegates are held as plain pointers and must outlive the scope. The first resolve() finds
// nothing loaded and so emits no change.
LocaleScope::LocaleScope(std::vector<const LocalizationDelegate*> delegates, QObject* parent)
    : QObject(parent)
    , delegates_(std::move(delegates))
    , device_(systemLocales()) {
    resolve();
}

LocaleScope::LocaleScope(QObject* parent)
    : LocaleScope(appDelegates(), parent) {}

LocaleScope::~LocaleScope() = default;

// An empty value hands the choice back to the device locales.
void LocaleScope::setFixedLocale(std::optional<Locale> locale) {
    fixed_ = std::move(locale);
    resolve();
}

// While a fixed locale is set, the list is only stored for the time that one is cleared.
void LocaleScope::setDeviceLocales(std::vector<Locale> locales) {
    device_ = std::move(locales);
    resolve();
}

void LocaleScope::resolve() {
    // A fixed locale goes through the same resolution as a list of one, so the result can differ
    // from the locale asked for.
    const Locale next = fixed_ ? resolveAppLocale({*fixed_}) : resolveAppLocale(device_);
    // No delegate asks to reload, so the same locale keeps what is loaded.
    if (!loaded_.empty() && next == locale_)
        return;
    std::vector<Loaded> fresh;
    for (const LocalizationDelegate* d : delegates_) {
        bool taken = false;
        // A type counts as taken only once a resource was loaded for it, so a delegate that does
        // not support the locale leaves its place open.
        for (const Loaded& l : fresh)
            taken = taken || l.delegate->resourceType() == d->resourceType();
        if (taken || !d->isSupported(next))
            continue;
        fresh.push_back({d, d->load(next)});
    }
    // Has to be read before the new resources move in, or the first load would look like a change.
    const bool first = loaded_.empty();
    locale_ = next;
    // The previous resources are destroyed here, before the change is signalled.
    loaded_ = std::move(fresh);
    if (applies_)
        applyToApplication();
    if (!first)
        emit changed();
}

// The cast relies on this type name being used only by resources derived from BasicWidgetsL10n.
Qt::LayoutDirection LocaleScope::direction() const {
    if (const auto* w = static_cast<const BasicWidgetsL10n*>(resource("BasicWidgetsL10n")))
        return w->direction();
    return Qt::LeftToRight;
}

const L10nResource* LocaleScope::resource(QByteArrayView type) const {
    for (const Loaded& l : loaded_)
        if (l.delegate->resourceType() == type)
            return l.resource.get();
    return nullptr;
}

void LocaleScope::applyToApplication() const {
    const bool rtl = direction() == Qt::RightToLeft;
    // The layout direction needs a GUI application; without one only the flag below is set.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setLayoutDirection(direction());
    appTextRtl.store(rtl);
}

// Switching this off leaves the direction last applied in place.
void LocaleScope::setAppliesToApplication(bool applies) {
    applies_ = applies;
    if (applies)
        applyToApplication();
}

const ToolkitL10n& toolkitTexts(const BuildContext& ctx) {
    if (const auto* controls =
            static_cast<const StandardControlsL10n*>(l10n::resourceOf(ctx, "StandardControlsL10n")))
        return controls->texts();
    // Looked up on first need and kept for the whole process, because callers receive a reference.
    static const auto english = lookupToolkitL10n(Locale(QStringLiteral("en")));
    return *english;
}

// The context points at the scope, which must outlive it. The direction is a snapshot;
// directionNow() asks the scope again.
BuildContext contextOf(const LocaleScope& scope) {
    return BuildContext{&scope, scope.direction()};
}

Qt::LayoutDirection directionNow(const BuildContext& ctx) {
    if (ctx.scope)
        return ctx.scope->direction();
    return ctx.direction.value_or(Qt::LeftToRight);
}

QString forwardChevron(const BuildContext& ctx) {
    return directionNow(ctx) == Qt::RightToLeft ? QStringLiteral("‹") : QStringLiteral("›");
}

QString forwardArrow(const BuildContext& ctx) {
    return directionNow(ctx) == Qt::RightToLeft ? QStringLiteral("←") : QStringLiteral("→");
}

const L10nResource* l10n::resourceOf(const BuildContext& ctx, QByteArrayView type) {
    return ctx.scope ? ctx.scope->resource(type) : nullptr;
}
