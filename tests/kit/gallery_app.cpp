/*
 * Reads a gallery's arguments, sets up the application's fonts, look and language, and shows one
 * QML root in a fixed-size window until it closes. prepareGallery takes what readGalleryArgs
 * returned and needs a running QGuiApplication, whose directory leads to the fonts.
 * runGalleryWindow fills a GalleryWindow and connects the first-frame announcement before showing
 * it, so that the first frame cannot be missed.
 */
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
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

namespace kit {

// Only the state is required: {"p", "a"} gives state "a", light and "en". The language is passed
// on unchecked.
std::optional<GalleryArgs> readGalleryArgs(const QStringList& arguments, const char* program,
                                           const QStringList& states) {
    GalleryArgs out;
    out.state = arguments.value(1);
    const QString theme = arguments.value(2, QStringLiteral("light"));
    out.dark = theme == QLatin1String("dark");
    out.language = arguments.value(3, QStringLiteral("en"));
    // `dark` is false for "light" and for an unknown word alike, so the word itself is compared
    // again here.
    if (!states.contains(out.state) || (!out.dark && theme != QLatin1String("light"))) {
        std::fprintf(stderr, "usage: %s %s [light|dark] [language]\n", program,
                     qPrintable(states.join(QLatin1Char('|'))));
        return std::nullopt;
    }
    return out;
}

void useBuildFonts() {
    // The files once per process: the states shown one after another in one process share the
    // application, and Qt's font engine crashes after the same files are added many times over.
    static const bool loaded = [] {
        // The galleries run from tests/bin; the app's assets sit beside the app in bin/.
        const QString assets = QCoreApplication::applicationDirPath() + "/../../bin/data/assets";
        if (!QDir(assets + "/fonts").exists()) {
            std::fprintf(stderr, "gallery: the app's fonts are not in %s\n", qPrintable(assets));
            std::exit(1);
        }
        loadBundledFonts(assets);
        return true;
    }();
    (void)loaded;
    // Outside the static, so it runs for every state even when the files are already loaded.
    useBodyFont();
}

void prepareGallery(const GalleryArgs& args, LocaleScope& scope) {
    useBuildFonts();
    registerThemeTypes();
    registerL10nQml();
    registerChatQml();
    // These two objects are shared by the whole process, so light is set as explicitly as dark;
    // otherwise a state could keep the look of the one before it.
    Tokens::instance().setDark(args.dark);
    AppTheme::instance().apply(args.dark);
    scope.setDeviceLocales({});
    scope.setFixedLocale(Locale::parse(args.language));
    scope.applyToApplication();
}

GalleryWindow::GalleryWindow(const QString& title)
    : window_(std::make_unique<QQuickWindow>()) {
    window_->setTitle(title);
    // fill gives the root this same size once and does not bind it to the window, so the two must
    // change together, along with the size gallery_shots expects of each picture.
    window_->resize(1280, 720);
}

// Defined here because the header only declares QQuickWindow and QObject, and unique_ptr needs the
// full types to delete them.
GalleryWindow::~GalleryWindow() = default;

QQuickItem* GalleryWindow::fill(QQmlComponent& component, const QVariantMap& properties) {
    // Qt 6.4 crashes when asked to create from a component that failed to load.
    if (component.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return nullptr;
    }
    // root_ owns the object, as setParentItem below sets only the visual parent. An object that is
    // not a QQuickItem is also kept here until the window goes, though the caller gets null.
    root_.reset(component.createWithInitialProperties(properties));
    auto* root = qobject_cast<QQuickItem*>(root_.get());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return nullptr;
    }
    root->setParentItem(window_->contentItem());
    root->setSize(QSizeF(1280, 720));
    return root;
}

int GalleryWindow::run() {
    window_->show();
    // Gives 0 after an ordinary close, or the 124 that the watchdog of a --shots run passes to
    // exit().
    return QGuiApplication::exec();
}

int runGalleryWindow(QQmlEngine& engine, const QUrl& qml, const QVariantMap& properties,
                     const QString& title,
                     const std::function<void(QQuickItem* root)>& afterFirstFrame) {
    GalleryWindow gallery(title);
    QQmlComponent component(&engine, qml);
    QQuickItem* root = gallery.fill(component, properties);
    if (!root)
        return 1;
    // The root is the context, so the action is dropped if the root goes first. It runs 50 ms
    // after the first frame, and the frame requested after it is the one announced.
    if (afterFirstFrame)
        announceFrameAfter(gallery.window(), root, 50,
                           [root, afterFirstFrame] { afterFirstFrame(root); });
    else
        announceFirstFrame(gallery.window());
    return gallery.run();
}

int runGalleryWindow(QQmlEngine& engine, const QUrl& qml, const QVariantMap& properties,
                     const QString& title, const std::function<void()>& afterFirstFrame) {
    std::function<void(QQuickItem*)> action;
    // An empty function has to stay empty: wrapped in a lambda it would count as set, and calling
    // it after the first frame would throw std::bad_function_call.
    if (afterFirstFrame)
        action = [afterFirstFrame](QQuickItem*) { afterFirstFrame(); };
    return runGalleryWindow(engine, qml, properties, title, action);
}

} // namespace kit
