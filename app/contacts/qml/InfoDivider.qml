import QtQuick
import QtQuick.Layouts
import Varnok

Rectangle {
    Layout.fillWidth: true
    implicitHeight: 1
    color: Tokens.line
}
