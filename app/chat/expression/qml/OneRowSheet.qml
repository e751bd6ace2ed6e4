import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

// A bottom sheet with one row: a tap on the row is yes, any other way out is no.
Popup {
    id: popup
    property string sheetKey
    property string rowKey
    property string icon
    property string text
    // Follows the model: opens and closes with it.
    property bool shown: false
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    signal accepted()
    signal dismissed()

    parent: Overlay.overlay
    width: parent ? parent.width : 0
    y: parent ? parent.height - height : 0
    modal: true
    padding: 8
    background: Rectangle {
        color: Tokens.surface
        radius: 16
        border.color: Tokens.line
    }
    property bool answered: false
    onAboutToShow: answered = false
    onClosed: if (!answered) dismissed()

    contentItem: ColumnLayout {
        objectName: popup.sheetKey
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        ItemDelegate {
            objectName: popup.rowKey
            Layout.fillWidth: true
            Accessible.name: popup.text
            contentItem: RowLayout {
                spacing: 16
                Icon { name: popup.icon; size: 24; color: Tokens.strong }
                Text {
                    Layout.fillWidth: true
                    text: popup.text
                    textFormat: Text.PlainText
                    color: Tokens.strong
                    font.pixelSize: 16
                }
            }
            onClicked: {
                popup.answered = true
                popup.close()
                popup.accepted()
            }
        }
    }
}
