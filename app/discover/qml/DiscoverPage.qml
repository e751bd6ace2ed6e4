import QtQuick
import QtQuick.Controls
import Varnok

// A page pushed from the Discover screens: a bar with the way back and the title over a
// scrolling column. Pulling the column down past its top asks for a refresh. A page that
// scrolls on its own gives its `body` instead of the column's content.
Rectangle {
    id: page
    property string title
    property string backLabel
    property bool pullable: false
    // A page embedded in a tab has no way back.
    property bool backShown: true
    default property alias content: column.data
    property alias barActions: actions.data
    property Component body: null
    // Room kept under the column for a button the page floats there, so no row slides under it.
    property real footerSpace: 0
    signal back()
    signal pulled()
    color: Tokens.page

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56

        ToolButton {
            id: backButton
            objectName: "page-back"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            visible: page.backShown
            width: page.backShown ? implicitWidth : 0
            Accessible.name: page.backLabel
            ToolTip.text: page.backLabel
            ToolTip.visible: hovered
            onClicked: page.back()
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
            anchors.right: actions.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            // Explicit, so a Latin title such as a handle keeps to the start side when mirrored.
            horizontalAlignment: Text.AlignLeft
            text: page.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Tokens.strong
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
        Row {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Loader {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        active: page.body !== null
        sourceComponent: page.body
    }

    Flickable {
        id: flick
        visible: page.body === null
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: page.footerSpace
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: page.pullable ? Flickable.DragOverBounds : Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        onDragEnded: if (page.pullable && contentY < -64) page.pulled()

        Column {
            id: column
            x: 16
            y: 16
            width: flick.width - 32
            spacing: 12
        }
    }
}
