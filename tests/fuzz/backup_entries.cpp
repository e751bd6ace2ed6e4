// The chat backup readers of outside bytes. Header: any bytes parse into a header whose count
// fits its total, or are refused with BackupRefused, and reading them from a file agrees.
// Records: any plaintext, handed out in pieces whose size the first byte picks, reads into
// contents or fails with BackupRefused, always cancelling its source and never waiting.
#include "backup/backup_contents.h"
#include "backup/backup_format.h"
#include "fuzz_entry.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <exception>

namespace {

QByteArray bytesOfBackupInput(fuzz::Input in) {
    return QByteArray(reinterpret_cast<const char*>(in.data()), static_cast<qsizetype>(in.size()));
}

// An unreadable fixture gives empty bytes, not an error, and both seed lists leave it out.
fuzz::SeedBytes seedOfFile(const char* name) {
    QFile f(QStringLiteral(VARNOK_BACKUP_FIXTURES "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return fuzz::SeedBytes(b.begin(), b.end());
}

// One folder per process, made on first use and removed at exit, so the checks reuse the same
// paths from input to input.
QTemporaryDir& backupFuzzDir() {
    static QTemporaryDir dir;
    return dir;
}

// nullopt means no problem, not success: a refused header also returns it but leaves `out` empty,
// which is how the caller tells the two apart.
std::optional<std::string> headerOutcome(const QByteArray& bytes,
                                         std::optional<BackupHeader>& out) {
    try {
        out = BackupHeader::parse(bytes);
    } catch (const BackupRefused&) {
    } catch (const std::exception& e) {
        return std::string("unexpected exception: ") + e.what();
    }
    return std::nullopt;
}

std::optional<std::string> checkHeader(fuzz::Input input) {
    const QByteArray bytes = bytesOfBackupInput(input);
    std::optional<BackupHeader> parsed;
    if (auto p = headerOutcome(bytes, parsed))
        return p;
    if (parsed) {
        if (BackupHeader::chunksFor(parsed->total, parsed->chunkSize) != parsed->chunkCount)
            return "a count that does not fit the total";
        if (parsed->raw != bytes.left(kBackupHeaderSize))
            return "raw bytes that are not the input's";
        // The file must be at least as long as its total, so a smaller length shows overflow; in 8
        // bits, 250 + 10 would give 4.
        if (parsed->fileLength() < parsed->total)
            return "a file length that wrapped";
    }
    const QString path = backupFuzzDir().filePath(QStringLiteral("header"));
    QFile f(path);
    // Failing to write the scratch file says nothing about the reader, so the input passes.
    // Truncating keeps a longer earlier input from leaving its tail behind.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return std::nullopt;
    f.close();
    std::optional<BackupHeader> read;
    try {
        read = readBackupHeader(path);
    } catch (const BackupRefused&) {
    } catch (const std::exception& e) {
        return std::string("unexpected exception from the file: ") + e.what();
    }
    if (read.has_value() != parsed.has_value() || (read && read->raw != parsed->raw))
        return "the file and the bytes read differently";
    return std::nullopt;
}

std::vector<fuzz::SeedBytes> headerSeeds() {
    std::vector<fuzz::SeedBytes> out;
    for (const char* name : {"empty-code.varnokbackup", "small-password.varnokbackup"}) {
        fuzz::SeedBytes b = seedOfFile(name);
        if (b.size() > size_t(kBackupHeaderSize))
            b.resize(kBackupHeaderSize);
        if (!b.empty())
            out.push_back(std::move(b));
    }
    return out;
}

// next() never suspends, so a reader left unfinished is waiting on something else. The last piece
// may be short: 10 bytes in pieces of 4 come out as 4, 4 and 2.
class FuzzPieces : public ByteStream {
public:
    FuzzPieces(QByteArray data, qsizetype piece)
        : data_(std::move(data))
        , piece_(piece) {}
    QCoro::Task<std::optional<Bytes>> next() override {
        if (cancelled || at_ >= data_.size())
            co_return std::nullopt;
        Bytes out = data_.mid(at_, piece_);
        at_ += out.size();
        co_return out;
    }
    void cancel() override { cancelled = true; }
    bool cancelled = false;

private:
    QByteArray data_;
    qsizetype piece_;
    qsizetype at_ = 0;
};

struct ReadOutcome {
    bool done = false;
    std::optional<std::string> problem;
};

// Stores a caught exception's text in `outcome`, because the caller drops the task and would not
// see it. `done` is set last, after success, refusal or a caught error alike, so it stays false if
// the read is still suspended.
QCoro::Task<void> driveBackupRead(ByteStream& source, uint64_t total, QString folder,
                                  ReadOutcome& outcome) {
    try {
        auto reading = readBackupContents(source, total, folder);
        co_await std::move(reading);
    } catch (const BackupRefused&) {
    } catch (const std::exception& e) {
        outcome.problem = std::string("unexpected exception: ") + e.what();
    }
    outcome.done = true;
}

std::optional<std::string> checkBackupRecords(fuzz::Input input) {
    if (input.empty())
        return std::nullopt;
    // Pieces of 1 to 256 bytes, or the whole input at once.
    const qsizetype piece = input[0] == 0 ? qsizetype(input.size()) : qsizetype(input[0]);
    // The first byte is only the selector: input 2, 65, 66, 67 gives a piece of two bytes, then
    // one. For 0 the piece is the input size, one more than the data, so everything goes out at
    // once.
    const QByteArray plain = bytesOfBackupInput(input.subspan(1));
    const QString folder = backupFuzzDir().filePath(QStringLiteral("records"));
    FuzzPieces source(plain, std::max<qsizetype>(piece, 1));
    ReadOutcome outcome;
    {
        // A QCoro task starts running at once, so a read that never suspends has finished when
        // this call returns, with no event loop.
        auto run = driveBackupRead(source, uint64_t(plain.size()), folder, outcome);
        (void)run;
    }
    // Done before the checks, so a failing one also leaves nothing for the next input.
    QDir(folder).removeRecursively();
    if (!outcome.done)
        return "the reader waited on a source that never waits";
    if (!source.cancelled)
        return "the source was not cancelled";
    return outcome.problem;
}

// Each seed is a selector byte followed by fixture data. For a fixture under 13 bytes, size() - 13
// wraps to a huge number and std::min brings it back: 10 bytes keep 10.
std::vector<fuzz::SeedBytes> recordSeeds() {
    std::vector<fuzz::SeedBytes> out;
    const fuzz::SeedBytes plain = seedOfFile("small-password.plain");
    if (plain.empty())
        return out;
    for (const uint8_t piece : {uint8_t(0), uint8_t(1), uint8_t(61)})
        out.push_back(fuzz::joined(fuzz::SeedBytes{piece}, plain));
    // A few truncations: inside the manifest, after the threads, without the end record.
    for (const size_t keep : {size_t(40), plain.size() / 2, plain.size() - 13})
        out.push_back(fuzz::joined(fuzz::SeedBytes{7},
                                   fuzz::Input(plain.data(), std::min(keep, plain.size()))));
    return out;
}

} // namespace

// A check returns text only for a broken rule; accepted and properly refused inputs both give
// nullopt.
const fuzz::Entry fuzz::backupHeader{"backup_header", &checkHeader, &headerSeeds};
const fuzz::Entry fuzz::backupRecords{"backup_records", &checkBackupRecords, &recordSeeds};
