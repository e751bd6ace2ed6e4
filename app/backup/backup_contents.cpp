/*
 * Plans a backup's plaintext as a list of parts and parses such plaintext back. Each record is a
 * type byte, a four-byte JSON length, the JSON, and an eight-byte raw length followed by that many
 * raw bytes. planBackup emits manifest, threads, attachments and end record; attachment contents
 * are read when their part is written, with a length fixed at planning time. readBackupContents
 * pulls the records through a PlainReader, which holds claimed lengths against the announced
 * total, and writes attachments to files. Bad content surfaces as BackupRefused, a failing disk
 * under the staging folder as StagingError.
 */
#include "backup/backup_contents.h"

#include "backup/backup_format.h"
#include "chat/attachments/attachment_store.h"
#include "chat/chat_engine.h"
#include "platform/json_text.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QSet>
#include <algorithm>

namespace {

[[noreturn]] void damaged() {
    throw BackupRefused(BackupProblem::damaged);
}

// A failure of the disk under the staging folder, not of the backup.
class StagingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void putBe(Bytes& out, uint64_t v, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.append(static_cast<char>((v >> shift) & 0xff));
}

// The inverse of putBe. The cast to uint8_t matters where char is signed: a byte of 0xff would
// otherwise widen to all ones and overwrite the higher bytes. The caller guarantees that from +
// bytes lies within b.
uint64_t readBe(const Bytes& b, int from, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | static_cast<uint8_t>(b[from + i]);
    return v;
}

// Pulls the decrypted plaintext piece by piece. A claimed length beyond what the header still
// announces is refused before anything is allocated; buffers grow only with bytes that came.
class PlainReader {
public:
    PlainReader(ByteStream& source, uint64_t total)
        : source_(source)
        , total_(total) {}

    QCoro::Task<Bytes> take(uint64_t n) {
        // Compared by subtraction because consumed_ + n could wrap for a huge n; consumed_ never
        // exceeds total_, so the difference cannot. With total_ 100 and 60 consumed, n = 41 is
        // refused and 40 is allowed.
        if (n > total_ - consumed_)
            damaged();
        Bytes out;
        while (static_cast<uint64_t>(out.size()) < n) {
            if (pos_ == buf_.size()) {
                auto filling = fill();
                if (!(co_await std::move(filling)))
                    damaged();
            }
            const qsizetype step = static_cast<qsizetype>(std::min<uint64_t>(
                n - static_cast<uint64_t>(out.size()), static_cast<uint64_t>(buf_.size() - pos_)));
            out.append(buf_.constData() + pos_, step);
            pos_ += step;
            consumed_ += static_cast<uint64_t>(step);
        }
        co_return out;
    }

    // Like take, but the bytes go straight to the file, so memory use depends on the source's
    // pieces and not on n. A short write is a StagingError, which keeps a full disk from being
    // reported as a damaged backup.
    QCoro::Task<void> copyTo(QFile& file, uint64_t n) {
        if (n > total_ - consumed_)
            damaged();
        while (n > 0) {
            if (pos_ == buf_.size()) {
                auto filling = fill();
                if (!(co_await std::move(filling)))
                    damaged();
            }
            const qsizetype step = static_cast<qsizetype>(std::min<uint64_t>(
                std::min<uint64_t>(n, 1048576), static_cast<uint64_t>(buf_.size() - pos_)));
            if (file.write(buf_.constData() + pos_, step) != step)
                throw StagingError("backup staging write failed");
            pos_ += step;
            consumed_ += static_cast<uint64_t>(step);
            n -= static_cast<uint64_t>(step);
        }
    }

    // True when no byte is left in the buffer or the source.
    QCoro::Task<bool> atEnd() {
        while (pos_ == buf_.size()) {
            auto filling = fill();
            if (!(co_await std::move(filling)))
                co_return true;
        }
        co_return false;
    }

private:
    // Called with the buffer spent. Replaces it with the next piece that has bytes and gives false
    // when the source has ended; empty pieces are skipped, so a true result means there is
    // something to read.
    QCoro::Task<bool> fill() {
        // Let go of the spent piece first, so the source can reuse its memory.
        buf_ = Bytes();
        pos_ = 0;
        while (true) {
            auto pulling = source_.next();
            std::optional<Bytes> piece = co_await std::move(pulling);
            if (!piece)
                co_return false;
            delivered_ += static_cast<uint64_t>(piece->size());
            if (delivered_ > total_)
                damaged();
            if (piece->isEmpty())
                continue;
            buf_ = std::move(*piece);
            pos_ = 0;
            co_return true;
        }
    }

    ByteStream& source_;
    uint64_t total_;
    uint64_t consumed_ = 0;
    uint64_t delivered_ = 0;
    Bytes buf_;
    qsizetype pos_ = 0;
};

// Whether arrays and objects nest more than `limit` levels, counted outside strings. Invalid
// JSON may pass; the parser refuses it.
bool nestsDeeperThan(const Bytes& text, int limit) {
    // With limit 2, [[1]] passes, while [[[1]]] returns true at the third bracket.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// One record's JSON: strict UTF-8, an object, at most 64 levels deep. The depth is checked
// before parsing, so no deep value is ever built and the parser needs no per-event callback.
Json parseRecordJson(const Bytes& text) {
    // The parser would skip a byte order mark, so it is refused here.
    if (text.startsWith("\xEF\xBB\xBF") || nestsDeeperThan(text, kBackupMaxDepth))
        damaged();
    Json j;
    try {
        j = Json::parse(text.constBegin(), text.constEnd());
    } catch (const Json::exception&) {
        damaged();
    }
    if (!j.is_object())
        damaged();
    return j;
}

// An object under `key`, {} when absent; another type is damaged.
Json objectOrEmpty(const Json& obj, const char* key) {
    // A null under the key counts as present, so it is damaged rather than empty.
    const auto it = obj.find(key);
    if (it == obj.end())
        return Json::object();
    if (!it->is_object())
        damaged();
    return *it;
}

void readManifest(const Json& m, BackupContents& out) {
    if (getInt64(m, "format") != 1)
        throw BackupRefused(BackupProblem::notABackup);
    out.account = getString(m, "account");
    out.prefs = objectOrEmpty(m, "prefs");
    out.app = objectOrEmpty(m, "app");
    const Json profiles = objectOrEmpty(m, "profiles");
    if (const Json* mine = getObject(profiles, "mine"))
        out.mine = Profile::fromJson(*mine);
    const Json others = objectOrEmpty(profiles, "others");
    for (const auto& [id, value] : others.items()) {
        if (!value.is_object())
            damaged();
        // An object that does not make a profile is skipped, whereas a value that is no object
        // refuses the whole backup.
        if (auto p = Profile::fromJson(value))
            out.others.insert(QString::fromStdString(id), *p);
    }
}

struct CancelOnExit {
    ByteStream& source;
    ~CancelOnExit() { source.cancel(); }
};

// Plain contents are held only while they are opened for writing.
class KeptPlainStream : public ByteStream {
public:
    KeptPlainStream(ChatEngine* engine, QString mediaId, QString file)
        : engine_(engine)
        , mediaId_(std::move(mediaId))
        , file_(std::move(file)) {}
    QCoro::Task<std::optional<Bytes>> next() override {
        if (given_)
            co_return std::nullopt;
        // Set before the await, so a failed opening is not tried again: a later call reports the
        // end.
        given_ = true;
        auto opening = engine_->openKeptAttachment(mediaId_, file_);
        Bytes plain = co_await std::move(opening);
        co_return plain;
    }

private:
    ChatEngine* engine_;
    QString mediaId_;
    QString file_;
    bool given_ = false;
};

Json attachmentJson(const QString& mediaId, const char* form) {
    Json j = Json::object();
    j["media_id"] = mediaId;
    j["form"] = form;
    return j;
}

// A record's head before its JSON is written in place; closeRecord fills in the length.
Bytes openRecord(BackupRecord type) {
    Bytes out(5, '\0');
    out[0] = static_cast<char>(type);
    return out;
}

// Expects out to hold the five-byte head and the JSON, nothing more. For a two-byte JSON the
// length bytes become 00 00 00 02, and the appended raw length brings the record to 15 bytes.
void closeRecord(Bytes& out, uint64_t rawLength) {
    const auto length = static_cast<uint64_t>(out.size() - 5);
    for (int i = 0; i < 4; ++i)
        out[1 + i] = static_cast<char>((length >> (8 * (3 - i))) & 0xff);
    putBe(out, rawLength, 8);
}

// A thread's record, its JSON written straight from the thread.
Bytes threadRecord(const StoredThread& t) {
    Bytes out = openRecord(BackupRecord::thread);
    appendStoredThreadText(out, t, false);
    closeRecord(out, 0);
    return out;
}

} // namespace

Bytes record(BackupRecord type, const Json& json, uint64_t rawLength) {
    Bytes out = openRecord(type);
    appendCompact(out, json);
    closeRecord(out, rawLength);
    return out;
}

uint64_t BackupPlan::length() const {
    uint64_t sum = 0;
    for (const BackupPart& p : parts)
        sum += p.length;
    return sum;
}

QCoro::Task<BackupPlan> planBackup(ChatEngine* engine, Json app, bool attachments, Time now) {
    auto snapshot = engine->backupThreads(now);
    const QList<StoredThread> threads = co_await std::move(snapshot);

    Json manifest = Json::object();
    manifest["format"] = 1;
    manifest["account"] = engine->accountId();
    manifest["created_at"] = isoUtc(now);
    manifest["prefs"] = engine->prefsJson();
    manifest["app"] = std::move(app);
    Json profiles = Json::object();
    if (engine->mine)
        profiles["mine"] = engine->mine->toJson();
    Json others = Json::object();
    const QMap<QString, Profile> received = engine->receivedProfiles();
    for (auto it = received.constBegin(); it != received.constEnd(); ++it)
        others[it.key().toStdString()] = it.value().toJson();
    profiles["others"] = std::move(others);
    manifest["profiles"] = std::move(profiles);

    BackupPlan plan;
    plan.parts.append(BackupPart::bytes(record(BackupRecord::manifest, manifest)));
    // The list keeps first-seen order and the set finds repeats: a media id used by three messages
    // gets one record.
    QStringList mediaIds;
    QSet<QString> seen;
    for (const StoredThread& t : threads) {
        plan.parts.append(BackupPart::bytes(threadRecord(t)));
        for (const ChatMessage& m : t.messages) {
            if (m.deleted || !m.attachment || seen.contains(m.attachment->mediaId))
                continue;
            seen.insert(m.attachment->mediaId);
            mediaIds.append(m.attachment->mediaId);
        }
    }
    if (attachments) {
        for (const QString& id : mediaIds) {
            const std::optional<KeptAttachment> kept = engine->keptAttachment(id);
            if (!kept)
                continue;
            // Kept unsealed: the file's own bytes go in as a blob. The size is taken now and the
            // bytes are read later; writeBackup throws if the two no longer agree.
            if (!kept->sealed) {
                const qint64 size = QFile(kept->file).size();
                plan.parts.append(BackupPart::bytes(
                    record(BackupRecord::attachment, attachmentJson(id, "blob"), uint64_t(size))));
                plan.parts.append(BackupPart::file(kept->file, uint64_t(size)));
                continue;
            }
            // Sealed: opened once here just to learn the plain length, which the record must state
            // before the bytes follow. The contents are let go at once and opened again when the
            // part is written. One that cannot be opened is left out instead of failing the
            // backup.
            uint64_t length = 0;
            try {
                auto opening = engine->openKeptAttachment(id, kept->file);
                length = static_cast<uint64_t>((co_await std::move(opening)).size());
            } catch (const std::exception&) {
                continue;
            }
            plan.parts.append(BackupPart::bytes(
                record(BackupRecord::attachment, attachmentJson(id, "plain"), length)));
            // The part keeps a bare pointer to the engine, which must therefore outlive the
            // writing of the plan. Each open starts a new stream that reads the contents again.
            plan.parts.append(BackupPart{length, [engine, id, file = kept->file] {
                                             return std::make_unique<KeptPlainStream>(engine, id,
                                                                                      file);
                                         }});
        }
    }
    plan.parts.append(BackupPart::bytes(record(BackupRecord::end, Json::object())));
    co_return plan;
}

// Loops over records until the end record returns the result. The manifest must come once and
// before any thread or attachment; only attachments may have a raw length other than zero.
QCoro::Task<BackupContents> readBackupContents(ByteStream& source, uint64_t total, QString folder) {
    CancelOnExit cancel{source};
    PlainReader in(source, total);
    BackupContents out;
    bool haveManifest = false;
    // Blobs and plain contents are numbered apart, for example 0.blob, 1.blob and 0.plain. File
    // names come from these counters alone, so no text from the backup enters a path.
    int blobs = 0, plains = 0;
    try {
        while (true) {
            auto heading = in.take(5);
            const Bytes head = co_await std::move(heading);
            const auto type = static_cast<uint8_t>(head[0]);
            const uint64_t jsonLength = readBe(head, 1, 4);
            if (jsonLength > kBackupMaxJson)
                damaged();
            auto texting = in.take(jsonLength);
            const Json json = parseRecordJson(co_await std::move(texting));
            auto rawing = in.take(8);
            const uint64_t rawLength = readBe(co_await std::move(rawing), 0, 8);

            switch (static_cast<BackupRecord>(type)) {
            case BackupRecord::end: {
                auto ending = in.atEnd();
                if (rawLength != 0 || !haveManifest || !(co_await std::move(ending)))
                    damaged();
                co_return out;
            }
            case BackupRecord::manifest:
                if (haveManifest || rawLength != 0)
                    damaged();
                readManifest(json, out);
                haveManifest = true;
                break;
            case BackupRecord::thread:
                if (!haveManifest || rawLength != 0)
                    damaged();
                out.threads.append(storedThreadFromJson(json));
                break;
            case BackupRecord::attachment: {
                if (!haveManifest)
                    damaged();
                const std::optional<QString> mediaId = getString(json, "media_id");
                if (!mediaId)
                    damaged();
                // A missing or different form counts as a blob. Only plain contents have their own
                // size cap; a blob is limited by the announced total alone.
                const bool plain = getString(json, "form") == QStringLiteral("plain");
                if (plain && rawLength > kBackupMaxPlain)
                    damaged();
                if (!QDir().mkpath(folder))
                    throw StagingError("backup staging folder cannot be made");
                const QString name = plain ? QString::number(plains++) + QStringLiteral(".plain")
                                           : QString::number(blobs++) + QStringLiteral(".blob");
                const QString path = QDir(folder).filePath(name);
                QFile file(path);
                // NewOnly fails if the file exists, so the folder must not already hold files with
                // these names.
                if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                    throw StagingError("backup staging file cannot be made");
                auto copying = in.copyTo(file, rawLength);
                co_await std::move(copying);
                // QFile buffers its writes, so a full disk may show up only at this flush; close
                // returns no result.
                if (!file.flush())
                    throw StagingError("backup staging write failed");
                // The path is recorded only after the whole file is written. If a media id
                // repeats, insert replaces the earlier path.
                file.close();
                (plain ? out.plain : out.files).insert(*mediaId, path);
                break;
            }
            default:
                damaged();
            }
        }
    } catch (const BackupRefused&) {
        throw;
    } catch (const std::bad_alloc&) {
        // Lack of memory and a failing staging disk say nothing about the backup, so both pass
        // unchanged. They must be caught ahead of std::exception, whose handler would turn them
        // into damaged.
        throw;
    } catch (const StagingError&) {
        throw;
    } catch (const std::exception&) {
        damaged();
    }
}
