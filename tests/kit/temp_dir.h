#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kit {

// A private folder that is removed with the test. Names are relative to it; a name that would
// leave it fails the test.
class TempDir {
public:
    TempDir();

    QString path() const;
    QString path(const QString& name) const;
    // Writes `bytes` to `name`, creating the folders on the way.
    void write(const QString& name, const QByteArray& bytes) const;
    QByteArray read(const QString& name) const;
    // Every file and folder below, relative and sorted; folders end in "/". For asserting what a
    // wipe left behind.
    QStringList tree() const;

private:
    QTemporaryDir dir_;
};

} // namespace kit
