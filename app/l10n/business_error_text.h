#pragma once

#include <QString>
#include <optional>

// The business refusal texts the chat list shows: "business_first_contact" and "business_minor"
// give their business catalogue texts in the language of the locale name (cut at the first "_"
// or "-"); every other code gives none.
std::optional<QString> businessErrorText(const QString& localeName, const QString& code);
