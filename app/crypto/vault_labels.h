#pragma once

#include <string_view>

// The associated-data labels of files sealed through an account's vault. Each kind of file has
// its own; kinds with one file per item append the item's id. All differ from one another and
// from the native device-state label, so a file of one kind never opens as another.
namespace vaultLabels {

inline constexpr std::string_view verification = "varnok-vault-verified";
inline constexpr std::string_view profiles = "varnok-vault-profiles";
inline constexpr std::string_view history = "varnok-vault-history:";
inline constexpr std::string_view attachment = "varnok-vault-attachment:";
inline constexpr std::string_view callLog = "varnok-vault-calls";
inline constexpr std::string_view expressions = "varnok-vault-expressions";
inline constexpr std::string_view expressionItem = "varnok-vault-expression-item:";
inline constexpr std::string_view business = "varnok.business.file.v1:";

static_assert(verification.size() == 21);
static_assert(profiles.size() == 21);
static_assert(history.size() == 21 && history.ends_with(':'));
static_assert(attachment.size() == 24 && attachment.ends_with(':'));
static_assert(callLog.size() == 18);
static_assert(expressions.size() == 24);
static_assert(expressionItem.size() == 29);
static_assert(business.size() == 24 && business.ends_with(':'));

inline constexpr std::string_view all[] = {verification, profiles,    history,        attachment,
                                           callLog,      expressions, expressionItem, business};

} // namespace vaultLabels
