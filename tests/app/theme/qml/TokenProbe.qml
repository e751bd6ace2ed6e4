import QtQuick
import Varnok

Rectangle {
    objectName: "probe"
    width: 40
    height: 40
    color: Tokens.ink
}
