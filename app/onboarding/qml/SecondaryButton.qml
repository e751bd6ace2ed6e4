import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// A text button 44 high.
Button {
    objectName: "onboarding-secondary"
    flat: true
    Layout.fillWidth: true
    Layout.preferredHeight: 44
    Accessible.name: text
}
