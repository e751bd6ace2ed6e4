#pragma once

#include <QtCore/qcontainerfwd.h>
#include <functional>

class QGuiApplication;
class QObject;
class QQuickWindow;

namespace kit {

// Prints "first frame" on standard error once the window has presented a frame, the signal that
// scripts/shot --wait-frame waits for before it captures; a shot taken when the window is merely
// mapped can come back as one colour on a busy machine. Inside galleryMain's --shots run, the
// window is also captured a moment later and closed.
void announceFirstFrame(QQuickWindow& window);

// For a state that opens something once its page has drawn: `action` runs `delayMs` after the
// window's first frame (never once `context` is gone), and only a frame `settleMs` after it is
// announced, so a shot shows what the action opened.
void announceFrameAfter(QQuickWindow& window, QObject* context, int delayMs,
                        std::function<void()> action, int settleMs = 0);

// One state of a gallery program: builds it from `arguments` (the program's name first, as
// QCoreApplication::arguments() gives them), shows it and returns the exit code once its window
// has closed.
using GalleryShow = std::function<int(QGuiApplication& app, const QStringList& arguments)>;

// A gallery program's main. `program <state> [args…]` shows one state until its window is closed,
// as scripts/shot starts it. `program --shots DIR LIST` shows every state LIST names, one a line
// as the shot's name and then its arguments, tab-separated, one after another in this process:
// each window is captured into DIR/<name>.png once its first frame has settled, and then closed.
// Standard error marks each state with "gallery: begin <name>" and "gallery: end <name> code <N>",
// so what a state printed is told apart. One process for many states saves the start of Qt, QML
// and the GL driver, most of what a shot costs.
int galleryMain(int argc, char** argv, const GalleryShow& show);

// One gallery of the multi-call program tests/bin/galleries, made at namespace scope in the
// gallery's source. The program runs the gallery its name is called by (tests/bin/<name> links to
// it), or the one its first argument names, under galleryMain.
class Gallery {
public:
    Gallery(const char* name, GalleryShow show);
    // A program that brings its own main instead of galleryMain's states.
    Gallery(const char* name, int (*main)(int argc, char** argv));
};

// The multi-call program's main.
int galleriesMain(int argc, char** argv);

} // namespace kit
