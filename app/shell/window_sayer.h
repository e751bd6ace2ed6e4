#pragma once

#include <QPointer>
#include <QString>
#include <functional>

class QObject;
class SnackMessenger;

// A screen whose steps can end after it went. Each step takes its way of speaking before it
// starts: the screen's own bar while the screen lives, else the window's bar it was given.
class WindowSayer {
public:
    virtual ~WindowSayer();
    // The window's bar; the tab gives it to every screen it presents.
    void setMessenger(SnackMessenger* messenger);

protected:
    SnackMessenger* windowMessenger() const;
    // Says through `own` while `screen` lives, else on the window's bar; neither once both went.
    std::function<void(const QString&)> sayThrough(QObject* screen,
                                                   std::function<void(const QString&)> own) const;

private:
    QPointer<SnackMessenger> messenger_;
};
