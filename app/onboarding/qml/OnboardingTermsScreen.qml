import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

OnboardingScaffold {
    id: screen
    objectName: "onboarding-terms"
    Heading {
        title: screen.model.title
        subtitle: screen.model.subtitle
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: lines.implicitHeight + 32
        radius: 16
        color: Tokens.surface
        ColumnLayout {
            id: lines
            anchors.fill: parent
            anchors.margins: 16
            spacing: 10
            Check {
                text: L10n.onboarding.termsNoReading
            }
            Check {
                text: L10n.onboarding.termsNoAds
            }
            Check {
                text: L10n.onboarding.termsYourData
                last: true
            }
        }
    }
    CheckBox {
        objectName: "agree"
        Layout.fillWidth: true
        text: L10n.onboarding.termsAgree
        checked: screen.model.agreed
        onToggled: screen.model.setAgreed(checked)
    }
    ErrorLine {
        text: screen.model.errorText
    }

    bottomItems: ScreenButtons {
        model: screen.model
    }
}
