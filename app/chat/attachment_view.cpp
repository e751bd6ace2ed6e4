#include "chat/attachment_view.h"

#include "chat/voice/video_note_view.h"
#include "chat/voice/voice_message_view.h"
#include "l10n/chat/chat_l10n.h"
#include "media/save_copy_handler.h"
#include "platform/detach.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace {

constexpr QSize kBox{240, 320};
// The same bound as every other decoder of outside pictures.
constexpr int kAllocationLimitMb = 256;

// Shared by the view models, which add and drop pictures, and by the image provider, which QML may
// call from another thread, so access goes through the lock. `next` is raised before use: the
// first key is 1, and 0 stays free to mean no picture.
struct ImageTable {
    QMutex lock;
    QHash<int, QImage> images;
    int next = 0;
};

ImageTable& table() {
    static ImageTable t;
    return t;
}

class AttachmentImageProvider final : public QQuickImageProvider {
public:
    AttachmentImageProvider()
        : QQuickImageProvider(QQuickImageProvider::Image) {}

    QImage requestImage(const QString& id, QSize* size, const QSize&) override {
        // An id that is no number becomes 0, a key that is never handed out, so the answer is a
        // null image and not another message's photo.
        const QImage image = attachment_images::get(id.toInt());
        if (size)
            *size = image.size();
        return image;
    }
};

} // namespace

// Whole KB are rounded to the nearest, halves upwards: 1536 bytes is 1.5 KiB and reads "2 KB",
// while 1572864 bytes reads "1.5 MB".
QString sizeLabel(int64_t n) {
    if (n < 1024)
        return QStringLiteral("%1 B").arg(n);
    if (n < 1048576)
        return QStringLiteral("%1 KB").arg(std::llround(double(n) / 1024));
    return QStringLiteral("%1 MB").arg(double(n) / 1048576, 0, 'f', 1);
}

// Small pictures are enlarged as well: 120 × 80 becomes 240 × 160. An empty size gets the whole
// box. A very thin picture would round down to nothing, as 10000 × 10 gives 240 × 0, so each side
// is kept at 1 or more.
QSize photoBox(QSize picture) {
    if (picture.isEmpty())
        return kBox;
    return picture.scaled(kBox, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

namespace {

// Decodes bounded, asking `wanted` for the size to decode at from the upright size the file
// declares (an invalid answer keeps the full size).
QImage decodeUpright(const Bytes& bytes, const std::function<QSize(QSize)>& wanted) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // A small file can declare enormous dimensions; past this limit read() gives a null image
    // instead of allocating.
    reader.setAllocationLimit(kAllocationLimitMb);
    QSize size = reader.size();
    if (size.isValid()) {
        // The size the file declares is before its orientation is applied.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        // The tested bit is set for quarter turns either way, mirrored or not. A turned file of
        // 4000 × 3000 is offered to `wanted` as 3000 × 4000; an answer of 240 × 320 is then turned
        // back to 320 × 240, because the reader scales before it rotates.
        if (turned)
            size.transpose();
        QSize target = wanted(size);
        if (target.isValid() && target != size) {
            if (turned)
                target.transpose();
            reader.setScaledSize(target);
        }
    }
    return reader.read();
}

} // namespace

// The box is in logical pixels and grows with the ratio: 4000 × 3000 at ratio 2 is decoded at 480
// × 360. A 300 × 400 picture would need 480 × 640, more than it has, so it keeps its own size.
QImage decodeForBox(const Bytes& bytes, double devicePixelRatio) {
    return decodeUpright(bytes, [devicePixelRatio](QSize size) {
        const QSize box = photoBox(size) * devicePixelRatio;
        return box.width() < size.width() ? box : QSize();
    });
}

QImage decodeAtWidth(const Bytes& bytes, int width) {
    return decodeUpright(bytes, [width](QSize size) {
        if (width <= 0 || size.width() <= width)
            return QSize();
        // Multiplied in 64 bits because height times width can exceed an int. 1000 × 333 at width
        // 200 gives 66 rows, and a flat strip still gets one.
        return QSize(width, std::max(1, int(qint64(size.height()) * width / size.width())));
    });
}

namespace attachment_images {

int put(const QImage& image) {
    ImageTable& t = table();
    QMutexLocker locked(&t.lock);
    const int key = ++t.next;
    t.images.insert(key, image);
    return key;
}

void drop(int key) {
    ImageTable& t = table();
    QMutexLocker locked(&t.lock);
    t.images.remove(key);
}

QImage get(int key) {
    ImageTable& t = table();
    QMutexLocker locked(&t.lock);
    return t.images.value(key);
}

void install(QQmlEngine& engine) {
    if (!engine.imageProvider(QStringLiteral("attachments")))
        engine.addImageProvider(QStringLiteral("attachments"), new AttachmentImageProvider);
}

} // namespace attachment_images

// Fixes the body for the model's life; the kind is tested before isImage(), so a voice message or
// video note is never taken for a photo. The child models have this object as parent and go with
// it. A catalogue passed in is kept by reference and must outlive the model.
AttachmentViewModel::AttachmentViewModel(AttachmentViewOps ops, Attachment attachment,
                                         bool isProtected, bool autoPhotos, double devicePixelRatio,
                                         const ChatL10n* chatTexts, const MediaL10n* mediaTexts,
                                         QObject* parent)
    : QObject(parent)
    , ops_(std::move(ops))
    , attachment_(std::move(attachment))
    , protected_(isProtected)
    , dpr_(devicePixelRatio)
    , chat_(chatTexts ? *chatTexts : L10nContext::chatL10n(BuildContext{})) {
    if (attachment_.kind == AttachmentKind::voice)
        body_ = Body::voice;
    else if (attachment_.kind == AttachmentKind::videoNote)
        body_ = Body::videoNote;
    else if (attachment_.isImage())
        body_ = Body::photo;
    else
        body_ = Body::file;
    if (body_ == Body::voice)
        voice_ = new VoiceMessageModel(ops_.open, attachment_, mediaTexts, this);
    if (body_ == Body::videoNote)
        note_ =
            new VideoNoteModel(ops_.open, attachment_, VideoNoteModel::kInBubble, mediaTexts, this);
    // Made once per message and kept for the screen's life, so this runs at most once.
    if (body_ == Body::photo && autoPhotos)
        load();
}

AttachmentViewModel::~AttachmentViewModel() {
    // Key 0 means no picture was stored. Without the drop the decoded photo would stay in the
    // table until the process ends.
    if (imageKey_)
        attachment_images::drop(imageKey_);
}

QString AttachmentViewModel::body() const {
    switch (body_) {
    case Body::voice:
        return QStringLiteral("voice");
    case Body::videoNote:
        return QStringLiteral("videoNote");
    case Body::photo:
        return QStringLiteral("photo");
    case Body::file:
        break;
    }
    return QStringLiteral("file");
}

QObject* AttachmentViewModel::voiceObject() const {
    return voice_;
}

QObject* AttachmentViewModel::noteObject() const {
    return note_;
}

QString AttachmentViewModel::photoState() const {
    switch (photoState_) {
    case PhotoState::placeholder:
        return QStringLiteral("placeholder");
    case PhotoState::loading:
        return QStringLiteral("loading");
    case PhotoState::shown:
        return QStringLiteral("shown");
    case PhotoState::cantShow:
        return QStringLiteral("cantShow");
    case PhotoState::unavailable:
        break;
    }
    return QStringLiteral("unavailable");
}

// The picture may be decoded at a multiple of the box for dense screens, so its size goes through
// photoBox() again: 480 × 360 is laid out as 240 × 180.
QSize AttachmentViewModel::photoSize() const {
    if (photoState_ == PhotoState::shown)
        return photoBox(picture_.size());
    return {200, 150};
}

QString AttachmentViewModel::photoLabel() const {
    return chat_.photo();
}

QString AttachmentViewModel::photoMessage() const {
    switch (photoState_) {
    case PhotoState::cantShow:
        return cantShowText();
    case PhotoState::unavailable:
        return unavailableText();
    default:
        return {};
    }
}

QString AttachmentViewModel::placeholderText() const {
    return chat_.tapToLoadPhoto();
}

QString AttachmentViewModel::cantShowText() const {
    return chat_.cantShowPhoto();
}

QString AttachmentViewModel::unavailableText() const {
    return body_ == Body::photo ? chat_.photoUnavailable() : chat_.fileUnavailable();
}

QString AttachmentViewModel::fileDetail() const {
    return chat_.fileSave(sizeLabel(attachment_.size));
}

void AttachmentViewModel::load() {
    if (requested_ || body_ != Body::photo)
        return;
    detach(this, loadNow(), QStringLiteral("photo load"));
}

QCoro::Task<void> AttachmentViewModel::loadNow() {
    if (requested_ || body_ != Body::photo)
        co_return;
    QPointer<AttachmentViewModel> self(this);
    // Set before the first co_await, so a second tap during the download returns at once. It is
    // never cleared, so a failed photo is not fetched again by this model.
    requested_ = true;
    photoState_ = PhotoState::loading;
    emit changed();
    std::optional<Bytes> bytes;
    try {
        auto opening = ops_.open(attachment_);
        bytes = co_await std::move(opening);
    } catch (...) {
    }
    // The model may have been destroyed during the wait, so no member may be touched before this
    // check; the same holds after the decoding.
    if (!self)
        co_return;
    // No bytes means that fetching threw. Bytes that arrive but do not decode end as `cantShow`
    // further down.
    if (!bytes) {
        photoState_ = PhotoState::unavailable;
        emit changed();
        co_return;
    }
    auto decoding = QtConcurrent::run(decodeForBox, *bytes, dpr_);
    QImage picture = co_await std::move(decoding);
    if (!self)
        co_return;
    if (picture.isNull()) {
        photoState_ = PhotoState::cantShow;
    } else {
        picture_ = std::move(picture);
        // Stored before `changed` is emitted, since QML may ask the provider for the new address
        // as soon as it learns of it.
        imageKey_ = attachment_images::put(picture_);
        photoSource_ = QUrl(QStringLiteral("image://attachments/%1").arg(imageKey_));
        photoState_ = PhotoState::shown;
    }
    emit changed();
}

void AttachmentViewModel::save() {
    detach(this, saveNow(), QStringLiteral("attachment save"));
}

QCoro::Task<void> AttachmentViewModel::saveNow() {
    if (body_ != Body::file)
        co_return;
    // The coroutine keeps its own copies so that a save can finish after the bubble is gone.
    // `texts` refers to the catalogue, not to the model, so it may still be used after a wait.
    const AttachmentViewOps ops = ops_;
    const Attachment attachment = attachment_;
    const ChatL10n& texts = chat_;
    if (protected_) {
        auto locked = openLocked(ops, attachment, texts);
        co_await std::move(locked);
        co_return;
    }
    const QString unavailable = texts.fileUnavailable();
    try {
        // Without a question of its own the view saves every size through the save-copy path.
        if (attachment.size > kLargest || !ops.chooseTarget) {
            auto saving = ops.saveCopy(attachment);
            const bool saved = co_await std::move(saving);
            if (saved && ops.say)
                ops.say(texts.fileSaved());
            co_return;
        }
        // The bytes are asked for again each time; the engine answers from its sealed cache.
        auto opening = ops.open(attachment);
        const Bytes bytes = co_await std::move(opening);
        auto choosing = ops.chooseTarget(safeSuggestedName(attachment.name));
        const std::optional<QString> target = co_await std::move(choosing);
        if (!target || target->isEmpty())
            co_return;
        auto writing = QtConcurrent::run(
            [](Bytes data, QString to) { return writeThroughSibling(data, to); }, bytes, *target);
        // The throw takes a failed write to the handler below, so it shows the same line as a
        // failed download.
        if (!co_await std::move(writing))
            throw std::runtime_error("write");
    } catch (...) {
        if (ops.say)
            ops.say(unavailable);
    }
}

// `texts` is a reference, unlike the other parameters, so it is read only before the first
// co_await; the one line needed later is copied into `unavailable`. Only a video goes on, and only
// when there is a player for it.
QCoro::Task<void> openLocked(AttachmentViewOps keep, Attachment attachment, const ChatL10n& texts) {
    const QString unavailable = texts.fileUnavailable();
    if (!attachment.mime.startsWith(QLatin1String("video/")) || !keep.showProtected) {
        if (keep.say)
            keep.say(texts.savingOff());
        co_return;
    }
    std::optional<QString> file;
    try {
        auto opening = keep.openFile(attachment);
        file = co_await std::move(opening);
    } catch (...) {
    }
    if (!file) {
        if (keep.say)
            keep.say(unavailable);
        co_return;
    }
    keep.showProtected(*file, attachment.name);
}
