#pragma once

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

public:
    static constexpr std::chrono::milliseconds kShort{4000};

    explicit SnackMessenger(Timers& timers, QObject* parent = nullptr);
    ~SnackMessenger() override;

    QString text() const { return text_; }
    bool shown() const { return shown_; }
    int serial() const { return serial_; }

    // An empty text only hides the bar shown.
    void show(const QString& text, std::chrono::milliseconds duration = kShort);
    Q_INVOKABLE void hide();

signals:
    void changed();

private:
    Timers& timers_;
    QString text_;
    bool shown_ = false;
    int serial_ = 0;
};
