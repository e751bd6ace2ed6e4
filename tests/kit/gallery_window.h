#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QObject;
class QQuickView;

namespace kit {

// What a gallery program was asked for: `program <state> [dark] [ar]`.
struct GalleryChoice {
    QString state;
    bool dark = false;
    bool arabic = false;
};

// Reads the arguments against the program's states; none (after printing the usage) for a
// missing or unknown state, which the program answers with exit code 2.
std::optional<GalleryChoice> galleryChoice(QStringList args, const QStringList& states,
                                           const char* program);

// The app's fonts from the build's assets, the theme in the chosen shade and, for Arabic, the
// right-to-left direction.
void startGallery(const GalleryChoice& choice);

// Shows the QML type from the folder (a "qrc:/…" path) on `model`, in a phone-wide column in the
// middle of a 1280 × 720 window, mirrored as the app's root mirrors it, and announces its first
// frame; false when the QML did not load.
bool showInPhoneColumn(QQuickView& view, const QString& folder, const QString& type, QObject* model,
                       const GalleryChoice& choice, const QString& title);

} // namespace kit
