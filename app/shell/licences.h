#pragma once

#include <QList>
#include <QString>
#include <functional>

// Licence texts shown by a licence page. Entries are produced lazily, when a page asks.
struct LicenceEntry {
    QString package;
    QString text;
};

class LicenceRegistry {
public:
    using Source = std::function<QList<LicenceEntry>()>;
    static LicenceRegistry& instance();
    void addSource(Source source);
    // Every source's entries, sources in the order they were added.
    QList<LicenceEntry> entries() const;
    void clear();

private:
    QList<Source> sources_;
};

// The licences of what the app ships: the animated emoji, the two fonts, the icon font and
// the face model.
// Texts come from `assetsDir` when asked for; an asset not shipped gives an empty text.
void registerBundledLicences(const QString& assetsDir);
