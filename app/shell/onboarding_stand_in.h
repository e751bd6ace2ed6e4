#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// What the shell reads of the onboarding controller, until the real controller and its flow are
// wired in: the flow shows an empty page and never signs in.
class OnboardingStandIn : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString step READ step NOTIFY changed)

public:
    using QObject::QObject;

    QString step() const { return step_; }
    void go(const QString& step) {
        step_ = step;
        emit changed();
    }
    bool accountCreated() const { return false; }
    std::optional<QString> provedWith() const { return std::nullopt; }
    std::function<bool(const QString&)> alreadyHere;
    void dispose() { disposed_ = true; }
    bool disposed() const { return disposed_; }

signals:
    void changed();

private:
    QString step_;
    bool disposed_ = false;
};
