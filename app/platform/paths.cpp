/*
 * Joins plain names onto a base path and builds library file names per platform. The list overload
 * checks each name just before appending it, so one bad name throws and no path comes back.
 */
#include "platform/paths.h"

#include <QDir>

QString joinPath(const QString& base, const QStringList& names) {
    QString path = base;
    for (const QString& name : names) {
        // Both separators are refused on every platform: a name stored here may be used there.
        if (name.isEmpty() || name == u"." || name == u".." || QDir::isAbsolutePath(name) ||
            name.contains(u'/') || name.contains(u'\\') || name.contains(QChar(0)))
            throw InvalidPathPart();
        path = QDir(path).filePath(name);
    }
    // Cleaning covers the base too: "/a/b/../c" with "d" gives "/a/c/d" on Unix.
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

QString sharedLibraryFileName(const QString& stem) {
#ifdef Q_OS_WIN
    return stem + QStringLiteral(".dll");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("lib") + stem + QStringLiteral(".dylib");
#else
    return QStringLiteral("lib") + stem + QStringLiteral(".so");
#endif
}

QString joinPath(const QString& base, std::initializer_list<QString> names) {
    return joinPath(base, QStringList(names));
}
