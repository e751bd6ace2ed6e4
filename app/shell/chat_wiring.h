#pragma once

#include <QList>
#include <functional>
#include <memory>

struct AccountSlot;
class ChatServices;
class ChatRun;
class Clock;
class QQuickWindow;
class Timers;
struct AppEnvironment;

// The shell's view of a running ChatServices.
std::shared_ptr<ChatRun> chatRunOf(std::unique_ptr<ChatServices> services);

// Gives the environment the chat start-up, the background engine opener and the chats tab,
// all over ChatServices. The environment's servers, secret store and app-data folder must be
// set; clock, timers and window outlive every chat started. `slotList` gives the device's account
// slots once they are known; it may stay empty. `wallpaper` gives the app settings' wallpaper
// index; empty means none.
void wireChat(AppEnvironment& env, Clock& clock, Timers& timers, QQuickWindow& window,
              std::shared_ptr<std::function<QList<AccountSlot>()>> slotList,
              std::shared_ptr<std::function<int()>> wallpaper = nullptr);
