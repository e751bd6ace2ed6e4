import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

OnboardingScaffold {
    id: screen
    objectName: "onboarding-existingAccount"
    Heading {
        title: screen.model.title
        subtitle: screen.model.subtitle
    }
    InfoCard {
        objectName: "confirm-with-email"
        icon: "mail"
        title: L10n.onboarding.confirmWithEmailTitle
        body: L10n.onboarding.confirmWithEmailText
        tappable: screen.model.cardsEnabled
        onTapped: screen.model.confirmWithEmail()
    }
    InfoCard {
        objectName: "sms-only"
        icon: "timer"
        title: L10n.onboarding.smsOnlyTitle
        body: L10n.onboarding.smsOnlyText
        tappable: screen.model.cardsEnabled
        onTapped: screen.model.smsOnly()
    }
    ErrorLine {
        text: screen.model.errorText
    }

    bottomItems: ScreenButtons {
        model: screen.model
    }
}
