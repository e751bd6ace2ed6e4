#include "notices/notice_action.h"

#include <QStringList>

std::optional<NoticeAction> NoticeAction::fromResponse(const NotificationResponse& response) {
    if (!response.payload)
        return std::nullopt;
    const QStringList parts = response.payload->split(QLatin1Char(':'));
    NoticeAction a;
    if (parts.size() == 4 && parts[0] == QLatin1String("call")) {
        a.job = QStringLiteral("open_call");
        a.callId = parts[3];
    } else if (parts.size() == 3 && parts[0] == QLatin1String("chat")) {
        a.job = QStringLiteral("open");
    } else {
        return std::nullopt;
    }
    if (parts[1].isEmpty() || parts[2].isEmpty() || (a.callId && a.callId->isEmpty()))
        return std::nullopt;
    a.slot = parts[1];
    a.conversationId = parts[2];
    if (response.actionId && !response.actionId->isEmpty())
        a.job = *response.actionId;
    a.input = response.input;
    return a;
}

bool isReelsAction(const NoticeAction& action) {
    return action.job == QLatin1String("wake_reels") || action.job == QLatin1String("open_reels");
}

NoticeActions& appNoticeActions() {
    static NoticeActions stream;
    return stream;
}
