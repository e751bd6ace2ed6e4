import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

OnboardingScaffold {
    id: screen
    objectName: "onboarding-phone"
    Heading {
        title: screen.model.title
        subtitle: screen.model.subtitle
    }
    FieldLabel {
        text: L10n.onboarding.mobileNumberLabel
    }
    RowLayout {
        objectName: "phone-row"
        Layout.fillWidth: true
        LayoutMirroring.enabled: false
        LayoutMirroring.childrenInherit: true
        spacing: 12
        Choice {
            objectName: "dial"
            Layout.fillWidth: false
            Layout.preferredWidth: (Math.min(screen.width - 48, 560) - 12) * 2 / 5
            entries: screen.model.dialEntries
            closedText: screen.model.dialField
            onChosen: value => screen.model.chooseDial(value)
        }
        TextField {
            objectName: "phone"
            Layout.fillWidth: false
            Layout.preferredWidth: (Math.min(screen.width - 48, 560) - 12) * 3 / 5
            text: screen.model.phone
            placeholderText: "70 123 45 67"
            inputMethodHints: Qt.ImhDialableCharactersOnly
            horizontalAlignment: TextInput.AlignLeft
            onTextEdited: screen.model.setPhone(text)
            onAccepted: screen.model.submit()
        }
    }
    ErrorLine {
        text: screen.model.errorText
    }
    Text {
        Layout.fillWidth: true
        text: L10n.onboarding.phoneNote
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Tokens.muted
        font.pixelSize: TextStyles.style("small").size
    }

    bottomItems: ScreenButtons {
        model: screen.model
    }
}
