// Shows the app root in a real 1280 x 720 window, for screenshots: shell_gallery restoring (the
// root before its start-up) or shell_gallery home (the home shell of a slot without chat), with
// the bundled fonts of the build. Runs until the window is closed.

#include "platform/clock.h"
#include "shell/app_mount.h"
#include "shell/home_shell_state.h"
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
    if (state != u"restoring" && state != u"home") {
        std::fprintf(stderr, "usage: shell_gallery restoring|home\n");
        return 2;
    }
    loadBundledFonts(QCoreApplication::applicationDirPath() + "/../../bin/data/assets");
    useBodyFont();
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
    HomeShellState home(QStringLiteral("0"), QStringLiteral("Alice"));
    const bool restoring = state == u"restoring";
    QQmlComponent component(&engine, QUrl(restoring ? "qrc:/varnok/shell/QuillmoorApp.qml"
                                                    : "qrc:/varnok/shell/HomeShell.qml"));
    QObject* object = component.createWithInitialProperties(
        restoring ? QVariantMap{{"appState", QVariant::fromValue(static_cast<QObject*>(&root))}}
                  : QVariantMap{{"state", QVariant::fromValue(static_cast<QObject*>(&home))}});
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
