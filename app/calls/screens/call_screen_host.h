#pragma once

#include "calls/calls_scope.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class AppNavigator;
class ChatEngine;
class Clock;
class NativeChannels;
class Timers;

// How the call screens name people and groups; filled from the chat engine in the app, by hand
// in tests and the gallery.
struct CallNames {
    std::function<QString(const QString& accountId)> displayName;
    // A member's name inside a conversation.
    std::function<QString(const QString& conversationId, const QString& accountId)> nameIn;
    // The group's title, if it has one.
    std::function<std::optional<QString>(const QString& conversationId)> groupTitle;
    // The avatar's photo address for an account; empty for the letters.
    std::function<QString(const QString& accountId)> photo;
    QString accountId;
    QString deviceId;

    QString displayNameOf(const QString& accountId) const;
    QString nameInOf(const QString& conversationId, const QString& accountId) const;
};
CallNames callNamesOf(ChatEngine* engine);

// Where the call screens open and what they need around them: the window's navigator, its snack
// bar and texts, the clock and timers, and the native channels for the lock screen. One per
// process; the app state fills it when its window is built.
struct CallScreenHost {
    QPointer<AppNavigator> navigator;
    CallsContext context;
    const Clock* clock = nullptr;
    Timers* timers = nullptr;
    NativeChannels* channels = nullptr;

    static CallScreenHost& instance();
    bool ready() const { return clock && timers; }
    // The host's texts, English while it has none.
    const CallsL10n& texts() const;
};

// The calls scope of a running chat over the host: its rings open the call screens on the host's
// navigator and its texts go to the host's snack bar. None while the host has no clock.
std::unique_ptr<CallsScope> makeCallsScope(CallManager* callManager, ChatEngine* engine);

// "showWhenLocked" on the lock screen channel; a missing native side is ignored.
void showOverLockScreen(NativeChannels* channels, bool on);

// What both call pages share over their life: shown over the lock screen while they live,
// counted among the open call screens from their first frame until after they go, a tick every
// second for the clocks, and the 1.5 s wait before a page whose call went closes.
class CallPageLife : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds closeDelay{1500};

    CallPageLife(Timers& timers, NativeChannels* channels, QObject* parent);
    ~CallPageLife() override;
    // The page was drawn for the first time.
    void shown();
    bool closing() const { return closing_; }
    // Starts the close once: `dismiss` runs after the delay, then `closed` is emitted.
    bool close(std::function<void()> dismiss);

signals:
    void tick();
    void closed();

private:
    QCoro::Task<void> ticking();
    QCoro::Task<void> closeLater(std::function<void()> dismiss);

    Timers& timers_;
    NativeChannels* channels_;
    bool counted_ = false;
    bool closing_ = false;
};
