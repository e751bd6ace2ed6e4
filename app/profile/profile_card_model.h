#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

class ProfileSource;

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
    Q_PROPERTY(bool editorOpen READ editorOpen NOTIFY editorOpenChanged)
public:
    explicit ProfileCardModel(ProfileSource* source, QObject* parent = nullptr);

    QString nameText() const;
    bool nameMuted() const;
    QString secondLine() const;
    QString accessibleName() const;
    QString avatarInitials() const;
    QColor avatarFill() const;
    // A data URL of the photo, empty without one.
    QString avatarPhoto() const;
    bool editorOpen() const { return editorOpen_; }

    // A tap on the card opens the edit-profile screen; its back button closes it.
    Q_INVOKABLE void openEditor();
    Q_INVOKABLE void closeEditor();

signals:
    void changed();
    void editorOpenChanged();

private:
    std::optional<QString> name() const;

    QPointer<ProfileSource> source_;
    bool editorOpen_ = false;
};
