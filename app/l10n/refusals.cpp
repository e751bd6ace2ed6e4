#include "l10n/refusals.h"

QString l10n::refusalText(const QString& code, std::span<const RefusalRow> rows,
                          const QString& offline, const QString& generic) {
    if (code == u"network")
        return offline;
    for (const RefusalRow& row : rows) {
        if (row.code != code)
            continue;
        // A blank snack bar says nothing; a row without a text falls back to the generic one.
        std::optional<QString> text = row.text ? row.text() : std::nullopt;
        return text && !text->isEmpty() ? *text : generic;
    }
    return generic;
}
