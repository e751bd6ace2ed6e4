import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Varnok

// A button's icon and text side by side, centred or at the start; the text is cut short when
// there is no room.
Item {
    id: label
    required property T.AbstractButton control
    property color color
    property bool atStart: false
    readonly property bool showIcon: control.icon.name.length > 0
                                     && control.display !== T.AbstractButton.TextOnly
    readonly property bool showText: control.text.length > 0
                                     && control.display !== T.AbstractButton.IconOnly
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    RowLayout {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        anchors.horizontalCenter: label.atStart ? undefined : parent.horizontalCenter
        anchors.left: label.atStart ? parent.left : undefined
        width: label.atStart ? label.width : Math.min(implicitWidth, label.width)
        spacing: label.control.spacing

        Icon {
            visible: label.showIcon
            name: label.control.icon.name
            size: label.control.icon.width
            color: label.color
            mirrored: label.control.mirrored
        }
        Text {
            visible: label.showText
            Layout.fillWidth: true
            text: label.control.text
            textFormat: Text.PlainText
            font: label.control.font
            color: label.color
            elide: Text.ElideRight
            horizontalAlignment: label.atStart ? Text.AlignLeft : Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
