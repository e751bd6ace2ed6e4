#pragma once

#include "discover/webvtt.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <chrono>
#include <functional>
#include <optional>

class AppNavigator;
class Clock;
class DiscoverApi;
class DiscoverL10n;
class SnackMessenger;
class Timers;

// The calling screen's handle: its navigator, its messenger and whether it is still shown.
struct ScreenHost {
    QPointer<AppNavigator> navigator;
    QPointer<SnackMessenger> snacks;
    std::function<bool()> shown;
};

// Checks and corrects the captions the service wrote for a published video reel: waits for them
// (a poll 3 s after each answer, for at most 120 s), then one field per cue, saved as WebVTT or
// removed. Messages go to the messenger taken when a write began, so they outlive the screen.
class CaptionsReviewScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backText READ backText CONSTANT)
    Q_PROPERTY(QString makingText READ makingText CONSTANT)
    Q_PROPERTY(QString makingHint READ makingHint CONSTANT)
    Q_PROPERTY(QString skipText READ skipText CONSTANT)
    Q_PROPERTY(QString reviewHint READ reviewHint CONSTANT)
    Q_PROPERTY(QString removeText READ removeText CONSTANT)
    Q_PROPERTY(QString saveText READ saveText CONSTANT)
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
    // Per cue: "key", "at", "text".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool editable READ editable NOTIFY changed)

public:
    using Say = std::function<void(const QString&)>;
    static constexpr std::chrono::seconds kPoll{3};
    static constexpr std::chrono::seconds kGiveUp{120};

    CaptionsReviewScreen(DiscoverApi& client, QString reelId, CaptionsState firstState,
                         QString firstVtt, const DiscoverL10n& texts, const Clock& clock,
                         Timers& timers, ScreenHost host, QObject* parent = nullptr);
    ~CaptionsReviewScreen() override;

    // The opening step: shows ready captions right away, else starts waiting.
    Q_INVOKABLE void start();
    Q_INVOKABLE void setField(int index, const QString& text);
    QCoro::Task<void> save();
    QCoro::Task<void> put(QString body, QString message);
    Q_INVOKABLE void saveNow();
    Q_INVOKABLE void removeNow();
    // Acts once: stops the waiting and asks the navigator to close the page.
    Q_INVOKABLE void leave();
    // The page went by any means.
    Q_INVOKABLE void close();

    // m:ss of whole seconds.
    static QString at(int64_t ms);

    const std::optional<QList<CaptionCue>>& cues() const { return cues_; }
    const QStringList& fields() const { return fields_; }
    bool left() const { return left_; }
    int polls() const { return polls_; }
    int inFlight() const { return inFlight_; }

    QString title() const;
    QString backText() const;
    QString makingText() const;
    QString makingHint() const;
    QString skipText() const;
    QString reviewHint() const;
    QString removeText() const;
    QString saveText() const;
    bool waiting() const { return !cues_.has_value(); }
    QVariantList rows() const;
    bool saving() const { return saving_; }
    bool editable() const { return !saving_; }

signals:
    void changed();
    // Closing was asked for; the opener (or a test) takes the page off.
    void closeRequested();

private:
    QCoro::Task<void> waitThenPoll();
    QCoro::Task<void> poll();
    void show(const QString& vtt);
    Say sayer() const;

    QPointer<DiscoverApi> client_;
    QString reelId_;
    CaptionsState firstState_;
    QString firstVtt_;
    const DiscoverL10n& texts_;
    const Clock& clock_;
    Timers& timers_;
    ScreenHost host_;
    std::optional<QList<CaptionCue>> cues_;
    QStringList fields_;
    bool saving_ = false;
    bool left_ = false;
    bool started_ = false;
    int64_t startedMicros_;
    int polls_ = 0;
    int inFlight_ = 0;
    // Bumped by leave so a sleeping wait finds itself outdated.
    int generation_ = 0;
};

// Asks once for the reel's captions and, when they exist or are being made and the host still
// shows, pushes the review and waits until it closes. Never fails.
QCoro::Task<void> reviewCaptions(ScreenHost host, DiscoverApi& client, QString reelId,
                                 const DiscoverL10n& texts, const Clock& clock, Timers& timers);
