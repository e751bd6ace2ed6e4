import QtQuick

// Shows its row unchanged; the settings search matches `searchText` in its place.
Item {
    id: searchable
    property string searchText
    default property alias row: holder.data
    width: parent ? parent.width : implicitWidth
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        width: searchable.width
        height: childrenRect.height
    }
}
