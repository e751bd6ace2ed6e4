#pragma once

#include "api/mls/secure_bytes.h"

#include <string>
#include <string_view>
#include <vector>

namespace qm {

// 30 digits of one side: 5,200 chained SHA-512 over its sorted, de-duplicated keys and its id.
std::string safetyDigits(std::string_view identifier, const std::vector<Bytes>& keys);

// 60 digits: both sides, the bytewise smaller first.
std::string safetyNumber(std::string_view identifierA, const std::vector<Bytes>& keysA,
                         std::string_view identifierB, const std::vector<Bytes>& keysB);

} // namespace qm
