/*
 * Routes calls by channel name to coroutine handlers, with a separate table for each direction.
 * Both invoke paths copy the handler out of their table and pass it to one shared coroutine, which
 * reports an absent handler or a foreign exception as a ChannelFailure. Maps are flat vectors
 * searched linearly, which is what keeps their insertion order.
 */
#include "platform/native_channels.h"

#include "platform/detach.h"

#include <QCoro/QCoroTask>

namespace {

// Takes everything by value: the coroutine may stay suspended after the caller's arguments are
// gone.
QCoro::Task<ChannelValue> call(ChannelHandler handler, QString channel, QString method,
                               ChannelValue args) {
    if (!handler)
        throw ChannelMissing(std::move(channel), std::move(method));
    try {
        // The handler copy lives in this frame until its task ends, even if it is replaced.
        co_return co_await handler(std::move(method), std::move(args));
    } catch (const ChannelFailure&) {
        // Rethrown as it is, so a handler's own ChannelError keeps its code; the catch-all below
        // would replace it with "failed".
        throw;
    } catch (...) {
        throw ChannelError(QStringLiteral("failed"), currentExceptionTypeName());
    }
}

} // namespace

// Going through set makes a repeated key keep its first place and its last value: a=1, b=2, a=3
// gives a=3, b=2.
ChannelMap::ChannelMap(std::initializer_list<Entry> entries) {
    for (const auto& e : entries)
        set(e.first, e.second);
}

void ChannelMap::set(const QString& key, ChannelValue value) {
    for (auto& e : entries_) {
        if (e.first == key) {
            e.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(key, std::move(value));
}

// The pointer leads into the vector, so a later set that adds a key can invalidate it.
const ChannelValue* ChannelMap::find(const QString& key) const {
    for (const auto& e : entries_) {
        if (e.first == key)
            return &e.second;
    }
    return nullptr;
}

ChannelMissing::ChannelMissing(QString channel, QString method)
    : ChannelFailure(("no handler for " + channel + u'.' + method).toStdString())
    , channel_(std::move(channel))
    , method_(std::move(method)) {}

ChannelError::ChannelError(QString code, QString message)
    : ChannelFailure((code + QStringLiteral(": ") + message).toStdString())
    , code_(std::move(code))
    , message_(std::move(message)) {}

NativeChannels::NativeChannels() = default;
NativeChannels::~NativeChannels() = default;

void NativeChannels::registerHandler(const QString& channel, ChannelHandler handler) {
    native_.insert(channel, std::move(handler));
}

QCoro::Task<ChannelValue> NativeChannels::invoke(QString channel, QString method,
                                                 ChannelValue args) {
    // An unknown channel gives an empty handler, which call turns into ChannelMissing.
    ChannelHandler handler = native_.value(channel);
    return call(std::move(handler), std::move(channel), std::move(method), std::move(args));
}

void NativeChannels::setAppHandler(const QString& channel, ChannelHandler handler) {
    app_.insert(channel, std::move(handler));
}

QCoro::Task<ChannelValue> NativeChannels::invokeApp(QString channel, QString method,
                                                    ChannelValue args) {
    ChannelHandler handler = app_.value(channel);
    return call(std::move(handler), std::move(channel), std::move(method), std::move(args));
}

NativeChannels& NativeChannels::instance() {
    static NativeChannels registry;
    return registry;
}
