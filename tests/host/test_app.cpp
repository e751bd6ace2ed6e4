// A stand-in app library for the host's tests: records what the host hands it and behaves as
// TEST_APP_MODE says ("ok", "refuse", "version", "close").
#include "entry/app_entry.h"
#include "platform/native_channels.h"

#include <QFile>
#include <QQuickWindow>
#include <QTimer>
#include <memory>
#include <vector>

namespace {

// Opens the file anew for each line and closes it on return, so earlier lines survive if the
// process ends abruptly.
void record(const QString& line) {
    QFile file(qEnvironmentVariable("TEST_APP_RECORD"));
    if (file.open(QIODevice::Append))
        file.write((line + u'\n').toUtf8());
}

class Registrar final : public PluginRegistrar {
public:
    explicit Registrar(QByteArray name)
        : name_(std::move(name)) {}
    const char* name() const override { return name_.constData(); }
    NativeChannels& channels() override { return channels_; }

private:
    QByteArray name_;
    NativeChannels channels_;
};

// Owns what registrar() hands out as raw pointers. The unique_ptr keeps each object at its address
// while the vector grows.
std::vector<std::unique_ptr<Registrar>> registrars;

// Records the arguments and the window's state before looking at the mode, so a refused start
// leaves these lines too.
bool createView(QQuickWindow* window, const VarnokEngineProject* project) {
    for (int i = 0; i < project->argc; ++i)
        record("arg [" + QString::fromUtf8(project->argv[i]) + "]");
    record("title " + window->title());
    const QRect g = window->geometry();
    record(QStringLiteral("geometry %1,%2 %3x%4")
               .arg(g.x())
               .arg(g.y())
               .arg(g.width())
               .arg(g.height()));
    record(QStringLiteral("visible %1").arg(window->isVisible() ? 1 : 0));
    record("colour " + window->color().name(QColor::HexArgb));
    record("assets " + QString::fromUtf8(project->assetsDir));
    const QString mode = qEnvironmentVariable("TEST_APP_MODE");
    if (mode == u"refuse")
        return false;
    // The window is also the context object, so the connection ends with it.
    QObject::connect(window, &QQuickWindow::visibleChanged, window, [window] {
        record(QStringLiteral("shown %1").arg(window->isVisible() ? 1 : 0));
    });
    // Closes after the first frame. The zero timer moves the close out of the signal handler into
    // a later turn of the event loop, and the single-shot connection keeps later frames from
    // asking again.
    if (mode == u"close")
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [window] { QTimer::singleShot(0, window, [window] { window->close(); }); },
            Qt::SingleShotConnection);
    return true;
}

// Each call makes a new registrar, even for a name seen before; the pointer is valid until
// destroyView.
PluginRegistrar* registrar(const char* name) {
    record("plugin " + QString::fromUtf8(name));
    registrars.push_back(std::make_unique<Registrar>(QByteArray(name)));
    return registrars.back().get();
}

void destroyView() {
    record("destroyed");
    registrars.clear();
}

VarnokAppTable table{kVarnokAppTableVersion, createView, registrar, destroyView};

} // namespace

const VarnokAppTable* varnok_app_entry() {
    // Raises the number by one so that it cannot match what the host was built with. The table is
    // shared, so the change lasts for the rest of the process.
    if (qEnvironmentVariable("TEST_APP_MODE") == u"version")
        table.version = kVarnokAppTableVersion + 1;
    return &table;
}
