#include "profiles_public/verified_badges.h"

BadgeGeometry verifiedBadgeGeometry(double size) {
    BadgeGeometry g;
    g.size = size < 0 ? 0 : size;
    g.tile = 0.86 * g.size;
    g.radius = 0.32 * g.tile;
    g.check = 0.78 * g.tile;
    // The tiles overlap along the diagonal: each touches two sides of the square.
    g.backX = g.size - g.tile;
    g.backY = 0;
    g.frontX = 0;
    g.frontY = g.size - g.tile;
    return g;
}

double nameBadgeGap(double badgeSize) {
    return 0.35 * (badgeSize < 0 ? 0 : badgeSize);
}

void VerifiedBadgeLook::setSize(double size) {
    const BadgeGeometry g = verifiedBadgeGeometry(size);
    if (g == geometry_)
        return;
    geometry_ = g;
    emit changed();
}
