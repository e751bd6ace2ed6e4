#pragma once

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class ShellL10n;

// The app lock's cover over every screen. It shows exactly while `covered` says so, asks the
// device once after the frame that first shows it, and on success, while still covering, calls
// the unlock action. One request at a time.
class AppLockGate : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool covered READ covered NOTIFY changed)
    // The cover is up and waiting for its frame before it asks.
    Q_PROPERTY(bool askAfterFrame READ askAfterFrame NOTIFY changed)
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
    Q_PROPERTY(QString lockedText READ lockedText NOTIFY changed)
    Q_PROPERTY(QString unlockText READ unlockText NOTIFY changed)

public:
    using Covered = std::function<bool()>;
    // Asks the device with the gate's reason; true when the owner proved to be there.
    using Authenticate = std::function<QCoro::Task<bool>(QString reason)>;
    using Texts = std::function<const ShellL10n&()>;

    AppLockGate(Covered covered, Authenticate authenticate, std::function<void()> unlock,
                Texts texts = {}, QObject* parent = nullptr);
    ~AppLockGate() override;

    bool covered() const { return covered_; }
    bool askAfterFrame() const { return askAfterFrame_; }
    bool asking() const { return asking_; }
    QString lockedText() const;
    QString unlockText() const;

    // Reads whether to cover again; a change to covered waits for its frame to ask.
    void refresh();
    // The frame that shows the cover is on screen.
    Q_INVOKABLE void frameShown();
    // Learns of each frame the window draws (a QQuickWindow; anything else is ignored).
    Q_INVOKABLE void watchWindow(QObject* window);
    // The unlock button.
    Q_INVOKABLE void ask();

signals:
    void changed();

private:
    QCoro::Task<void> run();

    Covered coveredNow_;
    Authenticate authenticate_;
    std::function<void()> unlock_;
    Texts texts_;
    bool covered_ = false;
    bool askAfterFrame_ = false;
    bool asking_ = false;
    QPointer<QObject> window_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
