#pragma once

// Umbrella of the test kit; each helper has its own header beside this one.

#include "kit/await.h"
#include "kit/failure.h"
#include "kit/fake_secure_values.h"
#include "kit/manual_clock.h"
#include "kit/printers.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"

#include <QtGlobal>
#include <gtest/gtest.h>

// Real-window (gpu) tests call this first: without an X display they report themselves skipped.
#define VARNOK_SKIP_WITHOUT_DISPLAY()                                                              \
    do {                                                                                           \
        if (qEnvironmentVariableIsEmpty("DISPLAY"))                                                \
            GTEST_SKIP()                                                                           \
                << "no DISPLAY: this test needs a real X display (run it under xvfb-run)";         \
    } while (false)
