import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"
import "qrc:/varnok/scanner"

// The scanning page of joining: a seat code is only scanned, never typed.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        AppBar {
            Layout.fillWidth: true
            backName: "join-back"
            backTooltip: screen.model.backTooltip
            title: screen.model.title
            onBack: screen.back()
        }
        Text {
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            text: screen.model.hint
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Tokens.muted
            font.pixelSize: TextStyles.style("sub").size
        }
        CameraScanner {
            objectName: "join-scanner"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            scanner: screen.model.scanner
            Column {
                anchors.centerIn: parent
                visible: screen.model.busy
                spacing: 8
                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: parent.visible
                }
                Text {
                    horizontalAlignment: Text.AlignLeft
                    objectName: "join-busy"
                    text: screen.model.joiningText
                    textFormat: Text.PlainText
                    color: Tokens.white
                }
            }
        }
        Text {
            objectName: "join-error"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            text: screen.model.error
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: Tokens.danger
            font.pixelSize: TextStyles.style("sub").size
        }
    }
}
