#pragma once

#include "kit/failure.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <source_location>

class QObject;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace kit {

// What a harness loads: a QML file (a path or a qrc: URL), or a type of an imported module.
struct QmlSource {
    static QmlSource file(const QString& path);
    static QmlSource type(const QString& moduleUri, const QString& typeName);

    QString path;
    QString moduleUri;
    QString typeName;
};

// Loads one QML component with initial properties into a shown, offscreen window and drives it as
// a user would. Every warning the engine or the qt.qml*/qt.quick* categories (and console.warn)
// report is collected, and the test fails at teardown listing them all, so a binding loop or an
// undefined property can never pass unnoticed. A component that fails to load throws kit::Failure.
class QmlHarness {
public:
    explicit QmlHarness(const QmlSource& source, const QVariantMap& properties = {},
                        QSize size = QSize(1280, 720), const QStringList& importPaths = {});
    ~QmlHarness();
    QmlHarness(const QmlHarness&) = delete;
    QmlHarness& operator=(const QmlHarness&) = delete;

    QObject* root() const { return root_; }
    QQuickWindow* window() const { return window_; }
    QQmlEngine* engine() const { return engine_.get(); }

    // The item with this objectName; fails listing the names there are.
    QQuickItem* find(const QString& objectName,
                     std::source_location where = std::source_location::current()) const;
    // Every item whose objectName starts with `prefix`, in tree order.
    QList<QQuickItem*> findAll(const QString& prefix) const;

    // Mouse input at the item's centre; the item must be visible inside the window.
    void click(QQuickItem* item, std::source_location where = std::source_location::current());
    void longPress(QQuickItem* item, std::source_location where = std::source_location::current());
    // Gives the item active focus and types `text` into it.
    void type(QQuickItem* item, const QString& text);
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // Spins the event loop until `predicate` holds; fails the test after `timeout`.
    void waitUntil(const std::function<bool()>& predicate,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5),
                   std::source_location where = std::source_location::current());

    QImage grab() const;
    // The colour at (x, y) in the item's own coordinates.
    QColor pixel(QQuickItem* item, qreal x, qreal y,
                 std::source_location where = std::source_location::current()) const;

    // The warnings collected so far, for a test that expects some; they no longer fail it.
    QStringList takeWarnings();

    class Capture;

private:
    QPointF centreOf(QQuickItem* item, const char* action, const std::source_location& where) const;
    QList<QQuickItem*> allItems() const;

    std::unique_ptr<Capture> capture_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> ownWindow_;
    std::unique_ptr<QObject> ownRoot_;
    QObject* root_ = nullptr;
    QQuickWindow* window_ = nullptr;
};

// The name assistive technology reads for the item; empty when it has none.
QString accessibleName(QQuickItem* item);

} // namespace kit

// Colours print as #aarrggbb in failures.
void PrintTo(const QColor& color, std::ostream* os);
