#pragma once

#include "platform/bytes.h"

#include <QCoro/QCoroFwd>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// A pull source of byte pieces: each next() gives the following piece, nothing at the end.
// Dropping the stream (or cancel()) stops it; no further piece is produced.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    virtual QCoro::Task<std::optional<Bytes>> next() = 0;
    virtual void cancel() {}
};

// One stretch of a backup's plaintext: its declared length and an opener that gives a fresh
// stream of its bytes each time it is called.
struct BackupPart {
    uint64_t length = 0;
    std::function<std::unique_ptr<ByteStream>()> open;

    // One byte string, as a one-piece stream.
    static BackupPart bytes(Bytes data);
    // The first `length` bytes of a file, read in 1 MiB pieces when written.
    static BackupPart file(QString path, uint64_t length);
};
