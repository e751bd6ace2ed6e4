#pragma once

#include "discover/reel_records.h"
#include "profiles_public/profiles_env.h"

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QObject>
#include <QVariantList>
#include <functional>
#include <optional>

class QImage;

// "varnok-" + handle + ".png", with every character outside the handle alphabet made "_".
QString sharePictureName(const QString& handle);

// Writes the picture under that name in `folder`: an older entry of that name is removed first
// (a link itself, never what it points to), then the file is created exclusively. The path,
// or none.
std::optional<QString> writeSharePicture(const QString& folder, const QString& handle,
                                         const QByteArray& png);

// The share page of a profile: the card in one of three colours with the QR code of the
// profile link, and sending it to a chat, saving its picture or copying the link.
class ShareProfileScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(QString handleText READ handleText CONSTANT)
    Q_PROPERTY(QString photo READ photo CONSTANT)
    Q_PROPERTY(QString initials READ initials CONSTANT)
    Q_PROPERTY(bool verified READ verified CONSTANT)
    Q_PROPERTY(QString link READ link CONSTANT)
    Q_PROPERTY(QString linkShown READ linkShown CONSTANT)
    Q_PROPERTY(QString qrLabel READ qrLabel CONSTANT)
    Q_PROPERTY(int colorIndex READ colorIndex WRITE setColorIndex NOTIFY changed)
    Q_PROPERTY(QString cardFill READ cardFill NOTIFY changed)
    Q_PROPERTY(QString cardInk READ cardInk NOTIFY changed)
    // Per swatch: key, fill, label, chosen.
    Q_PROPERTY(QVariantList swatches READ swatches NOTIFY changed)
    Q_PROPERTY(bool showSendInChat READ showSendInChat CONSTANT)
    Q_PROPERTY(QString sendText READ sendText CONSTANT)
    Q_PROPERTY(QString saveText READ saveText CONSTANT)
    Q_PROPERTY(QString copyText READ copyText CONSTANT)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)

public:
    struct Seams {
        // Puts text on the clipboard; the system's when unset.
        std::function<void(const QString&)> copy;
        // Hands the written picture and the text to the share sheet; true when shared.
        std::function<QCoro::Task<bool>(QString path, QString text)> shareFile;
        // The private folder the picture goes into; the app's private temporary folder when
        // unset.
        std::function<std::optional<QString>()> folder;
    };

    ShareProfileScreen(ProfilesEnv env, PublicProfile profile, Seams seams = {},
                       QObject* parent = nullptr);
    ~ShareProfileScreen() override;

    QString title() const;
    QString displayName() const { return profile_.displayName; }
    QString handleText() const;
    QString photo() const;
    QString initials() const;
    bool verified() const { return profile_.verified; }
    QString link() const;
    QString linkShown() const;
    QString qrLabel() const;
    int colorIndex() const { return color_; }
    void setColorIndex(int index);
    QString cardFill() const;
    QString cardInk() const;
    QVariantList swatches() const;
    bool showSendInChat() const;
    QString sendText() const;
    QString saveText() const;
    QString copyText() const;
    bool saving() const { return saving_; }
    // "@handle on Varnok: <link>".
    QString shareText() const;

    Q_INVOKABLE void copy();
    Q_INVOKABLE void tapSendInChat();
    // Asks the page for a capture of the card; the page answers with `captured`.
    Q_INVOKABLE void tapSaveImage();
    // The card's capture: encoded as PNG, written and handed to the share sheet.
    Q_INVOKABLE void captured(const QImage& image);
    QCoro::Task<void> sendInChat();
    QCoro::Task<void> savePicture(QByteArray png);

signals:
    void changed();
    // The page grabs the card at this many pixels per unit and calls `captured`.
    void captureWanted(qreal scale);

private:
    ProfilesEnv env_;
    PublicProfile profile_;
    Seams seams_;
    int color_ = 0;
    bool saving_ = false;
};

// Pushes the share page ("shareProfile") and yields once it has gone.
QCoro::Task<void> openShareProfile(ProfilesEnv env, PublicProfile profile);
