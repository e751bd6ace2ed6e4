import QtQuick
import Varnok

// The app icon at size 30.
VarnokAppIcon {
    s: 30
    width: 30
    height: 30
}
