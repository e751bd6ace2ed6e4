import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// The safety number of one chat partner over its SafetyNumberModel.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    AppBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        backName: "safety-back"
        backTooltip: screen.model.backTooltip
        title: screen.model.title
        onBack: screen.back()
    }

    Text {
        objectName: "safety-unavailable"
        visible: screen.model.state === "unavailable"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 24
        text: screen.model.unavailableText
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Tokens.muted
        font.pixelSize: 15
    }

    BusyIndicator {
        objectName: "safety-loading"
        visible: screen.model.state === "loading"
        running: visible
        anchors.centerIn: parent
    }

    Flickable {
        visible: screen.model.state === "shown"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: column.implicitHeight + 48
        clip: true

        // A comfortable reading width on a wide window; the grid keeps its proportions.
        ColumnLayout {
            id: column
            width: Math.min(parent.width - 48, 560)
            x: (parent.width - width) / 2
            y: 24
            spacing: 20

            Text {
                Layout.fillWidth: true
                text: screen.model.compareText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                color: Tokens.strong
                font.pixelSize: 15
            }

            Rectangle {
                objectName: "safety-changed-warning"
                visible: screen.model.warningShown
                Layout.fillWidth: true
                implicitHeight: warning.implicitHeight + 28
                radius: screen.model.warningRadius
                color: screen.model.warningGround
                Text {
                    id: warning
                    anchors.fill: parent
                    anchors.margins: 14
                    text: screen.model.warningText
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    wrapMode: Text.Wrap
                    color: screen.model.warningInk
                    font.pixelSize: 14
                }
            }

            Grid {
                id: grid
                objectName: "safety-grid"
                Layout.fillWidth: true
                columns: 4
                readonly property real cellWidth: width / 4
                Accessible.role: Accessible.StaticText
                Accessible.name: screen.model.gridLabel
                // Qt 6.4 cannot ask the font for tabular figures: each digit gets a cell of the
                // same width instead.
                TextMetrics {
                    id: digit
                    font.pixelSize: 18
                    font.weight: Font.Medium
                    text: "0"
                }
                Repeater {
                    model: screen.model.groups
                    delegate: Item {
                        required property string modelData
                        width: grid.cellWidth
                        height: grid.cellWidth / 2.2
                        Accessible.ignored: true
                        Row {
                            anchors.centerIn: parent
                            Repeater {
                                model: modelData.split("")
                                delegate: Text {
                                    required property string modelData
                                    width: digit.advanceWidth + 0.7
                                    horizontalAlignment: Text.AlignHCenter
                                    text: modelData
                                    textFormat: Text.PlainText
                                    color: Tokens.ink
                                    font: digit.font
                                    Accessible.ignored: true
                                }
                            }
                        }
                    }
                }
            }

            RowLayout {
                objectName: "safety-verified"
                visible: screen.model.verified
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                Icon { name: "check"; size: 18; color: screen.model.verifiedInk }
                Text {
                    text: screen.model.verifiedText
                    textFormat: Text.PlainText
                    color: screen.model.verifiedInk
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
            }

            Button {
                id: toggle
                objectName: "safety-toggle"
                Layout.fillWidth: true
                Layout.preferredHeight: screen.model.buttonHeight
                enabled: screen.model.buttonEnabled
                text: screen.model.buttonText
                onClicked: screen.model.toggle()
                background: Rectangle {
                    radius: screen.model.buttonRadius
                    color: Tokens.accentFill
                    opacity: toggle.enabled ? (toggle.down ? 0.85 : 1) : 0.5
                }
                contentItem: Text {
                    text: toggle.text
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: Tokens.onAccentFill
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
            }
        }
    }
}
