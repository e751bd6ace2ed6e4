#pragma once

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class CallLog;
class CallManager;
class CallsL10n;
class ChatEngine;
class GroupCallManager;

class Clock;
class Timers;

// What sits above every page of the app's navigator: it hands the account's call manager down,
// reacts once to each ring (opens the call screen, or says to answer on the phone), dismisses a
// call that ended while no call screen is open, and models the ongoing-call bar.
class CallsScope : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool barShown READ barShown NOTIFY changed)
    Q_PROPERTY(QString barText READ barText NOTIFY changed)
    Q_PROPERTY(bool barLive READ barLive NOTIFY changed)
    Q_PROPERTY(bool barVideo READ barVideo NOTIFY changed)
    Q_PROPERTY(bool barGroup READ barGroup NOTIFY changed)
    Q_PROPERTY(QString barIcon READ barIcon NOTIFY changed)
    Q_PROPERTY(QString barAccessibleName READ barAccessibleName NOTIFY changed)
public:
    static constexpr std::chrono::milliseconds dismissDelay{1500};

    // Where the scope shows texts and opens screens; an empty one does nothing.
    struct Hooks {
        std::function<void(const QString&)> showSnack;
        std::function<const CallsL10n&()> texts;
        std::function<void()> openCallScreen;
        std::function<void()> openGroupCallScreen;
        // An account's display name; a group conversation's call name.
        std::function<QString(const QString&)> peerName;
        std::function<QString(const QString&)> groupName;
    };

    // callManager and engine may be null (no chat running): then nothing is watched.
    CallsScope(CallManager* callManager, ChatEngine* engine, QObject* navigator, const Clock& clock,
               Timers& timers, Hooks hooks, QObject* parent = nullptr);
    ~CallsScope() override;
    CallManager* callManager() const;
    ChatEngine* engine() const;
    QObject* navigator() const;
    // The account's call manager, or none (no scope, or no chat running).
    static CallManager* of(const CallsScope* scope);

    bool barShown() const;
    QString barText() const;
    // The call has not ended: the bar is teal and one button.
    bool barLive() const;
    bool barVideo() const;
    bool barGroup() const;
    // A video camera for a video call, else a phone (one-to-one) or people (group).
    QString barIcon() const;
    QString barAccessibleName() const;
    // The bar's tap: back to the call's screen while the call lives.
    Q_INVOKABLE void tapBar();

signals:
    void changed();

private:
    void watch();
    void watchGroup();
    void startDismiss(bool group);
    QCoro::Task<void> dismissLater(quint64 generation, bool group);
    QCoro::Task<void> tick(quint64 generation);
    void syncTick();
    bool barsAllowed() const;
    bool oneToOneBar() const;

    QPointer<CallManager> callManager_;
    QPointer<ChatEngine> engine_;
    QPointer<QObject> navigator_;
    const Clock& clock_;
    Timers& timers_;
    Hooks hooks_;
    std::optional<QString> lastRing_;
    quint64 dismissGeneration_ = 0;
    quint64 tickGeneration_ = 0;
    bool ticking_ = false;
};

// The number of mounted call screens (CallScreenCount).
struct CallScreen {
    static int open();
};
// Opens the call screen on the navigator (the call screens' host navigator when null): the group
// screen when only a group call exists, nothing when one is pushed already. Returns once the page
// has gone.
QCoro::Task<void> openCallScreen(QObject* navigator, CallManager* callManager, ChatEngine* engine);

// Where a call action shows its texts. The texts are read where they are shown: a change of
// language while a call is being placed replaces the catalogue the call began with.
struct CallsContext {
    std::function<void(const QString&)> showSnack;
    std::function<const CallsL10n&()> texts;
    // Where call screens open; the call screens' host navigator when null.
    QPointer<QObject> navigator;
};

// Under the desktop gate (calls taken on the phone) each tells the user so; on a computer that
// takes calls they place or join the call and open its screen.
QCoro::Task<void> placeCall(CallsContext context, CallManager* callManager, ChatEngine* engine,
                            QString conversationId, bool video);
QCoro::Task<void> startGroupCall(CallsContext context, GroupCallManager* manager,
                                 ChatEngine* engine, QString conversationId, bool video);
QCoro::Task<void> joinGroupCall(CallsContext context, GroupCallManager* manager, ChatEngine* engine,
                                QString conversationId);

// The badge count of the calls tab: the unseen missed calls of the log, 0 while the calls tab
// is selected or without a log. After a frame with the tab selected, they count as seen.
class MissedCalls : public QObject {
    Q_OBJECT
public:
    MissedCalls(CallLog* log, bool callsTabSelected, QObject* parent = nullptr);
    int count() const;
    void setCallsTabSelected(bool selected);
    // Called once a frame showing the bar is drawn.
    void afterFrame();

signals:
    void changed();

private:
    QPointer<CallLog> log_;
    bool selected_;
};
