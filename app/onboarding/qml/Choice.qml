import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A drop-down over {value, text} entries; `chosen` reports the value of the entry picked.
ComboBox {
    id: box
    property var entries: []
    property int current: -1
    property string placeholder
    property string closedText
    signal chosen(var value)
    Layout.fillWidth: true
    model: entries
    textRole: "text"
    valueRole: "value"
    currentIndex: current
    displayText: closedText.length > 0 ? closedText : (currentIndex < 0 ? placeholder : currentText)
    onActivated: index => box.chosen(entries[index].value)
}
