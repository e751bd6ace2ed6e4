#pragma once

#include "discover/ui/reel_sheets.h"

#include <QList>
#include <QString>

class DiscoverL10n;
struct Reel;

// The rows of a reel's more menu, each keyed "more-" + its word, in their fixed order: the
// owner's pin and choices first, then what every viewer may do.
QList<ChoiceSheetModel::Row> moreMenuRows(const DiscoverL10n& texts, const Reel& reel);

// The share sheet's two row sections below its chats, each row keyed "share-" + its word.
struct ShareSheetRows {
    QList<ChoiceSheetModel::Row> outside;
    QList<ChoiceSheetModel::Row> more;
};
ShareSheetRows shareSheetRows(const DiscoverL10n& texts, const Reel& reel);

// The "why you see this" text: about this reel, an empty line, then the general rule.
QString whyText(const DiscoverL10n& texts, const Reel& reel);
