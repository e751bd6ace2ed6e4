import QtQuick
import QtQuick.Layouts
import Varnok

// Notes on withheld and partial figures, or the plain line that only totals are shown.
ColumnLayout {
    id: notes
    required property QtObject cards
    spacing: 8

    CreatorNote {
        objectName: "note-under5"
        Layout.fillWidth: true
        visible: notes.cards.under5Note
        icon: "eye-off"
        text: notes.cards.texts.under5Note
    }
    CreatorNote {
        objectName: "note-partial"
        Layout.fillWidth: true
        visible: notes.cards.partialNote
        icon: "info"
        text: notes.cards.texts.partialNote
    }
    Text {
        objectName: "note-aggregates"
        Layout.fillWidth: true
        visible: notes.cards.aggregatesOnly
        text: notes.cards.texts.aggregatesOnly
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
        color: Tokens.muted
        font.pixelSize: TextStyles.style("small").size
    }
}
