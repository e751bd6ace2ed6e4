#pragma once

#include "business/team_state.h"

namespace teamtest {

// An entry as another device would have written it.
inline TeamEntry entry(const QString& key, int64_t clock, const QString& seat,
                       const QString& device, Json value = "x") {
    return TeamEntry{key, {clock, seat, device}, std::move(value)};
}

} // namespace teamtest
