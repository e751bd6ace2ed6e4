/*
 * Registers the C++ types that the chat screens use from QML, all under the module Varnok.Chat
 * 1.0, after first registering the media types. Types that QML may instantiate itself use
 * qmlRegisterType. Models that C++ code creates and hands over are registered as uncreatable, so
 * QML can name them but not construct them. Registration has to happen before QML that imports the
 * module is loaded.
 */
#include "chat/chat_qml.h"

#include "chat/animated_emoji_model.h"
#include "chat/attachment_view.h"
#include "chat/expression/animated_picture.h"
#include "chat/expression/expression_panel.h"
#include "chat/expression/sticker_canvas.h"
#include "chat/expression/sticker_editor.h"
#include "chat/expression/sticker_message_view.h"
#include "chat/message_actions.h"
#include "chat/report_dialog.h"
#include "chat/swipe_actions.h"
#include "chat/voice/level_bars.h"
#include "chat/voice/round_video.h"
#include "chat/voice/video_note_recorder.h"
#include "chat/voice/video_note_view.h"
#include "chat/voice/voice_message_view.h"
#include "chat/voice/voice_record_bar.h"
#include "chat/voice/voice_transcript_line.h"
#include "media/media_qml.h"

#include <QQmlEngine>

void registerChatQml() {
    // The flag lasts for the whole process, so a second call returns before registering anything
    // twice.
    static bool done = false;
    if (done)
        return;
    // Set before the work starts, so a nested call made during registration would return at once.
    done = true;
    registerMediaQml();
    // QML knows this class as SwipeGesture, unlike the other types here, which keep their C++
    // names. QML code depends on the string, not on the class name.
    qmlRegisterType<SwipeActions>("Varnok.Chat", 1, 0, "SwipeGesture");
    qmlRegisterType<AnimatedEmojiModel>("Varnok.Chat", 1, 0, "AnimatedEmojiModel");
    qmlRegisterType<LevelBars>("Varnok.Chat", 1, 0, "LevelBars");
    qmlRegisterType<RoundVideo>("Varnok.Chat", 1, 0, "RoundVideo");
    qmlRegisterType<TranscriptLineState>("Varnok.Chat", 1, 0, "TranscriptLineState");
    // The last argument is the error text QML reports when a document tries to create the type. It
    // names the owner that supplies the instance instead.
    qmlRegisterUncreatableType<AttachmentViewModel>("Varnok.Chat", 1, 0, "AttachmentViewModel",
                                                    QStringLiteral("made by the conversation"));
    qmlRegisterUncreatableType<VideoNoteModel>("Varnok.Chat", 1, 0, "VideoNoteModel",
                                               QStringLiteral("made by the conversation"));
    qmlRegisterUncreatableType<VideoNoteRecorderModel>(
        "Varnok.Chat", 1, 0, "VideoNoteRecorderModel", QStringLiteral("made by the conversation"));
    qmlRegisterUncreatableType<VoiceMessageModel>("Varnok.Chat", 1, 0, "VoiceMessageModel",
                                                  QStringLiteral("made by its attachment view"));
    qmlRegisterUncreatableType<VoiceRecordBarModel>("Varnok.Chat", 1, 0, "VoiceRecordBarModel",
                                                    QStringLiteral("made by the conversation"));
    qmlRegisterUncreatableType<MessageActionsModel>("Varnok.Chat", 1, 0, "MessageActionsModel",
                                                    QStringLiteral("made by the conversation"));
    qmlRegisterUncreatableType<DeleteDialogModel>("Varnok.Chat", 1, 0, "DeleteDialogModel",
                                                  QStringLiteral("made by the conversation"));
    qmlRegisterUncreatableType<ForwardChooserModel>("Varnok.Chat", 1, 0, "ForwardChooserModel",
                                                    QStringLiteral("made by the conversation"));
    // Creatable again: a QML document can declare this item and the next one directly.
    qmlRegisterType<AnimatedPicture>("Varnok.Chat", 1, 0, "AnimatedPicture");
    qmlRegisterType<StickerCanvas>("Varnok.Chat", 1, 0, "StickerCanvas");
    qmlRegisterUncreatableType<ExpressionPanelModel>("Varnok.Chat", 1, 0, "ExpressionPanelModel",
                                                     QStringLiteral("made by the conversation"));
    qmlRegisterUncreatableType<StickerEditorModel>("Varnok.Chat", 1, 0, "StickerEditorModel",
                                                   QStringLiteral("made by the panel"));
    qmlRegisterUncreatableType<StickerMessageModel>("Varnok.Chat", 1, 0, "StickerMessageModel",
                                                    QStringLiteral("made by the conversation"));
    qmlRegisterUncreatableType<ReportDialogModel>("Varnok.Chat", 1, 0, "ReportDialogModel",
                                                  QStringLiteral("made by the report flow"));
}
