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

struct ProgramCache {
    QString stem = QStringLiteral(":/varnok/assets/shaders/filters");
    std::optional<std::optional<QString>> read;
    int reads = 0;
};

ProgramCache& programCache() {
    static ProgramCache cache;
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

class FilterMaterial : public QSGMaterial {
public:
    FilterMaterial() { setFlag(Blending); }
    QSGMaterialType* type() const override {
        static QSGMaterialType kind;
        return &kind;
    }
    QSGMaterialShader* createShader(QSGRendererInterface::RenderMode) const override;
    int compare(const QSGMaterial* other) const override {
        return this == other ? 0 : (this < other ? -1 : 1);
    }

    QSGTexture* source = nullptr; // the picture's or the source item's, not owned
    QSGTexture* look = nullptr;   // owned by the node
    std::array<float, 17> numbers{};
};

class FilterMaterialShader : public QSGMaterialShader {
public:
    explicit FilterMaterialShader(const QString& stem) {
        setShaderFileName(VertexStage, stem + QStringLiteral(".vert.qsb"));
        setShaderFileName(FragmentStage, stem + QStringLiteral(".frag.qsb"));
    }

    bool updateUniformData(RenderState& state, QSGMaterial* material, QSGMaterial*) override {
        QByteArray* buffer = state.uniformData();
        if (state.isMatrixDirty())
            std::memcpy(buffer->data(), state.combinedMatrix().constData(), 64);
        const auto* m = static_cast<FilterMaterial*>(material);
        std::array<float, 20> p{};
        std::copy(m->numbers.begin(), m->numbers.end(), p.begin());
        p[17] = state.opacity();
        std::memcpy(buffer->data() + 64, p.data(), sizeof p);
        return true;
    }

    void updateSampledImage(RenderState& state, int binding, QSGTexture** texture,
                            QSGMaterial* material, QSGMaterial*) override {
        auto* m = static_cast<FilterMaterial*>(material);
        QSGTexture* t = binding == 1 ? m->source : m->look;
        if (!t)
            return;
        t->commitTextureOperations(state.rhi(), state.resourceUpdateBatch());
        *texture = t;
    }
};

QSGMaterialShader* FilterMaterial::createShader(QSGRendererInterface::RenderMode) const {
    return new FilterMaterialShader(*FilterShader::program());
}

// The node tree of one preview: exactly one drawing child for the path in use.
class PreviewRoot : public QSGNode {
public:
    int path = -1;
    std::unique_ptr<QSGTexture> picture; // for the shader path's source when there is no item
    std::unique_ptr<QSGTexture> look;
    QSGGeometryNode* shader = nullptr;
    FilterMaterial* material = nullptr;
    QSGImageNode* image = nullptr;

    void clear() {
        removeAllChildNodes();
        delete shader;
        delete material;
        delete image;
        shader = nullptr;
        material = nullptr;
        image = nullptr;
    }
    ~PreviewRoot() override { clear(); }
};

} // namespace

namespace FilterShader {

const std::optional<QString>& program() {
    ProgramCache& cache = programCache();
    if (!cache.read) {
        ++cache.reads;
        const bool ok = readableShader(cache.stem + QStringLiteral(".vert.qsb")) &&
                        readableShader(cache.stem + QStringLiteral(".frag.qsb"));
        cache.read = ok ? std::optional<QString>(cache.stem) : std::nullopt;
    }
    return *cache.read;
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
    QImage image(n, n * n, QImage::Format_RGBA8888);
    for (int row = 0; row < n * n; ++row)
        std::memcpy(image.scanLine(row), rgba.constData() + qsizetype(row) * n * 4, size_t(n) * 4);
    return image;
}

} // namespace FilterShader

FilterPreview::FilterPreview(QQuickItem* parent)
    : QQuickItem(parent) {
    setFlag(ItemHasContents);
}

FilterPreview::~FilterPreview() = default;

void FilterPreview::setEdits(const FilterEdits& edits) {
    const Path before = currentPath();
    edits_ = edits;
    load();
    pictureDirty_ = true;
    if (currentPath() != before)
        emit pathChanged();
    update();
}

void FilterPreview::setPicture(const QImage& picture) {
    picture_ = picture.convertToFormat(QImage::Format_RGBA8888);
    pictureDirty_ = true;
    update();
}

void FilterPreview::setSource(QQuickItem* source) {
    if (source == source_)
        return;
    source_ = source;
    emit sourceChanged();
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
    if (forceFallback_ || failed_ || !window())
        return false;
    const QSGRendererInterface* renderer = window()->rendererInterface();
    return renderer && QSGRendererInterface::isApiRhiBased(renderer->graphicsApi()) &&
           FilterShader::program();
}

FilterPreview::Path FilterPreview::currentPath() const {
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
    if (!edits_.changesColour() || !window())
        return;
    // A program that cannot be read sends this preview to the matrix path for good.
    if (!failed_ && !forceFallback_ && !FilterShader::program())
        failed_ = true;
    if (tableReady_ && loadedLook_ == edits_.look)
        return;
    if (!edits_.look) {
        loadedLook_.reset();
        lut_.reset();
        tableReady_ = true;
        lookDirty_ = true;
        return;
    }
    if (loading_ && pending_ == edits_.look)
        return;
    const QString look = *edits_.look;
    loading_ = true;
    pending_ = look;
    QFuture<Lut> table = Looks::lut(look);
    QPointer<FilterPreview> self(this);
    table.then(this, [self, look](const Lut& lut) {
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
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange && value.window) {
        load();
        emit pathChanged();
    }
}

QSGNode* FilterPreview::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* root = static_cast<PreviewRoot*>(old);
    if (!root)
        root = new PreviewRoot;
    QQuickWindow* win = window();
    const Path path = currentPath();
    QSGTexture* sourceTexture = nullptr;
    if (source_ && source_->isTextureProvider() && source_->textureProvider())
        sourceTexture = source_->textureProvider()->texture();
    if (root->path != int(path) || pictureDirty_) {
        root->clear();
        root->path = int(path);
    }
    if (!sourceTexture && (!root->picture || pictureDirty_) && !picture_.isNull())
        root->picture.reset(win->createTextureFromImage(picture_));
    if (!sourceTexture)
        sourceTexture = root->picture.get();
    if (!sourceTexture && picture_.isNull())
        return root;

    if (path == Path::shader) {
        if (!root->look || lookDirty_) {
            root->look.reset(
                win->createTextureFromImage(FilterShader::lookImage(lut_ ? *lut_ : Lut::identity())));
            root->look->setFiltering(QSGTexture::Nearest);
            lookDirty_ = false;
        }
        if (!root->shader) {
            root->shader = new QSGGeometryNode;
            auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4);
            root->shader->setGeometry(geometry);
            root->shader->setFlag(QSGNode::OwnsGeometry);
            root->material = new FilterMaterial;
            root->shader->setMaterial(root->material);
            root->appendChildNode(root->shader);
        }
        QSGGeometry::updateTexturedRectGeometry(root->shader->geometry(), boundingRect(),
                                                sourceTexture->normalizedTextureSubRect());
        root->shader->markDirty(QSGNode::DirtyGeometry);
        root->material->source = sourceTexture;
        root->material->look = root->look.get();
        root->material->numbers =
            filterUniforms(edits_, lut_ ? lut_->size() : Lut::identity().size(), size());
        root->shader->markDirty(QSGNode::DirtyMaterial);
    } else {
        if (!root->image) {
            root->image = win->createImageNode();
            root->appendChildNode(root->image);
        }
        if (path == Path::matrix && !picture_.isNull()) {
            if (pictureDirty_ || !root->image->texture()) {
                QImage shown = picture_.copy();
                QByteArray bytes(reinterpret_cast<const char*>(shown.constBits()),
                                 shown.sizeInBytes());
                applyColorMatrix(bytes, approximateMatrix(edits_, lut_));
                std::memcpy(shown.bits(), bytes.constData(), size_t(bytes.size()));
                root->image->setTexture(win->createTextureFromImage(shown));
                root->image->setOwnsTexture(true);
            }
        } else if (root->image->texture() != sourceTexture) {
            root->image->setOwnsTexture(false);
            root->image->setTexture(sourceTexture);
        }
        root->image->setRect(boundingRect());
        root->image->setFiltering(QSGTexture::Linear);
    }
    pictureDirty_ = false;
    return root;
}
