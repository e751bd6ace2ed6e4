import QtQuick
import Varnok

// A card of rows with a one-pixel divider between two rows, indented past the icons.
Rectangle {
    id: group
    default property alias rows: column.data
    width: parent ? parent.width : implicitWidth
    implicitHeight: column.implicitHeight
    radius: 18
    color: Tokens.surface
    clip: true

    Column {
        id: column
        width: group.width
    }

    // The rows shown: repeaters and empty holders take no room and get no divider.
    readonly property var shownRows: {
        const rows = []
        for (let i = 0; i < column.visibleChildren.length; ++i) {
            const item = column.visibleChildren[i]
            if (item.height > 0)
                rows.push(item)
        }
        return rows
    }

    Repeater {
        model: Math.max(0, group.shownRows.length - 1)
        Rectangle {
            required property int index
            readonly property Item above: group.shownRows[index] ?? null
            x: group.LayoutMirroring.enabled ? 0 : 64
            y: above ? above.y + above.height : 0
            width: group.width - 64
            height: 1
            color: Tokens.line
        }
    }
}
