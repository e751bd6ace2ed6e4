#pragma once

// What the reels tests share: the English catalogue, a client that always has a token, and the
// viewer's pages found and swiped on screen.
#include "discover/discover_api.h"
#include "discover/viewer/reels_viewer.h"
#include "kit/qml_harness.h"
#include "l10n/discover/discover_l10n.h"

#include <QCoro/QCoroTask>
#include <QQuickItem>
#include <cmath>
#include <memory>

namespace reels_support {

inline const DiscoverL10n& english() {
    static const std::unique_ptr<DiscoverL10n> texts =
        lookupDiscoverL10n(Locale(QStringLiteral("en")));
    return *texts;
}

// A client of the Discover service behind `origin` (a proxy's address).
inline std::unique_ptr<DiscoverApi> client(const QString& origin) {
    return std::make_unique<DiscoverApi>(
        origin + QStringLiteral("/discover"),
        []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); });
}

// The first item under `root`, itself included, whose objectName is `name`.
inline QQuickItem* descendant(QQuickItem* root, const QString& name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = descendant(child, name))
            return found;
    return nullptr;
}

// The pager's slot of the shown reel at `index` once it holds the reel's page (a sponsored
// one's too) and has come to rest in the pager's place.
inline QQuickItem* slotOf(kit::QmlHarness& ui, const ReelsViewer& viewer, int index) {
    const Reel& reel = viewer.shown()[static_cast<size_t>(index)]->reel();
    const QString key = reel.sponsored ? QStringLiteral("ad-") + reel.id : reel.id;
    QQuickItem* pager = ui.find(QStringLiteral("reels-pager"));
    QQuickItem* slot = nullptr;
    ui.waitUntil([&] {
        slot = nullptr;
        for (QQuickItem* item : ui.findAll(key))
            if (item->objectName() == key && !item->childItems().isEmpty())
                slot = item;
        return slot &&
               std::abs(slot->mapToScene(QPointF()).y() - pager->mapToScene(QPointF()).y()) < 1;
    });
    return slot;
}

// Steps the pager on, one page at a time as swipes end, up to `index`; that page's slot.
inline QQuickItem* swipeTo(kit::QmlHarness& ui, const ReelsViewer& viewer, int index) {
    QQuickItem* pager = ui.find(QStringLiteral("reels-pager"));
    while (viewer.current() < index) {
        const int from = viewer.current();
        QMetaObject::invokeMethod(pager, "incrementCurrentIndex");
        ui.waitUntil([&] { return viewer.current() == from + 1; });
    }
    // At rest there, as a finished swipe leaves it, not gliding over the pages between.
    QMetaObject::invokeMethod(pager, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 0));
    return slotOf(ui, viewer, index);
}

} // namespace reels_support
