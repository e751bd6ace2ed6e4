import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

OnboardingScaffold {
    id: screen
    objectName: "onboarding-deviceSetup"
    Heading {
        title: screen.model.title
        subtitle: screen.model.subtitle
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: checks.implicitHeight + 32
        radius: 16
        color: Tokens.surface
        ColumnLayout {
            id: checks
            anchors.fill: parent
            anchors.margins: 16
            spacing: 10
            Check {
                text: L10n.onboarding.numberVerified
            }
            Check {
                text: L10n.onboarding.ageGroupConfirmed
                last: true
            }
        }
    }
    ErrorLine {
        text: screen.model.errorText
    }

    bottomItems: ScreenButtons {
        model: screen.model
    }
}
