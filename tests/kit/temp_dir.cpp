/*
 * Gives a test its own temporary folder and reports a failed open or write as a kit::Failure. Both
 * write and read resolve their names through path(name), so its check covers them.
 */
#include "kit/temp_dir.h"

#include "kit/failure.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

std::string quoted(const QString& s) {
    return "\"" + s.toStdString() + "\"";
}

} // namespace

kit::TempDir::TempDir() {
    if (!dir_.isValid())
        throw Failure("cannot create a temporary folder: " + dir_.errorString().toStdString());
}

QString kit::TempDir::path() const {
    return dir_.path();
}

QString kit::TempDir::path(const QString& name) const {
    // Both paths are cleaned, so a name is judged by where it ends up. The added slash refuses the
    // folder itself and its siblings: with root /tmp/x, "../xy" becomes /tmp/xy, which does not
    // start with /tmp/x/.
    const QString root = QDir::cleanPath(dir_.path());
    const QString full = QDir::cleanPath(QDir(root).filePath(name));
    if (name.isEmpty() || QDir::isAbsolutePath(name) || !full.startsWith(root + '/'))
        throw Failure("TempDir: " + quoted(name) + " is not a name inside the folder");
    return full;
}

void kit::TempDir::write(const QString& name, const QByteArray& bytes) const {
    const QString full = path(name);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    // A short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw Failure("TempDir: cannot write " + quoted(name) + ": " +
                      file.errorString().toStdString());
}

QByteArray kit::TempDir::read(const QString& name) const {
    QFile file(path(name));
    if (!file.open(QIODevice::ReadOnly))
        throw Failure("TempDir: cannot read " + quoted(name) + ": " +
                      file.errorString().toStdString());
    return file.readAll();
}

QStringList kit::TempDir::tree() const {
    QStringList out;
    const QDir root(dir_.path());
    // Hidden and system entries have to be asked for, or the listing would leave them out.
    QDirIterator it(dir_.path(),
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString rel = root.relativeFilePath(info.filePath());
        // A link to a folder gets no slash, and the iterator does not enter it.
        if (info.isDir() && !info.isSymLink())
            rel += '/';
        out.append(rel);
    }
    out.sort();
    return out;
}
