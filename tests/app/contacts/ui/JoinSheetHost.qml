import QtQuick
import "qrc:/varnok/contacts"

// The join sheet opened over a plain page, as the tab shows it.
Item {
    id: host
    required property QtObject model
    function openSheet() { sheet.open() }
    JoinGroupSheet {
        id: sheet
        model: host.model
    }
}
