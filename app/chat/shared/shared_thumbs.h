#pragma once

#include "chat/attachment.h"
#include "chat/chat_types.h"
#include "chat/shared_in_chat.h"

#include <QCoro/QCoroFwd>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class ChatScreenEngine;
struct ChatMessage;

// One thumbnail of a chat's shared media. "videoNote" never loads; the others go "loading",
// then "shown", "failed" (the bytes are gone) or "blank" (they are no picture).
class SharedThumb : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QUrl source READ source NOTIFY changed)
    // Stickers fit inside their square; everything else fills it, cropped.
    Q_PROPERTY(bool fit READ fit CONSTANT)

public:
    enum class State { idle, videoNote, loading, shown, failed, blank };
    SharedThumb(Attachment attachment, QObject* parent);
    ~SharedThumb() override;

    State stateValue() const { return state_; }
    QString state() const;
    QUrl source() const { return source_; }
    bool fit() const { return attachment_.kind == AttachmentKind::sticker; }
    const Attachment& attachment() const { return attachment_; }

signals:
    void changed();

private:
    friend class ThumbCache;
    void show(QImage image);
    void fail();
    void forget();

    Attachment attachment_;
    State state_ = State::idle;
    QUrl source_;
    int imageKey_ = 0;
    qint64 bytes_ = 0; // of the decoded picture while shown
};

// The thumbnails of one chat, each fetched and decoded once at 300 pixels wide, so scrolling
// the grid back and forth neither refetches nor redecrypts. Only the most recently asked
// pictures are kept in memory; an older one loads again when it is asked for again.
class ThumbCache : public QObject {
    Q_OBJECT

public:
    static constexpr int kWidth = 300;
    // At most this many pictures and this many bytes stay decoded; the bytes bind first for
    // full-size thumbnails, the count for tiny ones.
    static constexpr int kKept = 1000;
    static constexpr qint64 kKeptBytes = 48 * 1024 * 1024;
    // A picture whose header declares more pixels is never decoded: it shows as broken.
    static constexpr qint64 kMaxPixels = 50'000'000;
    // Decodes bytes at a width; run on a worker.
    using Decode = std::function<QImage(const Bytes& bytes, int width)>;

    explicit ThumbCache(ChatScreenEngine& engine, int kept = kKept, qint64 keptBytes = kKeptBytes,
                        QObject* parent = nullptr);
    // The decoder in place of decodeAtWidth (tests count the decodes).
    void useDecoder(Decode decode) { decode_ = std::move(decode); }

    // The chat's media messages as last gathered; thumbnails are made for these only.
    void know(SharedMessages media);
    // The thumbnail of a shared media message, its load started on first ask; null for a
    // message that is not among the known media.
    Q_INVOKABLE QObject* thumb(const QString& messageId);
    SharedThumb* thumbFor(const QString& messageId);
    // How many pictures are held decoded.
    int heldPictures() const;

private:
    QCoro::Task<void> load(QPointer<SharedThumb> thumb);
    void touch(SharedThumb* thumb);

    QPointer<ChatScreenEngine> engine_;
    int kept_;
    qint64 keptBytes_;
    SharedMessages media_; // known but not yet indexed into known_
    QHash<QString, Attachment> known_;
    QHash<QString, SharedThumb*> thumbs_;
    QList<QPointer<SharedThumb>> recent_; // newest last
    Decode decode_;
};
