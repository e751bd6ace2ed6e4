import QtQuick
import QtQuick.Templates as T
import Varnok

// Filled with the surface colour, padded 16 on every side, with a rounded border: the field
// border colour, the ink when focused, the danger colour when `error` is set.
T.TextField {
    id: control
    property bool error: false

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding,
                            hint.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding,
                             hint.implicitHeight + topPadding + bottomPadding)

    padding: AppTheme.spec.fieldPadding
    font.pixelSize: 16
    color: AppTheme.spec.fieldText
    placeholderTextColor: AppTheme.spec.fieldHint
    selectionColor: AppTheme.spec.selection
    selectedTextColor: AppTheme.spec.onSelection
    verticalAlignment: TextInput.AlignVCenter
    selectByMouse: true
    opacity: enabled ? 1 : AppTheme.spec.disabledOpacity

    FieldHint {
        id: hint
        control: control
    }

    background: FieldFrame {
        focused: control.activeFocus
        error: control.error
    }
}
