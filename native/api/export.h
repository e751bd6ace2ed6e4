/*
 * Gives exported functions unmangled C names that stay visible outside the library.
 */
#pragma once

#define QUILLMOOR_EXPORT extern "C" __attribute__((visibility("default")))
