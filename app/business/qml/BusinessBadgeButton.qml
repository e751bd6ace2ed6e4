import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

// The shop badge in a customer's chat with a business; a tap shows who can read the chat.
ToolButton {
    id: badge
    required property QtObject model
    objectName: "business-badge"
    icon.name: "store"
    ToolTip.text: badge.model.badgeTip
    ToolTip.visible: hovered
    Accessible.name: badge.model.badgeTip
    onClicked: {
        badge.model.countStaff()
        sheet.open()
    }

    Popup {
        id: sheet
        parent: Overlay.overlay
        width: parent ? parent.width : 0
        height: column.implicitHeight + topPadding + bottomPadding
        y: parent ? parent.height - height : 0
        modal: true
        padding: 16
        background: Rectangle { color: Tokens.page; radius: 16 }

        ColumnLayout {
            id: column
            objectName: "staff-sheet"
            // Popups sit on the window's overlay, outside the screen's mirrored layout.
            LayoutMirroring.enabled: L10n.rightToLeft
            LayoutMirroring.childrenInherit: true
            width: sheet.availableWidth
            spacing: 8
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 36
                implicitHeight: 4
                radius: 2
                color: Tokens.line
            }
            Text {
                Layout.fillWidth: true
                text: badge.model.businessName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Tokens.strong
                font.pixelSize: 17
                font.bold: true
            }
            Text {
                Layout.fillWidth: true
                text: badge.model.staffTitle
                textFormat: Text.PlainText
                color: Tokens.muted
                font.pixelSize: 12
            }
            Text {
                Layout.fillWidth: true
                text: badge.model.notice
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Tokens.ink
            }
            // Until the count is known the gap stays.
            Text {
                objectName: "business-staff-count"
                Layout.fillWidth: true
                Layout.minimumHeight: 18
                text: badge.model.staffCount
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Tokens.ink
                font.weight: Font.DemiBold
            }
            Text {
                Layout.fillWidth: true
                text: badge.model.staffNames
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Tokens.muted
                font.pixelSize: 12
            }
        }
    }
}
