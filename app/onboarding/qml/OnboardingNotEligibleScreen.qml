import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

OnboardingScaffold {
    id: screen
    objectName: "onboarding-notEligible"
    Heading {
        title: screen.model.title
        subtitle: screen.model.subtitle
    }

    bottomItems: ScreenButtons {
        model: screen.model
    }
}
