#pragma once

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <stdexcept>

// A name part of a path join was empty, ".", "..", absolute or held a separator.
class InvalidPathPart : public std::invalid_argument {
public:
    InvalidPathPart()
        : std::invalid_argument("invalid path part") {}
};

// base joined with each name, in native form. Names are single plain entries: a name from
// outside can never climb out of base or reach another folder. Throws InvalidPathPart.
QString joinPath(const QString& base, const QStringList& names);
QString joinPath(const QString& base, std::initializer_list<QString> names);

template <typename... Names> QString joinPath(const QString& base, const Names&... names) {
    return joinPath(base, {QString(names)...});
}

// The file name of a shared library of the given stem on this platform
// ("libstem.so" here, "stem.dll" on Windows).
QString sharedLibraryFileName(const QString& stem);
