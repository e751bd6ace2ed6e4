import QtQuick
import QtQuick.Controls
import Varnok
import "qrc:/varnok/discover"

// Getting verified: the intro, the status card and the check step, pulled to refresh.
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
    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        visible: screen.model.state === "failed"
        spacing: 8
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: screen.model.failedText
            textFormat: Text.PlainText
            color: Tokens.muted
            font.pixelSize: 16
        }
        Button {
            objectName: "verified-refresh"
            anchors.horizontalCenter: parent.horizontalCenter
            flat: true
            text: screen.model.refreshText
            onClicked: screen.model.tapRefresh()
        }
    }
    Flickable {
        id: flick
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: screen.model.state === "loaded"
        contentHeight: body.implicitHeight + 32
        clip: true
        onDragEnded: if (contentY < -64) screen.model.tapRefresh()
        Column {
            id: body
            x: 16
            y: 8
            width: parent.width - 32
            spacing: 16
            Rectangle {
                width: parent.width
                height: intro.implicitHeight + 40
                radius: 16
                color: "#22113D"
                Column {
                    id: intro
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 12
                    Row {
                        spacing: 10
                        VerifiedBadge { size: 30 }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: screen.model.title
                            textFormat: Text.PlainText
                            color: Tokens.white
                            font.pixelSize: 22
                            font.weight: Font.Bold
                        }
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignLeft
                        text: screen.model.intro
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Tokens.white
                        font.pixelSize: 14
                    }
                    Repeater {
                        model: screen.model.points
                        delegate: Row {
                            required property var modelData
                            width: intro.width
                            spacing: 10
                            Icon {
                                name: modelData.icon
                                size: 20
                                color: "#FF5A3C"
                            }
                            Text {
                                width: parent.width - 30
                                horizontalAlignment: Text.AlignLeft
                                text: modelData.text
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: Qt.rgba(1, 1, 1, 0.85)
                                font.pixelSize: 13
                            }
                        }
                    }
                }
            }
            Rectangle {
                objectName: "verified-status"
                width: parent.width
                height: status.implicitHeight + 32
                radius: 16
                color: Tokens.surface
                Column {
                    id: status
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 6
                    Text {
                        text: screen.model.statusLabel
                        textFormat: Text.PlainText
                        color: Tokens.muted
                        font.pixelSize: 12
                    }
                    Row {
                        spacing: 6
                        Text {
                            objectName: "verified-status-text"
                            text: screen.model.statusText
                            textFormat: Text.PlainText
                            color: Tokens.strong
                            font.pixelSize: 17
                            font.weight: Font.Bold
                        }
                        VerifiedBadge {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: screen.model.badge
                            size: 18
                        }
                    }
                    Text {
                        objectName: "verified-reason"
                        width: parent.width
                        visible: text.length > 0
                        text: screen.model.reasonText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Tokens.muted
                        font.pixelSize: 13
                    }
                    Text {
                        width: parent.width
                        visible: text.length > 0
                        text: screen.model.badgeLine
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Tokens.muted
                        font.pixelSize: 13
                    }
                }
            }
            Text {
                objectName: "verified-adults-only"
                width: parent.width
                visible: !screen.model.canApply
                text: screen.model.adultsOnlyText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Tokens.muted
                font.pixelSize: 14
            }
            Column {
                visible: screen.model.canApply
                width: parent.width
                spacing: 12
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignLeft
                    text: screen.model.stepTitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Tokens.strong
                    font.pixelSize: 20
                    font.weight: Font.Bold
                }
                Text {
                    objectName: screen.model.step === "pending" ? "verified-pending" : "verified-step-text"
                    width: parent.width
                    visible: text.length > 0
                    text: screen.model.stepText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Tokens.muted
                    font.pixelSize: 14
                }
                Button {
                    objectName: "verified-check-again"
                    visible: screen.model.step === "pending"
                    text: screen.model.refreshText
                    onClicked: screen.model.tapRefresh()
                }
                Row {
                    objectName: "verified-kind"
                    visible: screen.model.step === "form"
                    spacing: 6
                    Repeater {
                        model: screen.model.kindLabels
                        delegate: Button {
                            required property string modelData
                            required property int index
                            objectName: index === 0 ? "verified-kind-person" : "verified-kind-business"
                            text: modelData
                            checkable: true
                            checked: screen.model.business === (index === 1)
                            highlighted: checked
                            onClicked: screen.model.business = index === 1
                        }
                    }
                }
                TextField {
                    objectName: "verified-org"
                    visible: screen.model.step === "form" && screen.model.business
                    width: parent.width
                    LayoutMirroring.enabled: false
                    horizontalAlignment: TextInput.AlignLeft
                    placeholderText: screen.model.orgLabel
                    maximumLength: 20
                    text: screen.model.orgText
                    onTextEdited: screen.model.orgText = text
                }
                Text {
                    objectName: "verified-org-error"
                    visible: screen.model.step === "form" && text.length > 0
                    width: parent.width
                    text: screen.model.orgError
                    textFormat: Text.PlainText
                    color: Tokens.danger
                    font.pixelSize: 13
                }
                Button {
                    objectName: "verified-apply"
                    visible: screen.model.step === "form"
                    width: parent.width
                    highlighted: true
                    enabled: !screen.model.applying
                    text: screen.model.applyText
                    onClicked: screen.model.tapApply()
                }
            }
        }
    }
}
