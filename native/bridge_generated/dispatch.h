#pragma once

#include "api/mls/secure_bytes.h"
#include "bridge_generated/device_table.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace qm {

class Writer;

// Wire types of arguments, read from the operation table.
enum class ArgType { device, text, bytes, u32, u64, listOfBytes, listOfText };

// The argument types of an operation id (1..30), derived once from the table text.
const std::vector<ArgType>& argumentTypes(int32_t op);

// One decoded call. Texts and lists are copies, cleansed when the call ends; byte strings are
// views into the argument message, which the call owns from dispatch on (a chunk of a backup is
// not copied again), so whoever decodes keeps the message alive as long as the call.
struct Call {
    using Value =
        std::variant<uint64_t, std::string, ByteView, std::vector<Bytes>, std::vector<std::string>>;
    struct FreeArguments {
        void operator()(uint8_t* buffer) const;
    };

    Call() = default;
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    Call(Call&&) = default;
    Call& operator=(Call&&) = default;
    ~Call();

    int32_t op = 0;
    int64_t port = 0;
    DeviceRef device;          // set when the first argument is a device
    std::vector<Value> values; // every other argument, in wire order
    // The argument buffer the views point into; freed (cleansed) after the values.
    std::unique_ptr<uint8_t, FreeArguments> message;

    const std::string& text(std::size_t i) const { return std::get<std::string>(values[i]); }
    ByteView bytes(std::size_t i) const { return std::get<ByteView>(values[i]); }
    uint64_t number(std::size_t i) const { return std::get<uint64_t>(values[i]); }
    const std::vector<Bytes>& byteList(std::size_t i) const {
        return std::get<std::vector<Bytes>>(values[i]);
    }
    const std::vector<std::string>& textList(std::size_t i) const {
        return std::get<std::vector<std::string>>(values[i]);
    }
};

// Decodes the arguments of op strictly. On failure any device count already taken is dropped
// and CodecError is thrown.
Call decodeCall(int32_t op, int64_t port, ByteView message);

// Runs the call (the worker side) and writes its whole reply: action byte and value, failure
// record or failure text. Drops the call's device hold before returning.
void runCall(Call& call, Writer& reply);

// Writes a failure-text reply; stack is a fault's recorded call stack.
void writeFailureText(Writer& reply, std::string_view message, std::string_view stack = {});

// The entry behind bridge_dispatch; takes ownership of buffer.
void dispatch(int32_t op, int64_t port, uint8_t* buffer, int32_t capacity, int32_t length);

// Argument buffers remember their allocated size in front of the bytes, so freeing cleanses
// exactly what was allocated whatever capacity the caller states.
uint8_t* newArgumentBuffer(int32_t length);
std::size_t argumentBufferSize(const uint8_t* buffer);
void freeArgumentBuffer(uint8_t* buffer);

} // namespace qm
