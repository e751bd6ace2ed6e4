#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// The user's own folder for prepared media: on Linux $XDG_RUNTIME_DIR/varnok when that variable
// names a directory, else the cache folder + "/tmp"; on Windows the per-user temporary folder.
// Created 0700. Before every use it must be a real directory (no link), owned by this user and
// of mode 0700; otherwise none, and nothing is written there.
std::optional<QString> privateTempFolder();

// The same check on a given folder (creating it 0700 when it is missing).
bool ensurePrivateFolder(const QString& folder);

// Reserves prefix + microseconds + "." + ext inside folder by creating it exclusively (mode
// 0600, never through a link). A taken name moves on to the next microsecond. None when the
// file cannot be created.
// startMicros replaces the current time as the first candidate (for tests of taken names).
// prefix replaces "send-" (the backup's "out-" and "restore-" files).
std::optional<QString> reserveTempFile(const QString& folder, const QString& ext,
                                       std::optional<int64_t> startMicros = std::nullopt,
                                       const QString& prefix = QStringLiteral("send-"));

// "media_scratch" in the private temporary folder, checked private like it; cleared at start.
std::optional<QString> mediaScratchFolder();
