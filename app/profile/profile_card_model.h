#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class ProfileSource;
class ShellL10n;

// Everything the own-profile card shows, decided here: QML only lays it out.
class ProfileCardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString nameText READ nameText NOTIFY changed)
    Q_PROPERTY(bool nameMuted READ nameMuted NOTIFY changed)
    Q_PROPERTY(QString secondLine READ secondLine NOTIFY changed)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY changed)
    Q_PROPERTY(QString avatarInitials READ avatarInitials NOTIFY changed)
    Q_PROPERTY(QColor avatarFill READ avatarFill NOTIFY changed)
    Q_PROPERTY(QString avatarPhoto READ avatarPhoto NOTIFY changed)
public:
    // `open` shows the editor; `texts` are the card's language (English without).
    explicit ProfileCardModel(ProfileSource* source, std::function<void()> open = {},
                              const ShellL10n* texts = nullptr, QObject* parent = nullptr);

    QString nameText() const;
    bool nameMuted() const;
    QString secondLine() const;
    QString accessibleName() const;
    QString avatarInitials() const;
    QColor avatarFill() const;
    // A data URL of the photo, empty without one.
    QString avatarPhoto() const;

    // A tap on the card opens the edit-profile screen.
    Q_INVOKABLE void openEditor();

signals:
    void changed();

private:
    std::optional<QString> name() const;
    const ShellL10n& texts() const;

    QPointer<ProfileSource> source_;
    std::function<void()> open_;
    const ShellL10n* texts_;
};
