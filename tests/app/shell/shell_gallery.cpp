// Shows the app root in a real 1280 x 720 window in the restoring phase, for screenshots:
// shell_gallery restoring. Runs until the window is closed.

#include "platform/clock.h"
#include "shell/quillmoor_app_state.h"
#include "shell/shell_types.h"
#include "storage/secure_values.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Nothing is stored: the restore is never started here.
class NoValues final : public SecureValues {
public:
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    QCoro::Task<void> write(QString, QString) override { co_return; }
    QCoro::Task<void> remove(QString) override { co_return; }
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString state = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (state != u"restoring") {
        std::fprintf(stderr, "usage: shell_gallery restoring\n");
        return 2;
    }
    registerShellTypes();
    QTemporaryDir data;
    NoValues values;
    SystemClock clock;
    SystemTimers timers;
    QQuickWindow window;
    window.setTitle("Varnok");
    window.setGeometry(10, 10, 1280, 720);
    AppEnvironment env;
    env.secure = &values;
    env.appData = data.path();
    env.clock = &clock;
    env.timers = &timers;
    env.window = &window;
    QuillmoorAppState root(std::move(env));
    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl("qrc:/varnok/shell/QuillmoorApp.qml"));
    QObject* object = component.createWithInitialProperties(
        {{"appState", QVariant::fromValue(static_cast<QObject*>(&root))}});
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(1280, 720));
    window.show();
    const int code = app.exec();
    delete item;
    return code;
}
