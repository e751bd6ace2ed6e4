#include "kit/gallery_app.h"

#include "chat/chat_qml.h"
#include "kit/first_frame.h"
#include "l10n/l10n_locale.h"
#include "l10n/l10n_qml_register.h"
#include "l10n/locale_scope.h"
#include "shell/app_mount.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <cstdio>

namespace kit {

std::optional<GalleryArgs> readGalleryArgs(const QStringList& arguments, const char* program,
                                           const QStringList& states) {
    GalleryArgs out;
    out.state = arguments.value(1);
    const QString theme = arguments.value(2, QStringLiteral("light"));
    out.dark = theme == QLatin1String("dark");
    out.language = arguments.value(3, QStringLiteral("en"));
    if (!states.contains(out.state) || (!out.dark && theme != QLatin1String("light"))) {
        std::fprintf(stderr, "usage: %s %s [light|dark] [language]\n", program,
                     qPrintable(states.join(QLatin1Char('|'))));
        return std::nullopt;
    }
    return out;
}

void prepareGallery(const GalleryArgs& args, LocaleScope& scope) {
    useAppFonts(QCoreApplication::applicationDirPath() + "/../../bin/data/assets");
    registerThemeTypes();
    registerL10nQml();
    registerChatQml();
    Tokens::instance().setDark(args.dark);
    AppTheme::instance().apply(args.dark);
    scope.setDeviceLocales({});
    scope.setFixedLocale(Locale::parse(args.language));
    scope.applyToApplication();
}

int runGalleryWindow(QQmlEngine& engine, const QUrl& qml, const QVariantMap& properties,
                     const QString& title,
                     const std::function<void(QQuickItem* root)>& afterFirstFrame) {
    QQuickWindow window;
    window.setTitle(title);
    window.resize(1280, 720);
    QQmlComponent component(&engine, qml);
    auto* root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties));
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(1280, 720));
    if (afterFirstFrame)
        announceFrameAfter(window, root, 50, [root, afterFirstFrame] { afterFirstFrame(root); });
    else
        announceFirstFrame(window);
    window.show();
    const int code = QGuiApplication::exec();
    delete root;
    return code;
}

int runGalleryWindow(QQmlEngine& engine, const QUrl& qml, const QVariantMap& properties,
                     const QString& title, const std::function<void()>& afterFirstFrame) {
    std::function<void(QQuickItem*)> action;
    if (afterFirstFrame)
        action = [afterFirstFrame](QQuickItem*) { afterFirstFrame(); };
    return runGalleryWindow(engine, qml, properties, title, action);
}

} // namespace kit
