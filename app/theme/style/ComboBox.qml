import QtQuick
import QtQuick.Templates as T
import Varnok

// A drop-down in the text field's look; its list opens as a menu card under it.
T.ComboBox {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)

    padding: AppTheme.spec.fieldPadding
    leftPadding: padding + (control.mirrored && indicator ? indicator.width + spacing : 0)
    rightPadding: padding + (!control.mirrored && indicator ? indicator.width + spacing : 0)
    spacing: 8
    font.pixelSize: 16
    opacity: enabled ? 1 : AppTheme.spec.disabledOpacity

    delegate: ItemDelegate {
        width: ListView.view.width
        text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole]
                                                               : model[control.textRole])
                               : modelData
        font.weight: control.currentIndex === index ? Font.DemiBold : Font.Normal
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled
    }

    indicator: Icon {
        x: control.mirrored ? control.padding : control.width - width - control.padding
        y: control.topPadding + (control.availableHeight - height) / 2
        name: "chevron-down"
        size: 20
        color: AppTheme.spec.fieldHint
    }

    contentItem: T.TextField {
        text: control.editable ? control.editText : control.displayText
        enabled: control.editable
        autoScroll: control.editable
        readOnly: control.down
        inputMethodHints: control.inputMethodHints
        validator: control.validator
        selectByMouse: control.selectTextByMouse
        font: control.font
        color: AppTheme.spec.fieldText
        selectionColor: AppTheme.spec.selection
        selectedTextColor: AppTheme.spec.onSelection
        verticalAlignment: Text.AlignVCenter
    }

    background: FieldFrame {
        focused: control.activeFocus || control.popup.visible
    }

    popup: T.Popup {
        y: control.height + 4
        width: control.width
        height: Math.min(contentItem.implicitHeight + topPadding + bottomPadding,
                         control.Window.height - topMargin - bottomMargin)
        topMargin: 8
        bottomMargin: 8
        padding: 6

        enter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 120 }
        }

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.delegateModel
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0
            T.ScrollIndicator.vertical: ScrollIndicator {}
        }

        background: Rectangle {
            radius: AppTheme.spec.menuRadius
            color: AppTheme.spec.menuBackground
            border.width: 1
            border.color: AppTheme.spec.menuOutline
        }
    }
}
