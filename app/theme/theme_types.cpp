#include "theme/theme_types.h"

#include "theme/brand_marks.h"
#include "theme/icons.h"
#include "theme/text_styles.h"
#include "theme/theme.h"
#include "theme/tokens.h"

#include <QQmlEngine>
#include <QQuickStyle>

void registerThemeTypes() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // Every control in the theme's shapes and colours; must precede the first Controls import.
    QQuickStyle::setStyle(QStringLiteral("VarnokStyle"));
    // The singletons live for the whole process; QML must never delete them.
    QQmlEngine::setObjectOwnership(&Tokens::instance(), QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&TextStyles::instance(), QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&AppTheme::instance(), QQmlEngine::CppOwnership);
    // The callback form: the instance form serves only the first engine, and tests and the app
    // may make more than one.
    qmlRegisterSingletonType<Tokens>("Varnok", 1, 0, "Tokens",
                                     [](QQmlEngine*, QJSEngine*) { return &Tokens::instance(); });
    qmlRegisterSingletonType<TextStyles>("Varnok", 1, 0, "TextStyles", [](QQmlEngine*, QJSEngine*) {
        return &TextStyles::instance();
    });
    qmlRegisterSingletonType<AppTheme>(
        "Varnok", 1, 0, "AppTheme", [](QQmlEngine*, QJSEngine*) { return &AppTheme::instance(); });
    qmlRegisterType<VarnokSymbol>("Varnok", 1, 0, "VarnokSymbol");
    qmlRegisterType<VarnokLogo>("Varnok", 1, 0, "VarnokLogoMark");
    qmlRegisterType<VarnokAppIcon>("Varnok", 1, 0, "VarnokAppIcon");
    qmlRegisterType<IconItem>("Varnok", 1, 0, "Icon");
}
