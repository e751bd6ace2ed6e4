import QtQuick
import QtQuick.Controls
import Varnok

// The bar of an owner's page: back, the title, and the page's own actions at the end.
Item {
    id: bar
    property string title
    default property alias actions: trailing.data
    signal back()
    height: 56

    ToolButton {
        id: backButton
        objectName: "page-back"
        anchors.left: parent.left
        anchors.leftMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        onClicked: bar.back()
        contentItem: Icon {
            name: "back"
            size: 24
            mirrored: backButton.LayoutMirroring.enabled
            color: Tokens.strong
        }
    }
    Text {
        anchors.left: backButton.right
        anchors.leftMargin: 8
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignLeft
        text: bar.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Tokens.strong
        font.pixelSize: 20
        font.weight: Font.DemiBold
    }
    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
    }
}
