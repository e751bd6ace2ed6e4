import QtQuick
import QtQuick.Controls
import Varnok
import "qrc:/varnok/profiles_public"

// The activity list: a spinner, the failure or empty text, or the notices with a trailing
// progress row while older ones may exist. Pulling down loads the first page again.
DiscoverPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backText

    body: Component {
        Item {
            BusyIndicator {
                anchors.centerIn: parent
                visible: page.model.state === "loading"
                running: visible
            }
            Text {
                objectName: page.model.state === "failed" ? "activity-failed" : "activity-empty"
                anchors.centerIn: parent
                width: parent.width - 48
                visible: text.length > 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.model.stateText
                textFormat: Text.PlainText
                color: Tokens.muted
            }
            ListView {
                id: list
                objectName: "activity-list"
                anchors.fill: parent
                visible: page.model.state === "list"
                boundsBehavior: Flickable.DragOverBounds
                clip: true
                model: page.model
                ScrollBar.vertical: ScrollBar {}
                header: PullToRefresh {
                    flickable: list
                    refreshing: page.model.refreshing
                    onPulled: page.model.refresh()
                }
                delegate: ItemDelegate {
                    id: row
                    required property int index
                    required property string key
                    required property string title
                    required property string subtitle
                    required property bool unseen
                    required property bool tappable
                    required property bool avatar
                    required property string initials
                    required property string photo
                    required property bool verified
                    required property string glyph
                    required property color iconColor
                    required property bool progress
                    objectName: row.key
                    width: ListView.view.width
                    height: row.progress ? 56 : 68
                    enabled: row.tappable
                    onClicked: page.model.tap(row.index)
                    background: Rectangle {
                        color: row.unseen ? Qt.rgba(1, 0.353, 0.235, 0.12) : "transparent"
                    }
                    contentItem: Item {
                        BusyIndicator {
                            anchors.centerIn: parent
                            visible: row.progress
                            running: visible
                            height: 32
                        }
                        Row {
                            visible: !row.progress
                            anchors.fill: parent
                            spacing: 12
                            Item {
                                width: 44
                                height: 44
                                anchors.verticalCenter: parent.verticalCenter
                                PublicAvatar {
                                    visible: row.avatar
                                    anchors.centerIn: parent
                                    size: 40
                                    initials: row.initials
                                    photo: row.photo
                                }
                                VerifiedBadge {
                                    visible: row.avatar && row.verified
                                    anchors.right: parent.right
                                    anchors.bottom: parent.bottom
                                    size: 16
                                }
                                Rectangle {
                                    visible: !row.avatar
                                    anchors.centerIn: parent
                                    width: 40
                                    height: 40
                                    radius: 20
                                    color: Tokens.groupFill
                                    Icon {
                                        anchors.centerIn: parent
                                        name: row.glyph
                                        size: 22
                                        color: row.iconColor
                                    }
                                }
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 44 - 12 - (row.unseen ? 20 : 0)
                                spacing: 2
                                Text {
                                    width: parent.width
                                    text: row.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 2
                                    wrapMode: Text.Wrap
                                    color: Tokens.strong
                                    font.weight: row.unseen ? Font.DemiBold : Font.Normal
                                }
                                Text {
                                    width: parent.width
                                    text: row.subtitle
                                    textFormat: Text.PlainText
                                    color: Tokens.muted
                                    font.pixelSize: 12
                                }
                            }
                            Rectangle {
                                visible: row.unseen
                                anchors.verticalCenter: parent.verticalCenter
                                width: 8
                                height: 8
                                radius: 4
                                color: Tokens.brand
                            }
                        }
                    }
                }
            }
        }
    }
}
