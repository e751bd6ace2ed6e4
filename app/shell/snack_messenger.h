#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class SleepCancel;

class Timers;

// The one button a bar may carry: its label, and what a tap on it does. The bar goes after the
// tap.
struct SnackAction {
    QString label;
    std::function<void()> run;
};

// The window's one snack bar: a new text replaces the one shown at once, and each bar goes by
// itself after its time. Screens say things through it; the root's host draws it.
class SnackMessenger : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // A new number for every bar, also for the same text again: each bar keeps its own time.
    Q_PROPERTY(int serial READ serial NOTIFY changed)
    // 0..100 for a bar that shows a running job's progress under its text; -1 for none.
    Q_PROPERTY(int progress READ progress NOTIFY changed)
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY changed)
    // The progress line's filled share, 0..1.
    Q_PROPERTY(double progressFraction READ progressFraction NOTIFY changed)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
    Q_PROPERTY(bool hasAction READ hasAction NOTIFY changed)
    // The bar waits to be dismissed: a tap on it or its action takes it away.
    Q_PROPERTY(bool sticky READ sticky NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds kShort{4000};
    // A bar of this duration stays until it is dismissed or replaced.
    static constexpr std::chrono::milliseconds kUntilDismissed = std::chrono::milliseconds::max();

    explicit SnackMessenger(Timers& timers, QObject* parent = nullptr);
    ~SnackMessenger() override;

    QString text() const { return text_; }
    bool shown() const { return shown_; }
    int serial() const { return serial_; }
    int progress() const { return progress_; }
    bool hasProgress() const { return progress_ >= 0; }
    double progressFraction() const { return progress_ < 0 ? 0.0 : progress_ / 100.0; }
    QString actionLabel() const { return action_.label; }
    bool hasAction() const { return !action_.label.isEmpty() && bool(action_.run); }
    bool sticky() const { return sticky_; }

    // An empty text only hides the bar shown.
    void show(const QString& text, std::chrono::milliseconds duration = kShort);
    // A bar with a button; the action runs at most once, and only while its bar is shown.
    void show(const QString& text, std::chrono::milliseconds duration, SnackAction action);
    // A bar shown after the ones before it have ended, never cutting the shown one short; at
    // once when nothing shows.
    void queue(const QString& text, std::chrono::milliseconds duration = kShort);
    // A bar with a progress line (0..100).
    void showProgress(const QString& text, int percent, std::chrono::milliseconds duration);
    // New text and progress for the bar shown, keeping its time; nothing when it is gone.
    void updateProgress(const QString& text, int percent);
    Q_INVOKABLE void hide();
    // The tap on the bar's button: the bar goes, then its action runs.
    Q_INVOKABLE void act();

signals:
    void changed();

private:
    void showWith(const QString& text, int progress, std::chrono::milliseconds duration,
                  SnackAction action = {});

    // Ends the shown bar's timer when the bar goes first.
    void endTimer();

    Timers& timers_;
    // The shown bar's timer, ended when the bar is replaced or hidden, or the messenger goes.
    std::shared_ptr<SleepCancel> timer_;
    QString text_;
    bool shown_ = false;
    int serial_ = 0;
    int progress_ = -1;
    SnackAction action_;
    bool sticky_ = false;
    struct Waiting {
        QString text;
        std::chrono::milliseconds duration;
    };
    QList<Waiting> waiting_;
};
