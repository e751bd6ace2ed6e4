import QtQuick

// Runs the business controller around the home shell; until business accounts land it only shows
// what it wraps.
Item {
    default property alias content: holder.data
    property QtObject account: null
    property QtObject services: null

    Item {
        id: holder
        anchors.fill: parent
    }
}
