import QtQuick
import QtQuick.Controls
import Varnok
import "qrc:/varnok/business"
import "qrc:/varnok/linking"
import "qrc:/varnok/onboarding"

// A new slot's sign-in above the running account; closing leaves the flow not done.
Rectangle {
    id: page
    required property QtObject model
    color: Tokens.page

    Loader {
        anchors.fill: parent
        active: page.model.linkScreen !== null
        sourceComponent: DesktopLinkScreen {
            model: page.model.linkScreen
        }
    }

    Loader {
        anchors.fill: parent
        active: page.model.showsFlow
        sourceComponent: OnboardingFlow {
            controller: page.model.flow
            onDone: page.model.finish()
        }
    }

    // Joining a business with a seat code ends the page like a finished sign-in.
    Loader {
        active: page.model.showsFlow
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        sourceComponent: Item {
            objectName: "join-business-entry"
            implicitWidth: entry.implicitWidth
            implicitHeight: entry.implicitHeight
            JoinBusinessEntry {
                id: entry
                anchors.fill: parent
                device: page.model.device
                onDone: page.model.finish()
            }
        }
    }

    RoundButton {
        objectName: "add-account-close"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 12
        icon.name: "close"
        flat: true
        ToolTip.visible: hovered
        ToolTip.text: page.model.closeTooltip
        onClicked: page.model.close()
    }
}
