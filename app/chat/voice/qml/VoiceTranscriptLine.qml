import QtQuick
import Varnok.Chat

// Where a voice message's transcript goes. Without a transcription engine it takes no space.
Item {
    id: line
    required property string messageId
    objectName: "transcript-" + messageId
    visible: state.shown
    implicitWidth: 0
    implicitHeight: 0

    TranscriptLineState { id: state }
}
