import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Varnok
import Varnok.L10n
import "qrc:/varnok/linking"
import "qrc:/varnok/onboarding"

// The root: the home view of the phase the app state is in.
Item {
    id: app
    required property QtObject appState

    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    // The frame every screen below reads.
    AppScope.scope: app.appState.scope
    Binding {
        target: app.appState.scope
        property: "rightToLeft"
        value: app.L10n.rightToLeft
    }

    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.accent: AppTheme.spec.primary
    Material.primary: AppTheme.spec.primary
    Material.background: AppTheme.spec.background
    Material.foreground: AppTheme.spec.onSurface

    // The app navigator: the home view of the phase, with pages pushed above it.
    StackView {
        id: navigator
        anchors.fill: parent
        initialItem: Item {
            Rectangle {
                objectName: "restoring"
                anchors.fill: parent
                visible: app.appState.phase === "restoring"
                color: Tokens.snack
            }

            Loader {
                anchors.fill: parent
                active: app.appState.phase === "onboarding" && app.appState.linkScreen !== null
                sourceComponent: DesktopLinkScreen {
                    model: app.appState.linkScreen
                }
            }

            Loader {
                anchors.fill: parent
                active: app.appState.phase === "onboarding" && app.appState.onboarding !== null
                sourceComponent: OnboardingFlow {
                    controller: app.appState.onboarding
                    onDone: app.appState.onboardingDone()
                }
            }

            Loader {
                id: shellLoader
                anchors.fill: parent
                active: app.appState.phase === "signedIn" && app.appState.home !== null
                sourceComponent: HomeShell {
                    objectName: app.appState.shellKey
                    state: app.appState.home
                }
            }
        }
    }

    Component {
        id: addAccountPage
        AddAccountPage {}
    }

    Connections {
        target: app.appState
        function onChanged() {
            const page = app.appState.addAccountPage
            if (page !== null && navigator.depth === 1)
                navigator.push(addAccountPage, {model: page})
            else if (page === null && navigator.depth > 1)
                navigator.pop(null)
        }
        function onPopToHome() {
            if (navigator.depth > 1)
                navigator.pop(null)
        }
    }

    // Under the app lock, which hides what a bar says as it hides the screens.
    SnackHost {
        anchors.fill: parent
        messenger: app.appState.messenger
    }

    // The app lock: covers everything while locked and asks the device to unlock.
    Rectangle {
        objectName: "app-lock"
        anchors.fill: parent
        visible: app.AppScope.scope.locked
        color: Tokens.page
        MouseArea {
            anchors.fill: parent
            onClicked: app.AppScope.scope.unlock()
        }
    }
}
