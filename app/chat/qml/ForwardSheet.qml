import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

// The conversations a message may be forwarded to, over a ForwardChooserModel.
Popup {
    id: popup
    property QtObject chooser: null
    parent: Overlay.overlay
    width: parent ? parent.width : 0
    height: parent && chooser ? Math.min(implicitHeight, parent.height * chooser.heightShare) : 0
    y: parent ? parent.height - height : 0
    modal: true
    // The overlay is outside the screen, so the tokens are given here too.
    palette.text: Tokens.strong
    palette.windowText: Tokens.strong
    palette.buttonText: Tokens.strong
    palette.button: Tokens.surface
    palette.base: Tokens.surface
    palette.window: Tokens.surface
    palette.light: Tokens.surface
    palette.midlight: Tokens.page
    background: Rectangle {
        color: Tokens.surface
        radius: 16
        border.color: Tokens.line
    }
    padding: 16
    onClosed: if (chooser) chooser.dismiss()

    Connections {
        target: popup.chooser
        function onClosed() { popup.close() }
    }

    contentItem: ColumnLayout {
        objectName: "forward-sheet"
        // Popups sit on the window's overlay, outside the screen's mirrored layout.
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 8
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 36
            height: 4
            radius: 2
            color: Tokens.line
        }
        Text {
            text: popup.chooser ? popup.chooser.title : ""
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.Bold
            color: Tokens.strong
        }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: contentHeight
            clip: true
            model: popup.chooser ? popup.chooser.rows : []
            delegate: ItemDelegate {
                required property var modelData
                objectName: "forward-" + modelData.conversationId
                width: ListView.view.width
                onClicked: popup.chooser.choose(modelData.conversationId)
                contentItem: RowLayout {
                    spacing: 12
                    GroupAvatar { visible: modelData.group; size: 40 }
                    Avatar {
                        visible: !modelData.group
                        size: 40
                        initials: modelData.avatarInitials || ""
                        fill: modelData.avatarFill || "transparent"
                        photo: modelData.avatarPhoto || ""
                    }
                    Text {
                        Layout.fillWidth: true
                        text: modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Tokens.strong
                    }
                }
            }
        }
    }
}
