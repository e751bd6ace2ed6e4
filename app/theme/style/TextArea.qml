import QtQuick
import QtQuick.Templates as T
import Varnok

// The many-line field: the text field's fill, padding and border.
T.TextArea {
    id: control
    property bool error: false

    implicitWidth: Math.max(contentWidth + leftPadding + rightPadding,
                            implicitBackgroundWidth + leftInset + rightInset,
                            hint.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(contentHeight + topPadding + bottomPadding,
                             implicitBackgroundHeight + topInset + bottomInset,
                             hint.implicitHeight + topPadding + bottomPadding)

    padding: AppTheme.spec.fieldPadding
    font.pixelSize: 16
    color: AppTheme.spec.fieldText
    placeholderTextColor: AppTheme.spec.fieldHint
    selectionColor: AppTheme.spec.selection
    selectedTextColor: AppTheme.spec.onSelection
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
