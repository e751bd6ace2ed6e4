/*
 * Copies the filter wording out of a localisation catalogue into one plain struct, so that the
 * screens need not know which catalogue it came from. Both factories run the same template over
 * their own catalogue class. The strings are taken at the time of the call: to show other wording,
 * a new FilterTexts has to be made and handed on, for a chip row through ChipStrip::setTexts().
 */
#include "filters/filter_texts.h"

#include "l10n/chat/chat_l10n.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/l10n_locale.h"

namespace {

// One filling for every catalogue that carries the fx keys.
template <typename Catalogue> FilterTexts filledFrom(const Catalogue& c) {
    // The catalogues need no common base class for this; a getter that one of them lacks stops the
    // build where its factory uses the template.
    FilterTexts t;
    t.title = c.fxTitle();
    t.looks = c.fxLooks();
    t.adjust = c.fxAdjust();
    t.stickers = c.fxStickers();
    t.frames = c.fxFrames();
    t.text = c.fxText();
    t.noLook = c.fxOriginal();
    t.strength = c.fxStrength();
    t.light = c.fxLight();
    t.contrast = c.fxContrast();
    t.warmth = c.fxWarmth();
    t.smooth = c.fxSmooth();
    t.smoothHint = c.fxSmoothHint();
    t.noFrame = c.fxNoFrame();
    t.remove = c.fxRemove();
    t.placeHint = c.fxPlaceHint();
    t.reset = c.fxReset();
    t.addText = c.fxAddText();
    t.textLabel = c.fxTextLabel();
    t.done = c.fxDone();
    t.face = c.fxFace();
    t.faceNone = c.fxFaceNone();
    t.bigEyes = c.fxBigEyes();
    t.slimFace = c.fxSlimFace();
    t.warpHint = c.fxWarpHint();
    t.noFace = c.fxNoFace();
    t.facePrivacy = c.fxFacePrivacy();
    t.faceSearching = c.fxFaceSearching();
    // Keys are the stored words, not display text: if one no longer matches, name() falls back to
    // showing the raw word, such as "eye_mask". Looks, frames, stickers and face stickers share
    // one hash, so a word may stand here once; a second "star" would replace the name of the
    // first.
    const std::pair<const char*, QString> names[] = {
        {"warm", c.fxLookWarm()},
        {"cool", c.fxLookCool()},
        {"vivid", c.fxLookVivid()},
        {"faded", c.fxLookFaded()},
        {"mono", c.fxLookMono()},
        {"noir", c.fxLookNoir()},
        {"sepia", c.fxLookSepia()},
        {"golden", c.fxLookGolden()},
        {"cinema", c.fxLookCinema()},
        {"pastel", c.fxLookPastel()},
        {"retro", c.fxLookRetro()},
        {"lush", c.fxLookLush()},
        {"border", c.fxFrameBorder()},
        {"film", c.fxFrameFilm()},
        {"rounded", c.fxFrameRounded()},
        {"confetti", c.fxFrameConfetti()},
        {"glow", c.fxFrameGlow()},
        {"heart", c.fxStickerHeart()},
        {"star", c.fxStickerStar()},
        {"sun", c.fxStickerSun()},
        {"sparkles", c.fxStickerSparkles()},
        {"smiley", c.fxStickerSmiley()},
        {"crown", c.fxStickerCrown()},
        {"flower", c.fxStickerFlower()},
        {"rainbow", c.fxStickerRainbow()},
        {"cloud", c.fxStickerCloud()},
        {"bolt", c.fxStickerBolt()},
        {"glasses", c.fxFaceGlasses()},
        {"shades", c.fxFaceShades()},
        {"eye_mask", c.fxFaceEyeMask()},
        {"party_hat", c.fxFacePartyHat()},
        {"cat_ears", c.fxFaceCatEars()},
        {"bunny_ears", c.fxFaceBunnyEars()},
    };
    for (const auto& [word, name] : names)
        t.names.insert(QString::fromLatin1(word), name);
    return t;
}

} // namespace

FilterTexts FilterTexts::chat(const ChatL10n& texts) {
    return filledFrom(texts);
}

FilterTexts FilterTexts::discover(const DiscoverL10n& texts) {
    return filledFrom(texts);
}
