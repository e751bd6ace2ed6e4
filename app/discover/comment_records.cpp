/*
 * Builds comment and community-rule values from server JSON, reading plain fields through
 * DiscoverReader and picking one language out of the per-language text objects.
 */
#include "discover/comment_records.h"

#include "discover/discover_read.h"
#include "platform/json.h"

ReelComment ReelComment::fromJson(const Json& object, Time now) {
    const DiscoverReader r(object);
    ReelComment c;
    c.id = r.requiredText("id");
    c.text = r.text("text");
    // The caller's now is used only when no created_at value is read.
    c.createdAt = r.time("created_at").value_or(now.toLocal());
    if (const Json* author = r.objectWhenPresent("author"))
        c.author = PublicProfile::fromJson(*author);
    c.replyTo = r.optText("reply_to");
    c.mine = r.flag("mine");
    c.held = r.flag("held");
    c.canDelete = r.flag("can_delete");
    return c;
}

namespace {

QString inLanguage(const Json& object, const char* key, const QString& language) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (!it->is_object())
        throw JsonFormatError(key);
    const DiscoverReader texts(*it);
    // Entries in all languages are checked, not just the wanted one: with language "de",
    // {"de":"Regel","fr":5} still throws. Otherwise "de" wins, then "en". A missing or null object
    // has already returned empty text.
    for (const auto& [lang, value] : it->items())
        if (!value.is_string() && !value.is_null())
            throw JsonFormatError(key);
    if (const auto own = texts.optText(language.toStdString().c_str()))
        return *own;
    return texts.text("en");
}

} // namespace

CommunityRule CommunityRule::read(const Json& object, const QString& language) {
    const DiscoverReader r(object);
    return CommunityRule{r.text("code"), inLanguage(object, "title", language),
                         inLanguage(object, "text", language)};
}
