import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

// The frame of one onboarding screen: a 44-high top bar (back chevron at the start, step label
// at the end), a scrolling body and the bottom buttons below it.
Rectangle {
    id: scaffold
    required property QtObject model
    default property alias body: bodyColumn.data
    property alias bottomItems: bottomColumn.data
    color: Tokens.page

    Keys.onBackPressed: event => {
        if (scaffold.model.hasBack) {
            scaffold.model.goBack()
            event.accepted = true
        }
    }

    ColumnLayout {
        // A readable column on wide windows.
        width: Math.min(parent.width - 48, 560)
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.topMargin: 24
        anchors.bottomMargin: 24
        spacing: 12

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            ToolButton {
                objectName: "onboarding-back"
                visible: scaffold.model.hasBack
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                icon.name: "back"
                ToolTip.visible: hovered
                ToolTip.text: L10n.onboarding.back
                Accessible.name: L10n.onboarding.back
                onClicked: scaffold.model.goBack()
            }
            Text {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: scaffold.model.stepLabel
                textFormat: Text.PlainText
                color: Tokens.muted
                font.pixelSize: TextStyles.style("step").size
                font.weight: TextStyles.style("step").weight
            }
        }
        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: bodyColumn.implicitHeight
            clip: true
            ColumnLayout {
                id: bodyColumn
                width: parent.width
                spacing: 16
            }
        }
        ColumnLayout {
            id: bottomColumn
            Layout.fillWidth: true
            spacing: 8
        }
    }
}
