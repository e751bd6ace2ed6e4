/*
 * Builds the ordered list of absolute paths where the native library may be found, and decides
 * whether this process may look beyond the program's own folder.
 */
#include "bridge/library_location.h"

#include "platform/harness.h"
#include "platform/paths.h"

#include <QDir>

namespace {

QString inFolder(const QString& folder, const QString& fileName) {
    return QDir::toNativeSeparators(QDir(QDir(folder).absolutePath()).absoluteFilePath(fileName));
}

} // namespace

QStringList libraryCandidates(LibraryLoadMode mode, const std::optional<QString>& overrideDir,
                              const QString& workingDir, const QString& programDir,
                              const QString& fileName) {
    QStringList paths;
    const auto add = [&](const QString& path) {
        // Folders can coincide, for instance when the override names the program folder; the first
        // position is kept.
        if (!paths.contains(path))
            paths.append(path);
    };
    if (mode == LibraryLoadMode::developer) {
        // An empty folder would resolve to the current directory, so it counts as unset.
        if (overrideDir && !overrideDir->isEmpty())
            add(inFolder(*overrideDir, fileName));
        add(inFolder(joinPath(workingDir, "build", "bin"), fileName));
    }
    add(inFolder(programDir, fileName));
    return paths;
}

LibraryLoadMode currentLibraryLoadMode() {
#ifdef VARNOK_DEV_BUILD
    return LibraryLoadMode::developer;
#else
    return callsHere() ? LibraryLoadMode::developer : LibraryLoadMode::release;
#endif
}
