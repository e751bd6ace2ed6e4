#pragma once

#include "platform/saved_statics.h"

#include <QByteArray>
#include <QObject>
#include <functional>
#include <memory>
#include <utility>

// A running microphone: 48 kHz mono signed 16-bit samples, in chunks as they come.
class Microphone : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Microphone() override;
    // Throws std::runtime_error when no input opens.
    virtual void start() = 0;
    virtual void stop() = 0;

signals:
    void samples(const QByteArray& pcm);
};

struct Microphones {
    // Makes the machine's default input; tests put a tone here.
    static std::function<std::unique_ptr<Microphone>()> make;

    using Override = SavedStatics<make>;
};
