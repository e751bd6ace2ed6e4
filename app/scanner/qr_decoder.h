#pragma once

#include <QImage>
#include <QObject>
#include <QStringList>
#include <optional>

// The texts of the QR codes in one picture, in the order the picture lists them.
QStringList decodeQrCodes(const QImage& image);

// Decodes frames on a worker, one at a time: a frame that comes while one is decoded waits, and
// a newer one replaces it. Results come back in frame order.
class QrDecoder : public QObject {
    Q_OBJECT

public:
    explicit QrDecoder(QObject* parent = nullptr);
    ~QrDecoder() override;

    void submit(const QImage& image);
    bool idle() const { return !running_ && !waiting_; }

signals:
    // Every decoded text of one frame; frames without a code give nothing.
    void decoded(const QStringList& texts);

private:
    void runNext();

    bool running_ = false;
    std::optional<QImage> waiting_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
