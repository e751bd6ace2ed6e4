#pragma once

// What the gallery programs share: their arguments, the app's look and language, and the
// 1280 x 720 review window that scripts/shot captures.

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class LocaleScope;
class QObject;
class QQmlComponent;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QUrl;

namespace kit {

// "<state> [light|dark] [language]".
struct GalleryArgs {
    QString state;
    bool dark = false;
    QString language;
};

// None, after printing the usage line, when the state is not one of `states` or the theme is
// neither light nor dark.
std::optional<GalleryArgs> readGalleryArgs(const QStringList& arguments, const char* program,
                                           const QStringList& states);

// The app's fonts from the build's assets; ends the program when they are not there, so that no
// shot shows stand-in fonts.
void useBuildFonts();

// The app's fonts from the build's assets, the theme, L10n and chat QML types, the theme's
// colours and the scope fixed to the language, applied to the application.
void prepareGallery(const GalleryArgs& args, LocaleScope& scope);

// A gallery state's titled 1280 x 720 window and the root item it shows. Declared after the
// models the root shows, it takes the root away before them, and before the window.
class GalleryWindow {
public:
    explicit GalleryWindow(const QString& title);
    ~GalleryWindow();
    GalleryWindow(const GalleryWindow&) = delete;
    GalleryWindow& operator=(const GalleryWindow&) = delete;

    // Makes the root from `component` with `properties` and puts it in the window; none, after
    // printing the component's errors, when it cannot be made.
    QQuickItem* fill(QQmlComponent& component, const QVariantMap& properties);
    QQuickWindow& window() { return *window_; }
    // Shows the window and runs until it is closed; the program's code.
    int run();

private:
    std::unique_ptr<QQuickWindow> window_;
    std::unique_ptr<QObject> root_;
};

// Fills a titled 1280 x 720 window with `qml` made with `properties`, runs `afterFirstFrame` a
// moment after the first frame (and announces the frame after it), and runs until the window is
// closed; 1 when `qml` fails.
int runGalleryWindow(QQmlEngine& engine, const QUrl& qml, const QVariantMap& properties,
                     const QString& title,
                     const std::function<void(QQuickItem* root)>& afterFirstFrame = {});
// The same with an action that needs no root; none when `afterFirstFrame` is empty.
int runGalleryWindow(QQmlEngine& engine, const QUrl& qml, const QVariantMap& properties,
                     const QString& title, const std::function<void()>& afterFirstFrame);

} // namespace kit
