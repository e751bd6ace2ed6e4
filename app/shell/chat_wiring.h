#pragma once

#include <QList>
#include <functional>
#include <memory>

struct AccountSlot;
class ChatServices;
class ChatRun;
class Clock;
class ConversationCalls;
class QQuickWindow;
struct BuildContext;
class Timers;
struct AppEnvironment;

// The shell's view of a running ChatServices.
std::shared_ptr<ChatRun> chatRunOf(std::unique_ptr<ChatServices> services);

// The running chat's calls as its conversation screens reach them.
std::unique_ptr<ConversationCalls> conversationCallsOf(ChatServices& services);

// Gives the environment the chat start-up, the background engine opener and the chats tab,
// all over ChatServices. The environment's servers, secret store and app-data folder must be
// set; clock, timers and window outlive every chat started. `slotList` gives the device's account
// slots once they are known; it may stay empty. Conversations read the wallpaper through the app
// scope of the window's root (`wallpaperIn`).
void wireChat(AppEnvironment& env, Clock& clock, Timers& timers, QQuickWindow& window,
              std::shared_ptr<std::function<QList<AccountSlot>()>> slotList);

// The wallpaper index of the settings in the app scope of the window's root; 0 without a scope.
int wallpaperIn(const QQuickWindow* window);

// The locale scope and direction of the app's QML root, which sits in the window's content item.
BuildContext contextIn(QQuickWindow* window);
