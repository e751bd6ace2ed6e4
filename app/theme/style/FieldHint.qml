import QtQuick
import Varnok

// A field's placeholder inside its padding, shown while the field is empty.
Text {
    required property Item control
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
