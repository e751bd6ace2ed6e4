import QtQuick
import Varnok

// The library's private box: the creator's only-me reels with the studio's lines and menus.
// Its taps and its pull go through the studio that opened the library.
DiscoverPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backText
    pullable: true
    onPulled: page.model.pulled()

    StudioReelRows {
        width: parent.width
        list: page.model.reels
        actions: page.model
        menuText: page.model.menuText
    }

    StudioQuestions {
        parent: page
        studio: page.model.studio
    }
}
