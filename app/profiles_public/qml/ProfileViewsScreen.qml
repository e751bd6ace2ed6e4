import QtQuick
import QtQuick.Controls
import Varnok
import "qrc:/varnok/discover"

// Profile views: the switch card, and while on the totals, the chart and who looked.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    OwnerPageBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        title: screen.model.title
        onBack: screen.back()
    }
    BusyIndicator {
        anchors.centerIn: parent
        visible: screen.model.state === "loading"
        running: visible
    }
    Text {
        anchors.centerIn: parent
        width: parent.width - 48
        visible: screen.model.state === "failed"
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: screen.model.failedText
        textFormat: Text.PlainText
        color: Tokens.muted
        font.pixelSize: 16
    }
    Flickable {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: screen.model.state === "loaded"
        contentHeight: body.implicitHeight + 32
        clip: true
        Column {
            id: body
            x: 16
            y: 8
            width: parent.width - 32
            spacing: 16
            Rectangle {
                width: parent.width
                height: switchRow.implicitHeight + 32
                radius: 16
                color: Tokens.surface
                Column {
                    id: switchRow
                    x: 16
                    y: 16
                    width: parent.width - 32 - toggle.width
                    spacing: 4
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignLeft
                        text: screen.model.title
                        textFormat: Text.PlainText
                        color: Tokens.strong
                        font.pixelSize: 16
                        font.weight: Font.Bold
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignLeft
                        text: screen.model.hint
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Tokens.muted
                        font.pixelSize: 13
                    }
                }
                Switch {
                    id: toggle
                    objectName: "profile-views-switch"
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    checked: screen.model.on
                    enabled: !screen.model.saving
                    onToggled: {
                        const wanted = checked
                        checked = Qt.binding(function() { return screen.model.on })
                        screen.model.tapSwitch(wanted)
                    }
                }
            }
            Rectangle {
                objectName: "views-total"
                visible: screen.model.on
                width: parent.width
                height: 120
                radius: 16
                color: "#22113D"
                Column {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 32 - chart.width
                    spacing: 6
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignLeft
                        text: screen.model.totalText
                        textFormat: Text.PlainText
                        color: Tokens.white
                        font.pixelSize: 26
                        font.weight: Font.Bold
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignLeft
                        text: screen.model.periodText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Qt.rgba(1, 1, 1, 0.7)
                        font.pixelSize: 13
                    }
                }
                WeekBars {
                    id: chart
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    bars: screen.model.bars
                }
            }
            Text {
                visible: screen.model.on
                text: screen.model.whoLookedText
                textFormat: Text.PlainText
                color: Tokens.strong
                font.pixelSize: 17
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "views-empty"
                width: parent.width
                visible: screen.model.on && screen.model.visitors.length === 0
                text: screen.model.emptyText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Tokens.muted
                font.pixelSize: 14
            }
            Rectangle {
                visible: screen.model.on && screen.model.visitors.length > 0
                width: parent.width
                height: visitorColumn.implicitHeight
                radius: 16
                clip: true
                color: Tokens.surface
                Column {
                    id: visitorColumn
                    width: parent.width
                    Repeater {
                        model: screen.model.visitors
                        delegate: ItemDelegate {
                            id: visitor
                            required property var modelData
                            required property int index
                            objectName: modelData.key
                            width: visitorColumn.width
                            height: 64
                            onClicked: screen.model.openVisitor(modelData.handle)
                            contentItem: Item {
                                PublicAvatar {
                                    id: face
                                    anchors.left: parent.left
                                    anchors.verticalCenter: parent.verticalCenter
                                    size: 40
                                    initials: visitor.modelData.initials
                                    photo: visitor.modelData.photo
                                }
                                Column {
                                    anchors.left: face.right
                                    anchors.leftMargin: 12
                                    anchors.right: age.left
                                    anchors.rightMargin: 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    Text {
                                        width: parent.width
                                        horizontalAlignment: Text.AlignLeft
                                        text: visitor.modelData.name
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        color: Tokens.strong
                                        font.pixelSize: 15
                                        font.weight: Font.Bold
                                    }
                                    Text {
                                        width: parent.width
                                        horizontalAlignment: Text.AlignLeft
                                        text: visitor.modelData.handleText
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        color: Tokens.muted
                                        font.pixelSize: 13
                                    }
                                }
                                Text {
                                    id: age
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: visitor.modelData.age
                                    textFormat: Text.PlainText
                                    color: Tokens.muted
                                    font.pixelSize: 12
                                }
                                Rectangle {
                                    visible: visitor.index > 0
                                    anchors.left: face.right
                                    anchors.leftMargin: 12
                                    anchors.right: parent.right
                                    y: -visitor.topPadding
                                    height: 1
                                    color: Tokens.line
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
