#pragma once

#include "platform/bytes.h"

#include <QCoro/QCoroFwd>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ChatL10n;
class MediaL10n;
class QPainter;

// Where the photo sits on the square: a zoom over the scale that covers it, and the shift of
// its centre from the square's centre, in the square's pixels.
struct StickerTransform {
    double scale = 1;
    QPointF offset;
};

// The photo as moved and zoomed, clipped to the square of `side`, then the caption.
void paintSticker(QPainter& painter, const QImage& photo, const StickerTransform& transform,
                  const QString& caption, double side);

// The same picture at 512 × 512, as PNG: drawn, not grabbed, so it is what the canvas shows at
// any window size or pixel ratio. Throws when the photo cannot be drawn or encoded.
Bytes renderSticker(const QImage& photo, const StickerTransform& transform, const QString& caption,
                    double side);

// The editor's outcome; it outlives the editor, so a waiter always wakes.
class StickerEditorAnswer : public QObject {
    Q_OBJECT
public:
    bool done = false;
    std::optional<Bytes> png;
signals:
    void ready();
};

// The sticker editor: the photo, how it is moved and zoomed, the caption, and the save.
class StickerEditorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString saveText READ saveText CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString photoLabel READ photoLabel CONSTANT)
    Q_PROPERTY(QString captionLabel READ captionLabel CONSTANT)
    Q_PROPERTY(int captionLimit READ captionLimit CONSTANT)
    Q_PROPERTY(QString caption READ caption WRITE setCaption NOTIFY changed)
    Q_PROPERTY(QString captionShown READ captionShown NOTIFY changed)
    Q_PROPERTY(QString captionCounter READ captionCounter NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool saveEnabled READ saveEnabled NOTIFY changed)
    Q_PROPERTY(double side READ side WRITE setSide NOTIFY changed)
    Q_PROPERTY(double scale READ scale NOTIFY changed)
    Q_PROPERTY(double offsetX READ offsetX NOTIFY changed)
    Q_PROPERTY(double offsetY READ offsetY NOTIFY changed)

public:
    static constexpr int kCaptionLimit = 40;
    static constexpr double kSmallest = 0.5;
    static constexpr double kLargest = 4;
    // How far past each edge of the square the photo may move.
    static constexpr double kMargin = 400;
    // What the editor shows above and below the square: its bar, the hint, the caption field
    // and its counter, with their spacing.
    static constexpr double kAroundCanvas = 248;
    static constexpr double kSmallestCanvas = 160;

    using Render =
        std::function<Bytes(const QImage&, const StickerTransform&, const QString&, double)>;

    // English when no catalogues are given. `say` shows a snack on the window.
    StickerEditorModel(QImage photo, std::function<void(const QString&)> say,
                       const MediaL10n* media = nullptr, const ChatL10n* chat = nullptr,
                       QObject* parent = nullptr);
    ~StickerEditorModel() override;

    QString title() const;
    QString saveText() const;
    QString hint() const;
    QString photoLabel() const;
    QString captionLabel() const;
    int captionLimit() const { return kCaptionLimit; }
    QString caption() const { return caption_; }
    void setCaption(const QString& caption);
    QString captionShown() const { return caption_.trimmed(); }
    QString captionCounter() const;
    bool saving() const { return saving_; }
    bool saveEnabled() const { return !saving_ && !closed_; }
    double side() const { return side_; }
    void setSide(double side);
    double scale() const { return transform_.scale; }
    double offsetX() const { return transform_.offset.x(); }
    double offsetY() const { return transform_.offset.y(); }
    const StickerTransform& transform() const { return transform_; }
    const QImage& photo() const { return photo_; }

    // The square's side in a window of that size: its width less the insets, but never so tall
    // that the caption field drops below the window's bottom edge.
    Q_INVOKABLE double canvasSide(double windowWidth, double windowHeight) const;

    Q_INVOKABLE void pan(double dx, double dy);
    // Zooms by `factor` about the point (x, y) of the square.
    Q_INVOKABLE void zoomAt(double factor, double x, double y);
    Q_INVOKABLE void save();
    // Closed without saving.
    Q_INVOKABLE void close();

    // Tests replace the drawing to make it fail.
    void setRender(Render render) { render_ = std::move(render); }

    // The PNG once saved, nothing once closed without saving.
    QCoro::Task<std::optional<Bytes>> result();
    bool finished() const { return closed_; }

signals:
    void changed();
    void done();

private:
    void clamp();
    void finish(std::optional<Bytes> png);
    QCoro::Task<void> saveNow();

    QImage photo_;
    std::function<void(const QString&)> say_;
    const MediaL10n& media_;
    const ChatL10n& chat_;
    Render render_;
    QString caption_;
    double side_ = 0;
    StickerTransform transform_;
    bool saving_ = false;
    bool closed_ = false;
    std::shared_ptr<StickerEditorAnswer> answer_;
};
