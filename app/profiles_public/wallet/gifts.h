#pragma once

#include <QColor>
#include <QObject>
#include <QString>

class DiscoverL10n;

// The gift catalogue as the app knows it: which gifts exist and what they cost is the service's
// word (the wallet's list); the app only names and draws them.

// The gift's name in the catalogue; an id the app does not know is shown as it is.
QString giftName(const DiscoverL10n& texts, const QString& id);

// Whether the id is one of the gifts the app names and draws itself.
bool knownGift(const QString& id);

// How a gift is drawn: its colour and the icon of its glyph (a wrapped gift for unknown ids).
struct GiftLook {
    QColor colour;
    QString glyph;
    friend bool operator==(const GiftLook&, const GiftLook&) = default;
};
GiftLook giftLook(const QString& id);

// The colour coins are drawn in.
inline constexpr QRgb kCoinColour = 0xFFF5B301;

// What a gift icon draws for its gift: the glyph in the gift's colour on a disc of that colour at
// 15 % opacity.
class GiftLookItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString gift READ gift WRITE setGift NOTIFY changed)
    Q_PROPERTY(QColor colour READ colour NOTIFY changed)
    Q_PROPERTY(QColor backdrop READ backdrop NOTIFY changed)
    Q_PROPERTY(QString glyph READ glyph NOTIFY changed)
public:
    using QObject::QObject;
    QString gift() const { return gift_; }
    void setGift(const QString& gift);
    QColor colour() const { return look_.colour; }
    QColor backdrop() const;
    QString glyph() const { return look_.glyph; }

signals:
    void changed();

private:
    QString gift_;
    GiftLook look_ = giftLook(QString());
};
