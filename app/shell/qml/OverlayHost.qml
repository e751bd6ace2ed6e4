import QtQuick
import "qrc:/varnok/discover"

// The window's sheet host of the signed-in shell: the newest sheet or dialog a reels screen
// raised, over every page. Nothing while no shell or no reels area has been shown.
Item {
    id: overlay
    property QtObject home: null
    readonly property QtObject sheets: overlay.home !== null ? overlay.home.sheets : null

    Loader {
        anchors.fill: parent
        active: overlay.sheets !== null
        sourceComponent: ReelSheetLayer { host: overlay.sheets }
    }
}
