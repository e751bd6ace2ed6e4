/*
 * Reports whether one environment variable is set, whatever its value.
 */
#include "platform/harness.h"

#include <cstdlib>

bool callsHere() {
    return std::getenv("VARNOK_TEST_HARNESS") != nullptr;
}
