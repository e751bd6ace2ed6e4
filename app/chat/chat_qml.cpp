#include "chat/chat_qml.h"

#include "chat/animated_emoji_model.h"
#include "chat/message_actions.h"
#include "chat/report_dialog.h"
#include "chat/swipe_actions.h"
#include "media/media_qml.h"

#include <QQmlEngine>

void registerChatQml() {
    static bool done = false;
    if (done)
        return;
    done = true;
    registerMediaQml();
    qmlRegisterType<SwipeActions>("Varnok.Chat", 1, 0, "SwipeGesture");
    qmlRegisterType<AnimatedEmojiModel>("Varnok.Chat", 1, 0, "AnimatedEmojiModel");
    qmlRegisterUncreatableType<MessageActionsModel>("Varnok.Chat", 1, 0, "MessageActionsModel",
                                                    QStringLiteral("made by the conversation"));
    qmlRegisterUncreatableType<DeleteDialogModel>("Varnok.Chat", 1, 0, "DeleteDialogModel",
                                                  QStringLiteral("made by the conversation"));
    qmlRegisterUncreatableType<ForwardChooserModel>("Varnok.Chat", 1, 0, "ForwardChooserModel",
                                                    QStringLiteral("made by the conversation"));
    qmlRegisterUncreatableType<ReportDialogModel>("Varnok.Chat", 1, 0, "ReportDialogModel",
                                                  QStringLiteral("made by the report flow"));
}
