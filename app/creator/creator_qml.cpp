/*
 * Registers the creator screens' C++ classes in one QML module, all as uncreatable: QML can name
 * the types and use objects handed to it, but can't make its own. Call it before loading QML that
 * imports the module.
 */
#include "creator/creator_qml.h"

#include "creator/analytics_cards.h"
#include "creator/analytics_screen.h"
#include "creator/comment_queue_screen.h"
#include "creator/confirm_creator.h"
#include "creator/creator_pages.h"
#include "creator/creator_rows.h"
#include "creator/creator_tools_screen.h"
#include "creator/moderators_screen.h"
#include "creator/schedule_tile.h"
#include "creator/scheduled_screen.h"
#include "shell/pick_requests.h"

#include <QQmlEngine>

void registerCreatorQml() {
    using namespace creator;
    const char* uri = "Varnok.Creator";
    // QML reports this text when a document tries to create one of these types.
    const QString made = QStringLiteral("made by the creator screens");
    // The quoted name is the one QML sees and may differ from the class name, as QueueList does
    // from QueueListModel. Changing it breaks the documents that use it.
    qmlRegisterUncreatableType<CreatorToolsScreen>(uri, 1, 0, "CreatorToolsScreenModel", made);
    qmlRegisterUncreatableType<CreatorToolsTile>(uri, 1, 0, "CreatorToolsTileModel", made);
    // CreatorPage is abstract, so it could not be registered as creatable; registering it lets QML
    // name the base type.
    qmlRegisterUncreatableType<CreatorPage>(uri, 1, 0, "CreatorPageModel", made);
    qmlRegisterUncreatableType<AnalyticsScreen>(uri, 1, 0, "AnalyticsScreenModel", made);
    qmlRegisterUncreatableType<ReelAnalyticsScreen>(uri, 1, 0, "ReelAnalyticsScreenModel", made);
    qmlRegisterUncreatableType<AnalyticsCardsModel>(uri, 1, 0, "AnalyticsCardsModel", made);
    qmlRegisterUncreatableType<ScheduledScreen>(uri, 1, 0, "ScheduledScreenModel", made);
    qmlRegisterUncreatableType<ScheduleTile>(uri, 1, 0, "ScheduleTileModel", made);
    qmlRegisterUncreatableType<ModeratorsScreen>(uri, 1, 0, "ModeratorsScreenModel", made);
    qmlRegisterUncreatableType<ModeratingScreen>(uri, 1, 0, "ModeratingScreenModel", made);
    qmlRegisterUncreatableType<CommentQueueScreen>(uri, 1, 0, "CommentQueueScreenModel", made);
    qmlRegisterUncreatableType<QueueList>(uri, 1, 0, "QueueListModel", made);
    qmlRegisterUncreatableType<CreatorQuestion>(uri, 1, 0, "CreatorQuestion", made);
    qmlRegisterUncreatableType<CreatorRows>(uri, 1, 0, "CreatorRows", made);
    qmlRegisterUncreatableType<DatePickRequest>(uri, 1, 0, "DatePickRequest", made);
    qmlRegisterUncreatableType<TimePickRequest>(uri, 1, 0, "TimePickRequest", made);
}
