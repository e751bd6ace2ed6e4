import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// The seat log: fetched once as the page opens; no retry but opening it again.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        AppBar {
            Layout.fillWidth: true
            backName: "audit-back"
            backTooltip: screen.model.backTooltip
            title: screen.model.title
            onBack: screen.back()
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            BusyIndicator {
                anchors.centerIn: parent
                visible: screen.model.state === "loading"
                running: visible
            }
            Text {
                objectName: "audit-error"
                anchors.centerIn: parent
                width: parent.width - 48
                visible: screen.model.state === "failed"
                text: screen.model.errorText
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                color: Tokens.muted
                font.pixelSize: TextStyles.style("sub").size
            }
            ListView {
                id: list
                anchors.fill: parent
                visible: screen.model.state === "shown"
                clip: true
                header: ColumnLayout {
                    width: list.width
                    Text {
                        horizontalAlignment: Text.AlignLeft
                        Layout.fillWidth: true
                        Layout.margins: 16
                        text: screen.model.note
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: Tokens.muted
                        font.pixelSize: TextStyles.style("small").size
                    }
                    Text {
                        horizontalAlignment: Text.AlignLeft
                        objectName: "audit-empty"
                        Layout.leftMargin: 16
                        visible: text !== ""
                        text: screen.model.empty
                        textFormat: Text.PlainText
                        color: Tokens.muted
                    }
                }
                model: screen.model.rows
                delegate: ColumnLayout {
                    required property var modelData
                    objectName: modelData.key
                    width: list.width
                    spacing: 2
                    Text {
                        horizontalAlignment: Text.AlignLeft
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        Layout.topMargin: 8
                        text: modelData.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Tokens.ink
                    }
                    Text {
                        horizontalAlignment: Text.AlignLeft
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        Layout.bottomMargin: 8
                        text: modelData.subtitle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Tokens.muted
                        font.pixelSize: 13
                    }
                }
            }
        }
    }
}
