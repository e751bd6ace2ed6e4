#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>

struct TextStyle {
    QString family; // empty: the theme's body font
    double size = 14;
    int weight = 400;
    std::optional<double> lineHeight; // a factor of the size; none: the font's own
    double letterSpacing = 0;
    QColor colour;

    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// Right-to-left text gets no letter spacing and a line height of at least 1.3 where one is set,
// so Arabic-script joins and marks are not damaged; left-to-right text is returned as it is.
TextStyle forScript(bool rightToLeft, const TextStyle& style);

// The system's text scale multiplied by the user's factor from the settings.
double effectiveTextScale(double systemFactor, double settingsScale);

// The shared text styles, each made fresh at every read from the current tokens and text scale.
class TextStyles : public QObject {
    Q_OBJECT
    Q_PROPERTY(double scale READ scale NOTIFY changed)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY changed)

public:
    static TextStyles& instance();

    static TextStyle h1();
    static TextStyle sub();
    static TextStyle label();
    static TextStyle small();
    static TextStyle step();

    double scale() const { return scale_; }
    void setScale(double scale);
    bool rightToLeft() const { return rtl_; }
    void setRightToLeft(bool rtl);

    // The style as QML reads it: family, size (scaled), weight, lineHeight (0 when unset),
    // letterSpacing and colour, after forScript for the current direction.
    QVariantMap toMap(const TextStyle& style) const;
    Q_INVOKABLE QVariantMap style(const QString& name) const;

signals:
    void changed();

private:
    double scale_ = 1.0;
    bool rtl_ = false;
};
