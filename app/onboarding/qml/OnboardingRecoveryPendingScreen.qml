import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

OnboardingScaffold {
    id: screen
    objectName: "onboarding-recoveryPending"
    Heading {
        title: screen.model.title
        subtitle: screen.model.subtitle
    }
    ColumnLayout {
        objectName: "authenticator-section"
        visible: screen.model.authenticatorSection
        Layout.fillWidth: true
        spacing: 8
        Text {
            Layout.fillWidth: true
            text: L10n.onboarding.authenticatorRecoveryTitle
            textFormat: Text.PlainText
            color: Tokens.strong
            font.weight: Font.Bold
        }
        Text {
            Layout.fillWidth: true
            text: L10n.onboarding.authenticatorRecoveryText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Tokens.muted
        }
        TextField {
            id: authenticatorField
            objectName: "authenticator-code"
            Layout.fillWidth: true
            placeholderText: L10n.onboarding.authenticatorCodeHint
            maximumLength: 6
            inputMethodHints: Qt.ImhDigitsOnly
            onAccepted: screen.model.useAuthenticatorCode(text)
        }
        PrimaryButton {
            objectName: "onboarding-authenticator"
            text: L10n.onboarding.useAuthenticatorCode
            busy: screen.model.busy
            onClicked: screen.model.useAuthenticatorCode(authenticatorField.text)
        }
        ErrorLine {
            text: screen.model.errorText
        }
    }

    bottomItems: ScreenButtons {
        model: screen.model
    }
}
