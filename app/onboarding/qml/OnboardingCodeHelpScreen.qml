import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

OnboardingScaffold {
    id: screen
    objectName: "onboarding-codeHelp"
    Heading {
        title: screen.model.title
        subtitle: screen.model.subtitle
    }
    InfoCard {
        objectName: "resend"
        icon: "refresh"
        title: L10n.onboarding.resendTitle
        body: screen.model.resendBody
        tappable: screen.model.cardsEnabled
        onTapped: screen.model.resend()
    }
    InfoCard {
        objectName: "change-number"
        icon: "edit"
        title: L10n.onboarding.changeNumberTitle
        body: L10n.onboarding.changeNumberText
        tappable: screen.model.cardsEnabled
        onTapped: screen.model.changeNumber()
    }
    ErrorLine {
        text: screen.model.errorText
    }

    bottomItems: ScreenButtons {
        model: screen.model
    }
}
