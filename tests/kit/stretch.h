#pragma once

namespace kit {

// A sanitized build runs several times slower: the kit's bounds stretch by this much, so that a
// bound stays what ends a broken run, never what a sound but slow one meets.
#ifdef __SANITIZE_ADDRESS__
inline constexpr int kStretch = 10;
#else
inline constexpr int kStretch = 1;
#endif

} // namespace kit
