#pragma once

#include <QObject>
#include <QWindow>

// Whether the app counts as hidden: its window minimised or hidden, or the application suspended
// or hidden. Losing focus is neither.
bool appHidden(QWindow::Visibility window, Qt::ApplicationState application);

// Turns the window's visibility, the application's state and the system's away state (suspend,
// a locked session) into one hide and one show signal, each given only when the combined state
// changes.
class AppLifecycle : public QObject {
    Q_OBJECT

public:
    explicit AppLifecycle(QObject* parent = nullptr);

    // Follows the window and the application from now on; their current state gives no signal.
    void watch(QWindow& window);

    void setWindowVisibility(QWindow::Visibility visibility);
    void setApplicationState(Qt::ApplicationState state);
    // The machine suspends or the session locks while the window may stay shown.
    void setSystemAway(bool away);
    bool isHidden() const { return systemAway_ || appHidden(window_, application_); }

signals:
    void hide();
    void show();

private:
    void update(bool wasHidden);

    QWindow::Visibility window_ = QWindow::Windowed;
    Qt::ApplicationState application_ = Qt::ApplicationActive;
    bool systemAway_ = false;
};
