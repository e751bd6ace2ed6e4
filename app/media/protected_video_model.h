#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class ChatL10n;

// What the protected player shows for a decrypted video file: a spinner while the player opens
// it, the video once it can play (and whether it plays), or the unavailable text. The player
// reports its media status and error; nothing here offers saving or sharing.
class ProtectedVideoModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString closeText READ closeText CONSTANT)
    Q_PROPERTY(QUrl source READ source CONSTANT)
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(bool showSpinner READ showSpinner NOTIFY changed)
    Q_PROPERTY(bool showVideo READ showVideo NOTIFY changed)
    Q_PROPERTY(bool showUnavailable READ showUnavailable NOTIFY changed)
    Q_PROPERTY(QString unavailableText READ unavailableText CONSTANT)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)

public:
    enum class Phase { opening, ready, failed };

    // English when no catalogue is given.
    ProtectedVideoModel(QString file, QString title, const ChatL10n* texts = nullptr,
                        QObject* parent = nullptr);

    QString title() const { return title_; }
    QString closeText() const;
    QUrl source() const;
    QString phase() const;
    Phase phaseValue() const { return phase_; }
    bool showSpinner() const { return phase_ == Phase::opening; }
    bool showVideo() const { return phase_ == Phase::ready; }
    bool showUnavailable() const { return phase_ == Phase::failed; }
    QString unavailableText() const;
    bool playing() const { return playing_; }

    // The player's mediaStatus and error (QMediaPlayer's values).
    Q_INVOKABLE void playerChanged(int mediaStatus, int error);
    // A tap on the video toggles play and pause.
    Q_INVOKABLE void tap();

signals:
    void changed();

private:
    QString file_;
    QString title_;
    const ChatL10n& texts_;
    Phase phase_ = Phase::opening;
    bool playing_ = false;
};
