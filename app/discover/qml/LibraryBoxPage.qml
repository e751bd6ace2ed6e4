import QtQuick
import Varnok
import "qrc:/varnok/profiles_public"

// One box of the library opened: its reels as a grid under the box's title.
DiscoverPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backText

    ReelGridTab {
        width: parent.width
        tabModel: page.model.tab
    }
}
