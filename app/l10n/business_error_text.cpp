/*
 * Picks a refusal text by its code from the business catalogue of a locale's bare language.
 */
#include "l10n/business_error_text.h"

#include "l10n/business/business_l10n.h"

namespace {

// The two keys arrive with the business texts; until then every code gives none.
template <class C> std::optional<QString> textFor(const C& c, const QString& code) {
    // The requires test needs a template: for a catalogue type without this member the branch is
    // discarded instead of failing to compile.
    if constexpr (requires { c.errorFirstContact(); }) {
        if (code == u"business_first_contact")
            return c.errorFirstContact();
    }
    if constexpr (requires { c.errorMinor(); }) {
        if (code == u"business_minor")
            return c.errorMinor();
    }
    (void)c;
    (void)code;
    return std::nullopt;
}

} // namespace

std::optional<QString> businessErrorText(const QString& localeName, const QString& code) {
    // With no separator the whole name is kept; "pt_BR" stops at index 2 and gives "pt".
    qsizetype cut = localeName.size();
    for (qsizetype i = 0; i < localeName.size(); ++i)
        if (localeName[i] == u'_' || localeName[i] == u'-') {
            cut = i;
            break;
        }
    const auto catalogue = lookupBusinessL10n(Locale(localeName.left(cut)));
    return textFor(*catalogue, code);
}
