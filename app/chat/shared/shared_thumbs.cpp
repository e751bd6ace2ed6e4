/*
 * Turns picture attachments into small images and limits how many stay in memory. ThumbCache makes
 * a SharedThumb on the first ask for an id, opens its bytes, checks the declared size, decodes on
 * a worker thread and hands over the result, which the thumb keeps as a key into the image store.
 * Past a limit on count or bytes, the earliest loaded thumbs give up their pictures and turn idle,
 * and the next ask loads them again.
 */
#include "chat/shared/shared_thumbs.h"

#include "chat/attachment_view.h"
#include "chat/chat_screen_engine.h"
#include "platform/detach.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

// --- one thumbnail ----------------------------------------------------------------------------

SharedThumb::SharedThumb(Attachment attachment, QObject* parent)
    : QObject(parent)
    , attachment_(std::move(attachment)) {
    // A video note never becomes idle, so the cache never opens or decodes it.
    if (attachment_.kind == AttachmentKind::videoNote)
        state_ = State::videoNote;
}

SharedThumb::~SharedThumb() {
    if (imageKey_)
        attachment_images::drop(imageKey_);
}

QString SharedThumb::state() const {
    switch (state_) {
    case State::videoNote:
        return QStringLiteral("videoNote");
    case State::shown:
        return QStringLiteral("shown");
    case State::failed:
        return QStringLiteral("failed");
    case State::blank:
        return QStringLiteral("blank");
    case State::idle:
    case State::loading:
        break;
    }
    return QStringLiteral("loading");
}

void SharedThumb::show(QImage image) {
    if (image.isNull()) {
        // Blank means the bytes were opened but gave no picture; failed means they could not be
        // opened or declared too many pixels.
        state_ = State::blank;
    } else {
        // The old key goes only after the new picture is in, so a changed picture never
        // flickers through an empty source.
        const int old = imageKey_;
        // Counts decoded memory, not file size: 100 by 80 pixels at four bytes each is 32,000
        // bytes.
        bytes_ = image.sizeInBytes();
        imageKey_ = attachment_images::put(image);
        source_ = QUrl(QStringLiteral("image://attachments/%1").arg(imageKey_));
        if (old)
            attachment_images::drop(old);
        state_ = State::shown;
    }
    emit changed();
}

void SharedThumb::fail() {
    state_ = State::failed;
    emit changed();
}

void SharedThumb::forget() {
    // Zeroing the key keeps the destructor from dropping it a second time.
    if (imageKey_)
        attachment_images::drop(std::exchange(imageKey_, 0));
    source_ = QUrl();
    bytes_ = 0;
    state_ = State::idle;
    emit changed();
}

// --- the cache --------------------------------------------------------------------------------

ThumbCache::ThumbCache(ChatScreenEngine& engine, int kept, qint64 keptBytes, QObject* parent)
    : QObject(parent)
    , engine_(&engine)
    , kept_(std::max(1, kept))
    , keptBytes_(keptBytes) {}

QObject* ThumbCache::thumb(const QString& messageId) {
    return thumbFor(messageId);
}

SharedThumb* ThumbCache::thumbFor(const QString& messageId) {
    SharedThumb* thumb = thumbs_.value(messageId);
    if (!thumb) {
        // A list still held here means it is not indexed yet; emptying it below marks the index as
        // built.
        if (!media_.isEmpty()) {
            // Indexed on the first ask: a chat's rebuild should not pay for pictures not shown.
            known_.clear();
            known_.reserve(media_.size());
            for (const ChatMessage& m : media_)
                if (m.attachment)
                    known_.insert(m.id, *m.attachment);
            media_ = {};
        }
        const auto known = known_.constFind(messageId);
        if (known == known_.cend())
            return nullptr;
        thumb = new SharedThumb(*known, this);
        thumbs_.insert(messageId, thumb);
    }
    // Only idle starts a load, so a failed or blank thumb is not tried again.
    if (thumb->stateValue() == SharedThumb::State::idle) {
        // Set before the load starts, so a second ask meanwhile does not start another. No signal
        // is needed, as idle and loading read the same.
        thumb->state_ = SharedThumb::State::loading;
        detach(this, load(thumb), QStringLiteral("shared thumbnail"));
    }
    return thumb;
}

void ThumbCache::know(SharedMessages media) {
    known_.clear();
    media_ = std::move(media);
}

int ThumbCache::heldPictures() const {
    int n = 0;
    for (const SharedThumb* t : thumbs_)
        n += t->stateValue() == SharedThumb::State::shown;
    return n;
}

QCoro::Task<void> ThumbCache::load(QPointer<SharedThumb> thumb) {
    QPointer<ChatScreenEngine> engine = engine_;
    std::optional<Bytes> bytes;
    try {
        if (engine) {
            auto opening = engine->openAttachment(thumb->attachment());
            bytes = co_await std::move(opening);
        }
    } catch (...) {
    }
    // Thumbs are children of the cache, so a living thumb also shows that the cache was not
    // destroyed during the wait.
    if (!thumb)
        co_return;
    if (!bytes) {
        thumb->fail();
        co_return;
    }
    // The header alone tells the size; a huge picture is refused before any decode.
    QBuffer header;
    header.setData(*bytes);
    header.open(QIODevice::ReadOnly);
    const QSize declared = QImageReader(&header).size();
    // Widened before multiplying: 60,000 by 60,000 is 3.6 billion, too much for a 32-bit int. An
    // unreadable size is left to the decoder.
    if (declared.isValid() && qint64(declared.width()) * declared.height() > kMaxPixels) {
        thumb->fail();
        co_return;
    }
    const Decode decode = decode_ ? decode_ : Decode(decodeAtWidth);
    auto decoding = QtConcurrent::run(decode, *bytes, kWidth);
    QImage picture = co_await std::move(decoding);
    if (!thumb)
        co_return;
    thumb->show(std::move(picture));
    if (thumb->stateValue() == SharedThumb::State::shown)
        touch(thumb);
}

void ThumbCache::touch(SharedThumb* thumb) {
    // The order is that of loading, since asking for a picture already shown does not come here.
    recent_.removeAll(thumb);
    recent_.append(thumb);
    // Summed anew on each load. With a limit of 100 bytes and pictures of 40, 50 and 30, the sum
    // is 120; dropping the oldest leaves 80 and the loop stops.
    qint64 held = 0;
    for (const QPointer<SharedThumb>& t : recent_)
        if (t && t->stateValue() == SharedThumb::State::shown)
            held += t->bytes_;
    // The newest always stays, however large.
    while (recent_.size() > 1 && (recent_.size() > kept_ || held > keptBytes_)) {
        QPointer<SharedThumb> oldest = recent_.takeFirst();
        if (oldest && oldest->stateValue() == SharedThumb::State::shown) {
            // Subtracted first, because forget() sets bytes_ to zero.
            held -= oldest->bytes_;
            oldest->forget();
        }
    }
}
