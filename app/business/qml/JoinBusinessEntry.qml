import QtQuick

// The entry for joining a business with a seat code; until business accounts land it shows
// nothing.
Item {
    property QtObject device: null
    signal done()
    visible: false
    implicitHeight: 0
}
