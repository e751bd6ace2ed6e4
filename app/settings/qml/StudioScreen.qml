import QtQuick
import Varnok

// The creator studio's place in the profile tab until the studio lands.
Rectangle {
    objectName: "studio-screen"
    color: Tokens.page
}
