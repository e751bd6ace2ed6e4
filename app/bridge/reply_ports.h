#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// One native reply, owned without a copy; the library's release function runs when it goes.
class ReplyBuffer {
public:
    using Release = void (*)(void* callbackData, void* peer);
    ReplyBuffer(const uint8_t* data, int64_t length, void* peer, Release release)
        : data_(data)
        , length_(length)
        , peer_(peer)
        , release_(release) {}
    ~ReplyBuffer();
    ReplyBuffer(const ReplyBuffer&) = delete;
    ReplyBuffer& operator=(const ReplyBuffer&) = delete;

    const uint8_t* data() const { return data_; }
    int64_t size() const { return length_; }

private:
    const uint8_t* data_;
    int64_t length_;
    void* peer_;
    Release release_;
};

using ReplyPtr = std::shared_ptr<ReplyBuffer>;

// The process-wide table of reply ports. A port belongs to the thread that opened it; its reply
// is handed to that thread's event loop, once.
class ReplyPorts {
public:
    using Continuation = std::function<void(ReplyPtr)>;

    // Opens a port owned by the calling thread, which must run an event loop.
    static int64_t open(Continuation continuation);
    // Forgets a port whose reply will never come.
    static void close(int64_t port);
    // From any thread: queues the reply to the port's owner and takes it. A reply for a port
    // nobody waits on is released at once; it is still taken.
    static bool post(int64_t port, ReplyPtr reply);

    static std::size_t openCount();
};
