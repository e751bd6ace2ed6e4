#pragma once

// True exactly when VARNOK_TEST_HARNESS is present in the environment, even when empty.
// Read on every call: tests flip it within one process.
bool callsHere();
