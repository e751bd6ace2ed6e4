#pragma once

// nlohmann/json.hpp without its `_json` and `_json_pointer` literals, which nothing here uses.
// The header defines them inline, and GCC then instantiates the whole std::map parser at the end
// of every unit that includes it (about 1.2 s of CPU per unit, used or not). The two macros turn
// each literal into a deleted one followed by a function template that is never instantiated.
// Include this first (the precompiled headers do); a later <nlohmann/json.hpp> is then a no-op.

#ifndef INCLUDE_NLOHMANN_JSON_HPP_
#define JSON_USE_GLOBAL_UDLS 0
#define _json                                                                                      \
    _json(const char*, std::size_t) = delete;                                                      \
    template <class Unused> nlohmann::json varnokUnusedJsonLiteral
#define _json_pointer                                                                              \
    _json_pointer(const char*, std::size_t) = delete;                                              \
    template <class Unused> nlohmann::json::json_pointer varnokUnusedJsonPointerLiteral
#include <nlohmann/json.hpp>
#undef _json
#undef _json_pointer
#endif
