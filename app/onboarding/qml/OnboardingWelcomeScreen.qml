import QtQuick
import QtQuick.Layouts
import Varnok

OnboardingScaffold {
    id: screen
    objectName: "onboarding-welcome"
    RowLayout {
        Layout.topMargin: screen.model.compactHeader(screen.height) ? 8 : 40
        spacing: 10
        Mark {}
        Text {
            text: "Varnok"
            color: Tokens.strong
            font.pixelSize: 22
            font.weight: Font.Bold
        }
    }
    Heading {
        Layout.topMargin: screen.model.compactHeader(screen.height) ? 12 : 48
        title: screen.model.title
        subtitle: screen.model.subtitle
    }
    bottomItems: ScreenButtons { model: screen.model }
}
