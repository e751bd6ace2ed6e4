#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <chrono>

class Timers;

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

public:
    static constexpr std::chrono::milliseconds kShort{4000};

    explicit SnackMessenger(Timers& timers, QObject* parent = nullptr);
    ~SnackMessenger() override;

    QString text() const { return text_; }
    bool shown() const { return shown_; }
    int serial() const { return serial_; }
    int progress() const { return progress_; }
    bool hasProgress() const { return progress_ >= 0; }
    double progressFraction() const { return progress_ < 0 ? 0.0 : progress_ / 100.0; }

    // An empty text only hides the bar shown.
    void show(const QString& text, std::chrono::milliseconds duration = kShort);
    // A bar shown after the ones before it have ended, never cutting the shown one short; at
    // once when nothing shows.
    void queue(const QString& text, std::chrono::milliseconds duration = kShort);
    // A bar with a progress line (0..100).
    void showProgress(const QString& text, int percent, std::chrono::milliseconds duration);
    // New text and progress for the bar shown, keeping its time; nothing when it is gone.
    void updateProgress(const QString& text, int percent);
    Q_INVOKABLE void hide();

signals:
    void changed();

private:
    void showWith(const QString& text, int progress, std::chrono::milliseconds duration);

    Timers& timers_;
    QString text_;
    bool shown_ = false;
    int serial_ = 0;
    int progress_ = -1;
    struct Waiting {
        QString text;
        std::chrono::milliseconds duration;
    };
    QList<Waiting> waiting_;
};
