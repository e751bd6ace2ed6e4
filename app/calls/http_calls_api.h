#pragma once

#include "api/http_messaging_api.h"

#include <QString>

class Timers;

// The calls server client (TURN credentials, call configuration, media-server tokens). An empty
// shell until the calls work lands: it holds its address and token source and asks nothing.
class HttpCallsApi {
public:
    HttpCallsApi(QString baseAddress, TokenSource tokens, Timers& timers);
    const QString& baseAddress() const { return baseAddress_; }

private:
    QString baseAddress_;
    TokenSource tokens_;
    Timers& timers_;
};

// The media of one one-to-one call; the chat services' media factory makes one per call.
class WebRtcCallMedia {
public:
    explicit WebRtcCallMedia(std::shared_ptr<HttpCallsApi> calls);
    virtual ~WebRtcCallMedia();
    virtual void close() {}

private:
    std::shared_ptr<HttpCallsApi> calls_;
};
