import QtQuick
import Varnok

Rectangle {
    color: "#000000"
    VarnokSymbol {
        objectName: "symbol"
        size: 102
        width: implicitWidth
        height: implicitHeight
    }
}
