import QtQuick
import Varnok

// An empty area: its icon, muted, and below it one line, centred.
Item {
    id: empty
    property alias text: label.text
    property string icon
    property string iconLabel

    Column {
        anchors.centerIn: parent
        width: Math.min(empty.width - 48, Math.max(label.implicitWidth, 48))
        spacing: 16

        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: empty.icon.length > 0
            name: empty.icon
            size: 48
            color: Tokens.muted
            Accessible.role: Accessible.Graphic
            Accessible.name: empty.iconLabel
        }

        Text {
            id: label
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: TextStyles.style("sub").colour
            font.family: TextStyles.style("sub").family
            font.pixelSize: TextStyles.style("sub").size
            font.weight: TextStyles.style("sub").weight
            lineHeight: TextStyles.style("sub").lineHeight
        }
    }
}
