import QtQuick
import Varnok

// The search page pushed from the reels header: a bar titled "Search" over the Discover tab.
DiscoverPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backText
    body: Component {
        DiscoverTab { model: page.model }
    }
}
