import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The accounts sheet over the whole window: a panel at the bottom edge listing the slots, with
// the add row or the full note; the sign-out question replaces it while it is asked. The model
// decides every row and text.
Item {
    id: sheet
    required property QtObject model
    // Drawn under each account's name: the business line of that slot, which the loaded item
    // reads as `parent.slot`.
    property Component businessLine: null
    // 1 while the panel waits under the bottom edge, 0 once it has risen.
    property real rise: sheet.model.slideMs > 0 ? 1 : 0

    NumberAnimation on rise {
        running: sheet.model.slideMs > 0
        from: 1
        to: 0
        duration: sheet.model.slideMs
        easing.type: Easing.OutCubic
    }

    Rectangle {
        objectName: "accounts-scrim"
        anchors.fill: parent
        color: Tokens.scrim
        opacity: 1 - sheet.rise
        visible: sheet.model.confirmSlot.length === 0
        MouseArea {
            anchors.fill: parent
            onClicked: sheet.model.dismiss()
        }
    }

    Keys.onEscapePressed: sheet.model.dismiss()
    Component.onCompleted: sheet.forceActiveFocus()

    Rectangle {
        id: panel
        objectName: "accounts-sheet"
        visible: sheet.model.confirmSlot.length === 0
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        width: Math.min(parent.width, 640)
        height: Math.min(parent.height, content.implicitHeight + 24)
        radius: 24
        color: Tokens.page
        transform: Translate { y: panel.height * sheet.rise }
        // Square lower corners under the rounded upper ones.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
        // Taps on the panel stay on it.
        MouseArea { anchors.fill: parent }

        Rectangle {
            objectName: "accounts-handle"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            width: 36
            height: 4
            radius: 2
            color: Tokens.line
        }

        Flickable {
            anchors.fill: parent
            anchors.topMargin: 24
            contentHeight: content.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: content
                width: parent.width
                spacing: 0

                Text {
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    Layout.bottomMargin: 8
                    text: sheet.model.title
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    color: Tokens.strong
                    font.family: TextStyles.style("label").family
                    font.pixelSize: TextStyles.style("label").size
                    font.weight: TextStyles.style("label").weight
                }

                Repeater {
                    model: sheet.model.rows
                    delegate: ItemDelegate {
                        id: row
                        required property var modelData
                        objectName: modelData.key
                        Layout.fillWidth: true
                        implicitHeight: 64
                        highlighted: modelData.active
                        Accessible.name: modelData.name
                        Accessible.selected: modelData.active
                        onClicked: sheet.model.choose(modelData.slot)
                        background: Rectangle {
                            color: row.hovered ? Qt.alpha(Tokens.strong, 0.05) : "transparent"
                        }
                        contentItem: RowLayout {
                            spacing: 14
                            AccountAvatar {
                                Layout.leftMargin: 8
                                initials: row.modelData.initials
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Text {
                                    objectName: "account-name-" + row.modelData.slot
                                    Layout.fillWidth: true
                                    text: row.modelData.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    horizontalAlignment: Text.AlignLeft
                                    color: Tokens.strong
                                    font.pixelSize: 16
                                    font.weight: Font.Medium
                                }
                                Loader {
                                    objectName: "account-business-" + row.modelData.slot
                                    Layout.fillWidth: true
                                    active: sheet.businessLine !== null
                                    visible: active
                                    readonly property string slot: row.modelData.slot
                                    sourceComponent: sheet.businessLine
                                }
                                Text {
                                    Layout.fillWidth: true
                                    visible: row.modelData.subtitle.length > 0
                                    text: row.modelData.subtitle
                                    textFormat: Text.PlainText
                                    horizontalAlignment: Text.AlignLeft
                                    color: Tokens.muted
                                    font.pixelSize: TextStyles.style("small").size
                                }
                            }
                            Rectangle {
                                objectName: row.modelData.unreadKey
                                visible: row.modelData.unread.length > 0
                                Accessible.role: Accessible.StaticText
                                Accessible.name: row.modelData.unreadLabel
                                implicitHeight: 20
                                implicitWidth: Math.max(20, count.implicitWidth + 10)
                                radius: 10
                                color: Tokens.danger
                                Text {
                                    id: count
                                    anchors.centerIn: parent
                                    text: row.modelData.unread
                                    textFormat: Text.PlainText
                                    color: Tokens.onDanger
                                    font.pixelSize: 11
                                    font.bold: true
                                }
                            }
                            Icon {
                                objectName: row.modelData.inUseKey
                                visible: row.modelData.active
                                Accessible.role: Accessible.StaticText
                                Accessible.name: row.modelData.inUse
                                name: "check"
                                size: 22
                                color: Tokens.brand
                            }
                            ToolButton {
                                objectName: row.modelData.signOutKey
                                Layout.rightMargin: 4
                                Accessible.name: row.modelData.signOutTooltip
                                ToolTip.visible: hovered
                                ToolTip.delay: 600
                                ToolTip.text: row.modelData.signOutTooltip
                                contentItem: Icon { name: "leave"; size: 22; color: Tokens.muted }
                                onClicked: sheet.model.signOut(row.modelData.slot)
                            }
                        }
                    }
                }

                ItemDelegate {
                    id: addRow
                    objectName: "account-add"
                    Layout.fillWidth: true
                    implicitHeight: 64
                    visible: sheet.model.showAdd
                    Accessible.name: sheet.model.addText
                    onClicked: sheet.model.add()
                    background: Rectangle {
                        color: addRow.hovered ? Qt.alpha(Tokens.strong, 0.05) : "transparent"
                    }
                    contentItem: RowLayout {
                        spacing: 14
                        Rectangle {
                            Layout.leftMargin: 8
                            width: 40
                            height: 40
                            radius: 20
                            color: Tokens.surface
                            Icon {
                                anchors.centerIn: parent
                                name: "add"
                                size: 22
                                color: Tokens.ink
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            text: sheet.model.addText
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignLeft
                            color: Tokens.strong
                            font.pixelSize: 16
                            font.weight: Font.Medium
                        }
                    }
                }

                Text {
                    objectName: "accounts-full"
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    Layout.topMargin: 12
                    Layout.bottomMargin: 12
                    visible: !sheet.model.showAdd
                    text: sheet.model.fullText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignLeft
                    color: Tokens.muted
                    font.pixelSize: TextStyles.style("small").size
                }

                Item { Layout.preferredHeight: 8 }
            }
        }
    }

    Loader {
        anchors.fill: parent
        active: sheet.model.confirmSlot.length > 0
        sourceComponent: SignOutDialog { model: sheet.model }
    }
}
