#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>

class DesktopKeys;
class LocaleScope;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QuillmoorAppState;
class FilePickRequest;
class SaveDialogRequest;
class DatePickRequest;
class TimePickRequest;

// The app inside the host's window: the QML engine, the root state and the root item.
class AppMount {
public:
    AppMount();
    ~AppMount();
    // False, with one line on stderr, when the root component fails to load.
    bool mount(QQuickWindow& window, const QString& assetsDir, const QStringList& args);
    // The same over a root state made elsewhere; `mount` makes the production one.
    bool mount(QQuickWindow& window, const QString& assetsDir,
               std::unique_ptr<QuillmoorAppState> state);
    QQmlEngine* engine() const { return engine_.get(); }

private:
    void mountSaveDialog(QQuickWindow& window);
    void mountPickDialog(QQuickWindow& window);
    void mountDateTimePickers(QQuickWindow& window);
    // A dialog host over a request, sized to the window; null when it fails to load.
    QQuickItem* mountOverlay(QQuickWindow& window, const QUrl& url, QObject* request);
    void followLanguage();

    // Every screen's texts and direction: the settings' language, else the system's.
    std::unique_ptr<LocaleScope> locale_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QuillmoorAppState> state_;
    std::unique_ptr<QQuickItem> root_;
    // The save dialog of received files, above the root.
    std::unique_ptr<SaveDialogRequest> saveRequest_;
    std::unique_ptr<QQuickItem> saveDialog_;
    // The open-file dialog of attachments and pickers, above the root.
    std::unique_ptr<FilePickRequest> pickRequest_;
    std::unique_ptr<QQuickItem> pickDialog_;
    // The date and time pickers that scheduling asks.
    std::unique_ptr<DatePickRequest> dateRequest_;
    std::unique_ptr<TimePickRequest> timeRequest_;
    std::unique_ptr<QQuickItem> datePicker_;
    std::unique_ptr<QQuickItem> timePicker_;
    // Escape and Tab over every screen of the window.
    std::unique_ptr<DesktopKeys> keys_;
};

// Loads the bundled fonts from `<assetsDir>/fonts`; the system font stands in for any absent.
// A file that names its family after its variable master's default instance ("Figtree Light"
// in "figtree-latin-700-normal.woff2") is found under the family its file name gives as well.
void loadBundledFonts(const QString& assetsDir);

// The font files worth loading: a "-latin-ext-" subset is left out where its "-latin-" file is
// there. Both register as the same family and style, and the one Qt picks for a weight must hold
// the basic Latin letters, or every such letter falls back to another font.
QStringList fontFilesToLoad(const QStringList& names);

// Text items take the application font: the theme's body font, then its fallbacks, then the
// colour emoji font.
void useBodyFont();

// The fonts the app shows its screens in: the bundled ones loaded, the body font applied.
void useAppFonts(const QString& assetsDir);

// The family a font file is meant to give when the family it gave is longer ("Figtree" for
// "Figtree Light" from "figtree-latin-700-normal.woff2"); empty when it gave that family or
// another.
QString meantFontFamily(const QString& fileName, const QString& loadedFamily);
