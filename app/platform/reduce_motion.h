#pragma once

#include <QObject>
#include <optional>

class QDBusMessage;
class QVariant;

// Whether the desktop asks apps to reduce animations.
class ReduceMotion : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual bool asked() const = 0;

signals:
    void changed();
};

// The desktop portal's "enable-animations" of the GNOME interface settings, read once and again
// whenever the portal says it changed. No portal, or any error, means not asked.
class PortalReduceMotion final : public ReduceMotion {
    Q_OBJECT

public:
    explicit PortalReduceMotion(QObject* parent = nullptr);
    bool asked() const override { return asked_; }

private slots:
    void onSettingChanged(const QDBusMessage& message);

private:
    void take(const QVariant& value);

    bool asked_ = false;
};

// A portal value for "enable-animations": whether it asks to reduce motion, or none when it is
// not a boolean. Portal replies wrap the value in one or more variants.
std::optional<bool> reduceMotionFromPortal(const QVariant& value);
