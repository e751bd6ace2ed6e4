/*
 * Opens one attachment through the chat engine, decodes it on a worker thread and publishes it
 * under an image address, or leaves a video note to a player of its own. The constructor words the
 * title and label once and afterwards follows the engine only for the chat's protection. A
 * picture's state runs once from idle through loading to shown or unavailable, and the destructor
 * gives back the key that the picture holds in the image store.
 */
#include "chat/shared/media_viewer_model.h"

#include "chat/attachment_view.h"
#include "chat/chat_screen_engine.h"
#include "chat/message_text.h"
#include "chat/shared/shared_thumbs.h"
#include "chat/short_time.h"
#include "chat/voice/video_note_view.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"
#include "l10n/media/media_l10n.h"
#include "l10n/toolkit/toolkit_l10n.h"
#include "platform/clock.h"
#include "platform/detach.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

MediaViewerModel::MediaViewerModel(ChatScreenEngine& engine, ChatMessage message, BuildContext ctx,
                                   Clock& clock, QObject* parent)
    : QObject(parent)
    , engine_(&engine)
    , message_(std::move(message))
    , ctx_(ctx) {
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    const QString sender = message_.out ? chat.youLabel() : engine.displayNameOf(message_.sender);
    title_ = sender + QStringLiteral(" · ") +
             shortTime(message_.sentAt, clock.now().toLocal(), monthNames(chat));
    label_ = messageText(chat, engine, message_);
    protected_ = engine.isProtected(message_.conversationId);
    connect(&engine, &ChatScreenEngine::changed, this, [this] {
        if (!engine_)
            return;
        // The signal does not tell what changed, so the flag is compared and protectionChanged
        // goes out only on a real flip.
        const bool now = engine_->isProtected(message_.conversationId);
        if (now != protected_) {
            protected_ = now;
            emit protectionChanged();
        }
    });
    if (message_.attachment && message_.attachment->kind == AttachmentKind::videoNote) {
        // The loader may be called after the engine is gone, so it holds a guarded pointer and no
        // reference.
        QPointer<ChatScreenEngine> guarded = &engine;
        auto loader = [guarded](Attachment a) {
            return throughEngine(guarded, &ChatScreenEngine::openAttachment, std::move(a));
        };
        note_ = new VideoNoteModel(std::move(loader), *message_.attachment, kNoteDiameter,
                                   &L10nContext::mediaL10n(ctx_), this);
    }
}

MediaViewerModel::~MediaViewerModel() {
    // Key 0 means that no picture was ever stored.
    if (imageKey_)
        attachment_images::drop(imageKey_);
}

QString MediaViewerModel::backTooltip() const {
    return toolkitTexts(ctx_).back();
}

QObject* MediaViewerModel::noteObject() const {
    return note_;
}

QString MediaViewerModel::state() const {
    switch (state_) {
    case State::unavailable:
        return QStringLiteral("unavailable");
    case State::shown:
        return QStringLiteral("shown");
    // Idle reads as loading, so a view looks the same just before load() as during it.
    case State::idle:
    case State::loading:
        break;
    }
    return QStringLiteral("loading");
}

QString MediaViewerModel::unavailableText() const {
    return L10nContext::chatL10n(ctx_).photoUnavailable();
}

void MediaViewerModel::load() {
    detach(this, loadNow(), QStringLiteral("media viewer"));
}

QCoro::Task<void> MediaViewerModel::loadNow() {
    // Any state but idle ends the call, so a second load() neither opens the picture twice nor
    // retries one that was unavailable.
    if (note_ || state_ != State::idle)
        co_return;
    QPointer<MediaViewerModel> self(this);
    state_ = State::loading;
    emit changed();
    std::optional<Bytes> bytes;
    try {
        if (engine_ && message_.attachment) {
            auto opening = engine_->openAttachment(*message_.attachment);
            bytes = co_await std::move(opening);
        }
    } catch (...) {
    }
    // The viewer can be destroyed during a wait, so self is tested before any member is touched.
    if (!self)
        co_return;
    QImage picture;
    if (bytes) {
        auto decoding = QtConcurrent::run(decodeAtWidth, *bytes, kLargestWidth);
        picture = co_await std::move(decoding);
        if (!self)
            co_return;
    }
    // A missing engine or attachment, a failed opening and a failed decode all arrive here as a
    // null picture.
    if (picture.isNull()) {
        state_ = State::unavailable;
    } else {
        size_ = picture.size();
        imageKey_ = attachment_images::put(picture);
        source_ = QUrl(QStringLiteral("image://attachments/%1").arg(imageKey_));
        state_ = State::shown;
    }
    emit changed();
}
