import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

// The roles a seat may get, its present one checked; a tap closes with that role.
Dialog {
    id: dialog
    required property QtObject model
    property string seatId
    property var options: []
    signal chosen(string seatId, string role)

    function ask(id) {
        dialog.seatId = id
        dialog.options = dialog.model.roleOptions(id)
        dialog.open()
    }

    objectName: "role-dialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(380, parent ? parent.width - 32 : 380)
    modal: true
    padding: 8
    title: dialog.model.texts.changeRole
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    contentItem: ColumnLayout {
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 0
        Repeater {
            model: dialog.options
            ItemDelegate {
                required property var modelData
                objectName: "role-" + modelData.role
                Layout.fillWidth: true
                onClicked: {
                    dialog.close()
                    dialog.chosen(dialog.seatId, modelData.role)
                }
                contentItem: RowLayout {
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Text {
                            horizontalAlignment: Text.AlignLeft
                            text: modelData.title
                            textFormat: Text.PlainText
                            color: Tokens.ink
                        }
                        Text {
                            horizontalAlignment: Text.AlignLeft
                            Layout.fillWidth: true
                            text: modelData.hint
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            color: Tokens.muted
                            font.pixelSize: 12
                        }
                    }
                    Icon {
                        visible: modelData.current
                        name: "check"
                        size: 18
                        color: Tokens.accentFill
                    }
                }
            }
        }
    }
}
