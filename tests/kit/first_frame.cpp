/*
 * Runs the states of a gallery and turns a window's first presented frame into a line on standard
 * error and, in a --shots run, into a PNG. showStates points `current` at one StateShot at a time
 * and calls `show`; the frame handler finds the shot through that pointer and schedules capture,
 * which closes the window so that `show` can return. Separately, Gallery objects enter themselves
 * in a list while statics are made, and galleriesMain looks up the one to run.
 */
#include "kit/first_frame.h"

#include "kit/window_capture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <vector>

namespace kit {
namespace {

// The state galleryMain is showing in a --shots run: where its capture goes, and whether it was
// taken.
struct StateShot {
    QString path;
    // Set once a frame has scheduled the capture, so another window announced in the same state
    // does not schedule a second one.
    bool armed = false;
    bool taken = false;
};

// Points at a local of showStates while a state runs and is null otherwise, which is how
// announceFirstFrame tells a --shots run from a plain one.
StateShot* current = nullptr;

// As scripts/shot waits: animations opening a sheet or a dialog end within this time.
constexpr int kSettleMs = 300;
// A window still one colour is captured again until this deadline, since a busy machine can be
// slow to draw.
constexpr int kBlankWaitMs = 20000;
// A state that shows no frame in this time is given up.
constexpr int kStateWaitMs = 60000;

// Takes the picture, or tries again in 250 ms while the window is one colour. The deadline is
// handed on by value, so each retry counts against the time set for the first try.
void capture(QPointer<QQuickWindow> window, StateShot* shot, QDeadlineTimer blankDeadline) {
    if (!window || shot != current)
        return;
    const QImage image = captureWindow(window->winId());
    if (oneColour(image) && !blankDeadline.hasExpired()) {
        QTimer::singleShot(250, window,
                           [window, shot, blankDeadline] { capture(window, shot, blankDeadline); });
        return;
    }
    // The save happens inside the second condition, so a picture that stayed one colour is still
    // written before its message. Failures are only printed; they do not change the state's exit
    // code.
    if (image.isNull())
        std::fputs("gallery: the window could not be captured\n", stderr);
    else if (!image.save(shot->path, "PNG"))
        std::fprintf(stderr, "gallery: could not write %s\n", qPrintable(shot->path));
    else if (oneColour(image))
        std::fputs("gallery: the window stayed one colour\n", stderr);
    // Set after a failed capture too, so the watchdog leaves alone a state whose capture is over.
    shot->taken = true;
    // By Qt's default, closing the last visible window ends the event loop that `show` is waiting
    // in.
    window->close();
}

// Empty fields are kept and the list has at least one entry, so the caller may take the first
// without a check.
QStringList fields(const QByteArray& line) {
    QStringList out;
    for (const QByteArray& field : line.split('\t'))
        out << QString::fromUtf8(field);
    return out;
}

int showStates(QGuiApplication& app, const GalleryShow& show, const QString& program,
               const QString& folder, const QString& listPath) {
    QFile list(listPath);
    if (!list.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "gallery: cannot read %s\n", qPrintable(listPath));
        return 2;
    }
    // Keeps the latest non-zero code, not the largest: codes 124, 1 and 0 leave 1.
    int worst = 0;
    const QList<QByteArray> lines = list.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        QStringList args = fields(line);
        const QString name = args.takeFirst();
        // The name becomes a file name inside the folder, nothing more.
        if (name.isEmpty() || name.startsWith(QLatin1Char('.')) ||
            name.contains(QLatin1Char('/'))) {
            std::fprintf(stderr, "gallery: bad shot name '%s'\n", qPrintable(name));
            return 2;
        }
        // Lives for one pass of the loop. `current` and the watchdog hold its address, so both
        // must let go of it before the pass ends.
        StateShot shot{QDir(folder).filePath(name + QStringLiteral(".png"))};
        current = &shot;
        std::fprintf(stderr, "gallery: begin %s\n", qPrintable(name));
        std::fflush(stderr);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // Works only while `show` runs an event loop, and the 124 reaches the end mark only if
        // `show` returns what exec() returned.
        QObject::connect(&watchdog, &QTimer::timeout, &app, [&shot] {
            if (shot.taken)
                return;
            std::fputs("gallery: no first frame in time\n", stderr);
            QGuiApplication::exit(124);
            for (QWindow* window : QGuiApplication::topLevelWindows())
                window->close();
        });
        watchdog.start(kStateWaitMs);
        // The state sees the arguments it would get on its own: the line "a-dark", "a", "dark"
        // gives {program, "a", "dark"}, and "a-dark" names only the file and the marks.
        const int code = show(app, QStringList{program} + args);
        watchdog.stop();
        current = nullptr;
        // What the state left for later deletion goes with it, before the next one is built.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::fprintf(stderr, "gallery: end %s code %d\n", qPrintable(name), code);
        std::fflush(stderr);
        if (code != 0)
            worst = code;
    }
    return worst;
}

} // namespace

void announceFirstFrame(QQuickWindow& window) {
    // The scene graph may emit frameSwapped on its render thread. With the window as context, the
    // handler runs in the window's own thread, where timers and `current` are used.
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&window] {
            std::fputs("first frame\n", stderr);
            std::fflush(stderr);
            StateShot* shot = current;
            if (!shot || shot->armed)
                return;
            shot->armed = true;
            QPointer<QQuickWindow> guarded(&window);
            // The blank-window deadline starts after the settling time, so capture gives up
            // waiting about 20.3 s after the frame, inside the watchdog's 60 s when the frame came
            // early.
            QTimer::singleShot(kSettleMs, &window, [guarded, shot] {
                capture(guarded, shot, QDeadlineTimer(kBlankWaitMs));
            });
        },
        Qt::SingleShotConnection);
}

void announceFrameAfter(QQuickWindow& window, QObject* context, int delayMs,
                        std::function<void()> action, int settleMs) {
    // Holds the connection, so that it ends with the first frame or with `context`, whichever
    // comes first. `window` is held by reference and must still exist when the timers on `context`
    // fire.
    auto* once = new QObject(context);
    QObject::connect(&window, &QQuickWindow::frameSwapped, once,
                     [once, context, delayMs, settleMs, action = std::move(action), &window] {
                         QTimer::singleShot(delayMs, context, [context, settleMs, action, &window] {
                             action();
                             QTimer::singleShot(settleMs, context, [&window] {
                                 announceFirstFrame(window);
                                 // An idle window presents no new frame by itself, so without this
                                 // request the announcement could wait for ever.
                                 window.update();
                             });
                         });
                         once->deleteLater();
                     });
}

namespace {

// Each constructor sets either `show` or `main`; galleriesMain tells them apart by whether `main`
// is null.
struct GalleryEntry {
    QByteArray name;
    GalleryShow show;
    int (*main)(int argc, char** argv) = nullptr;
};

// Filled while the program's statics are made, so a function's own static, made on first use.
std::vector<GalleryEntry>& galleries() {
    static std::vector<GalleryEntry> all;
    return all;
}

} // namespace

Gallery::Gallery(const char* name, GalleryShow show) {
    galleries().push_back(GalleryEntry{QByteArray(name), std::move(show)});
}

Gallery::Gallery(const char* name, int (*main)(int argc, char** argv)) {
    galleries().push_back(GalleryEntry{QByteArray(name), {}, main});
}

int galleriesMain(int argc, char** argv) {
    QByteArray called = argc > 0 ? QByteArray(argv[0]) : QByteArray();
    // Without a slash lastIndexOf gives -1, so the cut starts at 0 and keeps the whole name;
    // "tests/bin/a" becomes "a".
    called = called.mid(called.lastIndexOf('/') + 1);
    const auto find = [](const QByteArray& name) -> const GalleryEntry* {
        for (const GalleryEntry& entry : galleries())
            if (entry.name == name)
                return &entry;
        return nullptr;
    };
    const GalleryEntry* entry = find(called);
    // The called name wins over the first argument. "galleries a dark" finds no "galleries", finds
    // "a", and passes on "galleries dark" with argc 2.
    if (!entry && argc > 1) {
        entry = find(QByteArray(argv[1]));
        if (entry) {
            // The gallery sees its own name first, as when it is called by it.
            argv[1] = argv[0];
            ++argv;
            --argc;
        }
    }
    if (!entry) {
        std::fprintf(stderr, "usage: galleries NAME [ARGS...], or a link named as the gallery:");
        for (const GalleryEntry& known : galleries())
            std::fprintf(stderr, " %s", known.name.constData());
        std::fputc('\n', stderr);
        return 2;
    }
    if (entry->main)
        return entry->main(argc, argv);
    return galleryMain(argc, argv, entry->show);
}

int galleryMain(int argc, char** argv, const GalleryShow& show) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // value() gives an empty string when there is no argument, so a bare call goes on to `show`,
    // which has to judge the arguments itself.
    if (args.value(1) == QLatin1String("--shots")) {
        if (args.size() != 4) {
            std::fprintf(stderr, "usage: %s --shots DIR LIST\n", qPrintable(args.value(0)));
            return 2;
        }
        return showStates(app, show, args[0], args[2], args[3]);
    }
    return show(app, args);
}

} // namespace kit
