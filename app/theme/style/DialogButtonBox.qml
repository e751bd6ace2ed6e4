import QtQuick
import QtQuick.Templates as T
import Varnok

// A dialog's actions at its end edge, text buttons unless a button says otherwise.
T.DialogButtonBox {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    spacing: 8
    padding: AppTheme.spec.dialogPadding - 8
    topPadding: 8
    alignment: Qt.AlignRight
    // The confirming action last, at the very end, whatever the desktop's own habit.
    buttonLayout: T.DialogButtonBox.GnomeLayout

    delegate: Button {
        flat: true
    }

    contentItem: ListView {
        implicitWidth: contentWidth
        implicitHeight: AppTheme.spec.buttonHeight
        model: control.contentModel
        spacing: control.spacing
        orientation: ListView.Horizontal
        boundsBehavior: Flickable.StopAtBounds
        snapMode: ListView.SnapToItem
        interactive: false
    }

    background: Item {
        implicitHeight: AppTheme.spec.buttonHeight
    }
}
