/*
 * Forwards changes of the shared voice-to-text state to QML and, once the component is complete,
 * starts loading its settings; visibility is asked from the engine each time.
 */
#include "chat/voice/voice_transcript_line.h"

#include "chat/voice/voice_to_text.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>

TranscriptLineState::TranscriptLineState(QObject* parent)
    : QObject(parent) {
    connect(&voiceToText(), &VoiceToText::changed, this, &TranscriptLineState::changed);
}

bool TranscriptLineState::shown() const {
    return voiceToText().hasEngine();
}

void TranscriptLineState::componentComplete() {
    detach(this, voiceToText().load(), QStringLiteral("voice to text settings"));
}
