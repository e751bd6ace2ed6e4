import QtQuick
import QtQuick.Layouts
import Varnok

// Under an account's name in the accounts sheet: the business and the seat's role, on one line.
RowLayout {
    id: line
    // The accounts sheet's loader carries the row's slot.
    property string slot: parent && parent.slot !== undefined ? parent.slot : ""
    property QtObject model: BusinessHub.accountBadge(line.slot, line)
    visible: line.model.shown
    spacing: 4
    Icon { name: "store"; size: 14; color: Tokens.ink }
    Text {
        horizontalAlignment: Text.AlignLeft
        objectName: "account-business-text"
        Layout.fillWidth: true
        text: line.model.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Tokens.ink
        font.pixelSize: TextStyles.style("small").size
    }
}
