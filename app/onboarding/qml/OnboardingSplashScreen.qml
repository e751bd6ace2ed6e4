import QtQuick
import QtQuick.Layouts
import Varnok
import Varnok.L10n

// The whole screen is one button that leads on to the welcome screen.
Rectangle {
    id: screen
    required property QtObject model
    objectName: "onboarding-splash"
    color: Tokens.page
    Accessible.role: Accessible.Button
    Accessible.name: L10n.onboarding.continueLabel
    Accessible.onPressAction: screen.model.tapSplash()

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16
        VarnokLogoMark {
            Layout.alignment: Qt.AlignHCenter
            h: 44
            // White on the dark page; on the light page white would vanish.
            wordColour: Tokens.strong
        }
        Row {
            Layout.alignment: Qt.AlignHCenter
            Text { text: "Speak freely"; color: Tokens.strong; font.pixelSize: 18 }
            Text { text: "."; color: Tokens.accentFill; font.pixelSize: 18 }
            Text { text: " Connect securely"; color: Tokens.strong; font.pixelSize: 18 }
            Text { text: "."; color: Tokens.accentFill; font.pixelSize: 18 }
        }
    }
    Text {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 40
        anchors.horizontalCenter: parent.horizontalCenter
        text: L10n.onboarding.tapToContinue
        textFormat: Text.PlainText
        color: Tokens.muted
    }
    TapHandler {
        onTapped: screen.model.tapSplash()
    }
}
