import QtQuick
import Varnok

// The studio's summary card: reel views, the second line, and the week chart or a chevron.
Rectangle {
    id: root
    required property QtObject views
    objectName: "profile-views-card"
    implicitHeight: 76
    radius: 16
    color: "#22113D"
    Accessible.role: Accessible.Button
    Accessible.name: root.views.accessibleLabel

    Column {
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: end.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignLeft
            text: root.views.firstLine
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Tokens.white
            font.pixelSize: 22
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignLeft
            text: root.views.secondLine
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: 13
        }
    }
    Item {
        id: end
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: root.views.showBars ? bars.width : 24
        height: 26
        WeekBars {
            id: bars
            visible: root.views.showBars
            bars: root.views.bars
            chartHeight: 26
        }
        Icon {
            anchors.centerIn: parent
            visible: !root.views.showBars
            name: "chevron-end"
            size: 20
            color: Tokens.white
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: root.views.tap()
    }
}
