#pragma once

// Shared pieces of the backup tests: the committed fixtures, the code and key they use, and a
// chunk cipher that counts its calls around the native one.

#include "../bridge/native_test_support.h"
#include "backup/backup_format.h"
#include "backup/backup_keys.h"

#include <QFile>
#include <atomic>
#include <cstdlib>
#include <string>

namespace backuptest {

inline QString fixturePath(const QString& name) {
    return qEnvironmentVariable("VARNOK_SOURCE_DIR") + "/tests/app/backup/fixtures/" + name;
}

inline Bytes fixture(const QString& name) {
    QFile f(fixturePath(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline QString scriptPath() {
    return qEnvironmentVariable("VARNOK_SOURCE_DIR") +
           "/tests/app/backup/goldens/backup_fixture.py";
}

inline bool pythonHasCryptography() {
    return std::system("python3 -c 'import cryptography' 2>/dev/null") == 0;
}

// The fixtures' recovery code: "1234567890" six times, "12", check digits "69".
inline QString fixtureCode() {
    return QStringLiteral("1234567890").repeated(6) + QStringLiteral("1269");
}

// The fixture password key: Argon2id("password", "somesaltsomesalt", t 3, m 65536, p 1).
inline BackupKey fixturePasswordKey() {
    KdfParams p{BackupKdf::password, 65536, 3, 1, Bytes("somesaltsomesalt")};
    return {p, *fromHexStrict(u"7664ad4ba1a3c999fcdd0991ffc2270f78302d2383233db5e7befc85d1bb1819")};
}

// A fixed salt source: bytes first, first + 1, ...
inline std::function<Bytes(int)> countingSalt(int first) {
    return [first](int n) {
        Bytes b(n, '\0');
        for (int i = 0; i < n; ++i)
            b[i] = static_cast<char>(first + i);
        return b;
    };
}

// Counts seals and opens and passes them to the native operations.
class CountingCipher : public ChunkCipher {
public:
    mutable std::atomic<int> seals{0};
    mutable std::atomic<int> opens{0};
    NativeChunkCipher inner;
    QCoro::Task<Bytes> seal(Bytes key, int64_t index, Bytes ad, Bytes plain) const override {
        ++seals;
        return inner.seal(std::move(key), index, std::move(ad), std::move(plain));
    }
    QCoro::Task<Bytes> open(Bytes key, int64_t index, Bytes ad, Bytes sealed) const override {
        ++opens;
        return inner.open(std::move(key), index, std::move(ad), std::move(sealed));
    }
};

// Every plaintext piece of an opened backup, joined.
inline QCoro::Task<Bytes> readAllChunks(const OpenedBackup& b, BackupProgress progress = {}) {
    auto reader = b.chunks(std::move(progress));
    Bytes all;
    while (true) {
        auto next = reader->next();
        std::optional<Bytes> piece = co_await std::move(next);
        if (!piece)
            break;
        all += *piece;
    }
    co_return all;
}

// A plaintext handed out in pieces of `piece` bytes; counts pulls and notes a cancel.
class PiecesStream : public ByteStream {
public:
    PiecesStream(Bytes data, qsizetype piece)
        : data_(std::move(data))
        , piece_(piece) {}
    QCoro::Task<std::optional<Bytes>> next() override {
        if (cancelled || at_ >= data_.size())
            co_return std::nullopt;
        ++pulls;
        Bytes out = data_.mid(at_, piece_);
        at_ += out.size();
        co_return out;
    }
    void cancel() override { cancelled = true; }

    int pulls = 0;
    bool cancelled = false;

private:
    Bytes data_;
    qsizetype piece_;
    qsizetype at_ = 0;
};

} // namespace backuptest
