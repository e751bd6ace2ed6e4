#include "discover/reels_qml.h"

#include "discover/comments/comments_panel.h"
#include "discover/reel_controls/reel_grid_model.h"
#include "discover/reels_tab/reels_tab.h"
#include "discover/ui/reel_sheets.h"
#include "discover/viewer/reels_viewer.h"

#include <QQmlEngine>

void registerReelsQml() {
    const char* uri = "Varnok.Discover";
    const QString made = QStringLiteral("made by the reels screens");
    qmlRegisterUncreatableType<ReelsTab>(uri, 1, 0, "ReelsTabModel", made);
    qmlRegisterUncreatableType<ReelsViewer>(uri, 1, 0, "ReelsViewerModel", made);
    qmlRegisterUncreatableType<ReelPage>(uri, 1, 0, "ReelPageModel", made);
    qmlRegisterUncreatableType<ReelGridModel>(uri, 1, 0, "ReelGridModel", made);
    qmlRegisterUncreatableType<ChoiceSheetModel>(uri, 1, 0, "ChoiceSheetModel", made);
    qmlRegisterUncreatableType<InfoDialogModel>(uri, 1, 0, "InfoDialogModel", made);
    qmlRegisterUncreatableType<ReelSheetHost>(uri, 1, 0, "ReelSheetHost", made);
    qmlRegisterUncreatableType<CommentsPanel>(uri, 1, 0, "CommentsPanel", made);
}
