import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// The business settings over their BusinessSettingsModel: automatic replies, opening hours and
// saved replies. Controls that would change anything show only to owners and admins.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    // Which reply the text dialog is for, and whether a switch asked for it.
    property string askedKind
    property bool askedBySwitch

    component Heading: Text {
        horizontalAlignment: Text.AlignLeft
        Layout.fillWidth: true
        Layout.topMargin: 16
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        textFormat: Text.PlainText
        color: Tokens.strong
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }
    component Small: Text {
        horizontalAlignment: Text.AlignLeft
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        visible: text !== ""
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: Tokens.muted
        font.pixelSize: 12
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        AppBar {
            Layout.fillWidth: true
            backName: "settings-back"
            backTooltip: screen.model.backTooltip
            title: screen.model.title
            onBack: screen.back()
        }
        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: body.implicitHeight + 24
            clip: true
            ColumnLayout {
                id: body
                width: parent.width
                spacing: 4
                Small {
                    objectName: "settings-read-only"
                    Layout.topMargin: 12
                    text: screen.model.readOnly
                }
                Heading { text: screen.model.autoHeading }
                Small { text: screen.model.autoNote }
                Repeater {
                    model: screen.model.autoTiles
                    AutoTextTile {
                        required property var modelData
                        Layout.fillWidth: true
                        tileData: modelData
                        canManage: screen.model.canManage
                        editTip: screen.model.editTip
                        onEditAsked: kind => screen.askText(kind, false)
                        onSwitched: (kind, on) => {
                            if (screen.model.switchAuto(kind, on))
                                screen.askText(kind, true)
                        }
                    }
                }
                Heading { text: screen.model.hoursHeading }
                HoursEditor {
                    Layout.fillWidth: true
                    model: screen.model
                    onDayAsked: weekday => dayDialog.ask(weekday)
                }
                Heading { text: screen.model.repliesHeading }
                Repeater {
                    model: screen.model.replies
                    ItemDelegate {
                        required property var modelData
                        objectName: "reply-" + modelData.id
                        Layout.fillWidth: true
                        leftPadding: 16
                        rightPadding: 8
                        enabled: screen.model.canManage
                        onClicked: editor.edit(modelData.id)
                        contentItem: RowLayout {
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Text {
                                    horizontalAlignment: Text.AlignLeft
                                    Layout.fillWidth: true
                                    text: modelData.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: Tokens.ink
                                }
                                Text {
                                    horizontalAlignment: Text.AlignLeft
                                    Layout.fillWidth: true
                                    text: modelData.text
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    color: Tokens.muted
                                    font.pixelSize: 13
                                }
                            }
                            ToolButton {
                                objectName: "reply-delete-" + modelData.id
                                visible: screen.model.canManage
                                ToolTip.text: screen.model.deleteTip
                                Accessible.name: screen.model.deleteTip
                                contentItem: Icon { name: "delete"; size: 18; color: Tokens.muted }
                                onClicked: screen.model.deleteReply(modelData.id)
                            }
                        }
                    }
                }
                Small {
                    objectName: "replies-empty"
                    text: screen.model.noReplies
                }
                ItemDelegate {
                    objectName: "reply-new"
                    Layout.fillWidth: true
                    leftPadding: 16
                    visible: screen.model.canManage
                    onClicked: editor.edit("")
                    contentItem: RowLayout {
                        spacing: 12
                        Icon { name: "add"; size: 20; color: Tokens.accentFill }
                        Text {
                            horizontalAlignment: Text.AlignLeft
                            Layout.fillWidth: true
                            text: screen.model.newReply
                            textFormat: Text.PlainText
                            color: Tokens.ink
                        }
                    }
                }
            }
        }
    }

    function askText(kind, bySwitch) {
        const d = screen.model.autoDialog(kind)
        screen.askedKind = kind
        screen.askedBySwitch = bySwitch
        askDialog.ask(d.title, d.hint, d.text)
    }

    AskTextDialog {
        id: askDialog
        cancelText: screen.model.cancelText
        saveText: screen.model.saveText
        maxLength: screen.model.maxAutoText
        onSaved: text => {
            if (screen.askedBySwitch)
                screen.model.switchOnWith(screen.askedKind, text)
            else
                screen.model.editAuto(screen.askedKind, text)
        }
    }
    DayDialog {
        id: dayDialog
        closedText: screen.model.closedText
        setHoursText: screen.model.setHoursText
        onClosedChosen: weekday => screen.model.closeDay(weekday)
        onSetHoursChosen: weekday => screen.model.pickDayHours(weekday)
    }
    ReplyEditorDialog {
        id: editor
        model: screen.model
    }
}
