#pragma once

#include <QHash>
#include <QString>

class ChatL10n;
class DiscoverL10n;

// Every word of the filter screens, taken from the catalogue of the part of the app that shows
// them: the chat's for photos and video notes, Discover's for the reel camera and clip editor.
struct FilterTexts {
    QString title, looks, adjust, stickers, frames, text, noLook, strength, light, contrast, warmth,
        smooth, smoothHint, noFrame, remove, placeHint, reset, addText, textLabel, done, face,
        faceNone, bigEyes, slimFace, warpHint, noFace, facePrivacy, faceSearching;
    // Display names of looks, frames, stickers and face stickers by their stored word.
    QHash<QString, QString> names;

    static FilterTexts chat(const ChatL10n& texts);
    static FilterTexts discover(const DiscoverL10n& texts);

    // The word's display name, or the word itself when it has none.
    QString name(const QString& word) const { return names.value(word, word); }
};
