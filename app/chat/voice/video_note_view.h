#pragma once

#include "chat/attachment.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class DeviceNotePlayer;
class MediaL10n;

// One round video note as a message shows it: it loads when first shown, plays once with
// sound inside its ring, and lets its playback file go when the view goes.
class VideoNoteModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int diameter READ diameter CONSTANT)
    Q_PROPERTY(int ringSize READ ringSize CONSTANT)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool playIconShown READ playIconShown NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(double aspect READ aspect NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY changed)
    Q_PROPERTY(QString unavailableText READ unavailableText CONSTANT)

public:
    using Loader = std::function<QCoro::Task<Bytes>(Attachment)>;

    static constexpr int kInBubble = 200;

    // English when no catalogue is given. The player comes from MediaDevices.
    VideoNoteModel(Loader loader, Attachment attachment, int diameter = kInBubble,
                   const MediaL10n* texts = nullptr, QObject* parent = nullptr);
    ~VideoNoteModel() override;

    // The view is shown: loads and opens the note once.
    Q_INVOKABLE void begin();
    Q_INVOKABLE void tap();
    // The view went: the player and its playback file go; the next show starts afresh.
    Q_INVOKABLE void release();
    // The picture's sink (a QVideoSink of the view's VideoOutput).
    Q_INVOKABLE void setVideoSink(QObject* sink);
    QCoro::Task<void> beginNow();

    int diameter() const { return diameter_; }
    int ringSize() const { return diameter_ + 8; }
    bool failed() const { return failed_; }
    bool loading() const { return !failed_ && !player_; }
    bool playing() const;
    bool playIconShown() const { return player_ && !playing(); }
    double progress() const;
    double aspect() const;
    std::chrono::milliseconds duration() const;
    QString timeText() const;
    QString accessibleLabel() const;
    QString unavailableText() const;
    const std::optional<QString>& playbackPath() const { return file_; }
    DeviceNotePlayer* player() const { return player_.get(); }

signals:
    void changed();

private:
    Loader loader_;
    Attachment attachment_;
    int diameter_;
    const MediaL10n& texts_;
    std::unique_ptr<DeviceNotePlayer> player_;
    std::optional<QString> file_;
    QObject* sink_ = nullptr;
    bool begun_ = false;
    bool failed_ = false;
    int round_ = 0;
};
