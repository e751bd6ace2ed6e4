/*
 * Builds the whole text once, in the base class: a located failure reads like "a_test.cpp:12: no
 * answer".
 */
#include "kit/failure.h"

kit::Failure::Failure(const std::string& message)
    : std::runtime_error(message) {}

kit::Failure::Failure(const std::string& message, const std::source_location& where)
    : std::runtime_error(std::string(where.file_name()) + ":" + std::to_string(where.line()) +
                         ": " + message) {}
