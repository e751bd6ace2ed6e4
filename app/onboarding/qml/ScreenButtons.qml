import QtQuick
import QtQuick.Layouts

// The bottom buttons the screen model offers; `field` is the text handed to the primary action.
ColumnLayout {
    id: buttons
    required property QtObject model
    property string field
    Layout.fillWidth: true
    spacing: 8
    PrimaryButton {
        visible: buttons.model.hasPrimary
        text: buttons.model.primaryLabel
        enabled: buttons.model.primaryEnabled
        busy: buttons.model.primaryBusy
        onClicked: buttons.model.primary(buttons.field)
    }
    SecondaryButton {
        visible: buttons.model.hasSecondary
        text: buttons.model.secondaryLabel
        enabled: buttons.model.secondaryEnabled
        onClicked: buttons.model.secondary()
    }
}
