import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Varnok
import "qrc:/varnok/linking"

// The root: the home view of the phase the app state is in.
Item {
    id: app
    required property QtObject appState

    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.accent: AppTheme.spec.primary
    Material.primary: AppTheme.spec.primary
    Material.background: AppTheme.spec.background
    Material.foreground: AppTheme.spec.onSurface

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
        id: shellLoader
        anchors.fill: parent
        active: app.appState.phase === "signedIn" && app.appState.home !== null
        sourceComponent: HomeShell {
            objectName: app.appState.shellKey
            state: app.appState.home
        }
    }
}
