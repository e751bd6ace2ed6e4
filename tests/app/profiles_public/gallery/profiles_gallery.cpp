// Shows the public-profile screens over canned server answers in a real 1280 x 720 window, for
// screenshots: profiles_gallery <state> [light|dark] [language]. Runs until the window closes.

#include "discover/discover_api.h"
#include "kit/first_frame.h"
#include "kit/recording_proxy.h"
#include "l10n/l10n_qml.h"
#include "l10n/l10n_qml_register.h"
#include "l10n/locale_scope.h"
#include "platform/detach.h"
#include "profiles_public/follow_lists.h"
#include "profiles_public/profile_header.h"
#include "profiles_public/public_profile_screen.h"
#include "shell/app_mount.h"
#include "shell/app_navigator.h"
#include "shell/shell_types.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

using kit::ProxyAnswer;
using kit::RecordingProxy;

const QStringList& galleryStates() {
    static const QStringList states = {
        "profile", "profile-own",   "profile-locked", "profile-failed",      "profile-block",
        "hearts",  "header-studio", "follow-lists",   "follow-lists-locked", "follow-lists-empty"};
    return states;
}

QByteArray pageOf(bool mine, bool locked) {
    QByteArray b =
        R"({"handle":"bob","display_name":"Bob Lindqvist","verified":true,)"
        R"("bio":"Coffee, cameras and long walks by the harbour. New reels on Sundays.",)"
        R"("followers":1250,"following_count":318,"likes":48200,)"
        R"("call_hours":{"from":540,"to":1050,"utc_offset":60,"now":false},)";
    b += QByteArray("\"mine\":") + (mine ? "true" : "false") +
         ",\"locked\":" + (locked ? "true" : "false");
    b += R"(,"account_id":"acc-bob","reels":[)";
    for (int i = 0; i < 4; ++i)
        b += QByteArray(i ? "," : "") + R"({"id":"r)" + QByteArray::number(i) +
             R"(","author":{"handle":"bob"},"caption":"Harbour walk )" + QByteArray::number(i + 1) +
             R"(","likes":)" + QByteArray::number(120 * (i + 1)) +
             (i == 0 ? R"(,"pinned":true)" : "") + "}";
    b += "]}";
    return b;
}

void seed(RecordingProxy& proxy, const QString& state) {
    // Each answer is for its path alone, with or without a query.
    auto on = [&](const char* path, int status, const QByteArray& body) {
        const QByteArray target = QByteArray("/discover") + path;
        proxy.answer(
            [target](const kit::RecordedRequest& r) {
                return r.target == target || r.target.startsWith(target + "?");
            },
            ProxyAnswer{status, body, {}});
    };
    on("/v1/profiles/bob/reposts", 200, R"({"reels":[]})");
    on("/v1/profiles/bob/followers", 200,
       R"({"people":[{"following":true,"handle":"ann","display_name":"Ann Berg"},)"
       R"({"following":false,"handle":"carl.k","display_name":""},)"
       R"({"following":false,"mine":true,"handle":"alice","display_name":"Alice"},)"
       R"({"following":false,"handle":"dora_w","display_name":"Dora Wilde","verified":true}]})");
    on("/v1/profiles/bob/following", 200,
       state == QLatin1String("follow-lists-locked") ? QByteArray(R"({"locked":true})")
                                                     : QByteArray(R"({"people":[]})"));
    if (state == QLatin1String("follow-lists-locked"))
        on("/v1/profiles/bob/followers", 200, R"({"locked":true})");
    if (state == QLatin1String("follow-lists-empty"))
        on("/v1/profiles/bob/followers", 200, R"({"people":[]})");
    if (state == QLatin1String("profile-failed"))
        on("/v1/profiles/bob", 500, R"({"error":"unexpected"})");
    else
        on("/v1/profiles/bob", 200,
           pageOf(state == QLatin1String("profile-own"), state == QLatin1String("profile-locked")));
}

ProfileHeaderOptions studioHeader() {
    ProfileHeaderOptions o;
    o.profile.handle = QStringLiteral("alice");
    o.profile.displayName = QStringLiteral("Alice Moreau");
    o.profile.bio = QStringLiteral("Drawing every day. Ink, paper and sometimes a tablet.");
    o.profile.verified = true;
    o.visitsToday = 14;
    o.coins = 230;
    o.giftsReceived = 6;
    o.followersCount = 18400;
    o.followingCount = 96;
    o.heartsCount = 1200000;
    o.callHours = CallHours{540, 1020, 60, true};
    const auto noop = [] {};
    o.onFollowers = o.onFollowing = o.onHearts = o.onWallet = noop;
    o.onPhoto = o.onSwitchProfile = o.onLibrary = noop;
    o.buttons << HeaderButton{QStringLiteral("edit-profile"),
                              QStringLiteral("Edit profile"),
                              QStringLiteral("edit"),
                              HeaderButton::Look::primary,
                              true,
                              noop}
              << HeaderButton{QStringLiteral("share-profile"),
                              QStringLiteral("Share profile"),
                              QStringLiteral("share"),
                              HeaderButton::Look::outline,
                              true,
                              noop};
    return o;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString state = args.value(1);
    const QString theme = args.value(2, QStringLiteral("light"));
    if (!galleryStates().contains(state) ||
        (theme != QLatin1String("light") && theme != QLatin1String("dark"))) {
        std::fprintf(stderr, "usage: profiles_gallery %s [light|dark] [language]\n",
                     qPrintable(galleryStates().join(QLatin1Char('|'))));
        return 2;
    }
    useAppFonts(QCoreApplication::applicationDirPath() + "/../../bin/data/assets");
    registerThemeTypes();
    registerL10nQml();
    registerShellTypes();
    const bool dark = theme == QLatin1String("dark");
    Tokens::instance().setDark(dark);
    AppTheme::instance().apply(dark);
    LocaleScope scope(appDelegates());
    scope.setDeviceLocales({});
    scope.setFixedLocale(Locale::parse(args.value(3, QStringLiteral("en"))));
    scope.applyToApplication();

    RecordingProxy proxy;
    seed(proxy, state);
    DiscoverApi discover(
        proxy.url() + "/discover",
        []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("gallery"); },
        nullptr, DiscoverTimeouts{});
    AppNavigator navigator;
    ProfilesEnv env;
    env.discover = &discover;
    env.navigator = &navigator;
    env.ctx = contextOf(scope);

    std::unique_ptr<QObject> model;
    QString file;
    QString modelName = QStringLiteral("model");
    std::function<void()> open;
    if (state.startsWith(QLatin1String("profile")) || state == QLatin1String("hearts")) {
        auto* screen = new PublicProfileScreen(env, QStringLiteral("bob"));
        model.reset(screen);
        file = QStringLiteral("PublicProfileScreen.qml");
        if (state == QLatin1String("profile-block"))
            open = [screen] { detach(screen, screen->block(), QStringLiteral("gallery block")); };
        if (state == QLatin1String("hearts"))
            open = [screen] {
                if (screen->header())
                    screen->header()->tap(QStringLiteral("chip-hearts"));
            };
    } else if (state == QLatin1String("header-studio")) {
        model = std::make_unique<ProfileHeader>(env, studioHeader());
        file = QStringLiteral("ProfileHeader.qml");
        modelName = QStringLiteral("header");
    } else {
        model = std::make_unique<FollowListsScreen>(env, QStringLiteral("bob"), true);
        file = QStringLiteral("FollowListsScreen.qml");
    }

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    installLocaleScope(engine, scope);
    QQuickWindow window;
    window.setTitle(QStringLiteral("Profiles gallery"));
    window.resize(1280, 720);
    QQmlComponent component(&engine,
                            QUrl(QStringLiteral("qrc:/varnok/profiles_gallery/Gallery.qml")));
    QObject* made = component.createWithInitialProperties(
        {{QStringLiteral("page"), QStringLiteral("qrc:/varnok/profiles_public/") + file},
         {QStringLiteral("model"), QVariant::fromValue<QObject*>(model.get())},
         {QStringLiteral("modelName"), modelName}});
    auto* root = qobject_cast<QQuickItem*>(made);
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(1280, 720));
    if (open) {
        // Once the page has loaded and drawn.
        auto* once = new QObject(root);
        QObject::connect(&window, &QQuickWindow::frameSwapped, once, [once, open] {
            QTimer::singleShot(400, open);
            once->deleteLater();
        });
    }
    kit::announceFirstFrame(window);
    window.show();
    const int code = app.exec();
    delete root;
    return code;
}
