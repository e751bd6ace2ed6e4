#pragma once

#include <QObject>

class QDBusMessage;

// Whether the user is away while the window may stay shown: the machine suspending, or the
// desktop session locked. Read from logind on the system bus; without a bus it stays silent.
class SystemAwayWatch : public QObject {
    Q_OBJECT

public:
    explicit SystemAwayWatch(QObject* parent = nullptr);

    // Connects to logind; nothing happens without a system bus.
    void watchLogind();

    bool away() const { return sleeping_ || sessionLocked_; }
    void setSleeping(bool sleeping);
    void setSessionLocked(bool locked);

signals:
    void awayChanged(bool away);

private slots:
    void onPrepareForSleep(bool sleeping);
    void onLock();
    void onUnlock();
    void onPropertiesChanged(const QDBusMessage& message);

private:
    void connectSession(const QString& path);
    void update(bool was);

    bool sleeping_ = false;
    bool sessionLocked_ = false;
};
