#pragma once

#include "shell/app_environment.h"

#include <QCoro/QCoroFwd>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class DesktopLinkScreenModel;
class DesktopLinker;
class HomeShellState;
class PhoneAccounts;
class QQuickWindow;

// The app's composition root: account slots, the start-up road and which of its three phases
// the window shows.
class QuillmoorAppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phaseName NOTIFY changed)
    Q_PROPERTY(QString slot READ slot NOTIFY changed)
    Q_PROPERTY(QString shellKey READ shellKey NOTIFY changed)
    Q_PROPERTY(QObject* linkScreen READ linkScreen NOTIFY changed)
    Q_PROPERTY(QObject* home READ home NOTIFY changed)

public:
    enum class Phase { restoring, onboarding, signedIn };

    explicit QuillmoorAppState(AppEnvironment env, QObject* parent = nullptr);
    ~QuillmoorAppState() override;

    // The production environment: this user's app-data folder, the system clock, the OS secret
    // store. `window` is the one the app is shown in.
    static std::unique_ptr<QuillmoorAppState> forProduction(QQuickWindow& window);

    // Starts the start-up chain; nothing is awaited.
    void start();

    Phase phase() const { return phase_; }
    QString phaseName() const;
    QString slot() const { return slot_; }
    QString shellKey() const { return QStringLiteral("shell-") + slot_; }
    QObject* linkScreen() const;
    QObject* home() const;
    PhoneAccounts& phones() { return *phones_; }
    DesktopLinker* linker() const;

    QCoro::Task<void> restore();
    QCoro::Task<void> onboarded();
    void toOnboarding(bool atStart, bool restoreRetry = false);

signals:
    void changed();

private:
    QCoro::Task<void> startUp();
    void enter(const QString& slot);
    SlotAccount& accountFor(const QString& slot);
    void setPhase(Phase phase);
    void disposeLinker();

    // Coroutines and callbacks check this before touching the state again.
    class Alive {
    public:
        Alive(QuillmoorAppState* state, const std::shared_ptr<bool>& flag)
            : state_(state)
            , flag_(flag) {}
        explicit operator bool() const { return *flag_; }
        bool operator!() const { return !*flag_; }
        QuillmoorAppState* operator->() const { return state_; }
        operator QuillmoorAppState*() const { return *flag_ ? state_ : nullptr; }

    private:
        QuillmoorAppState* state_;
        std::shared_ptr<bool> flag_;
    };
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    AppEnvironment env_;
    std::unique_ptr<PhoneAccounts> phones_;
    std::unordered_map<QString, std::unique_ptr<SlotAccount>> accounts_;
    QString slot_ = QStringLiteral("0");
    Phase phase_ = Phase::restoring;
    QPointer<DesktopLinker> linker_;
    QPointer<DesktopLinkScreenModel> linkScreen_;
    QPointer<HomeShellState> home_;
    std::unique_ptr<class SystemClock> ownClock_;
    std::unique_ptr<class SystemTimers> ownTimers_;
    std::unique_ptr<SecureValues> ownSecure_;
};
