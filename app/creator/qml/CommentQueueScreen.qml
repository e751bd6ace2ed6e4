import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// The comment queue of a profile: held comments and shown ones, in two tabs.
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
            backName: "queue-back"
            backTooltip: screen.model.backTooltip
            title: screen.model.title
            onBack: screen.back()
        }
        TabBar {
            id: tabs
            Layout.fillWidth: true
            currentIndex: screen.model.tab
            onCurrentIndexChanged: screen.model.tab = currentIndex
            TabButton {
                objectName: "queue-tab-held"
                text: screen.model.heldTab
            }
            TabButton {
                objectName: "queue-tab-visible"
                text: screen.model.visibleTab
            }
        }
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: screen.model.tab
            QueueListView {
                list: screen.model.held
            }
            QueueListView {
                list: screen.model.visible
            }
        }
    }
    CreatorConfirm {
        question: screen.model.question
    }
}
