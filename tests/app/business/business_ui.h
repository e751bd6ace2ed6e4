#pragma once

// What the business screens' offscreen tests share: shots on request, and when a popup is ready.

#include "kit/qml_harness.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>

namespace businesstest {

// Saves the window as <name>.png under VARNOK_SHOTS_DIR when that is set.
inline void shotOf(const kit::QmlHarness& ui, const QString& name) {
    const QString dir = qEnvironmentVariable("VARNOK_SHOTS_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    ui.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A sheet fades in and lays itself out over a few frames; a click (or a shot) waits until it
// stands whole inside the window.
inline bool insideWindow(const kit::QmlHarness& ui, const QString& key) {
    const QList<QQuickItem*> found = ui.findAll(key);
    if (found.isEmpty() || !found.first()->isVisible())
        return false;
    QQuickItem* item = found.first();
    for (QQuickItem* up = item; up; up = up->parentItem())
        if (up->opacity() < 1.0)
            return false;
    const QPointF centre = item->mapToScene({item->width() / 2, item->height() / 2});
    return QRectF(QPointF(0, 0), QSizeF(ui.window()->size())).contains(centre);
}

} // namespace businesstest
