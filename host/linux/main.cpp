// The Varnok program on Linux: opens the hidden window, loads data/app.so from its own folder,
// mounts the app, registers the platform plugins, shows the window and runs the event loop.
#include "entry/app_entry.h"
#include "plugins/plugins.h"

#include <QByteArray>
#include <QDir>
#include <QGuiApplication>
#include <QLibrary>
#include <QQuickWindow>
#include <cstdio>
#include <vector>

namespace {

int fail(const QString& line) {
    std::fprintf(stderr, "Varnok: %s\n", qPrintable(line));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    // No organisation name: app data lives in ~/.local/share/Varnok.
    QGuiApplication::setApplicationName(QStringLiteral("Varnok"));

    const QString dataDir = QDir(QCoreApplication::applicationDirPath()).filePath("data");
    const QString appPath = QDir(dataDir).filePath("app.so");
    const QByteArray assetsDir = QFile::encodeName(QDir(dataDir).filePath("assets"));
    // argv[1..] exactly as given, empty ones kept in place; Linux arguments are UTF-8 already.
    std::vector<QByteArray> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    std::vector<const char*> argPointers;
    for (const auto& a : args)
        argPointers.push_back(a.constData());
    const VarnokEngineProject project{assetsDir.constData(), int(argPointers.size()),
                                      argPointers.data()};

    QQuickWindow window;
    window.setTitle(QStringLiteral("Varnok"));
    window.setGeometry(10, 10, 1280, 720);
    // The first visible frame is the restoring fill, never a blank.
    window.setColor(QColor::fromRgba(0xFF22113D));
    window.create();
    if (!window.handle())
        return fail(QStringLiteral("cannot create the window"));

    // An absolute path only: never an app.so found on a library search path.
    QLibrary library(appPath);
    if (!QFileInfo::exists(appPath) || !library.load())
        return fail(QStringLiteral("cannot load %1").arg(appPath));
    using Entry = const VarnokAppTable* (*)();
    auto entry = reinterpret_cast<Entry>(library.resolve("varnok_app_entry"));
    if (!entry)
        return fail(QStringLiteral("%1 has no entry").arg(appPath));
    const VarnokAppTable* app = entry();
    if (!app || app->version != kVarnokAppTableVersion)
        return fail(QStringLiteral("%1 has another entry version").arg(appPath));

    if (!app->createView(&window, &project)) {
        app->destroyView();
        return fail(QStringLiteral("the app did not start"));
    }
    if (!registerPlugins(app->registrar)) {
        app->destroyView();
        return fail(QStringLiteral("the app gave no plugin registrar"));
    }

    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [] { std::fprintf(stderr, "Varnok: first frame\n"); }, Qt::SingleShotConnection);
    // Qt Quick draws only into an exposed window, so the window shows once the scene is complete.
    window.show();
    application.exec();
    app->destroyView();
    // A closed window is a normal end, whatever the loop's own code.
    return 0;
}
