import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// A switch row with a title and an optional hint; without a handler the switch is disabled.
Item {
    id: row
    property string title
    property string hint
    property bool checked
    // False when nothing handles a change: the switch is then shown disabled with its value.
    property bool handled: true
    signal toggled(bool value)
    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(56, texts.implicitHeight + 24)

    TapHandler {
        enabled: row.handled
        onTapped: row.toggled(!row.checked)
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        spacing: 12

        ColumnLayout {
            id: texts
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                color: Tokens.strong
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Text {
                Layout.fillWidth: true
                visible: row.hint.length > 0
                text: row.hint
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                color: Tokens.muted
                font.pixelSize: 13
            }
        }

        Switch {
            id: control
            enabled: row.handled
            checked: row.checked
            Accessible.name: row.title
            onToggled: {
                const value = control.checked
                // The shown value follows the model, not the tap.
                control.checked = Qt.binding(() => row.checked)
                row.toggled(value)
            }
        }
    }
}
