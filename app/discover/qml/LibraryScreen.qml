import QtQuick
import QtQuick.Controls
import Varnok
import "qrc:/varnok/profiles_public"

// The library: the hint, the four boxes two to a row, then the owner's shelves.
DiscoverPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backText
    Component.onCompleted: page.model.start()

    Text {
        width: parent.width
        text: page.model.hint
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Tokens.muted
        font.pixelSize: 13
    }
    Grid {
        id: boxes
        width: parent.width
        columns: 2
        spacing: 10
        readonly property real boxWidth: (width - spacing) / 2
        Repeater {
            model: page.model.boxes
            delegate: AbstractButton {
                id: box
                required property var modelData
                objectName: box.modelData.key
                width: boxes.boxWidth
                height: boxes.boxWidth / 0.95
                Accessible.name: box.modelData.title
                onClicked: page.model.open(box.modelData.box)
                background: Rectangle {
                    radius: 16
                    color: Tokens.surface
                    border.color: Tokens.line
                }
                contentItem: Column {
                    padding: 14
                    spacing: 6
                    Rectangle {
                        width: 36
                        height: 36
                        radius: 10
                        color: Tokens.page
                        Icon {
                            anchors.centerIn: parent
                            name: box.modelData.icon
                            size: 20
                            color: Tokens.strong
                        }
                    }
                    Text {
                        width: box.width - 28
                        text: box.modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Tokens.strong
                        font.weight: Font.Bold
                    }
                    Text {
                        objectName: box.modelData.subtitleKey
                        width: box.width - 28
                        text: box.modelData.subtitle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Tokens.muted
                        font.pixelSize: 12
                    }
                    Row {
                        spacing: 4
                        visible: box.modelData.thumbs.length > 0
                        Repeater {
                            model: box.modelData.thumbs
                            delegate: Rectangle {
                                id: thumb
                                required property var modelData
                                objectName: thumb.modelData.key
                                width: 26
                                height: 34
                                radius: 5
                                color: "#2a2233"
                                clip: true
                                Image {
                                    anchors.fill: parent
                                    visible: thumb.modelData.source.length > 0
                                             && status === Image.Ready
                                    source: thumb.modelData.source
                                    fillMode: Image.PreserveAspectCrop
                                    asynchronous: true
                                    cache: false
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    MyShelvesList {
        width: parent.width
        shelves: page.model.shelves
    }
}
