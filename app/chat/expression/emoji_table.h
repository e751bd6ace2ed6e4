#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

class MediaL10n;

enum class EmojiGroup { smileys, people, symbols, nature, food, activities };

// One group of the built-in emoji table: its emoji as one text separated by single spaces.
struct EmojiCategory {
    EmojiGroup group;
    QStringView text;

    // The text split at spaces, empty pieces dropped.
    QStringList emoji() const;
};

// The six categories in group order.
const QList<EmojiCategory>& emojiTable();

// "smileys", "people", ...: the group's part of item keys.
QString emojiGroupKey(EmojiGroup group);
QString emojiGroupHeader(EmojiGroup group, const MediaL10n& texts);
