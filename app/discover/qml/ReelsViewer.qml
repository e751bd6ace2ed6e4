import QtQuick
import Varnok

// The vertical pager of reels, one page per shown reel.
Rectangle {
    id: viewer
    required property QtObject model
    // Behind the cards: the page, or the media backdrop under the reels tab's header.
    property color backdrop: Tokens.page
    color: viewer.backdrop

    Text {
        objectName: "reels-no-reels"
        anchors.centerIn: parent
        visible: viewer.model.showEmpty
        text: viewer.model.emptyText
        textFormat: Text.PlainText
        color: Tokens.muted
    }

    ListView {
        id: pager
        objectName: "reels-pager"
        anchors.fill: parent
        visible: !viewer.model.showEmpty
        orientation: ListView.Vertical
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: 0
        clip: true
        model: viewer.model
        currentIndex: viewer.model.current
        Component.onCompleted: positionViewAtIndex(viewer.model.current, ListView.Beginning)
        onCurrentIndexChanged: viewer.model.onPage(currentIndex)
        delegate: Loader {
            id: slot
            required property int index
            required property string key
            required property bool sponsored
            required property QtObject page
            required property QtObject adPage
            objectName: key
            width: pager.width
            height: pager.height
            sourceComponent: sponsored ? sponsoredPage : reelPage
            Component {
                id: reelPage
                ReelPage {
                    model: slot.page
                    topInset: viewer.model.topInset
                }
            }
            Component {
                id: sponsoredPage
                SponsoredReelPage {
                    model: slot.adPage
                }
            }
        }
    }
}
