/*
 * Draws a picture or a live item through one of two shader programs: FilterPreview colours it,
 * FaceWarpView bends faces. Setters store values and call update(); updatePaintNode then builds or
 * refreshes a PreviewRoot with one drawing child. Colour has three paths: the shader, a picture
 * recoloured by a matrix when the shader cannot run, and the plain source while there is nothing
 * to change or no table for the chosen look. Tables arrive asynchronously, so each answer is
 * compared with the look chosen by then. The program caches are shared by the previews and keep
 * their answer until a stem is set again.
 */
#include "filters/filter_preview.h"

#include "filters/filter_math.h"
#include "filters/looks.h"

#include <QFile>
#include <QFuture>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGMaterial>
#include <QSGMaterialShader>
#include <QSGRendererInterface>
#include <QSGTexture>
#include <QSGTextureProvider>
#include <cstring>
#include <memory>

namespace {

// The outer optional tells whether the files were looked at; the inner one holds the stem if both
// were readable.
struct ProgramCache {
    QString stem;
    std::optional<std::optional<QString>> read;
    int reads = 0;
};

ProgramCache& programCache() {
    static ProgramCache cache{QStringLiteral(":/varnok/assets/shaders/filters"), std::nullopt, 0};
    return cache;
}

ProgramCache& warpProgramCache() {
    static ProgramCache cache{QStringLiteral(":/varnok/assets/shaders/face_warp"), std::nullopt, 0};
    return cache;
}

// A compiled shader pack is compressed; one that does not unpack cannot be a program.
bool readableShader(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray packed = file.readAll();
    return !packed.isEmpty() && !qUncompress(packed).isEmpty();
}

// One material for both programs; the scene graph keeps one shader per material type, so each
// program has its own type.
class FilterMaterial : public QSGMaterial {
public:
    explicit FilterMaterial(bool warp)
        : warp(warp) {
        // Without this flag the renderer would treat the material as opaque, and see-through
        // pixels of the picture would not blend.
        setFlag(Blending);
    }
    QSGMaterialType* type() const override {
        static QSGMaterialType colourKind;
        static QSGMaterialType warpKind;
        return warp ? &warpKind : &colourKind;
    }
    QSGMaterialShader* createShader(QSGRendererInterface::RenderMode) const override;
    int compare(const QSGMaterial* other) const override {
        // Only a material compared with itself is equal, so nodes with different textures or
        // numbers are not merged into one batch.
        return this == other ? 0 : (this < other ? -1 : 1);
    }

    const bool warp;
    QSGTexture* source = nullptr; // the picture's or the source item's, not owned
    QSGTexture* look = nullptr;   // owned by the node; the colour program only
    std::vector<float> numbers;   // the program's numbers in order; opacity follows them
};

class FilterMaterialShader : public QSGMaterialShader {
public:
    explicit FilterMaterialShader(const QString& stem) {
        setShaderFileName(VertexStage, stem + QStringLiteral(".vert.qsb"));
        setShaderFileName(FragmentStage, stem + QStringLiteral(".frag.qsb"));
    }

    bool updateUniformData(RenderState& state, QSGMaterial* material, QSGMaterial*) override {
        QByteArray* buffer = state.uniformData();
        // The matrix takes the first 64 bytes, sixteen floats, and is written only when it
        // changed; the numbers behind it are written on each call.
        if (state.isMatrixDirty())
            std::memcpy(buffer->data(), state.combinedMatrix().constData(), 64);
        const auto* m = static_cast<FilterMaterial*>(material);
        std::vector<float> p = m->numbers;
        p.push_back(state.opacity());
        // Rounds up to whole groups of four floats: 17 colour numbers and the opacity make 18,
        // padded to 20; 40 warp numbers and the opacity make 41, padded to 44. The shader's
        // uniform block must have room for the padding too.
        p.resize((p.size() + 3) / 4 * 4);
        std::memcpy(buffer->data() + 64, p.data(), p.size() * sizeof(float));
        return true;
    }

    void updateSampledImage(RenderState& state, int binding, QSGTexture** texture,
                            QSGMaterial* material, QSGMaterial*) override {
        auto* m = static_cast<FilterMaterial*>(material);
        QSGTexture* t = binding == 1 ? m->source : m->look;
        if (!t)
            return;
        // Queues the texture's pending upload, which has to happen before the draw that samples
        // it.
        t->commitTextureOperations(state.rhi(), state.resourceUpdateBatch());
        *texture = t;
    }
};

QSGMaterialShader* FilterMaterial::createShader(QSGRendererInterface::RenderMode) const {
    // The program is dereferenced without a check: a node with this material is made only on a
    // shader path, and that path requires the program to have been read.
    return new FilterMaterialShader(warp ? *FilterShader::warpProgram() : *FilterShader::program());
}

const std::optional<QString>& readProgram(ProgramCache& cache) {
    if (!cache.read) {
        ++cache.reads;
        const bool ok = readableShader(cache.stem + QStringLiteral(".vert.qsb")) &&
                        readableShader(cache.stem + QStringLiteral(".frag.qsb"));
        // The conditional yields an optional<QString>, so a failure fills the outer optional with
        // an empty inner one, and the files are not tried again.
        cache.read = ok ? std::optional<QString>(cache.stem) : std::nullopt;
    }
    return *cache.read;
}

bool rhiScene(const QQuickWindow* window) {
    // An item outside a window has no renderer yet, and the software renderer runs no shaders;
    // both answer false.
    const QSGRendererInterface* renderer = window ? window->rendererInterface() : nullptr;
    return renderer && QSGRendererInterface::isApiRhiBased(renderer->graphicsApi());
}

// The geometry node of a program over the source texture, made on first use.
FilterMaterial* programNode(QSGGeometryNode*& node, FilterMaterial*& material, QSGNode& parent,
                            bool warp, QSGTexture* source, const QRectF& rect) {
    if (!node) {
        node = new QSGGeometryNode;
        node->setGeometry(new QSGGeometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4));
        // The node deletes its geometry but not its material, which PreviewRoot::clear has to
        // delete.
        node->setFlag(QSGNode::OwnsGeometry);
        material = new FilterMaterial(warp);
        node->setMaterial(material);
        parent.appendChildNode(node);
    }
    // Redone on each paint, since the item's size may have changed and the texture may occupy only
    // part of a larger atlas.
    QSGGeometry::updateTexturedRectGeometry(node->geometry(), rect,
                                            source->normalizedTextureSubRect());
    node->markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
    material->source = source;
    return material;
}

// The source item's texture when it provides one, else the picture's, made anew when it changed.
QSGTexture* sourceTexture(QQuickItem* item, QQuickItem* source, const QImage& picture,
                          bool pictureChanged, std::unique_ptr<QSGTexture>& owned,
                          QQuickWindow* window) {
    // This runs on each paint, so the unique connection keeps connections from piling up, and the
    // queued one brings update() to the item's own thread. The returned texture still belongs to
    // the provider.
    if (source && source->isTextureProvider() && source->textureProvider())
        if (QSGTexture* t = source->textureProvider()->texture()) {
            // A new texture object (the layer was resized) must reach the node again.
            QObject::connect(source->textureProvider(), &QSGTextureProvider::textureChanged, item,
                             &QQuickItem::update,
                             Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
            return t;
        }
    if ((!owned || pictureChanged) && !picture.isNull())
        owned.reset(window->createTextureFromImage(picture));
    return owned.get();
}

// The node tree of one preview: exactly one drawing child for the path in use.
class PreviewRoot : public QSGNode {
public:
    PreviewRoot() { setFlag(UsePreprocess); }
    // A layer of a live item (a ShaderEffectSource) renders only when its user asks, each frame.
    void preprocess() override {
        if (live)
            live->updateTexture();
    }
    QSGDynamicTexture* live = nullptr;
    // Matches no real path, so the first paint always records one.
    int path = -1;
    std::unique_ptr<QSGTexture> picture; // for the shader path's source when there is no item
    std::unique_ptr<QSGTexture> look;
    QSGGeometryNode* shader = nullptr;
    FilterMaterial* material = nullptr;
    QSGImageNode* image = nullptr;

    void clear() {
        // Children are detached, then deleted by hand, the material after the node that points to
        // it. The picture and look textures stay, so the next path can use them again.
        removeAllChildNodes();
        delete shader;
        delete material;
        delete image;
        shader = nullptr;
        material = nullptr;
        image = nullptr;
    }
    // The nodes have to go before the textures they draw, which are members and are destroyed
    // after this body.
    ~PreviewRoot() override { clear(); }
};

} // namespace

namespace FilterShader {

const std::optional<QString>& program() {
    return readProgram(programCache());
}

const std::optional<QString>& warpProgram() {
    return readProgram(warpProgramCache());
}

void setWarpProgramStem(const QString& stem) {
    warpProgramCache().stem = stem;
    // Forgets the last answer, so the next warpProgram() call checks the files under the new stem.
    warpProgramCache().read.reset();
}

void setProgramStem(const QString& stem) {
    programCache().stem = stem;
    programCache().read.reset();
}

int programReads() {
    return programCache().reads;
}

QImage lookImage(const Lut& table) {
    const int n = table.size();
    const QByteArray rgba = table.rgba();
    // The table is laid out n wide and n * n high: size 4 gives an image of 4 by 16, whose row 5
    // starts at byte 5 * 4 * 4 = 80 of the table.
    QImage image(n, n * n, QImage::Format_RGBA8888);
    for (int row = 0; row < n * n; ++row)
        std::memcpy(image.scanLine(row), rgba.constData() + qsizetype(row) * n * 4, size_t(n) * 4);
    return image;
}

} // namespace FilterShader

PreviewItem::PreviewItem(QQuickItem* parent)
    : QQuickItem(parent) {
    setFlag(ItemHasContents);
}

void PreviewItem::setPicture(const QImage& picture) {
    // The matrix path hands these bytes to applyColorMatrix, which expects red, green, blue, alpha
    // in that order.
    picture_ = picture.convertToFormat(QImage::Format_RGBA8888);
    pictureDirty_ = true;
    update();
}

bool PreviewItem::onGpu() const {
    return rhiScene(window());
}

void PreviewItem::setSource(QQuickItem* source) {
    if (source == source_)
        return;
    source_ = source;
    emit sourceChanged();
    update();
}

FilterPreview::FilterPreview(QQuickItem* parent)
    : PreviewItem(parent) {}

FilterPreview::~FilterPreview() = default;

void FilterPreview::setEdits(const FilterEdits& edits) {
    // Taken before edits_ changes, because currentPath() depends on it.
    const Path before = currentPath();
    edits_ = edits;
    load();
    // The matrix path bakes the edits into the pixels, so new edits need a new texture even when
    // the picture is the same.
    pictureDirty_ = true;
    if (currentPath() != before)
        emit pathChanged();
    update();
}

void FilterPreview::setForceFallback(bool force) {
    if (force == forceFallback_)
        return;
    forceFallback_ = force;
    pictureDirty_ = true;
    emit pathChanged();
    update();
}

bool FilterPreview::shadersOpen() const {
    // The program is asked for last, so its files are not read for a preview that is forced to the
    // fallback or has no GPU scene.
    return !forceFallback_ && !failed_ && rhiScene(window()) && FilterShader::program();
}

FilterPreview::Path FilterPreview::currentPath() const {
    // A table for another look does not count: going from "warm" to "cool" shows the plain picture
    // until the table for "cool" has arrived.
    if (!edits_.changesColour() || !tableReady_ || loadedLook_ != edits_.look)
        return Path::plain;
    return shadersOpen() ? Path::shader : Path::matrix;
}

QString FilterPreview::path() const {
    switch (currentPath()) {
    case Path::shader:
        return QStringLiteral("shader");
    case Path::matrix:
        return QStringLiteral("matrix");
    case Path::plain:
        break;
    }
    return QStringLiteral("plain");
}

void FilterPreview::load() {
    // Without a window the renderer is unknown; itemChange calls again once there is one.
    if (!edits_.changesColour() || !window())
        return;
    // A program that cannot be read sends this preview to the matrix path for good.
    if (!failed_ && !forceFallback_ && !FilterShader::program())
        failed_ = true;
    if (tableReady_ && loadedLook_ == edits_.look)
        return;
    // Without a look, as when only the light was changed, no table is fetched. The empty lut_ is
    // ready at once and stands for the identity when painting.
    if (!edits_.look) {
        loadedLook_.reset();
        lut_.reset();
        tableReady_ = true;
        lookDirty_ = true;
        return;
    }
    // Each change of the edits comes through here, so a request already under way for the same
    // look is not repeated.
    if (loading_ && pending_ == edits_.look)
        return;
    const QString look = *edits_.look;
    loading_ = true;
    pending_ = look;
    QFuture<Lut> table = Looks::lut(look);
    // Passing this as context runs the callbacks on the item's thread, and the guarded pointer
    // covers an item that is gone by then.
    QPointer<FilterPreview> self(this);
    table
        .then(this,
              [self, look](const Lut& lut) {
                  if (self)
                      self->loaded(look, lut);
              })
        .onFailed(this, [self, look] {
            if (self)
                self->loadFailed(look);
        });
}

void FilterPreview::loaded(std::optional<QString> look, Lut table) {
    loading_ = false;
    // A look no longer chosen is dropped.
    if (look != edits_.look) {
        // loading_ is already cleared, so load() is free to ask for the look chosen now.
        load();
        return;
    }
    const Path before = currentPath();
    lut_ = std::move(table);
    loadedLook_ = look;
    tableReady_ = true;
    lookDirty_ = true;
    pictureDirty_ = true;
    if (currentPath() != before)
        emit pathChanged();
    update();
}

void FilterPreview::loadFailed(std::optional<QString> look) {
    loading_ = false;
    if (look != edits_.look) {
        load();
        return;
    }
    // The matrix path shows the picture unfiltered while this look stays chosen; the shader path
    // gives up once and tries the matrix path.
    if (!failed_ && shadersOpen()) {
        failed_ = true;
        emit pathChanged();
    }
    update();
}

void FilterPreview::itemChange(ItemChange change, const ItemChangeData& value) {
    PreviewItem::itemChange(change, value);
    // This change is also reported when the item leaves its window, with a null window; only
    // arriving in one starts loading.
    if (change == ItemSceneChange && value.window) {
        load();
        emit pathChanged();
    }
}

QSGNode* FilterPreview::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    // The GUI thread is held while this runs, so the item's members can be read here without a
    // lock.
    auto* root = static_cast<PreviewRoot*>(old);
    if (!root)
        root = new PreviewRoot;
    QQuickWindow* win = window();
    const Path path = currentPath();
    if (root->path != int(path) || pictureDirty_) {
        // Has to come before sourceTexture, which may replace the picture texture that an old
        // image node still points to.
        root->clear();
        root->path = int(path);
    }
    QSGTexture* source = sourceTexture(this, source_, picture_, pictureDirty_, root->picture, win);
    root->live = qobject_cast<QSGDynamicTexture*>(source);
    if (!source)
        return root;

    if (path == Path::shader) {
        if (!root->look || lookDirty_) {
            root->look.reset(win->createTextureFromImage(
                FilterShader::lookImage(lut_ ? *lut_ : Lut::identity())));
            // The rows stack n slices of the table, so linear filtering would mix entries across a
            // slice border that are not neighbours in the table.
            root->look->setFiltering(QSGTexture::Nearest);
            lookDirty_ = false;
        }
        FilterMaterial* material =
            programNode(root->shader, root->material, *root, false, source, boundingRect());
        material->look = root->look.get();
        const std::array<float, 17> numbers =
            filterUniforms(edits_, lut_ ? lut_->size() : Lut::identity().size(), size());
        material->numbers.assign(numbers.begin(), numbers.end());
    } else {
        if (!root->image) {
            root->image = win->createImageNode();
            root->appendChildNode(root->image);
        }
        // The matrix is applied to picture_ only; with just a source item, the branch below shows
        // that item uncoloured.
        if (path == Path::matrix && !picture_.isNull()) {
            if (pictureDirty_ || !root->image->texture()) {
                // Works on a copy, so the next edits start again from the unfiltered pixels.
                QImage shown = picture_.copy();
                QByteArray bytes(reinterpret_cast<const char*>(shown.constBits()),
                                 shown.sizeInBytes());
                applyColorMatrix(bytes, approximateMatrix(edits_, lut_));
                std::memcpy(shown.bits(), bytes.constData(), size_t(bytes.size()));
                root->image->setTexture(win->createTextureFromImage(shown));
                // The baked texture belongs to the node and goes with it in clear(), unlike the
                // borrowed source below.
                root->image->setOwnsTexture(true);
            }
        } else if (root->image->texture() != source) {
            root->image->setOwnsTexture(false);
            root->image->setTexture(source);
        }
        root->image->setRect(boundingRect());
        root->image->setFiltering(QSGTexture::Linear);
    }
    // Not reached when there was no source, so the flag stays up for the next paint.
    pictureDirty_ = false;
    return root;
}

FaceWarpView::FaceWarpView(QQuickItem* parent)
    : PreviewItem(parent) {}

FaceWarpView::~FaceWarpView() = default;

void FaceWarpView::setFaces(const QList<FacePoints>& faces) {
    faces_ = faces;
    emit pathChanged();
    update();
}

void FaceWarpView::setEffects(const FaceEffects& effects) {
    effects_ = effects;
    emit pathChanged();
    update();
}

bool FaceWarpView::wanted() const {
    // Amounts without a face, or a face without amounts, leave nothing to bend, and the source is
    // drawn as it is.
    return (effects_.eyes > 0 || effects_.slim > 0) && !faces_.isEmpty();
}

QString FaceWarpView::path() const {
    // The program is read only once a warp is wanted; one that cannot be read is never retried.
    if (!wanted() || !rhiScene(window()) || !FilterShader::warpProgram())
        return QStringLiteral("plain");
    return QStringLiteral("shader");
}

QSGNode* FaceWarpView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* root = static_cast<PreviewRoot*>(old);
    if (!root)
        root = new PreviewRoot;
    const bool warping = path() == QLatin1String("shader");
    if (root->path != int(warping) || pictureDirty_) {
        root->clear();
        root->path = int(warping);
    }
    QSGTexture* source =
        sourceTexture(this, source_, picture_, pictureDirty_, root->picture, window());
    root->live = qobject_cast<QSGDynamicTexture*>(source);
    // Lowered only after both the rebuild and sourceTexture have seen it.
    pictureDirty_ = false;
    if (!source)
        return root;
    if (warping) {
        FilterMaterial* material =
            programNode(root->shader, root->material, *root, true, source, boundingRect());
        // The face records are worked out on each paint at the current size, so they follow the
        // item when it is resized.
        const std::array<float, 40> numbers = warpUniforms(size(), faces_, effects_);
        material->numbers.assign(numbers.begin(), numbers.end());
    } else {
        if (!root->image) {
            root->image = window()->createImageNode();
            root->appendChildNode(root->image);
        }
        // The texture belongs to the source's provider or to root->picture, so the node must not
        // delete it.
        root->image->setOwnsTexture(false);
        root->image->setTexture(source);
        root->image->setRect(boundingRect());
        root->image->setFiltering(QSGTexture::Linear);
    }
    return root;
}
