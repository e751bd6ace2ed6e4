/*
 * Makes the models of the public-profile screens known to QML under one module name, version 1.0.
 * Most are registered as uncreatable: QML can name the type and use its properties, but an
 * instance has to come from C++. The function must run before QML that imports the module is
 * loaded.
 */
#include "profiles_public/profiles_qml.h"

#include "profiles_public/call_hours_screen.h"
#include "profiles_public/follow_lists.h"
#include "profiles_public/profile_header.h"
#include "profiles_public/profile_switcher.h"
#include "profiles_public/profile_views.h"
#include "profiles_public/public_profile_screen.h"
#include "profiles_public/reel_grid_tab.h"
#include "profiles_public/share_profile.h"
#include "profiles_public/shelves.h"
#include "profiles_public/verified_badges.h"
#include "profiles_public/verified_screen.h"
#include "profiles_public/wallet/gift_sheet.h"
#include "profiles_public/wallet/gifts.h"
#include "profiles_public/wallet/wallet_screen.h"

#include <QQmlEngine>

void registerProfilesQml() {
    const char* uri = "Varnok.Profiles";
    // The error text QML reports when it tries to create one of the uncreatable types itself.
    const QString made = QStringLiteral("made by the profile screens");
    // Creatable from QML, which requires a default constructor; GiftLookItem below is the other
    // such type.
    qmlRegisterType<VerifiedBadgeLook>(uri, 1, 0, "VerifiedBadgeLook");
    // The quoted name is the one QML uses and often differs from the class, as with SwitcherSheet
    // and SwitcherSheetModel; changing it breaks the QML that names it.
    qmlRegisterUncreatableType<ProfileHeader>(uri, 1, 0, "ProfileHeaderModel", made);
    qmlRegisterUncreatableType<ReelGridTab>(uri, 1, 0, "ReelGridTabModel", made);
    qmlRegisterUncreatableType<PublicProfileScreen>(uri, 1, 0, "PublicProfileModel", made);
    qmlRegisterUncreatableType<FollowListsScreen>(uri, 1, 0, "FollowListsModel", made);
    qmlRegisterUncreatableType<FollowListTab>(uri, 1, 0, "FollowListModel", made);
    qmlRegisterUncreatableType<ShelvesSection>(uri, 1, 0, "ShelvesSectionModel", made);
    qmlRegisterUncreatableType<ShelfAllScreen>(uri, 1, 0, "ShelfAllModel", made);
    qmlRegisterUncreatableType<MyShelvesList>(uri, 1, 0, "MyShelvesModel", made);
    qmlRegisterUncreatableType<ShelfEditor>(uri, 1, 0, "ShelfEditorModel", made);
    qmlRegisterUncreatableType<SwitcherSheet>(uri, 1, 0, "SwitcherSheetModel", made);
    qmlRegisterUncreatableType<AddProfileScreen>(uri, 1, 0, "AddProfileModel", made);
    qmlRegisterUncreatableType<ActingAsLine>(uri, 1, 0, "ActingAsLineModel", made);
    qmlRegisterUncreatableType<ProfileViewsScreen>(uri, 1, 0, "ProfileViewsModel", made);
    qmlRegisterUncreatableType<ProfileViewsCard>(uri, 1, 0, "ProfileViewsCardModel", made);
    qmlRegisterUncreatableType<CallHoursScreen>(uri, 1, 0, "CallHoursModel", made);
    qmlRegisterUncreatableType<VerifiedScreen>(uri, 1, 0, "VerifiedModel", made);
    qmlRegisterUncreatableType<ShareProfileScreen>(uri, 1, 0, "ShareProfileModel", made);
    qmlRegisterType<GiftLookItem>(uri, 1, 0, "GiftLook");
    qmlRegisterUncreatableType<GiftSheet>(uri, 1, 0, "GiftSheetModel", made);
    qmlRegisterUncreatableType<WalletScreen>(uri, 1, 0, "WalletModel", made);
}
