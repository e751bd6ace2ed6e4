import QtQuick

Rectangle {
    width: height + 1
    height: width + 1
}
