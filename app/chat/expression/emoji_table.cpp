/*
 * Holds the built-in emoji as static texts, one per group, and gives each group its key and its
 * translated header. The table only views these texts; they are cut into single emoji when a
 * caller asks for the list. Emoji are separated by spaces alone, so each line of a text but its
 * last must end in one, or the emoji on both sides of the break would join.
 */
#include "chat/expression/emoji_table.h"

#include "l10n/media/media_l10n.h"

namespace {

// The table is data, in its fixed order; entries with U+FE0F keep it.

// 107 emoji.
const char16_t kSmileys[] =
    u"😀 😃 😄 😁 😆 😅 🤣 😂 🙂 🙃 😉 😊 😇 🥰 "
    u"😍 🤩 😘 😗 😚 😙 🥲 😋 😛 😜 🤪 😝 🤑 🤗 "
    u"🤭 🤫 🤔 🤐 🤨 😐 😑 😶 😏 😒 🙄 😬 😌 😔 "
    u"😪 🤤 😴 😷 🤒 🤕 🤢 🤮 🥵 🥶 🥴 😵 🤯 🤠 "
    u"🥳 😎 🤓 🧐 😕 😟 🙁 😮 😯 😲 😳 🥺 😦 😧 "
    u"😨 😰 😥 😢 😭 😱 😖 😣 😞 😓 😩 😫 🥱 😤 "
    u"😡 😠 🤬 😈 👿 💀 💩 🤡 👻 👽 🤖 😺 😸 😹 "
    u"😻 😼 😽 🙀 😿 😾 🙈 🙉 🙊";

// 86 emoji.
// Six professions are one person, U+200D and the sign: woman health worker (with U+FE0F
// after the staff), man cook, woman student, man technologist, woman teacher, astronaut.
const char16_t kPeople[] =
    u"👋 🤚 🖐️ ✋ 🖖 👌 🤌 🤏 ✌️ 🤞 🤟 🤘 🤙 👈 "
    u"👉 👆 👇 ☝️ 👍 👎 ✊ 👊 🤛 🤜 👏 🙌 👐 🤲 "
    u"🤝 🙏 ✍️ 💅 🤳 💪 🦾 👀 👁️ 👅 👄 🧠 👶 🧒 "
    u"👦 👧 🧑 👨 👩 🧓 👴 👵 🙋 🙆 🙅 🤷 🤦 🙇 "
    u"💁 🧏 👮 👷 💂 🕵️ "
    u"👩\u200D⚕️ " // woman health worker
    u"👨\u200D🍳 "         // man cook
    u"👩\u200D🎓 "         // woman student
    u"👨\u200D💻 "         // man technologist
    u"👩\u200D🏫 "         // woman teacher
    u"🧑\u200D🚀 "   // astronaut
    u"🦸 🧙 🧚 🧛 🧜 🧝 💃 🕺 👯 🧘 🏃 🚶 👫 👬 "
    u"👭 💏 💑 👪";

// 84 emoji.
const char16_t kSymbols[] =
    u"❤️ 🧡 💛 💚 💙 💜 🖤 🤍 🤎 💔 ❣️ 💕 💞 💓 "
    u"💗 💖 💘 💝 💟 ☮️ ✝️ ☪️ 🕉️ ☯️ ✡️ ♈ ♉ ♊ "
    u"♋ ♌ ♍ ♎ ♏ ♐ ♑ ♒ ♓ ✨ ⭐ 🌟 💫 💥 "
    u"💢 💦 💨 🕳️ 💬 💭 💤 ✅ ❌ ❗ ❓ ‼️ ⁉️ 💯 "
    u"🔥 🎉 🎊 🎈 🎁 🏆 🥇 🔔 🔕 🎵 🎶 ➕ ➖ ✖️ "
    u"➗ ♾️ 💲 ©️ ®️ ™️ 🔴 🟠 🟡 🟢 🔵 🟣 ⚫ ⚪";

// 103 emoji.
const char16_t kNature[] =
    u"🐶 🐱 🐭 🐹 🐰 🦊 🐻 🐼 🐨 🐯 🦁 🐮 🐷 🐸 "
    u"🐵 🐔 🐧 🐦 🐤 🦆 🦅 🦉 🦇 🐺 🐗 🐴 🦄 🐝 "
    u"🐛 🦋 🐌 🐞 🐜 🐢 🐍 🦎 🐙 🦑 🦀 🐡 🐠 🐟 "
    u"🐬 🐳 🐋 🦈 🐊 🐅 🐆 🦓 🐘 🦒 🐪 🐄 🐎 🐑 "
    u"🐐 🦌 🐕 🐈 🐓 🦃 🕊️ 🐇 🦔 🌵 🎄 🌲 🌳 🌴 "
    u"🌱 🌿 ☘️ 🍀 🍁 🍂 🍃 🌷 🌹 🥀 🌺 🌸 🌼 🌻 "
    u"🌞 🌝 🌚 🌙 🌎 🪐 ⭐ ☀️ ⛅ ☁️ 🌧️ ⛈️ 🌩️ ❄️ "
    u"☃️ ⛄ 🌈 🌊 💧";

// 99 emoji.
const char16_t kFood[] =
    u"🍏 🍎 🍐 🍊 🍋 🍌 🍉 🍇 🍓 🫐 🍈 🍒 🍑 🥭 "
    u"🍍 🥥 🥝 🍅 🍆 🥑 🥦 🥬 🥒 🌶️ 🌽 🥕 🧄 🧅 "
    u"🥔 🍠 🥐 🥯 🍞 🥖 🥨 🧀 🥚 🍳 🧈 🥞 🧇 🥓 "
    u"🥩 🍗 🍖 🌭 🍔 🍟 🍕 🥪 🥙 🧆 🌮 🌯 🥗 🥘 "
    u"🍝 🍜 🍲 🍛 🍣 🍱 🥟 🍤 🍙 🍚 🍘 🍥 🥠 🍢 "
    u"🍡 🍧 🍨 🍦 🥧 🧁 🍰 🎂 🍮 🍭 🍬 🍫 🍿 🍩 "
    u"🍪 🥛 ☕ 🍵 🧃 🥤 🧋 🍶 🍺 🍻 🥂 🍷 🥃 🍸 "
    u"🍹";

// 102 emoji.
const char16_t kActivities[] =
    u"⚽ 🏀 🏈 ⚾ 🥎 🎾 🏐 🏉 🎱 🏓 🏸 🏒 🏑 🏏 "
    u"⛳ 🏹 🎣 🥊 🥋 ⛸️ 🎿 🛷 🏂 🏋️ 🤸 ⛹️ 🤺 🏊 "
    u"🚴 🧗 🎮 🎲 🧩 🎯 🎳 🎭 🎨 🎬 🎤 🎧 🎼 🎹 "
    u"🥁 🎷 🎺 🎸 🎻 🚗 🚕 🚙 🚌 🚎 🏎️ 🚓 🚑 🚒 "
    u"🚐 🚚 🚜 🛵 🏍️ 🚲 🛴 🚂 🚆 🚇 🚊 ✈️ 🛫 🛬 "
    u"🚁 🚀 🛸 ⛵ 🚤 🛳️ ⚓ 🗺️ 🏔️ ⛰️ 🏕️ 🏖️ 🏝️ 🏠 "
    u"🏡 🏢 🏥 🏫 🏰 🗼 🗽 ⛪ 🎡 🎢 🎠 ⛲ 🌅 🌄 "
    u"🌇 🌃 🎆 🎇";
} // namespace

// Splitting at spaces only keeps joined sequences whole: the man, U+200D and the pan come out as
// one piece, and a U+FE0F stays with the sign before it.
QStringList EmojiCategory::emoji() const {
    QStringList out;
    for (const QStringView piece : text.split(u' ', Qt::SkipEmptyParts))
        out.append(piece.toString());
    return out;
}

// Built on the first call and kept until the program ends, so callers may hold the reference. The
// order is that of the enumeration, and callers may match their own lists to it by index.
const QList<EmojiCategory>& emojiTable() {
    static const QList<EmojiCategory> table{
        {EmojiGroup::smileys, kSmileys}, {EmojiGroup::people, kPeople},
        {EmojiGroup::symbols, kSymbols}, {EmojiGroup::nature, kNature},
        {EmojiGroup::food, kFood},       {EmojiGroup::activities, kActivities},
    };
    return table;
}

// These words are not translated, so item keys stay the same in every language. The group has to
// be part of a key because an emoji can stand in two groups: ⭐ is in both symbols and nature.
QString emojiGroupKey(EmojiGroup group) {
    switch (group) {
    case EmojiGroup::smileys:
        return QStringLiteral("smileys");
    case EmojiGroup::people:
        return QStringLiteral("people");
    case EmojiGroup::symbols:
        return QStringLiteral("symbols");
    case EmojiGroup::nature:
        return QStringLiteral("nature");
    case EmojiGroup::food:
        return QStringLiteral("food");
    case EmojiGroup::activities:
        return QStringLiteral("activities");
    }
    // Only a value outside the enumeration gets here; a new group needs a case in this switch and
    // in the one for headers, or its key and header come out empty.
    return {};
}

// The shown counterpart of the key: this text follows the language, so nothing should be looked up
// by it.
QString emojiGroupHeader(EmojiGroup group, const MediaL10n& texts) {
    switch (group) {
    case EmojiGroup::smileys:
        return texts.emojiGroupSmileys();
    case EmojiGroup::people:
        return texts.emojiGroupPeople();
    case EmojiGroup::symbols:
        return texts.emojiGroupSymbols();
    case EmojiGroup::nature:
        return texts.emojiGroupNature();
    case EmojiGroup::food:
        return texts.emojiGroupFood();
    case EmojiGroup::activities:
        return texts.emojiGroupActivities();
    }
    return {};
}
