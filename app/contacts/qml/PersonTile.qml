import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// One known person: avatar, name and the line under it.
Item {
    id: tile
    property var person
    // The new-group screen picks people with a check box.
    property bool checkable: false
    property bool checked: false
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
        CheckBox {
            objectName: "person-check-" + tile.person.accountId
            visible: tile.checkable
            checked: tile.checked
            onClicked: tile.tapped()
        }
    }
    MouseArea { anchors.fill: parent; z: -1; onClicked: tile.tapped() }
}
