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

    Text {
        id: hint
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)
        text: control.placeholderText
        textFormat: Text.PlainText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        horizontalAlignment: control.horizontalAlignment
        elide: Text.ElideRight
        visible: !control.length && !control.preeditText
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 52
        radius: AppTheme.spec.fieldRadius
        color: AppTheme.spec.fieldFill
        border.width: AppTheme.spec.fieldBorderWidth
        border.color: control.error ? AppTheme.spec.fieldError
                    : control.activeFocus ? AppTheme.spec.fieldFocused : AppTheme.spec.fieldBorder
    }
}
