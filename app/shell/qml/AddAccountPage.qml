import QtQuick
import QtQuick.Controls
import Varnok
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
