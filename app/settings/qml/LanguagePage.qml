import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The phone's language first, then each language under its own name.
SettingsPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backLabel

    SettingsGroup {
        objectName: "language-rows"
        Repeater {
            model: page.model.rows
            SettingsRadio {
                required property var modelData
                objectName: modelData.key
                text: modelData.label
                checked: modelData.selected
                onChosen: page.model.choose(modelData.code)
            }
        }
    }
}
