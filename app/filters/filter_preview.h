#pragma once

#include "filters/face_points.h"
#include "filters/filter_edits.h"
#include "filters/lut.h"

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <optional>

// The preview programs: read once per process from the resources; a program that cannot be read
// stays failed, so every preview falls back once and never retries.
namespace FilterShader {
// The resource stem of the colour program, ":/varnok/assets/shaders/filters" (".vert.qsb" and
// ".frag.qsb" beside it); none when it could not be read.
const std::optional<QString>& program();
// Points the next read somewhere else and forgets the cached read (tests).
void setProgramStem(const QString& stem);
// How often the program was read in this process.
int programReads();
// The face warp program, ":/varnok/assets/shaders/face_warp", read the same way.
const std::optional<QString>& warpProgram();
void setWarpProgramStem(const QString& stem);
// The table as an image: N wide and N × N high, entry (r, g, b) in column b of row r × N + g.
QImage lookImage(const Lut& table);
} // namespace FilterShader

// What both previews draw from: a picture, or a texture-providing source item, which wins on the
// GPU; and which way they draw it.
class PreviewItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QQuickItem* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QString path READ path NOTIFY pathChanged)

public:
    explicit PreviewItem(QQuickItem* parent = nullptr);

    void setPicture(const QImage& picture);
    QQuickItem* source() const { return source_.data(); }
    void setSource(QQuickItem* source);
    virtual QString path() const = 0;
    // Whether the window's scene graph runs on a GPU API, where a live source can be drawn.
    bool onGpu() const;

signals:
    void sourceChanged();
    void pathChanged();

protected:
    QImage picture_;
    QPointer<QQuickItem> source_;
    bool pictureDirty_ = true;
};

// Shows a picture (or a texture-providing source item) through the colour part of an edit: the
// colour shader where the scene graph runs on a GPU API and the program loads, otherwise the
// adjustment and the look's affine fit as one colour matrix applied to the picture on the CPU.
class FilterPreview : public PreviewItem {
    Q_OBJECT
    Q_PROPERTY(bool forceFallback READ forceFallback WRITE setForceFallback NOTIFY pathChanged)

public:
    explicit FilterPreview(QQuickItem* parent = nullptr);
    ~FilterPreview() override;

    const FilterEdits& edits() const { return edits_; }
    void setEdits(const FilterEdits& edits);
    bool forceFallback() const { return forceFallback_; }
    void setForceFallback(bool force);
    bool failed() const { return failed_; }
    // "plain" (nothing to filter, or waiting for a table), "shader" or "matrix"; the matrix path
    // draws the picture only.
    QString path() const override;

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    enum class Path { plain, shader, matrix };
    bool shadersOpen() const;
    Path currentPath() const;
    void load();
    void loaded(std::optional<QString> look, Lut table);
    void loadFailed(std::optional<QString> look);

    FilterEdits edits_;
    bool forceFallback_ = false;
    bool failed_ = false;
    bool tableReady_ = false;
    std::optional<QString> loadedLook_;
    std::optional<Lut> lut_;
    std::optional<QString> pending_; // the look being loaded
    bool loading_ = false;
    bool lookDirty_ = true;
};

// Bends a picture (or a source item, normally a FilterPreview drawn into a layer) around the found
// faces for bigger eyes and a slimmer face, with the warp shader. Without a warp to show, or where
// the program cannot run, the picture is shown as it is.
class FaceWarpView : public PreviewItem {
    Q_OBJECT

public:
    explicit FaceWarpView(QQuickItem* parent = nullptr);
    ~FaceWarpView() override;

    void setFaces(const QList<FacePoints>& faces);
    void setEffects(const FaceEffects& effects);
    // "plain" or "shader".
    QString path() const override;

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

private:
    bool wanted() const;

    QList<FacePoints> faces_;
    FaceEffects effects_;
};
