/*
 * Gives tests a steady sine in place of recorded sound: a repeating timer emits one buffer of
 * 16-bit samples per tick, and the sample counter runs on between ticks so the wave does not jump.
 */
#include "kit/tone_microphone.h"

#include <cmath>
#include <numbers>

namespace kit {

void ToneMicrophone::start() {
    ticks_.setInterval(20);
    QObject::connect(&ticks_, &QTimer::timeout, this, [this] {
        // 960 samples at 48000 per second last 20 ms, the timer's interval, and each takes two
        // bytes.
        QByteArray pcm(960 * 2, Qt::Uninitialized);
        auto* out = reinterpret_cast<int16_t*>(pcm.data());
        for (int i = 0; i < 960; ++i, ++sample_)
            out[i] = int16_t(3000 * std::sin(2 * std::numbers::pi * 440 * double(sample_) / 48000));
        ++chunks_;
        emit samples(pcm);
    });
    ticks_.start();
}

ToneMicrophones::ToneMicrophones() {
    Microphones::make = [] {
        return std::unique_ptr<Microphone>(std::make_unique<ToneMicrophone>());
    };
}

} // namespace kit
