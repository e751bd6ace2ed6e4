import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// The info screen of a direct chat over its ContactInfoModel.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    AppBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        backName: "contact-info-back"
        backTooltip: screen.model.backTooltip
        title: screen.model.exists ? screen.model.title : ""
        onBack: screen.back()
    }

    Flickable {
        objectName: "contact-info-list"
        visible: screen.model.exists
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: column.implicitHeight + 24
        clip: true

        ColumnLayout {
            id: column
            width: parent.width
            spacing: 0

            Avatar {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 24
                size: 112
                initials: screen.model.initials
                fill: screen.model.fill
                photo: screen.model.photo
            }
            Text {
                objectName: "contact-name"
                Layout.fillWidth: true
                Layout.topMargin: 14
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                text: screen.model.name
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Tokens.strong
                font.pixelSize: 24
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "contact-handle"
                visible: screen.model.handleShown
                Layout.fillWidth: true
                Layout.topMargin: 4
                text: screen.model.handle
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                color: Tokens.muted
                font.pixelSize: 15
            }
            Text {
                objectName: "contact-about"
                visible: screen.model.aboutShown
                Layout.fillWidth: true
                Layout.topMargin: 8
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                text: screen.model.about
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Tokens.strong
                font.pixelSize: 13
            }
            InfoDivider { Layout.topMargin: 20 }
            // Filled by the shared media preview once it exists.
            Loader {
                objectName: "shared-section"
                Layout.fillWidth: true
                active: screen.model.shared !== null
                sourceComponent: SharedSection { model: screen.model.shared }
            }
            InfoDivider {}
            MuteTile { Layout.fillWidth: true; model: screen.model.mute }
            InfoDivider {}
            ChatPrivacySection { Layout.fillWidth: true; model: screen.model.privacy }
            InfoDivider {}
            InfoRow {
                objectName: "safety-number-row"
                visible: screen.model.safetyShown
                Layout.fillWidth: true
                icon: "shield"
                title: screen.model.safetyTitle
                subtitle: screen.model.safetyHint
                onClicked: screen.model.tapSafety()
            }
            InfoRow {
                objectName: "block-row"
                visible: screen.model.blockShown
                Layout.fillWidth: true
                icon: screen.model.blockIcon
                title: screen.model.blockText
                colour: Tokens.danger
                iconColour: Tokens.danger
                onClicked: screen.model.tapBlock()
            }
            InfoRow {
                objectName: "report-row"
                visible: screen.model.reportShown
                Layout.fillWidth: true
                icon: "flag"
                title: screen.model.reportText
                colour: Tokens.danger
                iconColour: Tokens.danger
                onClicked: screen.model.tapReport()
            }
        }
    }

    MuteDialog { id: muteDialog; model: screen.model.mute }
    BlockDialog { id: blockDialog; model: screen.model }
    ReportDialog { id: reportDialog }
    Connections {
        target: screen.model.mute
        function onChooseAsked() { muteDialog.open() }
    }
    Connections {
        target: screen.model
        function onBlockConfirmAsked() { blockDialog.open() }
        function onReportPresented(dialog) {
            reportDialog.model = dialog
            reportDialog.open()
        }
    }
}
