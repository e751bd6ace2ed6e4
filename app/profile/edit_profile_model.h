#pragma once

#include "platform/bytes.h"
#include "profile/profile.h"

#include <QColor>
#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class OpenFileRequest;
class ShellL10n;

// The own profile editor: the name and about fields, the photo with its preview, and the save.
// Nothing is written before `save`; leaving discards every change.
class EditProfileModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString saveText READ saveText CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString about READ about WRITE setAbout NOTIFY changed)
    Q_PROPERTY(int nameLimit READ nameLimit CONSTANT)
    Q_PROPERTY(int aboutLimit READ aboutLimit CONSTANT)
    Q_PROPERTY(QString nameCounter READ nameCounter NOTIFY changed)
    Q_PROPERTY(QString aboutCounter READ aboutCounter NOTIFY changed)
    // The preview: the avatar of a profile made of the cleaned name and the photo.
    Q_PROPERTY(QString previewInitials READ previewInitials NOTIFY changed)
    Q_PROPERTY(QColor previewFill READ previewFill CONSTANT)
    Q_PROPERTY(QString previewPhoto READ previewPhoto NOTIFY changed)
    Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY changed)
    // Under the photo in the danger colour; empty for none.
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString nameLabel READ nameLabel CONSTANT)
    Q_PROPERTY(QString aboutLabel READ aboutLabel CONSTANT)
    Q_PROPERTY(QString choosePhotoTip READ choosePhotoTip CONSTANT)
    Q_PROPERTY(QString removePhotoText READ removePhotoText CONSTANT)
    Q_PROPERTY(QString privacyText READ privacyText CONSTANT)
    Q_PROPERTY(QString backLabel READ backLabel CONSTANT)
    Q_PROPERTY(QObject* picker READ picker CONSTANT)

public:
    // Larger files are refused unread.
    static constexpr qint64 kMaxPickedBytes = 31457280;

    struct Inputs {
        QString accountId;
        // The own profile when the editor opened.
        std::optional<Profile> start;
        // Hands the profile to the engine; not awaited by the editor.
        std::function<QCoro::Task<void>(Profile)> setMyProfile;
        // Takes the editor off the screen.
        std::function<void()> close;
        // The window's bar.
        std::function<void(const QString&)> say;
        const Clock* clock = nullptr;
        // The picked file's size and its bytes; the bytes are read on a worker. Both default to
        // the file system.
        std::function<qint64(const QString&)> sizeOf;
        std::function<Bytes(const QString&)> read;
        // Defaults to the profile photo preparation.
        std::function<std::optional<Bytes>(Bytes)> prepare;
        const ShellL10n* texts = nullptr;
    };

    explicit EditProfileModel(Inputs inputs, QObject* parent = nullptr);
    ~EditProfileModel() override;

    QString title() const;
    QString saveText() const;
    bool busy() const { return busy_; }
    QString name() const { return name_; }
    void setName(const QString& name);
    QString about() const { return about_; }
    void setAbout(const QString& about);
    int nameLimit() const { return int(Profile::kNameLimit); }
    int aboutLimit() const { return int(Profile::kAboutLimit); }
    QString nameCounter() const;
    QString aboutCounter() const;
    QString previewInitials() const;
    QColor previewFill() const;
    QString previewPhoto() const;
    bool hasPhoto() const { return photo_.has_value(); }
    QString error() const { return error_; }
    QString nameLabel() const;
    QString aboutLabel() const;
    QString choosePhotoTip() const;
    QString removePhotoText() const;
    QString privacyText() const;
    QString backLabel() const;
    QObject* picker() const;
    OpenFileRequest& openFile() const { return *picker_; }
    const std::optional<Bytes>& photo() const { return photo_; }

    Q_INVOKABLE void choosePhoto();
    Q_INVOKABLE void removePhoto();
    Q_INVOKABLE void save();
    Q_INVOKABLE void back();

    // The navigator closes the page; set once the page exists.
    void setClose(std::function<void()> close) { in_.close = std::move(close); }

    // The picking and preparation of one photo; `choosePhoto` detaches it.
    QCoro::Task<void> pickPhoto();

signals:
    void changed();

private:
    Profile preview() const;
    const ShellL10n& texts() const;

    Inputs in_;
    std::unique_ptr<OpenFileRequest> picker_;
    QString name_;
    QString about_;
    std::optional<Bytes> photo_;
    QString error_;
    bool busy_ = false;
    bool closed_ = false;
};
