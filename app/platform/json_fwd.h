#pragma once

#include <nlohmann/json_fwd.hpp>

// Every wire message and file: keys keep their insertion order, integers stay apart from reals.
using Json = nlohmann::ordered_json;
