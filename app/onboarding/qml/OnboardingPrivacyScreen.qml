import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

OnboardingScaffold {
    id: screen
    objectName: "onboarding-privacy"
    Heading {
        title: screen.model.title
        subtitle: screen.model.subtitle
    }
    InfoCard {
        icon: "lock"
        title: L10n.onboarding.privateChatsTitle
        body: L10n.onboarding.privateChatsText
    }
    InfoCard {
        icon: "megaphone"
        title: L10n.onboarding.publicChannelsTitle
        body: L10n.onboarding.publicChannelsText
    }
    InfoCard {
        icon: "sparkle"
        title: L10n.onboarding.aiAssistantTitle
        body: L10n.onboarding.aiAssistantText
    }

    bottomItems: ScreenButtons {
        model: screen.model
    }
}
