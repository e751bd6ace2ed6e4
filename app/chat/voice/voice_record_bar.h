#pragma once

#include "chat/recording.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class Timers;
class MediaL10n;
class ChatL10n;
class DeviceVoiceRecorder;

// m:ss of whole seconds: 0:05, 1:30, 75:02.
QString clock(std::chrono::microseconds duration);

// At most 64 bytes 0..255, each the mean of an even share of the levels.
Bytes waveformOf(const QList<double>& levels);

// The bar that takes the composer's place while a voice message is recorded: it asks for the
// microphone, records into the scratch folder, shows a clock and the last levels, and hands the
// take to its send action. The close action runs exactly once, on every way out.
class VoiceRecordBarModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool started READ started NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    // The dot is red once recording has begun, grey before.
    Q_PROPERTY(bool dotLive READ dotLive NOTIFY changed)
    Q_PROPERTY(QString clockText READ clockText NOTIFY changed)
    Q_PROPERTY(QString clockLabel READ clockLabel NOTIFY changed)
    Q_PROPERTY(QList<qreal> recentLevels READ recentLevels NOTIFY changed)
    Q_PROPERTY(bool deleteEnabled READ deleteEnabled NOTIFY changed)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY changed)
    Q_PROPERTY(QString deleteTooltip READ deleteTooltip CONSTANT)
    Q_PROPERTY(QString sendTooltip READ sendTooltip CONSTANT)

public:
    static constexpr std::chrono::seconds kLongest{900};
    static constexpr std::chrono::milliseconds kTick{250};
    static constexpr int kShownLevels = 40;

    using Actions = RecorderActions;

    // English when no catalogues are given. The recorder comes from MediaDevices.
    VoiceRecordBarModel(Clock& clock, Timers& timers, Actions actions,
                        const MediaL10n* texts = nullptr, const ChatL10n* chatTexts = nullptr,
                        std::chrono::microseconds longest = kLongest, QObject* parent = nullptr);
    // Leaving some other way ends the recording; the file goes with the next start's clean-up.
    ~VoiceRecordBarModel() override;

    // Starts recording once the bar is shown.
    void begin();
    Q_INVOKABLE void send();
    Q_INVOKABLE void cancel();

    bool started() const { return started_; }
    bool sending() const { return sending_; }
    bool dotLive() const { return started_; }
    bool closed() const { return closed_; }
    std::chrono::microseconds elapsed() const;
    QString clockText() const;
    QString clockLabel() const;
    QList<qreal> recentLevels() const;
    const QList<double>& levels() const { return levels_; }
    bool deleteEnabled() const { return !sending_ && !closed_; }
    bool sendEnabled() const { return started_ && !sending_ && !closed_; }
    QString deleteTooltip() const;
    QString sendTooltip() const;
    // The file being recorded into, once started.
    const std::optional<QString>& scratchPath() const { return scratch_; }

    QCoro::Task<void> sendTake();
    QCoro::Task<void> cancelTake();

signals:
    void changed();

private:
    QCoro::Task<void> start();
    void finish();
    void closeOnce();
    void removeScratch();

    Clock& clock_;
    Timers& timers_;
    Actions actions_;
    const MediaL10n& texts_;
    const ChatL10n& chatTexts_;
    std::chrono::microseconds longest_;
    std::unique_ptr<DeviceVoiceRecorder> recorder_;
    QList<double> levels_;
    std::optional<int64_t> startedAt_;
    std::optional<std::chrono::microseconds> frozen_;
    std::optional<QString> scratch_;
    QMetaObject::Connection levelsFeed_;
    int tickRound_ = 0;
    bool begun_ = false;
    bool started_ = false;
    bool sending_ = false;
    bool closed_ = false;
};
