#pragma once

#include "media/microphone.h"

#include <QTimer>
#include <memory>

namespace kit {

// A quiet 440 Hz tone in 20 ms chunks, as a microphone would give them.
class ToneMicrophone final : public Microphone {
public:
    void start() override;
    void stop() override { ticks_.stop(); }
    int chunks() const { return chunks_; }

private:
    QTimer ticks_;
    int64_t sample_ = 0;
    int chunks_ = 0;
};

// Makes Microphones give tones for one test.
struct ToneMicrophones {
    Microphones::Override keep;
    ToneMicrophones();
};

} // namespace kit
