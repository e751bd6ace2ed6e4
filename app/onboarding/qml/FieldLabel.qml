import QtQuick
import QtQuick.Layouts
import Varnok

// The label above a field.
Text {
    Layout.fillWidth: true
    textFormat: Text.PlainText
    color: Tokens.strong
    font.pixelSize: TextStyles.style("label").size
    font.weight: TextStyles.style("label").weight
}
