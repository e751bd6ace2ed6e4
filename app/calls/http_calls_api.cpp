#include "calls/http_calls_api.h"

HttpCallsApi::HttpCallsApi(QString baseAddress, TokenSource tokens, Timers& timers)
    : baseAddress_(std::move(baseAddress))
    , tokens_(std::move(tokens))
    , timers_(timers) {}

WebRtcCallMedia::WebRtcCallMedia(std::shared_ptr<HttpCallsApi> calls)
    : calls_(std::move(calls)) {}

WebRtcCallMedia::~WebRtcCallMedia() = default;
