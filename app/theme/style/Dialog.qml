import QtQuick
import QtQuick.Templates as T
import Varnok

// A surface card with corners of 24, its title in the display weight, over a dimmed window.
T.Dialog {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding,
                            implicitHeaderWidth,
                            implicitFooterWidth)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding
                             + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))

    padding: AppTheme.spec.dialogPadding
    topPadding: title.length > 0 ? 12 : AppTheme.spec.dialogPadding
    margins: 16
    font.pixelSize: 15

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
        NumberAnimation { property: "scale"; from: 0.96; to: 1; duration: 150; easing.type: Easing.OutCubic }
    }

    background: Rectangle {
        radius: AppTheme.spec.dialogRadius
        color: AppTheme.spec.dialogBackground
    }

    header: T.Label {
        text: control.title
        visible: control.title.length > 0
        textFormat: Text.PlainText
        // Wraps: a long title in another language is never cut.
        wrapMode: Text.Wrap
        padding: AppTheme.spec.dialogPadding
        bottomPadding: 0
        color: AppTheme.spec.dialogTitle
        font.pixelSize: AppTheme.spec.dialogTitleSize
        font.weight: AppTheme.spec.dialogTitleWeight
    }

    footer: DialogButtonBox {
        visible: count > 0
    }

    T.Overlay.modal: Rectangle {
        color: AppTheme.spec.scrim
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
    T.Overlay.modeless: Item {}
}
