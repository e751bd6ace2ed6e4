#pragma once

#include <source_location>
#include <stdexcept>
#include <string>

namespace kit {

// Thrown by the kit's helpers to end a test with a message; GoogleTest reports the message as the
// test's failure. With a source location it names the caller's file and line.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message);
    Failure(const std::string& message, const std::source_location& where);
};

} // namespace kit
