#pragma once

// HKDF info labels of the backup file format. They must equal the labels of the phone app that
// writes the backups this desktop restores, and may never change once files exist: another label
// gives another key, and every existing file and recovery code stops opening.
inline constexpr char kBackupChunkLabel[] = "varnok-backup v1 chunks";
inline constexpr char kBackupCodeLabel[] = "varnok-backup v1 code";
