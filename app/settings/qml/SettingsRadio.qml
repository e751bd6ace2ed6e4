import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// One row of a one-choice list; the model says which row is checked.
Item {
    id: row
    property string text
    property bool checked
    signal chosen()
    width: parent ? parent.width : implicitWidth
    implicitHeight: 52
    Accessible.role: Accessible.RadioButton
    Accessible.name: row.text
    Accessible.checked: row.checked

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 12
        Text {
            Layout.fillWidth: true
            text: row.text
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            elide: Text.ElideRight
            color: Tokens.strong
            font.pixelSize: 15
        }
        RadioButton {
            checked: row.checked
            focusPolicy: Qt.NoFocus
            onClicked: {
                checked = Qt.binding(() => row.checked)
                row.chosen()
            }
        }
    }
    TapHandler { onTapped: row.chosen() }
}
