#pragma once

#include <QCoro/QCoroFwd>
#include <QList>
#include <QString>
#include <functional>

class ChatScreenEngine;
class QObject;
struct CanMessage;
struct ChatThread;
struct ProfileMessaging;

// One chat that can take a share: its id, its one-line name, and what its avatar shows (the group
// pictogram, or the person seeded with the peer's account id).
struct ShareTarget {
    QString id;
    QString name;
    bool group = false;
    QString peer;
    friend bool operator==(const ShareTarget&, const ShareTarget&) = default;
};

// Ready chats that are no message request either way, in the engine's order; a direct chat whose
// peer is blocked is left out, a group never for blocking.
QList<ChatThread> shareCandidates(const ChatScreenEngine& engine);
// A group's title (empty without one), else the peer's display name.
QString shareName(const ChatScreenEngine& engine, const ChatThread& thread);

// The chats a Discover screen may share into, and the send of a share.
class ShareTargets {
public:
    explicit ShareTargets(ChatScreenEngine& engine)
        : engine_(engine) {}
    QList<ShareTarget> list() const;
    // Sends the text as a chat message; a failure of the send reaches the caller.
    QCoro::Task<bool> send(QString threadId, QString text);

private:
    ChatScreenEngine& engine_;
};

// A process-wide single slot that a home shell fills while its chat runs. Emptying it takes
// effect only while it still holds the value of the one emptying it, so a newer shell's value
// stays when two overlap.
template <typename T> class ShellHook {
public:
    void install(const void* owner, T value) {
        owner_ = owner;
        value_ = std::move(value);
    }
    void clearIfHeldBy(const void* owner) {
        if (owner_ != owner)
            return;
        owner_ = nullptr;
        value_ = T{};
    }
    bool installed() const { return owner_ != nullptr; }
    const T& value() const { return value_; }
    const void* owner() const { return owner_; }

private:
    const void* owner_ = nullptr;
    T value_{};
};

using ShareToChat = std::function<QCoro::Task<bool>(QString text)>;
ShellHook<ShareToChat>& shareToChatHook();
ShellHook<ShareTargets*>& shareTargetsHook();
ShellHook<ProfileMessaging*>& profileMessagingHook();

// The shell's profile messaging over the running chat: `canMessage` asks the engine, `voiceCall`
// places a voice call in a conversation, and chats open through the chat tab (`opener`, a
// ChatOpener) on top of what it shows. Nothing happens once the engine or the tab is gone.
ProfileMessaging profileMessagingOver(ChatScreenEngine& screen, QObject* opener, QString chatLocale,
                                      std::function<QCoro::Task<CanMessage>(QString)> canMessage,
                                      std::function<QCoro::Task<void>(QString)> voiceCall);
