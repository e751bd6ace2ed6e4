import QtQuick
import Varnok

// The rounded frame of every text field: the surface fill and a border in the field border
// colour, the ink when focused, the danger colour on an error.
Rectangle {
    property bool focused: false
    property bool error: false
    implicitWidth: 200
    implicitHeight: 52
    radius: AppTheme.spec.fieldRadius
    color: AppTheme.spec.fieldFill
    border.width: AppTheme.spec.fieldBorderWidth
    border.color: error ? AppTheme.spec.fieldError
                : focused ? AppTheme.spec.fieldFocused : AppTheme.spec.fieldBorder
}
