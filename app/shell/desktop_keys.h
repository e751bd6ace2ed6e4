#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QKeyEvent;
class QQuickItem;
class QQuickWindow;

// The keyboard of a desktop window, over whatever screens it shows:
// - Escape closes the topmost sheet, dialog or menu (one that may be dismissed), else what the
//   focused item does not take goes back one screen through `back`;
// - Tab and Shift+Tab in a multi-line text field move the focus on instead of typing a tab.
class DesktopKeys : public QObject {
    Q_OBJECT

public:
    // `back` goes back one screen and says whether there was one to leave.
    DesktopKeys(QQuickWindow& window, std::function<bool()> back, QObject* parent = nullptr);
    ~DesktopKeys() override;

    // The popup drawn above every other one in the window, tooltips left out; null when none
    // is open.
    static QObject* topmostPopup(QQuickWindow& window);
    // Whether Escape may dismiss the popup.
    static bool closesOnEscape(const QObject* popup);
    // Whether a Tab typed into this item moves the focus on: true for multi-line text fields,
    // where Qt would type it.
    static bool tabLeaves(const QQuickItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool escape(QKeyEvent* event);
    bool tab(bool forward);

    QPointer<QQuickWindow> window_;
    std::function<bool()> back_;
    // Set while the filter hands an Escape on to the items itself.
    bool delivering_ = false;
};
