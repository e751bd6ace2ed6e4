#include "profiles_public/profiles_qml.h"

#include "profiles_public/follow_lists.h"
#include "profiles_public/profile_header.h"
#include "profiles_public/public_profile_screen.h"
#include "profiles_public/reel_grid_tab.h"
#include "profiles_public/verified_badges.h"

#include <QQmlEngine>

void registerProfilesQml() {
    const char* uri = "Varnok.Profiles";
    const QString made = QStringLiteral("made by the profile screens");
    qmlRegisterType<VerifiedBadgeLook>(uri, 1, 0, "VerifiedBadgeLook");
    qmlRegisterUncreatableType<ProfileHeader>(uri, 1, 0, "ProfileHeaderModel", made);
    qmlRegisterUncreatableType<ReelGridTab>(uri, 1, 0, "ReelGridTabModel", made);
    qmlRegisterUncreatableType<PublicProfileScreen>(uri, 1, 0, "PublicProfileModel", made);
    qmlRegisterUncreatableType<FollowListsScreen>(uri, 1, 0, "FollowListsModel", made);
    qmlRegisterUncreatableType<FollowListTab>(uri, 1, 0, "FollowListModel", made);
}
