import QtQuick
import Varnok

// The logo with its word mark, one image named "Varnok" for assistive technology.
VarnokLogoMark {
    Accessible.role: Accessible.Graphic
    Accessible.name: "Varnok"
}
