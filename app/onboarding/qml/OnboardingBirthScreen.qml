import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

OnboardingScaffold {
    id: screen
    objectName: "onboarding-birth"
    Heading {
        title: screen.model.title
        subtitle: screen.model.subtitle
    }
    FieldLabel {
        text: L10n.onboarding.countryLabel
    }
    Choice {
        objectName: "country"
        entries: screen.model.countries
        current: screen.model.countryIndex
        onChosen: value => screen.model.chooseBirthCountry(value)
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: false
            Layout.preferredWidth: (Math.min(screen.width - 48, 560) - 12) * 3 / 5
            FieldLabel {
                text: L10n.onboarding.monthLabel
            }
            Choice {
                objectName: "month"
                entries: screen.model.months
                current: screen.model.monthIndex
                placeholder: L10n.onboarding.monthLabel
                onChosen: value => screen.model.chooseMonth(value)
            }
        }
        ColumnLayout {
            Layout.fillWidth: false
            Layout.preferredWidth: (Math.min(screen.width - 48, 560) - 12) * 2 / 5
            FieldLabel {
                text: L10n.onboarding.yearLabel
            }
            Choice {
                objectName: "year"
                entries: screen.model.years
                current: screen.model.yearIndex
                placeholder: L10n.onboarding.yearLabel
                popup.height: Math.min(360, popup.contentItem.implicitHeight)
                onChosen: value => screen.model.chooseYear(value)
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
