/*
 * Keeps JPEG bytes in a process-wide table and serves them to QML images under generated
 * addresses. put() stores the bytes and returns an address; when an Image asks for it, the
 * provider looks the bytes up and decodes them. They stay in memory until drop() is called with
 * that address.
 */
#include "discover/reel_frame_images.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QQmlEngine>
#include <QQuickImageProvider>

namespace {

const QString kFramesScheme = QStringLiteral("image://reelframes/");

struct FrameTable {
    // Qt may call an image provider from a thread other than the one that fills the table.
    QMutex lock;
    QHash<QString, QByteArray> jpegs;
    quint64 next = 0;
};

FrameTable& frameTable() {
    static FrameTable t;
    return t;
}

class ReelFrameProvider final : public QQuickImageProvider {
public:
    ReelFrameProvider()
        : QQuickImageProvider(QQuickImageProvider::Image) {}

    QImage requestImage(const QString& id, QSize* size, const QSize& wanted) override {
        QByteArray bytes = reel_frames::get(kFramesScheme + id);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "jpeg");
        // Frames come from our own pipeline at 240 or 720 px; the limit guards anything else.
        reader.setAllocationLimit(64);
        // Scaled to cover the wanted size: 720 by 1280 wanted at 100 by 100 decodes to about 100
        // by 177.
        if (wanted.isValid() && reader.size().isValid())
            reader.setScaledSize(reader.size().scaled(wanted, Qt::KeepAspectRatioByExpanding));
        const QImage image = reader.read();
        if (size)
            *size = image.size();
        return image;
    }
};

} // namespace

namespace reel_frames {

QString put(const QByteArray& jpeg) {
    FrameTable& t = frameTable();
    QMutexLocker locked(&t.lock);
    // Numbers are not reused, so a dropped address cannot bring up a later picture.
    const QString source = kFramesScheme + QString::number(++t.next);
    t.jpegs.insert(source, jpeg);
    return source;
}

void drop(const QString& source) {
    FrameTable& t = frameTable();
    QMutexLocker locked(&t.lock);
    t.jpegs.remove(source);
}

QByteArray get(const QString& source) {
    FrameTable& t = frameTable();
    QMutexLocker locked(&t.lock);
    return t.jpegs.value(source);
}

void install(QQmlEngine& engine) {
    // The engine takes ownership of the provider.
    if (!engine.imageProvider(QStringLiteral("reelframes")))
        engine.addImageProvider(QStringLiteral("reelframes"), new ReelFrameProvider);
}

} // namespace reel_frames
