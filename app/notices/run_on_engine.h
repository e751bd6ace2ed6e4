#pragma once

#include <QCoro/QCoroFwd>

class ChatEngine;
class LocalNotices;
struct NoticeAction;

// A notice action run on a bare engine of a slot that is not shown: wakes sync, "reply" sends and
// marks read, "read" marks read, "mute" mutes for eight hours, "decline" declines the named call.
// A job it does not know, or one without what it needs, does nothing. The steps on the notices
// are skipped without notices.
QCoro::Task<void> runOnEngine(ChatEngine& engine, LocalNotices* notices, NoticeAction action);
