/*
 * Looks up a gift's name, colour and glyph by id in one table, so a row added there serves
 * giftName(), knownGift() and giftLook() alike. Ids without a row fall back to the id as name and
 * a default look.
 */
#include "profiles_public/wallet/gifts.h"

#include "l10n/discover/discover_l10n.h"

namespace {

struct KnownGift {
    const char* id;
    // A pointer to the text method, so the name is fetched in whichever texts the caller passes.
    QString (DiscoverL10n::*name)() const;
    QRgb colour;
    const char* glyph;
};

constexpr KnownGift kKnown[] = {
    {"rose", &DiscoverL10n::giftRose, 0xFFE8455E, "flower"},
    {"heart", &DiscoverL10n::giftHeart, 0xFFFF5A8A, "heart-filled"},
    {"coffee", &DiscoverL10n::giftCoffee, 0xFF8D5A3B, "coffee-cup"},
    {"star", &DiscoverL10n::giftStar, 0xFFF5B301, "star-rounded"},
    {"cake", &DiscoverL10n::giftCake, 0xFFE77FB8, "cake"},
    {"rocket", &DiscoverL10n::giftRocket, 0xFF4F8EF7, "rocket"},
    {"lion", &DiscoverL10n::giftLion, 0xFFE0922B, "paw"},
};

const KnownGift* find(const QString& id) {
    for (const KnownGift& g : kKnown)
        if (id == QLatin1String(g.id))
            return &g;
    return nullptr;
}

} // namespace

QString giftName(const DiscoverL10n& texts, const QString& id) {
    const KnownGift* g = find(id);
    return g ? (texts.*(g->name))() : id;
}

bool knownGift(const QString& id) {
    return find(id) != nullptr;
}

GiftLook giftLook(const QString& id) {
    if (const KnownGift* g = find(id))
        return {QColor::fromRgba(g->colour), QString::fromLatin1(g->glyph)};
    return {QColor::fromRgba(0xFFFF5A3C), QStringLiteral("gift")};
}

void GiftLookItem::setGift(const QString& gift) {
    if (gift == gift_)
        return;
    // Both fields change before the signal, so bindings that read colour, backdrop or glyph see
    // the new gift.
    gift_ = gift;
    look_ = giftLook(gift);
    emit changed();
}

QColor GiftLookItem::backdrop() const {
    QColor c = look_.colour;
    c.setAlphaF(0.15f);
    return c;
}
