#pragma once

// Salts of the call frame keys. Every device that takes part in a call derives its frame keys
// with these exact bytes, so a change here breaks calls with every other build: never change
// them, add a new version instead.
namespace frameSalts {

// One-to-one calls: HKDF salt (17 bytes).
inline constexpr char kDirect[] = "varnok-call-e2ee1";
// Group calls: PBKDF2 salt (23 bytes).
inline constexpr char kGroup[] = "varnok-group-call-e2ee1";

static_assert(sizeof(kDirect) - 1 == 17);
static_assert(sizeof(kGroup) - 1 == 23);

} // namespace frameSalts
