/*
 * Gathers licence texts through callbacks kept in one process-wide list. Registering stores a
 * callback and reads no file; collecting the entries runs the callbacks in turn, and the bundled
 * one then opens its asset files. Registration therefore has to come before a page collects, or
 * its entries are missing from that result.
 */
#include "shell/licences.h"

#include "platform/paths.h"

#include <QDebug>
#include <QFile>

namespace {

QString readAsset(const QString& assetsDir, const QStringList& parts) {
    QFile file(joinPath(assetsDir, parts));
    if (!file.open(QIODevice::ReadOnly)) {
        // Logs only the relative path, such as fonts/Figtree-OFL.txt; the entry itself stays in
        // the list under its package name.
        qDebug().noquote() << "licence text not shipped:" << parts.join(u'/');
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

const char kApacheNotice[] =
    "MediaPipe Tasks Vision and the Face Landmarker model are licensed under the Apache "
    "License, Version 2.0 (the \"License\"); you may not use these files except in compliance "
    "with the License. You may obtain a copy of the License at\n\n"
    "    http://www.apache.org/licenses/LICENSE-2.0\n\n"
    "Unless required by applicable law or agreed to in writing, software distributed under the "
    "License is distributed on an \"AS IS\" BASIS, WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, "
    "either express or implied. See the License for the specific language governing permissions "
    "and limitations under the License.\n";

} // namespace

LicenceRegistry& LicenceRegistry::instance() {
    static LicenceRegistry registry;
    return registry;
}

// Duplicates are not filtered: registering the same source twice lists its entries twice.
void LicenceRegistry::addSource(Source source) {
    sources_.append(std::move(source));
}

// Nothing is cached, so each call reads the files again. A source must not add or clear sources
// while it runs, since this loop is still walking the list.
QList<LicenceEntry> LicenceRegistry::entries() const {
    QList<LicenceEntry> all;
    for (const auto& source : sources_)
        all += source();
    return all;
}

void LicenceRegistry::clear() {
    sources_.clear();
}

void registerBundledLicences(const QString& assetsDir) {
    // Captures the directory by value because the callback runs after this function has returned.
    LicenceRegistry::instance().addSource([assetsDir] {
        return QList<LicenceEntry>{
            {"Animated Noto Emoji (Google)",
             readAsset(assetsDir, {"emoji", "animated", "NOTICE.md"})},
            {"Figtree", readAsset(assetsDir, {"fonts", "Figtree-OFL.txt"})},
            {"Outfit", readAsset(assetsDir, {"fonts", "Outfit-OFL.txt"})},
            {"Material Icons (Google)",
             readAsset(assetsDir, {"fonts", "MaterialIcons-LICENCE.txt"})},
            {"MediaPipe Tasks Vision 0.10.35 and Face Landmarker model (Google)",
             QString::fromLatin1(kApacheNotice)},
        };
    });
}
