#pragma once

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class CallLog;
class CallManager;
class CallsL10n;
class ChatEngine;
class GroupCallManager;

// What sits above the app's navigator for the call screens: the account's call manager and
// chat engine (either may be null while no chat runs) and the navigator.
class CallsScope : public QObject {
    Q_OBJECT
public:
    CallsScope(CallManager* callManager, ChatEngine* engine, QObject* navigator,
               QObject* parent = nullptr);
    CallManager* callManager() const;
    ChatEngine* engine() const;
    QObject* navigator() const;
    // The account's call manager, or none (no scope, or no chat running).
    static CallManager* of(const CallsScope* scope);

private:
    QPointer<CallManager> callManager_;
    QPointer<ChatEngine> engine_;
    QPointer<QObject> navigator_;
};

// The number of mounted call screens (CallScreenCount); opening one does nothing yet.
struct CallScreen {
    static int open();
};
QCoro::Task<void> openCallScreen(QObject* navigator, CallManager* callManager, ChatEngine* engine);

// Where a call action shows its texts. The texts are read where they are shown: a change of
// language while a call is being placed replaces the catalogue the call began with.
struct CallsContext {
    std::function<void(const QString&)> showSnack;
    std::function<const CallsL10n&()> texts;
};

// On this desktop build calls are taken on the phone: each tells the user so.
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
