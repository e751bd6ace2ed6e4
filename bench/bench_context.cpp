// Every benchmark's header says how the app's code was compiled, so that a figure taken in the
// test build, whose app code is compiled for debugging, is not read as the real one.
#include <benchmark/benchmark.h>

namespace {

const bool kAppCodeNamed = [] {
    benchmark::AddCustomContext("app code", VARNOK_APP_CODE);
    return true;
}();

} // namespace
