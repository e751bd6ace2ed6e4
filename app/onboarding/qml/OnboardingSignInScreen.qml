import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

OnboardingScaffold {
    id: screen
    objectName: "onboarding-signIn"
    Heading {
        title: screen.model.title
        subtitle: screen.model.subtitle
    }
    ErrorLine {
        text: screen.model.errorText
    }

    bottomItems: ScreenButtons {
        model: screen.model
    }
}
