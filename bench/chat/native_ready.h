#pragma once

#include "bridge/native_lib.h"
#include "kit/await.h"

#include <QByteArray>
#include <chrono>
#include <exception>

namespace benchchat {

// Starts the native library once for the whole run (VARNOK_MLS_LIBRARY_DIR names its folder);
// false when it is not at hand.
inline bool nativeReady() {
    static const bool ready = [] {
        qputenv("VARNOK_TEST_HARNESS", "");
        try {
            kit::await(NativeLib::sharedStart(), std::chrono::seconds(30));
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }();
    return ready;
}

} // namespace benchchat
