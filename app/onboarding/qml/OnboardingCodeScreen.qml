import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

OnboardingScaffold {
    id: screen
    objectName: "onboarding-code"
    Heading {
        title: screen.model.title
        subtitle: screen.model.subtitle
    }
    FieldLabel {
        text: L10n.onboarding.codeLabel
    }
    TextField {
        id: codeField
        objectName: "code"
        Layout.fillWidth: true
        placeholderText: "000000"
        maximumLength: 6
        inputMethodHints: Qt.ImhDigitsOnly
        horizontalAlignment: TextInput.AlignHCenter
        font.pixelSize: 28
        font.letterSpacing: 8
        onAccepted: screen.model.submit(text)
    }
    ErrorLine {
        text: screen.model.errorText
    }

    SecondaryButton {
        objectName: "no-code"
        Layout.fillWidth: false
        text: screen.model.secondaryLabel
        onClicked: screen.model.secondary()
    }
    bottomItems: PrimaryButton {
        text: screen.model.primaryLabel
        enabled: screen.model.primaryEnabled
        busy: screen.model.primaryBusy
        onClicked: screen.model.primary(codeField.text)
    }
}
