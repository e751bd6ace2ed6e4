#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Where the native library may be opened from. A release build opens only the copy in the
// program's own folder; the override variable and the developer folder count only under the test
// harness or in a developer build, where they come first.
enum class LibraryLoadMode { release, developer };

// The environment variable naming an override folder (developer mode only).
inline constexpr char kMlsLibraryDirVariable[] = "VARNOK_MLS_LIBRARY_DIR";

// The full paths to try, in order; the first existing file wins. Never a bare name.
QStringList libraryCandidates(LibraryLoadMode mode, const std::optional<QString>& overrideDir,
                              const QString& workingDir, const QString& programDir,
                              const QString& fileName);

// The mode of this process: developer under the harness or in a developer build.
LibraryLoadMode currentLibraryLoadMode();
