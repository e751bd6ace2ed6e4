import QtQuick
import QtQuick.Controls
import Varnok
import "qrc:/varnok/discover"

// Making or editing a shelf: title, who sees it, and the reels in the order tapped.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    Connections {
        target: screen.model
        function onCloseRequested() { screen.back() }
    }

    OwnerPageBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        title: screen.model.barTitle
        onBack: screen.back()
        ToolButton {
            objectName: "delete-shelf"
            visible: screen.model.showDelete
            Accessible.name: screen.model.deleteTooltip
            ToolTip.text: screen.model.deleteTooltip
            ToolTip.visible: hovered
            onClicked: screen.model.tapDelete()
            contentItem: Icon {
                name: "delete"
                size: 22
                color: Tokens.strong
            }
        }
        Button {
            objectName: "save-shelf"
            highlighted: true
            enabled: screen.model.canSave
            text: screen.model.saveText
            onClicked: screen.model.tapSave()
        }
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: body.implicitHeight + 32
        clip: true
        Column {
            id: body
            x: 16
            y: 8
            width: parent.width - 32
            spacing: 12
            TextField {
                objectName: "shelf-title"
                width: parent.width
                placeholderText: screen.model.titleLabel
                maximumLength: screen.model.titleLimit
                text: screen.model.titleText
                onTextEdited: screen.model.titleText = text
            }
            Text {
                text: screen.model.whoSeesText
                textFormat: Text.PlainText
                color: Tokens.muted
                font.pixelSize: 14
            }
            Row {
                objectName: "shelf-visibility"
                spacing: 6
                Repeater {
                    model: screen.model.visibilityLabels
                    delegate: Button {
                        required property string modelData
                        required property int index
                        objectName: "shelf-visibility-" + index
                        text: modelData
                        checkable: true
                        checked: screen.model.visibilityIndex === index
                        highlighted: checked
                        onClicked: screen.model.visibilityIndex = index
                    }
                }
            }
            Text {
                text: screen.model.chooseText
                textFormat: Text.PlainText
                color: Tokens.muted
                font.pixelSize: 14
            }
            BusyIndicator {
                visible: screen.model.reelsState === "loading"
                running: visible
            }
            Text {
                width: parent.width
                visible: text.length > 0
                text: screen.model.reelsText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Tokens.muted
                font.pixelSize: 14
            }
            Grid {
                id: picks
                visible: screen.model.reelsState === "grid"
                columns: 3
                spacing: 8
                readonly property real tileWidth: (body.width - 16) / 3
                Repeater {
                    model: screen.model.tiles
                    delegate: Rectangle {
                        id: pick
                        required property var modelData
                        objectName: modelData.key
                        width: picks.tileWidth
                        height: picks.tileWidth / 0.8
                        radius: 8
                        clip: true
                        color: "#22113D"
                        border.width: modelData.picked ? 3 : 0
                        border.color: "#FF5A3C"
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.caption
                        Accessible.selected: modelData.picked
                        Image {
                            anchors.fill: parent
                            anchors.margins: pick.border.width
                            source: pick.modelData.cover
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                            cache: false
                            visible: status === Image.Ready
                        }
                        Rectangle {
                            anchors.top: parent.top
                            anchors.right: parent.right
                            anchors.margins: 6
                            width: 24
                            height: 24
                            radius: 12
                            color: pick.modelData.picked ? "#FF5A3C" : Tokens.scrim
                            Text {
                                anchors.centerIn: parent
                                text: pick.modelData.badge
                                textFormat: Text.PlainText
                                color: "#FFFFFF"
                                font.pixelSize: 12
                                font.weight: Font.Bold
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: screen.model.tapReel(pick.modelData.id)
                        }
                    }
                }
            }
        }
    }

    ReelSheetLayer {
        anchors.fill: parent
        host: screen.model.sheets
    }
}
