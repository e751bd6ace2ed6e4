#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class LocaleScope;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QuillmoorAppState;
class SaveDialogRequest;

// The app inside the host's window: the QML engine, the root state and the root item.
class AppMount {
public:
    AppMount();
    ~AppMount();
    // False, with one line on stderr, when the root component fails to load.
    bool mount(QQuickWindow& window, const QString& assetsDir, const QStringList& args);

private:
    void mountSaveDialog(QQuickWindow& window);
    void followLanguage();

    // Every screen's texts and direction: the settings' language, else the system's.
    std::unique_ptr<LocaleScope> locale_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QuillmoorAppState> state_;
    std::unique_ptr<QQuickItem> root_;
    // The save dialog of received files, above the root.
    std::unique_ptr<SaveDialogRequest> saveRequest_;
    std::unique_ptr<QQuickItem> saveDialog_;
};

// Loads the bundled fonts from `<assetsDir>/fonts`; the system font stands in for any absent.
void loadBundledFonts(const QString& assetsDir);
