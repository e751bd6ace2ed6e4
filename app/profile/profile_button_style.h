#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The look of a profile action button from its two flags: accent fill, else white fill with
// dark text when primary, else an outlined white button.
class ProfileButtonStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool accent MEMBER accent_ NOTIFY changed)
    Q_PROPERTY(bool primary MEMBER primary_ NOTIFY changed)
    Q_PROPERTY(QColor accentColor MEMBER accentColor_ NOTIFY changed)
    Q_PROPERTY(QColor fill READ fill NOTIFY changed)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY changed)
    Q_PROPERTY(int borderWidth READ borderWidth NOTIFY changed)
public:
    using QObject::QObject;

    QColor fill() const;
    QColor textColor() const;
    int borderWidth() const { return accent_ || primary_ ? 0 : 1; }

signals:
    void changed();

private:
    bool accent_ = false;
    bool primary_ = false;
    QColor accentColor_{"#5B6CFF"};
};
