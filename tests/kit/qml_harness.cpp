/*
 * Loads a QML file or module type in an engine of its own, shows it in a window and drives it with
 * synthetic mouse and key events. The constructor does the whole setup and throws Failure when a
 * step fails, so a finished harness starts with an exposed, active window. Warnings from the
 * engine's signal and from Qt's message handler meet in one Capture; those not taken by the time
 * the harness is destroyed fail the test. Lookups walk the item tree afresh on each call.
 */
#include "kit/qml_harness.h"

#include "kit/failure.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>
#include <set>
#include <vector>

// Collects what the engine and Qt's QML and Quick logging report while a harness lives. Qt has
// one message handler per process: the newest capture records, and every message still reaches
// the handler that was there before.
class kit::QmlHarness::Capture {
public:
    Capture() {
        QMutexLocker lock(&mutex());
        // Only the first live capture installs the handler. A second install would store handle as
        // its own predecessor, and forwarding a message would then recurse without end.
        if (live().empty())
            previous() = qInstallMessageHandler(&Capture::handle);
        live().push_back(this);
    }
    ~Capture() {
        QMutexLocker lock(&mutex());
        // Captures may end in any order, as each removes itself by address; the earlier handler
        // comes back with the last one.
        std::erase(live(), this);
        if (live().empty())
            qInstallMessageHandler(previous());
    }

    void add(const QString& warning) {
        QMutexLocker lock(&mutex());
        warnings_.append(warning);
    }
    QStringList take() {
        // Messages can be logged from other threads, so the list is swapped out under the same
        // lock that handle holds to append. The list left behind is empty, so a warning is handed
        // out once.
        QMutexLocker lock(&mutex());
        return std::exchange(warnings_, {});
    }

private:
    static QMutex& mutex() {
        static QMutex m;
        return m;
    }
    static std::vector<Capture*>& live() {
        static std::vector<Capture*> captures;
        return captures;
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }

    static bool isQmlCategory(const char* category) {
        if (!category)
            return false;
        const QByteArray c(category);
        return c.startsWith("qt.qml") || c.startsWith("qt.quick") || c == "qml" || c == "js";
    }

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        QtMessageHandler next = nullptr;
        {
            QMutexLocker lock(&mutex());
            next = previous();
            // Info has the highest value in QtMsgType, so the unwanted types are named one by one
            // instead of compared by order. The append goes straight to warnings_ because add
            // would lock the mutex again and deadlock.
            if (!live().empty() && type != QtDebugMsg && type != QtInfoMsg &&
                isQmlCategory(context.category))
                live().back()->warnings_.append(
                    QStringLiteral("[%1] %2").arg(context.category, message));
        }
        // Called after the lock is released: a handler that logs something itself would come back
        // into handle and block on the mutex.
        if (next)
            next(type, context, message);
    }

    QStringList warnings_;
};

// A source holds either a path or a module and type name; the harness takes the second way when
// the path is empty.
kit::QmlSource kit::QmlSource::file(const QString& path) {
    QmlSource s;
    s.path = path;
    return s;
}

kit::QmlSource kit::QmlSource::type(const QString& moduleUri, const QString& typeName) {
    QmlSource s;
    s.moduleUri = moduleUri;
    s.typeName = typeName;
    return s;
}

namespace {

std::string describe(const QList<QQmlError>& errors) {
    std::string out;
    for (const auto& e : errors)
        out += "\n  " + e.toString().toStdString();
    return out;
}

// Accepts URLs, resource paths and plain paths: ":/ui/A.qml" becomes "qrc:/ui/A.qml", and
// "ui/../A.qml" run from /src becomes the file URL of /src/A.qml.
QUrl urlOf(const QString& path) {
    if (path.startsWith("qrc:") || path.startsWith("file:"))
        return QUrl(path);
    if (path.startsWith(":/"))
        return QUrl("qrc" + path);
    return QUrl::fromLocalFile(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
}

// Keeps handling events while the time passes, so timers fire; a plain sleep would hold them back.
void spinFor(std::chrono::milliseconds time) {
    QDeadlineTimer deadline(time);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

// When this throws, the destructor body does not run, so a failed setup is reported by the Failure
// alone and leftover warnings do not add a second test failure.
kit::QmlHarness::QmlHarness(const QmlSource& source, const QVariantMap& properties, QSize size,
                            const QStringList& importPaths)
    : capture_(std::make_unique<Capture>()) {
    // Without a QGuiApplication the first window would crash the whole binary.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw Failure("QmlHarness needs the Gui test main: give GUI to varnok_add_test");
    engine_ = std::make_unique<QQmlEngine>();
    engine_->setOutputWarningsToStandardError(false);
    // The lambda holds a bare pointer to the capture, so the engine must be gone before the
    // capture is; the destructor keeps that order.
    QObject::connect(engine_.get(), &QQmlEngine::warnings, engine_.get(),
                     [capture = capture_.get()](const QList<QQmlError>& warnings) {
                         for (const auto& w : warnings)
                             capture->add(w.toString());
                     });
    // Modules built with qt_add_qml_module and linked in statically keep their qmldir here.
    engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
    for (const auto& p : importPaths)
        engine_->addImportPath(p);

    QQmlComponent component(engine_.get());
    if (!source.path.isEmpty()) {
        component.loadUrl(urlOf(source.path), QQmlComponent::PreferSynchronous);
    } else {
        // For module App.Ui and type Card this gives a document with "import App.Ui" and "Card
        // {}".
        const QString text =
            QStringLiteral("import %1\n%2 {}\n").arg(source.moduleUri, source.typeName);
        // A qrc: base keeps loading synchronous; another scheme would go through the network.
        component.setData(text.toUtf8(),
                          QUrl(QStringLiteral("qrc:/kit-harness/%1.qml").arg(source.typeName)));
    }
    // Warnings seen while loading explain most load failures; keep them with the failure.
    auto failure = [this](const std::string& message) {
        std::string text = "QmlHarness: " + message;
        for (const auto& w : capture_->take())
            text += "\n  " + w.toStdString();
        return Failure(text);
    };
    const std::string what = source.path.isEmpty()
                                 ? (source.moduleUri + " " + source.typeName).toStdString()
                                 : source.path.toStdString();
    if (component.isLoading())
        throw failure(what + " is still loading; only local files are supported");
    if (component.isError())
        throw failure(what + " does not load:" + describe(component.errors()));

    // The properties are set before creation completes, which is what lets a root with required
    // properties be created.
    root_ = component.createWithInitialProperties(properties);
    if (!root_ || component.isError())
        throw failure(what + " cannot be created:" + describe(component.errors()));
    // Owned from here on, so that the throws below do not leak the root.
    ownRoot_.reset(root_);

    if (auto* w = qobject_cast<QQuickWindow*>(root_)) {
        window_ = w;
        window_->resize(size);
    } else if (auto* item = qobject_cast<QQuickItem*>(root_)) {
        ownWindow_ = std::make_unique<QQuickWindow>();
        window_ = ownWindow_.get();
        window_->resize(size);
        // This sets only the visual parent; ownRoot_ still owns the item.
        item->setParentItem(window_->contentItem());
        // A root without a size of its own fills the window, as a screen does.
        if (item->width() <= 0 && item->height() <= 0) {
            item->setWidth(size.width());
            item->setHeight(size.height());
        }
    } else {
        throw Failure("QmlHarness: the root of " + what + " is neither an Item nor a Window");
    }
    window_->show();
    window_->requestActivate();
    if (!QTest::qWaitForWindowExposed(window_))
        throw Failure("QmlHarness: the window of " + what + " was never exposed");
    // Keys go to the active window's focus item; offscreen windows activate on request.
    if (!QTest::qWaitForWindowActive(window_, 1000))
        throw Failure("QmlHarness: the window of " + what + " never became active");
}

kit::QmlHarness::~QmlHarness() {
    // Teardown warnings count too, so collect until the engine is gone.
    ownRoot_.reset();
    // The root has already left the window, and both go before the engine that their QML objects
    // depend on.
    ownWindow_.reset();
    // Objects given to deleteLater wait for an event loop turn. Sending the event now deletes them
    // while the engine still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    engine_.reset();
    const QStringList warnings = capture_->take();
    capture_.reset();
    if (!warnings.isEmpty()) {
        std::string text = "QML reported " + std::to_string(warnings.size()) + " warning(s):";
        for (const auto& w : warnings)
            text += "\n  " + w.toStdString();
        // Recorded and not thrown, because an exception leaving a destructor would end the
        // program.
        ADD_FAILURE() << text;
    }
}

// A test that expects a warning takes it here; left in place, it would fail the test at teardown.
QStringList kit::QmlHarness::takeWarnings() {
    return capture_->take();
}

// Lists items depth first, a parent ahead of its children, following both visual children and
// QObject children. An item is often reachable both ways, so seen keeps it from being listed twice
// and stops cycles. Objects that are not items are left out of the result, but their children are
// still walked.
QList<QQuickItem*> kit::QmlHarness::allItems() const {
    QList<QQuickItem*> out;
    std::set<QObject*> seen;
    std::function<void(QObject*)> walk = [&](QObject* o) {
        if (!o || !seen.insert(o).second)
            return;
        if (auto* item = qobject_cast<QQuickItem*>(o)) {
            out.append(item);
            for (auto* child : item->childItems())
                walk(child);
        }
        for (auto* child : o->children())
            walk(child);
    };
    walk(window_->contentItem());
    // An Item root normally sits under contentItem and was seen already, so this walk then ends at
    // once; it matters when the item has been moved out.
    if (root_ != window_)
        walk(root_);
    return out;
}

// With duplicate names the first in walk order wins. The names met on the way are collected so
// that a misspelt one can be spotted in the failure message.
QQuickItem* kit::QmlHarness::find(const QString& objectName, std::source_location where) const {
    QStringList known;
    for (auto* item : allItems()) {
        if (item->objectName() == objectName)
            return item;
        if (!item->objectName().isEmpty())
            known.append(item->objectName());
    }
    known.sort();
    known.removeDuplicates();
    throw Failure("no item named \"" + objectName.toStdString() + "\"; the items named are: " +
                      (known.isEmpty() ? std::string("none") : known.join(", ").toStdString()),
                  where);
}

QList<QQuickItem*> kit::QmlHarness::findAll(const QString& prefix) const {
    QList<QQuickItem*> out;
    // Items without a name are skipped explicitly, since an empty prefix would match them too. No
    // match gives an empty list, where find throws.
    for (auto* item : allItems())
        if (!item->objectName().isEmpty() && item->objectName().startsWith(prefix))
            out.append(item);
    return out;
}

QPointF kit::QmlHarness::centreOf(QQuickItem* item, const char* action,
                                  const std::source_location& where) const {
    const std::string name = item ? item->objectName().toStdString() : std::string();
    if (!item)
        throw Failure(std::string("cannot ") + action + " a null item", where);
    if (!item->isVisible() || item->window() != window_)
        throw Failure(std::string("cannot ") + action + " \"" + name + "\": it is not shown",
                      where);
    // An item of 100 x 40 at scene position (20, 10) gives (70, 30). The event goes to the window
    // at that point, so an item lying on top may be the one that receives it.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    if (!QRectF(QPointF(0, 0), window_->size()).contains(centre))
        throw Failure(std::string("cannot ") + action + " \"" + name +
                          "\": its centre lies outside the window",
                      where);
    return centre;
}

void kit::QmlHarness::click(QQuickItem* item, std::source_location where) {
    const QPoint p = centreOf(item, "click", where).toPoint();
    QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, p);
    QCoreApplication::processEvents();
}

void kit::QmlHarness::longPress(QQuickItem* item, std::source_location where) {
    const QPoint p = centreOf(item, "long-press", where).toPoint();
    QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, p);
    const int hold = QGuiApplication::styleHints()->mousePressAndHoldInterval();
    // The extra 200 ms carries the press past the platform's threshold: an interval of 800 ms is
    // held for 1000. The press-and-hold timer needs the event loop running meanwhile.
    spinFor(std::chrono::milliseconds(hold + 200));
    QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, p);
    QCoreApplication::processEvents();
}

void kit::QmlHarness::type(QQuickItem* item, const QString& text) {
    if (!item)
        throw Failure("cannot type into a null item");
    // Key events are sent to the window, which passes them to its focus item, so focus has to be
    // moved first.
    item->forceActiveFocus();
    QCoreApplication::processEvents();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // QTest maps ASCII to keys; anything else goes as a text-only key event, as an input
        // method would deliver it, with a surrogate pair kept in one event.
        if (c.unicode() < 0x80) {
            QTest::keyClick(window_, c.toLatin1());
            continue;
        }
        // U+1F600 takes two QChars; the index steps over the second, so the loop does not send it
        // again alone.
        QString chunk(c);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            chunk += text.at(++i);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, chunk);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, chunk);
        QCoreApplication::sendEvent(window_, &press);
        QCoreApplication::sendEvent(window_, &release);
    }
    QCoreApplication::processEvents();
}

// Unlike type, this leaves focus where it is, so the key goes to whichever item has it.
void kit::QmlHarness::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(window_, key, modifiers);
    QCoreApplication::processEvents();
}

void kit::QmlHarness::waitUntil(const std::function<bool()>& predicate,
                                std::chrono::milliseconds timeout, std::source_location where) {
    QDeadlineTimer deadline(timeout);
    // The predicate is tried before any event is handled, and once more after the last turn, so a
    // condition that comes true just as the time runs out still passes.
    while (!predicate()) {
        if (deadline.hasExpired())
            throw Failure("waitUntil: the condition still did not hold after " +
                              std::to_string(timeout.count()) + " ms",
                          where);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Gives up the processor between turns, as processEvents returns at once when nothing is
        // queued.
        QThread::msleep(1);
    }
}

QImage kit::QmlHarness::grab() const {
    return window_->grabWindow();
}

QColor kit::QmlHarness::pixel(QQuickItem* item, qreal x, qreal y,
                              std::source_location where) const {
    const QImage image = grab();
    // From item to scene to image pixels: (10, 5) in an item at (20, 10) is scene point (30, 15),
    // and with a device pixel ratio of 2 it is image pixel (60, 30).
    const QPointF scene = item->mapToScene(QPointF(x, y)) * image.devicePixelRatio();
    const QPoint p(int(scene.x()), int(scene.y()));
    if (!image.rect().contains(p))
        throw Failure("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                          ") of the item lies outside the window",
                      where);
    return image.pixelColor(p);
}

QString kit::accessibleName(QQuickItem* item) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
    // An item without an accessible interface gives an empty name.
    return a ? a->text(QAccessible::Name) : QString();
}

// Alpha comes first, so opaque red prints as #ffff0000 and colours differing only in alpha look
// different.
void PrintTo(const QColor& color, std::ostream* os) {
    *os << color.name(QColor::HexArgb).toStdString();
}
