#include "shell/shell_types.h"

#include "business/business_hub.h"
#include "calls/screens/video_renderer.h"
#include "chat/chat_qml.h"
#include "creator/creator_qml.h"
#include "discover/reels_qml.h"
#include "l10n/l10n_qml_register.h"
#include "linking/desktop_link_screen_model.h"
#include "linking/qr_code_item.h"
#include "onboarding/onboarding_types.h"
#include "profiles_public/owner_openers.h"
#include "profiles_public/profiles_qml.h"
#include "settings/settings_types.h"
#include "shell/add_account_page.h"
#include "shell/app_scope.h"
#include "shell/home_shell_state.h"
#include "shell/quillmoor_app_state.h"
#include "theme/theme_types.h"

#include <QQmlEngine>

void registerShellTypes() {
    static bool done = false;
    if (done)
        return;
    done = true;
    registerThemeTypes();
    // The root mirrors its layout by the language's direction.
    registerL10nQml();
    // The root and the add-account page show the onboarding flow under the harness.
    registerOnboardingTypes();
    // The conversation screens inside the home shell.
    registerChatQml();
    registerSettingsTypes();
    // The reels area's feed and its pages.
    registerReelsQml();
    registerCreatorQml();
    registerProfilesQml();
    // Every studio opens the owner's profile tools.
    installOwnerOpeners();
    // Business views reach the running slot's controller through this singleton.
    registerBusinessTypes();
    // The call screens, their bars and the calls tab.
    registerCallsQml();
    qmlRegisterType<QrCodeItem>("Varnok", 1, 0, "QrCodeItem");
    qmlRegisterUncreatableType<QuillmoorAppState>("Varnok", 1, 0, "QuillmoorAppState",
                                                  "made by the app");
    // Uncreatable: QML only reads `AppScope.scope`, which the root sets from the app state.
    qmlRegisterUncreatableType<AppScope>("Varnok", 1, 0, "AppScope", "made by the app state");
    qmlRegisterUncreatableType<AddAccountPage>("Varnok", 1, 0, "AddAccountPageModel",
                                               "made by the app state");
    qmlRegisterUncreatableType<HomeShellState>("Varnok", 1, 0, "HomeShellState",
                                               "made by the app state");
    qmlRegisterUncreatableType<DesktopLinkScreenModel>("Varnok", 1, 0, "DesktopLinkScreenModel",
                                                       "made by the app state");
}
