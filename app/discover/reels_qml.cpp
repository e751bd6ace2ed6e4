/*
 * Makes the reels and discover classes known to QML under one module name and version, so that QML
 * code can import it, name the types and read their enums and properties. registerReelsQml first
 * brings in the filter types, then registers the classes as uncreatable, and last calls the text
 * layer's own registration. Objects therefore reach QML from C++, for example through the QObject*
 * properties of the tab classes. It has to run before an engine loads QML that imports the module.
 */
#include "discover/reels_qml.h"

#include "discover/ads/ad_actions.h"
#include "discover/ads/ads_settings_page.h"
#include "discover/ads/sponsored.h"
#include "discover/captions_review.h"
#include "discover/clip_editor.h"
#include "discover/comments/blocked_words_screen.h"
#include "discover/comments/comments_panel.h"
#include "discover/comments/community_rules_screen.h"
#include "discover/creator_settings_screen.h"
#include "discover/drafts_screen.h"
#include "discover/new_reel.h"
#include "discover/reel_camera_screen.h"
#include "discover/reel_controls/reel_grid_model.h"
#include "discover/reel_editors.h"
#include "discover/reel_text_layer.h"
#include "discover/reels_tab/discover_tab.h"
#include "discover/reels_tab/reels_tab.h"
#include "discover/studio.h"
#include "discover/ui/reel_sheets.h"
#include "discover/viewer/reels_screen.h"
#include "discover/viewer/reels_viewer.h"
#include "filters/filter_strips.h"

#include <QQmlEngine>

void registerReelsQml() {
    // The camera page draws its looks and face effects with the filter types.
    registerFiltersQml();
    // Every registration below shares this module name with version 1.0, and the import statements
    // in QML must match it. A mismatch shows only when the QML loads, not when the C++ compiles.
    const char* uri = "Varnok.Discover";
    // The engine reports this text when QML tries to instantiate one of these types.
    const QString made = QStringLiteral("made by the reels screens");
    // Registering needs the full class with its meta-object, which is why the class headers are
    // included above. The first five QML names carry a Model suffix that the C++ classes lack, so
    // ReelsTab is ReelsTabModel in QML, while the later names equal the class names. The names are
    // plain strings to the compiler, so renaming a class does not rename its QML type.
    qmlRegisterUncreatableType<ReelsTab>(uri, 1, 0, "ReelsTabModel", made);
    qmlRegisterUncreatableType<DiscoverTab>(uri, 1, 0, "DiscoverTabModel", made);
    qmlRegisterUncreatableType<ReelsScreen>(uri, 1, 0, "ReelsScreenModel", made);
    qmlRegisterUncreatableType<ReelsViewer>(uri, 1, 0, "ReelsViewerModel", made);
    qmlRegisterUncreatableType<ReelPage>(uri, 1, 0, "ReelPageModel", made);
    qmlRegisterUncreatableType<ReelGridModel>(uri, 1, 0, "ReelGridModel", made);
    qmlRegisterUncreatableType<ChoiceSheetModel>(uri, 1, 0, "ChoiceSheetModel", made);
    qmlRegisterUncreatableType<InfoDialogModel>(uri, 1, 0, "InfoDialogModel", made);
    qmlRegisterUncreatableType<ConfirmDialogModel>(uri, 1, 0, "ConfirmDialogModel", made);
    qmlRegisterUncreatableType<ReelSheetHost>(uri, 1, 0, "ReelSheetHost", made);
    qmlRegisterUncreatableType<CommentsPanel>(uri, 1, 0, "CommentsPanel", made);
    qmlRegisterUncreatableType<BlockedWordsScreen>(uri, 1, 0, "BlockedWordsScreen", made);
    qmlRegisterUncreatableType<ReelCameraScreen>(uri, 1, 0, "ReelCameraScreen", made);
    qmlRegisterUncreatableType<ClipEditorScreen>(uri, 1, 0, "ClipEditorScreen", made);
    qmlRegisterUncreatableType<ClipStripModel>(uri, 1, 0, "ClipStripModel", made);
    qmlRegisterUncreatableType<ClipsPreview>(uri, 1, 0, "ClipsPreview", made);
    qmlRegisterUncreatableType<CommunityRulesScreen>(uri, 1, 0, "CommunityRulesScreen", made);
    qmlRegisterUncreatableType<SponsoredReelPage>(uri, 1, 0, "SponsoredReelPage", made);
    qmlRegisterUncreatableType<SponsoredCard>(uri, 1, 0, "SponsoredCard", made);
    qmlRegisterUncreatableType<AdWebsiteDialog>(uri, 1, 0, "AdWebsiteDialog", made);
    qmlRegisterUncreatableType<AdWhySheet>(uri, 1, 0, "AdWhySheet", made);
    qmlRegisterUncreatableType<AdsSettingsPage>(uri, 1, 0, "AdsSettingsPage", made);
    qmlRegisterUncreatableType<OverlayEditorScreen>(uri, 1, 0, "OverlayEditorScreen", made);
    qmlRegisterUncreatableType<CoverPickerScreen>(uri, 1, 0, "CoverPickerScreen", made);
    qmlRegisterUncreatableType<CaptionsReviewScreen>(uri, 1, 0, "CaptionsReviewScreen", made);
    qmlRegisterUncreatableType<DraftsScreen>(uri, 1, 0, "DraftsScreen", made);
    qmlRegisterUncreatableType<CreatorSettingsScreen>(uri, 1, 0, "CreatorSettingsScreen", made);
    qmlRegisterUncreatableType<NewReelScreen>(uri, 1, 0, "NewReelScreen", made);
    qmlRegisterUncreatableType<StudioScreen>(uri, 1, 0, "StudioScreen", made);
    qmlRegisterUncreatableType<StudioReelList>(uri, 1, 0, "StudioReelList", made);
    qmlRegisterUncreatableType<AppealDialog>(uri, 1, 0, "AppealDialog", made);
    qmlRegisterUncreatableType<PublicProfileForm>(uri, 1, 0, "PublicProfileForm", made);
    qmlRegisterUncreatableType<FollowRequestsScreen>(uri, 1, 0, "FollowRequestsScreen", made);
    qmlRegisterUncreatableType<SavedReelsScreen>(uri, 1, 0, "SavedReelsScreen", made);
    registerReelTextLayerQml();
}
