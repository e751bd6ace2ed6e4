#pragma once

// One profile screen or part filling an offscreen window through the tests' host page, found by
// its objectName keys.
#include "kit/qml_harness.h"

#include <QQuickItem>
#include <QString>
#include <memory>

// `file` is a qrc: address, or a file name of the profile screens' QML; the model goes in as
// `property`, mirrored for a right-to-left language when `rtl`.
inline std::unique_ptr<kit::QmlHarness> showProfilesPart(QObject* model, const QString& file,
                                                         bool rtl = false,
                                                         const char* property = "model") {
    return std::make_unique<kit::QmlHarness>(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/profiles_ui/ProfilesUiHost.qml")),
        QVariantMap{{"page", file.startsWith(QLatin1String("qrc:"))
                                 ? file
                                 : QStringLiteral("qrc:/varnok/profiles_public/") + file},
                    {"model", QVariant::fromValue(model)},
                    {"modelProperty", QString::fromLatin1(property)},
                    {"rtl", rtl}},
        QSize(480, 900));
}

// Whether an item of exactly this name shows.
inline bool shownByName(kit::QmlHarness& ui, const QString& name) {
    for (QQuickItem* item : ui.findAll(name))
        if (item->objectName() == name && item->isVisible())
            return true;
    return false;
}
