/*
 * Supplies a backup's plaintext as streams that are pulled piece by piece. A BackupPart holds a
 * length and an opener, and each call of the opener starts a new stream from the beginning. A file
 * is opened at the first pull and not when its part is made, so a plan of many files holds no
 * handles.
 */
#include "backup/backup_part.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <stdexcept>

namespace {

class OnePiece : public ByteStream {
public:
    explicit OnePiece(Bytes data)
        : data_(std::move(data)) {}
    QCoro::Task<std::optional<Bytes>> next() override {
        if (given_)
            co_return std::nullopt;
        given_ = true;
        // Empty data still gives one empty piece before the end.
        co_return data_;
    }

private:
    Bytes data_;
    bool given_ = false;
};

class FilePieces : public ByteStream {
public:
    FilePieces(QString path, uint64_t length)
        : file_(std::move(path))
        , left_(length) {}
    QCoro::Task<std::optional<Bytes>> next() override {
        if (!opened_) {
            opened_ = true;
            if (!file_.open(QIODevice::ReadOnly))
                throw std::runtime_error("backup part file cannot be opened");
        }
        if (left_ == 0 || !file_.isOpen()) {
            file_.close();
            co_return std::nullopt;
        }
        // A length of 2.5 MiB is asked for as 1, 1 and 0.5 MiB; bytes the file has beyond it are
        // never read.
        const qint64 want = static_cast<qint64>(std::min<uint64_t>(left_, 1048576));
        Bytes piece = file_.read(want);
        if (piece.isEmpty()) {
            // A file cut since planning: the writer sees the short count.
            file_.close();
            co_return std::nullopt;
        }
        left_ -= static_cast<uint64_t>(piece.size());
        co_return piece;
    }
    void cancel() override { file_.close(); }

private:
    QFile file_;
    uint64_t left_;
    bool opened_ = false;
};

} // namespace

BackupPart BackupPart::bytes(Bytes data) {
    const auto length = static_cast<uint64_t>(data.size());
    return {length, [data = std::move(data)] { return std::make_unique<OnePiece>(data); }};
}

BackupPart BackupPart::file(QString path, uint64_t length) {
    return {length, [path = std::move(path), length] {
                return std::make_unique<FilePieces>(path, length);
            }};
}
