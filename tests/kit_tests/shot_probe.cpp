// A tiny Qt Quick program for the screenshot script's test: one 1280x720 window with content.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Window

Window {
    width: 1280
    height: 720
    visible: true
    title: "kit shot probe"
    color: "#203040"

    Rectangle {
        x: 100; y: 100; width: 400; height: 200
        color: "orange"
    }
    Text {
        x: 100; y: 400
        text: "screenshot probe"
        font.pixelSize: 48
        color: "white"
    }
}
)");
    if (engine.rootObjects().isEmpty())
        return 1;
    return QGuiApplication::exec();
}
