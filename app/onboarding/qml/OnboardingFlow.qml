import QtQuick
import QtQuick.Controls
import Varnok
import Varnok.L10n

// The onboarding of one controller: the screen of the current step, a fresh one on every step
// change through a 180 ms cross-fade. `done` is emitted once, after the frame that shows the
// step done.
Item {
    id: flow
    required property QtObject controller
    signal done()
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    OnboardingScreenModel {
        id: screenModel
        controller: flow.controller
        localeName: L10n.localeName
        rightToLeft: L10n.rightToLeft
    }

    function screenUrl() {
        return Qt.resolvedUrl("Onboarding" + screenModel.screen + "Screen.qml")
    }
    function finishIfDone() {
        if (screenModel.takeDone())
            Qt.callLater(() => flow.done())
    }

    StackView {
        id: stack
        anchors.fill: parent
        replaceEnter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 180 }
        }
        replaceExit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 180 }
        }
    }

    Connections {
        target: screenModel
        function onStepChanged() {
            stack.replace(flow.screenUrl(), { model: screenModel })
            flow.finishIfDone()
        }
    }

    Component.onCompleted: {
        stack.push(flow.screenUrl(), { model: screenModel }, StackView.Immediate)
        flow.finishIfDone()
    }
}
