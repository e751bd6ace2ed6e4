import QtQuick
import Varnok

// The bar above every page while a call runs and no call screen is open; the scope decides its
// text, icon, colour and whether it is a button.
Rectangle {
    id: bar
    required property QtObject scope
    objectName: scope.barGroup ? "group-call-bar" : "call-bar"
    visible: scope.barShown
    implicitHeight: visible ? 44 : 0
    color: scope.barLive ? Tokens.callTeal : Tokens.muted

    Accessible.role: scope.barLive ? Accessible.Button : Accessible.StaticText
    Accessible.name: scope.barAccessibleName
    Accessible.onPressAction: bar.scope.tapBar()

    Row {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, bar.width - 32)
        spacing: 8
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: bar.scope.barIcon
            size: 18
            color: "white"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, bar.width - 88)
            text: bar.scope.barText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: "white"
            font.pixelSize: 15
            font.weight: Font.Bold
        }
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            visible: bar.scope.barLive
            name: "arrow-up"
            size: 18
            color: "white"
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: bar.scope.barLive
        onClicked: bar.scope.tapBar()
    }
}
