import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The search screen over its SearchScreenModel: the field, the on-device line and the results.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    Rectangle {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        implicitHeight: 64
        color: Tokens.surface
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 16
            spacing: 8
            ToolButton {
                objectName: "search-back"
                icon.name: "back"
                ToolTip.text: screen.model.backTooltip
                Accessible.name: screen.model.backTooltip
                onClicked: screen.back()
            }
            TextField {
                id: field
                objectName: "search-field"
                Layout.fillWidth: true
                placeholderText: screen.model.searchHint
                text: screen.model.query
                onTextEdited: screen.model.query = text
                Component.onCompleted: forceActiveFocus()
            }
        }
    }

    RowLayout {
        id: onDevice
        objectName: "search-on-device"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 16
        spacing: 8
        Icon { name: "device"; size: 16; color: Tokens.muted }
        Text {
            Layout.fillWidth: true
            text: screen.model.onDeviceText
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            color: Tokens.muted
            font.pixelSize: 13
        }
    }

    Text {
        objectName: "search-nothing"
        anchors.top: onDevice.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 24
        visible: screen.model.showNothing
        text: screen.model.nothingText
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Tokens.muted
    }

    ListView {
        id: list
        anchors.top: onDevice.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        model: screen.model
        delegate: ItemDelegate {
            id: result
            required property int index
            required property string key
            required property string title
            required property bool group
            required property string initials
            required property color fill
            required property string photo
            required property string subtitle
            required property string time
            objectName: key
            width: list.width
            leftPadding: 16
            rightPadding: 16
            Accessible.name: title
            background: Rectangle { color: result.down ? Tokens.surface : Tokens.page }
            contentItem: RowLayout {
                spacing: 12
                GroupAvatar { visible: result.group; size: 40 }
                Avatar {
                    visible: !result.group
                    size: 40
                    initials: result.initials
                    fill: result.fill
                    photo: result.photo
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: result.title
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                        color: Tokens.strong
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                    }
                    Text {
                        Layout.fillWidth: true
                        visible: result.subtitle.length > 0
                        text: result.subtitle
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: Tokens.muted
                        font.pixelSize: 14
                    }
                }
                Text {
                    visible: result.time.length > 0
                    text: result.time
                    textFormat: Text.PlainText
                    color: Tokens.muted
                    font.pixelSize: 12
                }
            }
            onClicked: screen.model.open(index)
        }
    }
}
