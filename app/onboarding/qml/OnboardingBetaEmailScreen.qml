import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

OnboardingScaffold {
    id: screen
    objectName: "onboarding-betaEmail"
    Heading {
        title: screen.model.title
        subtitle: screen.model.subtitle
    }
    FieldLabel {
        text: L10n.onboarding.emailAddressLabel
    }
    TextField {
        objectName: "beta_email"
        Layout.fillWidth: true
        text: screen.model.email
        placeholderText: "name@example.com"
        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText
        horizontalAlignment: TextInput.AlignLeft
        LayoutMirroring.enabled: false
        onTextEdited: screen.model.setEmail(text)
        onAccepted: screen.model.submit()
    }
    ErrorLine {
        text: screen.model.errorText
    }

    bottomItems: ScreenButtons {
        model: screen.model
    }
}
