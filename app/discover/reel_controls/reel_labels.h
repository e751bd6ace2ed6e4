#pragma once

#include "platform/time.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <optional>

class Clock;
class DiscoverL10n;
struct PublicProfile;

// 999, 1.2K, 12K, 1.3M: halves away from zero, always a "." as the decimal point.
QString shortCount(int64_t n);

// The one failure text of the Discover screens: the status is looked at before the code.
QString errorText(const DiscoverL10n& texts, const std::exception_ptr& failure);

// The twelve category words, in the order the chips show them.
const QStringList& categoryWords();
// A word outside the table is shown as it is.
QString categoryLabel(const DiscoverL10n& texts, const QString& word);
// Any status outside the table reads as not finished.
QString statusLabel(const DiscoverL10n& texts, const QString& status);
// A code outside the table is shown as it is.
QString ruleLabel(const DiscoverL10n& texts, const QString& code);
// Rule codes read as their rules; any reason outside the table reads as "something else".
QString reasonLabel(const DiscoverL10n& texts, const QString& reason);

// "@" and the handle, isolated as left-to-right text when the catalogue's language is written
// right to left.
QString isolatedHandle(const DiscoverL10n& texts, const QString& handle);

// Whole hours until the expiry, rounded up and at least 1, then whole days from 48 hours on.
std::optional<QString> disappearsLabel(const DiscoverL10n& texts, const std::optional<Time>& expiry,
                                       const Clock& clock);

// The first code point of the first two words of the display name (else the handle), split at
// any white space and upper-cased; nothing for an empty name.
QString initials(const PublicProfile& profile);

// What a reach badge shows: a contacts mark, a disappearing label, or nothing at all.
struct ReachBadgeLook {
    bool contacts = false;
    std::optional<QString> label;
    bool shown() const { return contacts || label.has_value(); }
};
ReachBadgeLook reachBadge(const DiscoverL10n& texts, const QString& audience,
                          const std::optional<Time>& expiry, const Clock& clock);

// The reasons a report picker offers, in the order it offers them.
const QStringList& reportReasonOrder();
