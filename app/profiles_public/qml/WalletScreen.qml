import QtQuick
import QtQuick.Controls
import Varnok
import Varnok.Profiles

// The wallet: the balance card, then either the adults-only note or the earnings and the gifts
// received.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    component Line: Text {
        width: parent.width
        horizontalAlignment: Text.AlignLeft
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Tokens.muted
        font.pixelSize: TextStyles.style("small").size
    }
    component Heading: Text {
        width: parent.width
        horizontalAlignment: Text.AlignLeft
        textFormat: Text.PlainText
        color: Tokens.strong
        font.pixelSize: TextStyles.style("label").size
        font.weight: Font.DemiBold
    }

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
            spacing: 12

            Rectangle {
                id: balance
                objectName: "wallet-balance"
                width: parent.width
                height: 96
                radius: 20
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "#22113D" }
                    GradientStop { position: 1; color: "#4A2A7A" }
                }
                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    CoinIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 38
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: screen.model.balanceText
                        textFormat: Text.PlainText
                        color: Tokens.white
                        font.family: TextStyles.style("h1").family
                        font.pixelSize: 26
                        font.weight: Font.Bold
                    }
                }
            }
            Line {
                visible: screen.model.showAdultsOnly
                text: screen.model.adultsOnlyText
                font.pixelSize: 15
            }
            Column {
                width: parent.width
                visible: screen.model.showEarnings
                spacing: 8
                Item { width: 1; height: 4 }
                Heading { text: screen.model.earnedTitle }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignLeft
                    text: screen.model.earnedText
                    textFormat: Text.PlainText
                    color: Tokens.strong
                    font.family: TextStyles.style("h1").family
                    font.pixelSize: 26
                    font.weight: Font.Bold
                }
                Line { text: screen.model.shareNote }
                Line {
                    objectName: "earned-split"
                    visible: screen.model.showSplit
                    text: screen.model.splitText
                }
                Line { text: screen.model.payoutText }
                Line {
                    objectName: "bonus-coins"
                    visible: screen.model.showBonus
                    text: screen.model.bonusText
                }
                Item { width: 1; height: 8 }
                Heading { text: screen.model.receivedTitle }
                Item {
                    width: 1
                    height: 40
                    visible: screen.model.receivedState === "loading"
                             || screen.model.receivedState === "failed"
                }
                Line {
                    objectName: "wallet-no-gifts"
                    visible: screen.model.receivedState === "empty"
                    text: screen.model.noGiftsText
                    font.pixelSize: 15
                }
                Repeater {
                    model: screen.model.received
                    delegate: Item {
                        id: row
                        required property var modelData
                        objectName: modelData.key
                        width: parent.width
                        height: 56
                        GiftIcon {
                            id: glyph
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            gift: row.modelData.gift
                            size: 40
                        }
                        Column {
                            anchors.left: glyph.right
                            anchors.leftMargin: 12
                            anchors.right: plus.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignLeft
                                text: row.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Tokens.strong
                                font.pixelSize: 15
                                font.weight: Font.Bold
                            }
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignLeft
                                text: row.modelData.from
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Tokens.muted
                                font.pixelSize: 13
                            }
                        }
                        Text {
                            id: plus
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.modelData.plus
                            textFormat: Text.PlainText
                            color: Tokens.strong
                            font.pixelSize: 15
                            font.weight: Font.Bold
                        }
                    }
                }
            }
        }
    }
}
