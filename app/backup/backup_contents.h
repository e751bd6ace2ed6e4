#pragma once

// What a backup's plaintext holds: framed records (manifest, threads, attachments, end), planned
// from an engine without reading attachments into memory, and read back with bounded memory.

#include "backup/backup_part.h"
#include "chat/history_store.h"
#include "platform/json.h" // only the backup sources include this header
#include "platform/time.h"
#include "profile/profile.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QMap>
#include <QString>
#include <cstdint>
#include <optional>

class ChatEngine;

enum class BackupRecord : uint8_t { end = 0, manifest = 1, thread = 2, attachment = 3 };

inline constexpr uint32_t kBackupMaxJson = 268435456;
inline constexpr uint64_t kBackupMaxPlain = 104857600;
inline constexpr int kBackupMaxDepth = 64;

// One record up to and including its raw length field.
Bytes record(BackupRecord type, const Json& json, uint64_t rawLength = 0);

struct BackupPlan {
    QList<BackupPart> parts;
    uint64_t length() const;
};

// `app` is the app chat settings object {"text_scale", "wallpaper", "animated_emoji"}.
QCoro::Task<BackupPlan> planBackup(ChatEngine* engine, Json app, bool attachments, Time now);

struct BackupContents {
    std::optional<QString> account;
    Json prefs = Json::object();
    Json app = Json::object();
    std::optional<Profile> mine;
    QMap<QString, Profile> others;
    QList<StoredThread> threads;
    // Media id to a file in the reader's folder: "N.blob" end-to-end blobs, "N.plain" contents.
    QMap<QString, QString> files;
    QMap<QString, QString> plain;
};

// Parses the plaintext as it is pulled from `source`; `total` is the plaintext length the header
// announced, so no claimed length beyond it is ever allocated. Attachments are written into
// `folder` (created when needed). Throws BackupRefused; the source is cancelled on every exit.
QCoro::Task<BackupContents> readBackupContents(ByteStream& source, uint64_t total, QString folder);
