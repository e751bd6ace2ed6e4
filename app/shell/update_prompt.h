#pragma once

#include "platform/time.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

class Clock;
class DesktopUpdateSource;

// Asks the user about a newer build, one dialog at a time, and keeps quiet for six hours after
// "later". What the dialog shows is read from here; QML answers through `answer`.
class UpdatePrompt : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showing READ showing NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString body READ body CONSTANT)
    Q_PROPERTY(QString later READ later CONSTANT)
    Q_PROPERTY(QString now READ now CONSTANT)

public:
    static constexpr std::chrono::hours kQuiet{6};

    UpdatePrompt(DesktopUpdateSource* source, const Clock& clock, QObject* parent = nullptr);
    ~UpdatePrompt() override;

    // True when the dialog was shown; never fails.
    QCoro::Task<bool> check();
    // The dialog's answer: update now, or later (also a dismissal).
    Q_INVOKABLE void answer(bool now);

    bool showing() const { return showing_; }
    QString title() const;
    QString body() const;
    QString later() const;
    QString now() const;

signals:
    void changed();
    void answered(bool now);

private:
    DesktopUpdateSource* source_;
    const Clock& clock_;
    bool showing_ = false;
    std::optional<Time> laterAt_;
};
