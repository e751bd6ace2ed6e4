import QtQuick
import QtQuick.Controls
import Varnok

// A profile's announced lives, one card each; nothing while there are none.
Column {
    id: section
    required property QtObject model
    objectName: "scheduled-lives"
    visible: section.model.shown
    spacing: 8

    Repeater {
        model: section.model.cards
        delegate: Rectangle {
            id: card
            required property var modelData
            objectName: "scheduled-" + modelData.id
            width: section.width
            height: 76
            radius: 14
            color: Tokens.surface

            Rectangle {
                id: date
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                width: 56
                height: 56
                radius: 12
                color: Tokens.brand
                Column {
                    anchors.centerIn: parent
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: card.modelData.day
                        color: "white"
                        font.pixelSize: 22
                        font.weight: Font.ExtraBold
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 52
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        text: card.modelData.dayWord
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 11
                        font.weight: Font.Bold
                    }
                }
            }
            Column {
                anchors.left: date.right
                anchors.leftMargin: 12
                anchors.right: action.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    width: parent.width
                    text: card.modelData.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: Tokens.strong
                    font.pixelSize: 15
                    font.weight: Font.Bold
                }
                Text {
                    width: parent.width
                    text: card.modelData.when
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Tokens.muted
                    font.pixelSize: 13
                }
            }
            Item {
                id: action
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                width: card.modelData.mine ? 40 : remind.implicitWidth
                height: 40
                ToolButton {
                    objectName: "scheduled-take-down"
                    anchors.fill: parent
                    visible: card.modelData.mine
                    ToolTip.text: section.model.takeDownTip
                    ToolTip.visible: hovered
                    Accessible.name: section.model.takeDownTip
                    onClicked: section.model.tapTakeDown(card.modelData.id)
                    contentItem: Icon {
                        name: "close"
                        size: 20
                        color: Tokens.strong
                    }
                    background: Rectangle {
                        radius: 12
                        color: Tokens.page
                    }
                }
                Button {
                    id: remind
                    objectName: "scheduled-remind"
                    anchors.fill: parent
                    visible: !card.modelData.mine
                    onClicked: section.model.tapRemind(card.modelData.id)
                    contentItem: Text {
                        text: card.modelData.remindText
                        textFormat: Text.PlainText
                        color: card.modelData.reminded ? "white" : Tokens.strong
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.weight: Font.DemiBold
                    }
                    background: Rectangle {
                        radius: 20
                        color: card.modelData.reminded ? Tokens.strong : Tokens.page
                    }
                }
            }
        }
    }
}
