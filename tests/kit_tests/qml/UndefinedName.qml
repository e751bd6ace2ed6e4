import QtQuick

Item {
    width: noSuchName
}
