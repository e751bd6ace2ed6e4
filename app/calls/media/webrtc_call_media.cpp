/*
 * Translates audio routes to device id strings and back through one table, and gives the media a
 * call gets when no stack overrides it. Operations that must produce or change a negotiated
 * connection or video fail, while those that can be ignored finish at once without effect. The api
 * pointer is the only state, so the calls need no order.
 */
#include "calls/media/webrtc_call_media.h"

#include <QCoro/QCoroTask>
#include <array>
#include <stdexcept>
#include <utility>

namespace {

// Both lookups scan this table, so a new route needs one row here and a larger array size.
constexpr std::array<std::pair<AudioRoute, const char*>, 4> kRouteIds{{
    {AudioRoute::earpiece, "earpiece"},
    {AudioRoute::speaker, "speaker"},
    {AudioRoute::bluetooth, "bluetooth"},
    {AudioRoute::headset, "wired-headset"},
}};

[[noreturn]] void noStack() {
    throw std::runtime_error("no call media stack");
}

} // namespace

QString audioRouteDeviceId(AudioRoute route) {
    for (const auto& [r, id] : kRouteIds)
        if (r == route)
            return QString::fromLatin1(id);
    return {};
}

std::optional<AudioRoute> audioRouteOfDeviceId(const QString& id) {
    for (const auto& [r, text] : kRouteIds)
        if (id == QLatin1String(text))
            return r;
    return std::nullopt;
}

WebRtcCallMedia::WebRtcCallMedia(std::shared_ptr<HttpCallsApi> api, QObject* parent)
    : QObject(parent)
    , api_(std::move(api)) {}

WebRtcCallMedia::~WebRtcCallMedia() = default;

QCoro::Task<QString> WebRtcCallMedia::createOffer(bool) {
    noStack();
    // Never reached, but a co_ keyword makes this a coroutine: the error is then held in the task
    // and thrown at the co_await, not out of the call.
    co_return QString();
}

QCoro::Task<QString> WebRtcCallMedia::acceptOffer(QString, bool) {
    noStack();
    co_return QString();
}

QCoro::Task<void> WebRtcCallMedia::acceptAnswer(QString) {
    noStack();
    co_return;
}

QCoro::Task<void> WebRtcCallMedia::addCandidate(QString) {
    co_return;
}

QCoro::Task<void> WebRtcCallMedia::setKey(int64_t, Bytes) {
    co_return;
}

QCoro::Task<void> WebRtcCallMedia::setCamera(bool) {
    // A logic_error, since hasVideoPath is false here and the caller could have asked first.
    throw std::logic_error("no video path");
    co_return;
}

QCoro::Task<void> WebRtcCallMedia::setScreenShare(bool) {
    throw std::logic_error("no video path");
    co_return;
}

QCoro::Task<void> WebRtcCallMedia::setMuted(bool) {
    co_return;
}

QCoro::Task<void> WebRtcCallMedia::switchCamera() {
    co_return;
}

QCoro::Task<void> WebRtcCallMedia::setAudioRoute(AudioRoute) {
    co_return;
}

QCoro::Task<QList<AudioRoute>> WebRtcCallMedia::audioRoutes() {
    co_return QList<AudioRoute>{};
}

QCoro::Task<void> WebRtcCallMedia::close() {
    co_return;
}
