#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <span>

namespace l10n {

// One row of a feature's refusal table: a server code and the text it gives. A text function
// may yield none; the row then gives the generic text like an unnamed code.
struct RefusalRow {
    QString code;
    std::function<std::optional<QString>()> text;
};

// "network" gives the offline text; then the rows in order; anything else the generic text.
QString refusalText(const QString& code, std::span<const RefusalRow> rows, const QString& offline,
                    const QString& generic);

} // namespace l10n
