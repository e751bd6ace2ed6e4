import QtQuick

// One accent theme: its light and dark fills side by side (18 by 36 each) in one rounded square.
Rectangle {
    id: swatch
    property color light
    property color dark
    implicitWidth: 36
    implicitHeight: 36
    radius: 11
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0.0; color: swatch.light }
        GradientStop { position: 0.4999; color: swatch.light }
        GradientStop { position: 0.5; color: swatch.dark }
        GradientStop { position: 1.0; color: swatch.dark }
    }
}
