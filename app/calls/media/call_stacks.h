#pragma once

#include <functional>
#include <memory>

namespace webrtc {
class Stack;
}

// The WebRTC stack calls run on. The app's entry installs the GStreamer stack; a build or test
// without one makes calls that negotiate nothing and end through the connect timer.
using CallStackFactory = std::function<std::shared_ptr<webrtc::Stack>()>;

void setCallStackFactory(CallStackFactory factory);
// A new stack from the installed factory; null when none is installed.
std::shared_ptr<webrtc::Stack> makeCallStack();
