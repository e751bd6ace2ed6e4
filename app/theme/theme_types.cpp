#include "theme/theme_types.h"

#include "theme/brand_marks.h"
#include "theme/text_styles.h"
#include "theme/theme.h"
#include "theme/tokens.h"

#include <QQmlEngine>

void registerThemeTypes() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // The singletons live for the whole process; QML must never delete them.
    QQmlEngine::setObjectOwnership(&Tokens::instance(), QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&TextStyles::instance(), QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&AppTheme::instance(), QQmlEngine::CppOwnership);
    qmlRegisterSingletonInstance("Varnok", 1, 0, "Tokens", &Tokens::instance());
    qmlRegisterSingletonInstance("Varnok", 1, 0, "TextStyles", &TextStyles::instance());
    qmlRegisterSingletonInstance("Varnok", 1, 0, "AppTheme", &AppTheme::instance());
    qmlRegisterType<VarnokSymbol>("Varnok", 1, 0, "VarnokSymbol");
    qmlRegisterType<VarnokLogo>("Varnok", 1, 0, "VarnokLogoMark");
    qmlRegisterType<VarnokAppIcon>("Varnok", 1, 0, "VarnokAppIcon");
}
