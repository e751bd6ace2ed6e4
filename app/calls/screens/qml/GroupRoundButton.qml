import QtQuick

// One control of the group call screen: a 56-pixel disc in a 68-pixel column, label in one line.
CallRoundButton {
    id: button
    disc: 56
    iconSize: 26
    width: 68
}
