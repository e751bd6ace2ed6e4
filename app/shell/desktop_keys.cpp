#include "shell/desktop_keys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaEnum>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>

namespace {

// Qt Quick Controls keeps its popups' items in one overlay item over the window's content.
QQuickItem* overlayOf(QQuickWindow& window) {
    for (QQuickItem* child : window.contentItem()->childItems()) {
        if (child->inherits("QQuickOverlay"))
            return child;
    }
    return nullptr;
}

// The popup a popup's own item belongs to, or null for the overlay's other items (the dimmers).
QObject* popupOfItem(QQuickItem* item) {
    QObject* owner = item->parent();
    return owner && owner->inherits("QQuickPopup") ? owner : nullptr;
}

} // namespace

DesktopKeys::DesktopKeys(QQuickWindow& window, std::function<bool()> back, QObject* parent)
    : QObject(parent)
    , window_(&window)
    , back_(std::move(back)) {
    window.installEventFilter(this);
}

DesktopKeys::~DesktopKeys() {
    if (window_)
        window_->removeEventFilter(this);
}

QObject* DesktopKeys::topmostPopup(QQuickWindow& window) {
    QQuickItem* overlay = overlayOf(window);
    if (!overlay)
        return nullptr;
    // Drawn in order of z, then in child order: the last one drawn is on top.
    QList<QQuickItem*> items = overlay->childItems();
    std::stable_sort(items.begin(), items.end(),
                     [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        if (!(*it)->isVisible())
            continue;
        QObject* popup = popupOfItem(*it);
        if (popup && !popup->inherits("QQuickToolTip"))
            return popup;
    }
    return nullptr;
}

bool DesktopKeys::closesOnEscape(const QObject* popup) {
    const QMetaObject* meta = popup->metaObject();
    const int index = meta->indexOfEnumerator("ClosePolicy");
    if (index < 0)
        return false;
    bool known = false;
    const int escape = meta->enumerator(index).keyToValue("CloseOnEscape", &known);
    return known && (popup->property("closePolicy").toInt() & escape) != 0;
}

bool DesktopKeys::tabLeaves(const QQuickItem* item) {
    return item && item->inherits("QQuickTextEdit");
}

bool DesktopKeys::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier)
        return escape(key);
    if (key->key() == Qt::Key_Tab && mods == Qt::NoModifier)
        return tab(true);
    if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && mods == Qt::ShiftModifier))
        return tab(false);
    return false;
}

bool DesktopKeys::escape(QKeyEvent* event) {
    if (delivering_)
        return false;
    if (QObject* popup = topmostPopup(*window_)) {
        // One that must be answered keeps the key from the screens under it as well.
        if (!closesOnEscape(popup))
            return true;
        // As Qt does itself: a dialog is rejected, any other popup closed.
        QMetaObject::invokeMethod(popup, popup->inherits("QQuickDialog") ? "reject" : "close");
        return true;
    }
    // The focused item and those around it have the first say (an editor may cancel itself).
    event->ignore();
    delivering_ = true;
    QCoreApplication::sendEvent(window_, event);
    delivering_ = false;
    if (!event->isAccepted() && back_)
        back_();
    return true;
}

bool DesktopKeys::tab(bool forward) {
    QQuickItem* focused = window_->activeFocusItem();
    if (!tabLeaves(focused))
        return false;
    QQuickItem* next = focused->nextItemInFocusChain(forward);
    if (next && next != focused)
        next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
