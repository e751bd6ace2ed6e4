#pragma once

#include "chat/recording.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ChatL10n;
class Clock;
class DeviceNoteCamera;
class MediaL10n;
class Timers;

// The full-screen recorder of a round video note: it opens the camera, records up to its
// longest, can burn a chosen look in, and hands the take to its send action.
class VideoNoteRecorderModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString step READ stepName NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(bool burning READ burning NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool looksOffered READ looksOffered NOTIFY changed)
    Q_PROPERTY(bool looksPickable READ looksPickable NOTIFY changed)
    Q_PROPERTY(QStringList lookKeys READ lookKeys CONSTANT)
    Q_PROPERTY(QStringList lookNames READ lookNames CONSTANT)
    Q_PROPERTY(QString look READ lookKey NOTIFY changed)
    Q_PROPERTY(bool spinnerShown READ spinnerShown NOTIFY changed)
    Q_PROPERTY(bool previewShown READ previewShown NOTIFY changed)
    Q_PROPERTY(bool cameraFailed READ cameraFailed NOTIFY changed)
    Q_PROPERTY(QString cameraFailedText READ cameraFailedText CONSTANT)
    Q_PROPERTY(double ringValue READ ringValue NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(double aspect READ aspect NOTIFY changed)
    // The round buttons of the step, in order: {key, label, icon, fill, enabled}; fill is
    // "danger", "faint" or "accent".
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY changed)

public:
    enum class Step { opening, ready, recording, recorded, failed };

    static constexpr std::chrono::seconds kLongest{60};
    static constexpr std::chrono::milliseconds kTick{200};
    static constexpr int kBurnBitrate = 1200000;
    static constexpr int kBurnShortSide = 480;

    using Actions = RecorderActions;

    // English when no catalogues are given. The camera comes from MediaDevices; looks are
    // offered only where the camera and face features run.
    VideoNoteRecorderModel(Clock& clock, Timers& timers, Actions actions,
                           const MediaL10n* texts = nullptr, const ChatL10n* chatTexts = nullptr,
                           std::chrono::microseconds longest = kLongest, QObject* parent = nullptr);
    // Leaving any other way stops the tick, deletes the take and lets the camera go.
    ~VideoNoteRecorderModel() override;

    // Opens the camera once the screen is shown.
    void begin();
    Q_INVOKABLE void record();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void discard();
    Q_INVOKABLE void send();
    // A round button by its key.
    Q_INVOKABLE void tap(const QString& key);
    // Only in the ready step; an empty key is no look.
    Q_INVOKABLE void chooseLook(const QString& key);
    // The preview's sink (a QVideoSink).
    Q_INVOKABLE void setVideoSink(QObject* sink);
    // The circle for the space the screen has.
    Q_INVOKABLE int diameter(double width, double height) const;

    Step step() const { return step_; }
    QString stepName() const;
    bool sending() const { return sending_; }
    bool burning() const { return burning_; }
    QString title() const;
    bool looksOffered() const;
    bool looksPickable() const { return looksOffered() && step_ == Step::ready; }
    QStringList lookKeys() const;
    QStringList lookNames() const;
    QString lookKey() const { return look_.value_or(QString()); }
    bool spinnerShown() const { return step_ == Step::opening; }
    bool previewShown() const { return step_ != Step::opening && step_ != Step::failed; }
    bool cameraFailed() const { return step_ == Step::failed; }
    QString cameraFailedText() const;
    double ringValue() const;
    QString status() const;
    double aspect() const;
    QVariantList buttons() const;
    std::chrono::microseconds elapsed() const;
    // The take being held, once a recording stopped.
    const std::optional<QString>& currentPath() const { return current_; }

    QCoro::Task<void> recordNow();
    QCoro::Task<void> stopNow();
    QCoro::Task<void> sendNow();
    QCoro::Task<void> burnLook();

signals:
    void changed();

private:
    QCoro::Task<void> open();
    void deleteCurrent();

    Clock& clock_;
    Timers& timers_;
    Actions actions_;
    const MediaL10n& texts_;
    const ChatL10n& chatTexts_;
    std::chrono::microseconds longest_;
    std::unique_ptr<DeviceNoteCamera> camera_;
    Step step_ = Step::opening;
    bool sending_ = false;
    bool burning_ = false;
    bool begun_ = false;
    bool stopping_ = false;
    std::optional<QString> look_;
    std::optional<QString> current_;
    std::optional<int64_t> startedAt_;
    std::optional<std::chrono::microseconds> frozen_;
    int tickRound_ = 0;
};
