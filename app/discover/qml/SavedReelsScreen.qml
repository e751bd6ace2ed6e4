import QtQuick
import QtQuick.Controls
import Varnok

// The reels the acting profile saved, as a grid that opens the viewer. What shows is the
// screen model's.
DiscoverPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backText
    Component.onCompleted: page.model.start()
    Component.onDestruction: page.model.close()

    body: Component {
        Item {
            BusyIndicator {
                anchors.centerIn: parent
                visible: page.model.state === "loading"
                running: visible
            }
            Text {
                objectName: "saved-empty"
                anchors.centerIn: parent
                width: parent.width - 32
                visible: page.model.state === "failed" || page.model.empty
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.model.state === "failed" ? page.model.loadFailedText
                                                    : page.model.emptyText
                color: Tokens.muted
            }
            ReelGrid {
                objectName: "saved-grid"
                anchors.fill: parent
                visible: page.model.state === "list" && !page.model.empty
                gridModel: page.model.grid
            }
        }
    }
}
