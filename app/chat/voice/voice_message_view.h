#pragma once

#include "chat/attachment.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MediaL10n;
class DeviceVoicePlayer;

// One voice message's player: nothing is fetched until the first play; the decrypted sound goes
// into a playback file that lives only while it plays.
class VoiceMessageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool unavailable READ unavailable NOTIFY changed)
    Q_PROPERTY(double speed READ speed NOTIFY changed)
    Q_PROPERTY(QString playTooltip READ playTooltip NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(QList<qreal> levels READ levels CONSTANT)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString speedText READ speedText NOTIFY changed)
    Q_PROPERTY(QString speedLabel READ speedLabel NOTIFY changed)
    Q_PROPERTY(QString unavailableText READ unavailableText CONSTANT)

public:
    using Loader = std::function<QCoro::Task<Bytes>(Attachment)>;

    // English when no catalogue is given. The player comes from MediaDevices.
    VoiceMessageModel(Loader loader, Attachment attachment, const MediaL10n* texts = nullptr,
                      QObject* parent = nullptr);
    ~VoiceMessageModel() override;

    Q_INVOKABLE void toggle();
    Q_INVOKABLE void cycleSpeed();
    // Stops and forgets the player and deletes the playback file; the next play starts afresh.
    Q_INVOKABLE void release();
    QCoro::Task<void> toggleNow();

    const Attachment& attachment() const { return attachment_; }
    std::chrono::milliseconds position() const { return position_; }
    bool playing() const { return playing_; }
    bool loading() const { return loading_; }
    bool unavailable() const { return unavailable_; }
    double speed() const { return speed_; }
    QString playTooltip() const;
    QString timeText() const;
    QList<qreal> levels() const;
    double progress() const;
    QString speedText() const;
    QString speedLabel() const;
    QString unavailableText() const;
    // The file the player reads, while there is one.
    const std::optional<QString>& playbackPath() const { return file_; }

signals:
    void changed();

private:
    std::chrono::milliseconds duration() const;
    QString speedNumber() const;
    void completed();

    Loader loader_;
    Attachment attachment_;
    const MediaL10n& texts_;
    std::chrono::milliseconds position_{0};
    bool playing_ = false;
    bool loading_ = false;
    bool unavailable_ = false;
    double speed_ = 1;
    std::unique_ptr<DeviceVoicePlayer> player_;
    std::optional<QString> file_;
    QMetaObject::Connection positionFeed_;
    QMetaObject::Connection completionFeed_;
};
