/*
 * Records from the default audio input and passes the samples on as a signal, behind a factory
 * that can be replaced. Starting opens a source, whose device then triggers a read and a signal
 * whenever data arrives, until stop or destruction closes it.
 */
#include "media/microphone.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <stdexcept>

Microphone::~Microphone() = default;

namespace {

// The default input through Qt Multimedia, read as it fills.
class QtMicrophone final : public Microphone {
public:
    void start() override {
        // Looked up at each start, so a changed default input is picked up by the next one.
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            throw std::runtime_error("no microphone");
        QAudioFormat format;
        format.setSampleRate(48000);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        source_ = std::make_unique<QAudioSource>(device, format);
        io_ = source_->start();
        if (!io_ || source_->error() == QAudio::OpenError)
            throw std::runtime_error("microphone did not open");
        connect(io_, &QIODevice::readyRead, this, [this] {
            const QByteArray pcm = io_->readAll();
            if (!pcm.isEmpty())
                emit samples(pcm);
        });
    }
    void stop() override {
        if (source_)
            source_->stop();
        source_.reset();
        // io_ belongs to source_ and would dangle once that is gone, so both are cleared together.
        io_ = nullptr;
    }
    ~QtMicrophone() override { stop(); }

private:
    std::unique_ptr<QAudioSource> source_;
    QIODevice* io_ = nullptr;
};

} // namespace

std::function<std::unique_ptr<Microphone>()> Microphones::make = [] {
    return std::unique_ptr<Microphone>(std::make_unique<QtMicrophone>());
};
