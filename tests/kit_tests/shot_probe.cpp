// A tiny Qt Quick program for the screenshot tests: one 1280x720 window with content, shown by the
// galleries' main (so `kit_shot_probe --shots DIR LIST` shows several, one after another).
//   kit_shot_probe          announces its first frame
//   kit_shot_probe silent   never announces one
//   kit_shot_probe plain    announces it, but draws nothing but its background
//   kit_shot_probe fail     says so and ends with code 3 before showing anything
#include "kit/first_frame.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <cstdio>

int main(int argc, char** argv) {
    return kit::galleryMain(argc, argv, [](QGuiApplication&, const QStringList& arguments) {
        const QString mode = arguments.value(1);
        if (mode == QLatin1String("fail")) {
            std::fputs("probe: failed\n", stderr);
            return 3;
        }
        QQmlApplicationEngine engine;
        engine.setInitialProperties({{"plain", mode == QLatin1String("plain")}});
        engine.loadData(R"(
import QtQuick
import QtQuick.Window

Window {
    required property bool plain
    width: 1280
    height: 720
    visible: true
    title: "kit shot probe"
    color: "#203040"

    Rectangle {
        visible: !plain
        x: 100; y: 100; width: 400; height: 200
        color: "orange"
    }
    Text {
        visible: !plain
        x: 100; y: 400
        text: "screenshot probe"
        font.pixelSize: 48
        color: "white"
    }
}
)");
        auto* window = engine.rootObjects().isEmpty()
                           ? nullptr
                           : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        if (!window)
            return 1;
        if (mode != QLatin1String("silent"))
            kit::announceFirstFrame(*window);
        return QGuiApplication::exec();
    });
}
