import QtQuick
import QtQuick.Controls
import Varnok
import "qrc:/varnok/discover"

// The account's public profiles to act as, with the add row while there is room.
Rectangle {
    id: sheet
    required property QtObject model
    objectName: "profile-switcher"
    // At most seven tenths of the window; the list scrolls beyond it.
    implicitHeight: Math.min(column.implicitHeight + 32,
                             sheet.Window.height > 0 ? sheet.Window.height * 0.7 : 560)
    color: Tokens.surface
    radius: 16

    Flickable {
        anchors.fill: parent
        anchors.margins: 16
        contentHeight: column.implicitHeight
        clip: true
        Column {
            id: column
            width: parent.width
            spacing: 8
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 36
                height: 4
                radius: 2
                color: Tokens.line
            }
            Text {
                text: sheet.model.title
                textFormat: Text.PlainText
                color: Tokens.strong
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: sheet.model.state === "loading"
                running: visible
            }
            Text {
                width: parent.width
                visible: sheet.model.state === "failed"
                text: sheet.model.failedText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Tokens.muted
                font.pixelSize: 14
            }
            Repeater {
                model: sheet.model.rows
                delegate: ItemDelegate {
                    id: row
                    required property var modelData
                    objectName: modelData.key
                    width: column.width
                    height: 60
                    highlighted: modelData.inUse
                    onClicked: sheet.model.choose(modelData.id)
                    contentItem: Item {
                        PublicAvatar {
                            id: avatar
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            size: 44
                            initials: row.modelData.initials
                            photo: row.modelData.photo
                        }
                        Column {
                            anchors.left: avatar.right
                            anchors.leftMargin: 12
                            anchors.right: check.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            Row {
                                width: parent.width
                                spacing: 4
                                Text {
                                    width: Math.min(implicitWidth, parent.width - 22)
                                    text: row.modelData.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: Tokens.strong
                                    font.pixelSize: 15
                                    font.weight: Font.DemiBold
                                }
                                VerifiedBadge {
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: row.modelData.verified
                                    size: 16
                                }
                            }
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignLeft
                                text: row.modelData.subtitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Tokens.muted
                                font.pixelSize: 13
                            }
                        }
                        Icon {
                            id: check
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            visible: row.modelData.inUse
                            name: "check"
                            size: 22
                            color: "#FF5A3C"
                            Accessible.name: sheet.model.inUseLabel
                        }
                    }
                }
            }
            ItemDelegate {
                objectName: "add-profile"
                visible: sheet.model.showAdd
                width: column.width
                height: 52
                text: "+  " + sheet.model.addText
                onClicked: sheet.model.chooseAdd()
            }
        }
    }
}
