/*
 * Tracks the locale scope now in force, so that code outside QML can ask for its language and hear
 * of changes.
 */
#include "l10n/app_language.h"

#include "l10n/catalogue.h"
#include "l10n/locale_scope.h"

AppLanguage& AppLanguage::instance() {
    static AppLanguage language;
    return language;
}

void AppLanguage::follow(const LocaleScope* scope) {
    if (scope == scope_)
        return;
    // Without this, a scope no longer followed would still set off changed here.
    QObject::disconnect(link_);
    scope_ = scope;
    if (scope_)
        link_ = connect(scope_, &LocaleScope::changed, this, &AppLanguage::changed);
    emit changed();
}

BuildContext AppLanguage::context() const {
    BuildContext ctx;
    ctx.scope = scope_.data();
    return ctx;
}

Locale AppLanguage::locale() const {
    return scope_ ? scope_->locale() : Locale(QStringLiteral("en"));
}
