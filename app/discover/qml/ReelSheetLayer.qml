import QtQuick
import Varnok

// Over the whole window: the newest sheet or dialog of the reels screens on a scrim that
// dismisses it. Sheets sit at the bottom, dialogs in the middle; the comments sheet takes
// seven tenths of the height.
Item {
    id: layer
    required property QtObject host
    visible: layer.host.kind.length > 0

    readonly property var files: ({
        choiceSheet: "ChoiceSheet.qml", commentsSheet: "CommentsSheet.qml",
        adWhySheet: "AdWhySheet.qml", adWebsiteDialog: "AdWebsiteDialog.qml",
        confirmDialog: "ConfirmDialog.qml", infoDialog: "InfoDialog.qml",
        whyDialog: "InfoDialog.qml", shareSheet: "ReelShareSheet.qml",
        shareChatPicker: "ShareChatPicker.qml",
        profileSwitcher: "qrc:/varnok/profiles_public/SwitcherSheet.qml",
        giftSheet: "qrc:/varnok/profiles_public/GiftSheet.qml",
        announceLive: "qrc:/varnok/profiles_public/AnnounceLiveDialog.qml"
    })
    readonly property bool dialog: layer.host.kind === "adWebsiteDialog"
                                   || layer.host.kind === "confirmDialog"
                                   || layer.host.kind === "infoDialog"
                                   || layer.host.kind === "announceLive"
                                   || layer.host.kind === "whyDialog"
    readonly property bool tall: layer.host.kind === "commentsSheet"

    Rectangle {
        anchors.fill: parent
        color: Tokens.scrim
        MouseArea {
            anchors.fill: parent
            onClicked: if (layer.host.model !== null) layer.host.model.dismiss()
        }
    }

    Loader {
        id: shown
        width: layer.dialog ? Math.min(layer.width - 48, 420) : layer.width
        height: layer.tall ? layer.height * 0.7
                           : Math.min(item !== null ? item.implicitHeight : 0, layer.height - 48)
        anchors.horizontalCenter: parent.horizontalCenter
        y: layer.dialog ? (layer.height - height) / 2 : layer.height - height
        // Taps on the sheet stay on it.
        MouseArea { anchors.fill: parent }
        readonly property string file: layer.files[layer.host.kind] || ""
        readonly property QtObject sheetModel: layer.host.model
        onFileChanged: load()
        onSheetModelChanged: load()
        Component.onCompleted: load()
        function load() {
            if (file.length > 0 && sheetModel !== null)
                setSource(file, layer.host.kind === "whyDialog"
                                ? {model: sheetModel, objectName: "why-dialog"}
                                : {model: sheetModel})
            else
                source = ""
        }
    }
}
