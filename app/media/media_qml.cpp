/*
 * Makes the media classes known to the QML engine, which has to happen before QML that imports
 * their module is loaded. Only SecureScreen can be created from QML; the others are made in C++
 * and handed over.
 */
#include "media/media_qml.h"

#include "media/file_pick_request.h"
#include "media/protected_video_model.h"
#include "media/quality_sheet_model.h"
#include "media/save_dialog_request.h"
#include "media/secure_screen.h"

#include <QQmlEngine>

void registerMediaQml() {
    qmlRegisterType<SecureScreen>("Varnok.Media", 1, 0, "SecureScreen");
    // The last argument is the error text QML reports when a document tries to create the type
    // itself.
    qmlRegisterUncreatableType<ProtectedVideoModel>("Varnok.Media", 1, 0, "ProtectedVideoModel",
                                                    QStringLiteral("made by the chat screens"));
    qmlRegisterUncreatableType<QualitySheetModel>("Varnok.Media", 1, 0, "QualitySheetModel",
                                                  QStringLiteral("made by askQuality"));
    qmlRegisterUncreatableType<SaveDialogRequest>("Varnok.Media", 1, 0, "SaveDialogRequest",
                                                  QStringLiteral("made by the app root"));
    qmlRegisterUncreatableType<FilePickRequest>("Varnok.Media", 1, 0, "FilePickRequest",
                                                QStringLiteral("made by the app root"));
}
