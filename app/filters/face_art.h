#pragma once

#include "filters/face_points.h"
#include "filters/live_faces.h"

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QList>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <QString>
#include <optional>

class QPainter;
struct FaceEffects;
struct VideoFace;

// Where each face sticker sits, in eye distances; none for a name that is not a face sticker.
std::optional<FaceStickerSpec> faceStickerSpec(const QString& sticker);

// Draws the sticker centred on the painter's origin, its box `width` pixels wide; the painter is
// left as it was. Unknown names draw nothing.
void paintFaceSticker(QPainter& painter, const QString& sticker, double width);
// The sticker on each of the first three faces, placed and turned with the face.
void paintFaceStickers(QPainter& painter, QSizeF size, const QList<FacePoints>& faces,
                       const QString& sticker);

// 512 wide, as high as the sticker's proportions ask, transparent around it; none for an unknown
// name or when encoding gives nothing.
std::optional<QByteArray> faceStickerPngNow(const QString& sticker);
QCoro::Task<std::optional<QByteArray>> faceStickerPng(QString sticker);

// The video pipeline's face entry: amounts scaled, the sticker as a picture with its placement;
// none when the face effects do nothing.
QCoro::Task<std::optional<VideoFace>> faceVideoEffects(FaceEffects face);

// The chosen face sticker on every tracked face over a live preview. Faces come from a tracker
// (bound in QML) or are set directly; each new list repaints.
class FaceStickerPainter : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString sticker READ sticker WRITE setSticker NOTIFY stickerChanged)
    Q_PROPERTY(LiveFaces* tracker READ tracker WRITE setTracker NOTIFY trackerChanged)
    Q_PROPERTY(int faceCount READ faceCount NOTIFY facesChanged)

public:
    explicit FaceStickerPainter(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

    QString sticker() const { return sticker_; } // empty: none
    void setSticker(const QString& sticker);
    LiveFaces* tracker() const;
    void setTracker(LiveFaces* tracker);
    const QList<FacePoints>& faces() const { return faces_; }
    void setFaces(const QList<FacePoints>& faces);
    int faceCount() const { return int(faces_.size()); }

signals:
    void stickerChanged();
    void trackerChanged();
    void facesChanged();

private:
    QString sticker_;
    QList<FacePoints> faces_;
    QPointer<LiveFaces> tracker_;
    QMetaObject::Connection trackerLink_;
};
