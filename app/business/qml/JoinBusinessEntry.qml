import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

// "Join a business" on the add-account page: opens the scanning page over it; done fires only
// when that page closes because the device joined.
Item {
    id: entry
    property QtObject device: null
    signal done()
    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    Button {
        id: button
        objectName: "join-business"
        flat: true
        enabled: entry.device !== null
        contentItem: RowLayout {
            spacing: 8
            Icon { name: "store"; size: 20; color: Tokens.accentFill }
            Text {
                text: L10n.business.joinBusiness
                textFormat: Text.PlainText
                color: Tokens.accentFill
                font.pixelSize: 15
            }
        }
        onClicked: {
            const model = BusinessHub.joinScreen(entry.device, entry)
            if (model)
                page.createObject(entry, { model: model }).open()
        }
    }

    Component {
        id: page
        Popup {
            id: popup
            required property QtObject model
            parent: Overlay.overlay
            width: parent ? parent.width : 0
            height: parent ? parent.height : 0
            padding: 0
            modal: true
            closePolicy: Popup.CloseOnEscape
            // The camera stops with the page, not whenever its model is collected.
            onClosed: {
                popup.model.scanner.stop()
                popup.destroy()
            }
            JoinBusinessScreen {
                anchors.fill: parent
                model: popup.model
                onBack: popup.close()
            }
            Connections {
                target: popup.model
                function onJoined() {
                    popup.close()
                    entry.done()
                }
            }
        }
    }
}
