#pragma once

#include "chat/attachment.h"

#include <QCoro/QCoroFwd>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class ChatL10n;
class MediaL10n;
class QQmlEngine;
class VideoNoteModel;
class VoiceMessageModel;

// 1023 B, 2 KB, 1.5 MB: bytes below 1 KiB, whole KiB below 1 MiB, MiB with one decimal above.
QString sizeLabel(int64_t bytes);

// The largest size within 240 × 320 of a picture of that size, keeping its shape.
QSize photoBox(QSize picture);
// Decodes a photo only as large as its box at that pixel ratio needs; a null image when the
// bytes are no picture this build can read.
QImage decodeForBox(const Bytes& bytes, double devicePixelRatio);
// Decodes a picture no wider than `width` pixels (smaller ones keep their size), with the same
// bounds; a null image when the bytes are no picture.
QImage decodeAtWidth(const Bytes& bytes, int width);

// What an attachment view needs of the engine and the window.
struct AttachmentViewOps {
    // Downloads, checks and decrypts (or serves the cache); at most 100 MiB.
    std::function<QCoro::Task<Bytes>(Attachment)> open;
    // A decrypted copy in a file, for any size.
    std::function<QCoro::Task<QString>(Attachment)> openFile;
    // Saves a large attachment through the save-copy path; false when cancelled.
    std::function<QCoro::Task<bool>(Attachment)> saveCopy;
    // Asks where to save; none when the user cancels. Without it every size goes through
    // saveCopy.
    std::function<QCoro::Task<std::optional<QString>>(QString suggested)> chooseTarget;
    // Pushes the protected player over the screen; without it videos of protected chats do not
    // open either.
    std::function<void(QString file, QString title)> showProtected;
    std::function<void(const QString&)> say;
};

// The body of a bubble carrying a voice message, a photo or any other file. Nothing is fetched
// until it must be: a photo on a tap (or at once with automatic loading), a file on save.
class AttachmentViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString body READ body CONSTANT)
    Q_PROPERTY(QObject* voice READ voiceObject CONSTANT)
    Q_PROPERTY(QObject* note READ noteObject CONSTANT)
    Q_PROPERTY(QString photoState READ photoState NOTIFY changed)
    Q_PROPERTY(QUrl photoSource READ photoSource NOTIFY changed)
    Q_PROPERTY(QSize photoSize READ photoSize NOTIFY changed)
    Q_PROPERTY(QString photoLabel READ photoLabel CONSTANT)
    // The line shown instead of the picture, italic when the photo is gone; empty otherwise.
    Q_PROPERTY(QString photoMessage READ photoMessage NOTIFY changed)
    Q_PROPERTY(bool photoMessageItalic READ photoMessageItalic NOTIFY changed)
    Q_PROPERTY(QString placeholderText READ placeholderText CONSTANT)
    Q_PROPERTY(QString cantShowText READ cantShowText CONSTANT)
    Q_PROPERTY(QString unavailableText READ unavailableText CONSTANT)
    Q_PROPERTY(QString fileName READ fileName CONSTANT)
    Q_PROPERTY(QString fileDetail READ fileDetail CONSTANT)
    Q_PROPERTY(QString fileLabel READ fileLabel CONSTANT)

public:
    static constexpr int64_t kLargest = 104857600;

    enum class Body { voice, videoNote, photo, file };
    enum class PhotoState { placeholder, loading, shown, cantShow, unavailable };

    // English when no catalogues are given.
    AttachmentViewModel(AttachmentViewOps ops, Attachment attachment, bool isProtected,
                        bool autoPhotos, double devicePixelRatio = 1,
                        const ChatL10n* chatTexts = nullptr, const MediaL10n* mediaTexts = nullptr,
                        QObject* parent = nullptr);
    ~AttachmentViewModel() override;

    Body bodyKind() const { return body_; }
    QString body() const;
    VoiceMessageModel* voice() const { return voice_; }
    QObject* voiceObject() const;
    VideoNoteModel* note() const { return note_; }
    QObject* noteObject() const;
    PhotoState photoStateValue() const { return photoState_; }
    QString photoState() const;
    QUrl photoSource() const { return photoSource_; }
    QSize photoSize() const;
    const QImage& picture() const { return picture_; }
    QString photoLabel() const;
    QString photoMessage() const;
    bool photoMessageItalic() const { return photoState_ == PhotoState::unavailable; }
    QString placeholderText() const;
    QString cantShowText() const;
    QString unavailableText() const;
    QString fileName() const { return attachment_.name; }
    QString fileDetail() const;
    // What assistive technology reads for the file row: the name, then the size and action.
    QString fileLabel() const { return fileName() + QStringLiteral(", ") + fileDetail(); }

    Q_INVOKABLE void load();
    Q_INVOKABLE void save();
    QCoro::Task<void> loadNow();
    QCoro::Task<void> saveNow();

signals:
    void changed();

private:
    AttachmentViewOps ops_;
    Attachment attachment_;
    bool protected_;
    double dpr_;
    const ChatL10n& chat_;
    Body body_;
    VoiceMessageModel* voice_ = nullptr;
    VideoNoteModel* note_ = nullptr;
    bool requested_ = false;
    PhotoState photoState_ = PhotoState::placeholder;
    QImage picture_;
    QUrl photoSource_;
    int imageKey_ = 0;
};

// Shows the protected player for a video, or says that saving is off for anything else.
QCoro::Task<void> openLocked(AttachmentViewOps ops, Attachment attachment, const ChatL10n& texts);

// The pictures of attachment views, served to QML as "image://attachments/<n>" from memory:
// a decrypted photo is never written to disk.
namespace attachment_images {
int put(const QImage& image);
void drop(int key);
QImage get(int key);
// Installs the provider on an engine (once per engine).
void install(QQmlEngine& engine);
} // namespace attachment_images
