#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The look of a profile action button from its two flags: accent fill with white text, else
// white fill with dark text when primary, else a half-white outline.
class ProfileButtonStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool accent MEMBER accent_ NOTIFY changed)
    Q_PROPERTY(bool primary MEMBER primary_ NOTIFY changed)
    Q_PROPERTY(QColor accentColor MEMBER accentColor_ NOTIFY changed)
    Q_PROPERTY(QColor fill READ fill NOTIFY changed)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY changed)
    Q_PROPERTY(double borderWidth READ borderWidth NOTIFY changed)
    Q_PROPERTY(QColor borderColor READ borderColor CONSTANT)
public:
    using QObject::QObject;

    QColor fill() const;
    QColor textColor() const;
    double borderWidth() const { return accent_ || primary_ ? 0.0 : 1.5; }
    QColor borderColor() const { return QColor(255, 255, 255, 128); }

signals:
    void changed();

private:
    bool accent_ = false;
    bool primary_ = false;
    QColor accentColor_{"#FF5A3C"};
};
