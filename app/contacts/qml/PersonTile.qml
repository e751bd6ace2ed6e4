import QtQuick
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// One known person: avatar, name and the line under it.
Item {
    id: tile
    property var person
    signal tapped()
    objectName: "person-" + person.accountId
    implicitHeight: 64

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 12
        Avatar {
            size: 44
            initials: tile.person.initials
            fill: tile.person.fill
            photo: tile.person.photo
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: tile.person.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Tokens.strong
                font.pixelSize: 16
            }
            Text {
                Layout.fillWidth: true
                visible: tile.person.subtitle.length > 0
                text: tile.person.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Tokens.muted
                font.pixelSize: 13
            }
        }
    }
    MouseArea { anchors.fill: parent; onClicked: tile.tapped() }
}
