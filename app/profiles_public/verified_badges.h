#pragma once

#include <QObject>

// Where the two tiles of the verified badge sit inside its s × s square: the gold back tile at
// the top end corner, the accent front tile with the check at the bottom start corner.
struct BadgeGeometry {
    double size = 0;
    double tile = 0;   // side of each tile, 0.86 s
    double radius = 0; // corner radius of each tile, 0.32 of the tile
    double check = 0;  // the check mark's box, 0.78 of the tile
    double backX = 0, backY = 0;
    double frontX = 0, frontY = 0;
    friend bool operator==(const BadgeGeometry&, const BadgeGeometry&) = default;
};

BadgeGeometry verifiedBadgeGeometry(double size);
// The room between a name and its badge.
double nameBadgeGap(double badgeSize);

// What the badge's QML draws for a given size.
class VerifiedBadgeLook : public QObject {
    Q_OBJECT
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY changed)
    Q_PROPERTY(double tile READ tile NOTIFY changed)
    Q_PROPERTY(double radius READ radius NOTIFY changed)
    Q_PROPERTY(double check READ check NOTIFY changed)
    Q_PROPERTY(double backX READ backX NOTIFY changed)
    Q_PROPERTY(double backY READ backY NOTIFY changed)
    Q_PROPERTY(double frontX READ frontX NOTIFY changed)
    Q_PROPERTY(double frontY READ frontY NOTIFY changed)
    Q_PROPERTY(double gap READ gap NOTIFY changed)
public:
    using QObject::QObject;
    double size() const { return geometry_.size; }
    void setSize(double size);
    double tile() const { return geometry_.tile; }
    double radius() const { return geometry_.radius; }
    double check() const { return geometry_.check; }
    double backX() const { return geometry_.backX; }
    double backY() const { return geometry_.backY; }
    double frontX() const { return geometry_.frontX; }
    double frontY() const { return geometry_.frontY; }
    double gap() const { return nameBadgeGap(geometry_.size); }

signals:
    void changed();

private:
    BadgeGeometry geometry_ = verifiedBadgeGeometry(0);
};
