// Shows the info screens over a seeded fake engine in a real 1280 x 720 window, for
// screenshots: info_gallery <state> [light|dark] [language]. Runs until the window is closed.

#include "chat/chat_qml.h"
#include "chat/chat_screen_engine.h"
#include "contacts/contact_info_model.h"
#include "contacts/group_info_model.h"
#include "contacts/mute_tile_model.h"
#include "contacts/new_group_model.h"
#include "contacts/open_chat_with.h"
#include "contacts/safety_number_model.h"
#include "fake_chat_screen_engine.h"
#include "kit/first_frame.h"
#include "l10n/l10n_locale.h"
#include "l10n/l10n_qml.h"
#include "l10n/l10n_qml_register.h"
#include "l10n/locale_scope.h"
#include "platform/clock.h"
#include "shell/app_mount.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

const QString kMe = QStringLiteral("me-account-id");
const QString kBob = QStringLiteral("bob-account-id");
const QString kCarol = QStringLiteral("carol-account-id");
const QString kDana = QStringLiteral("dana-account-id");
const QString kEve = QStringLiteral("eve-account-id");

// The verifier's answer, fixed per state.
class FixedSafety final : public SafetySource {
public:
    std::optional<SafetyState> answer; // none: not available
    QCoro::Task<SafetyState> state(QString, std::optional<QString>) override {
        if (!answer)
            throw std::runtime_error("not set up");
        const SafetyState copy = *answer;
        co_return copy;
    }
    QCoro::Task<void> acknowledge(QString, std::optional<QString>) override { co_return; }
    QCoro::Task<void> markVerified(QString, std::optional<QString>) override { co_return; }
};

struct NoOpener final : ChatOpener {
    void showConversation(const QString&, bool) override {}
};

struct World {
    SystemClock clock;
    SystemTimers timers;
    FakeChatScreenEngine engine{kMe, clock};
    FixedSafety safety;
    NoOpener opener;

    World() {
        engine.names = {{kBob, QStringLiteral("Bob Marsh")},
                        {kCarol, QStringLiteral("Carol")},
                        {kDana, QStringLiteral("Dana")},
                        {kEve, QStringLiteral("Eve")}};
        engine.usernames = {{kBob, QStringLiteral("bob_marsh")},
                            {kCarol, QStringLiteral("carol")},
                            {kDana, QStringLiteral("dana")},
                            {kEve, QStringLiteral("eve")}};
        for (const QString& a : {kBob, kCarol, kDana})
            engine.profiles.insert(
                a, Profile(clock.now(), engine.names.value(a), std::nullopt,
                           a == kBob ? std::optional(QStringLiteral("Sailing, maps and old trains"))
                                     : std::nullopt));
        engine.addThread(fakeDirect(QStringLiteral("dm"), kBob, kMe));
        engine.addThread(fakeDirect(QStringLiteral("mine"), kMe, kBob))
            .conversation.settings.calls = false;
        ChatThread& g =
            engine.addThread(fakeGroup(QStringLiteral("team"), {{kMe, QStringLiteral("admin")},
                                                                {kBob, QStringLiteral("admin")},
                                                                {kCarol, QStringLiteral("member")},
                                                                {kDana, QStringLiteral("member")},
                                                                {kEve, QStringLiteral("member")}}));
        g.title = QStringLiteral("Weekend trip");
        ChatThread& h = engine.addThread(
            fakeGroup(QStringLiteral("hidden"), {{kBob, QStringLiteral("admin")},
                                                 {kMe, QStringLiteral("member")},
                                                 {kCarol, QStringLiteral("member")},
                                                 {kDana, QStringLiteral("member")}}));
        h.title = QStringLiteral("Book club");
        h.conversation.settings.hideMembers = true;
        h.conversation.settings.adminsOnly = true;
    }
};

SafetyState numberOf(bool verified, bool changed) {
    return SafetyState{
        QStringLiteral("052813974460219385716604938271558390142667318205946173820519"), verified,
        changed};
}

const QStringList& states() {
    static const QStringList all = {"contact",
                                    "contact-blocked",
                                    "group-admin",
                                    "group-member-hidden",
                                    "privacy-direct-peer",
                                    "privacy-direct-starter",
                                    "safety",
                                    "safety-changed",
                                    "safety-verified",
                                    "safety-unavailable",
                                    "mute-dialog",
                                    "block-dialog",
                                    "leave-dialog",
                                    "new-group-selected"};
    return all;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString state = args.value(1);
    const QString theme = args.value(2, QStringLiteral("light"));
    if (!states().contains(state) ||
        (theme != QLatin1String("light") && theme != QLatin1String("dark"))) {
        std::fprintf(stderr, "usage: info_gallery %s [light|dark] [language]\n",
                     qPrintable(states().join(QLatin1Char('|'))));
        return 2;
    }
    const QString assets = QCoreApplication::applicationDirPath() + "/../../bin/data/assets";
    useAppFonts(assets);
    registerThemeTypes();
    registerL10nQml();
    registerChatQml();
    const bool dark = theme == QLatin1String("dark");
    Tokens::instance().setDark(dark);
    AppTheme::instance().apply(dark);
    LocaleScope scope(appDelegates());
    scope.setDeviceLocales({});
    scope.setFixedLocale(Locale::parse(args.value(3, QStringLiteral("en"))));
    scope.applyToApplication();
    const BuildContext ctx = contextOf(scope);

    World world;
    std::unique_ptr<QObject> model;
    QString kind;
    std::function<void()> open;
    bool scrollToEnd = false;
    if (state.startsWith(QLatin1String("contact")) || state.startsWith(QLatin1String("privacy")) ||
        state == QLatin1String("mute-dialog") || state == QLatin1String("block-dialog")) {
        if (state == QLatin1String("contact-blocked"))
            world.engine.blocked.insert(kBob);
        const QString id = state == QLatin1String("privacy-direct-starter") ? QStringLiteral("mine")
                                                                            : QStringLiteral("dm");
        if (state == QLatin1String("privacy-direct-peer"))
            world.engine.threadRef(id).conversation.settings.calls = false;
        auto* m = new ContactInfoModel(world.engine, id, ctx, world.clock, world.timers);
        model.reset(m);
        kind = QStringLiteral("contact");
        if (state == QLatin1String("mute-dialog"))
            open = [m] { m->muteModel()->tap(); };
        else if (state == QLatin1String("block-dialog"))
            open = [m] { m->tapBlock(); };
    } else if (state.startsWith(QLatin1String("group")) || state == QLatin1String("leave-dialog")) {
        const QString id = state == QLatin1String("group-member-hidden") ? QStringLiteral("hidden")
                                                                         : QStringLiteral("team");
        auto* m = new GroupInfoModel(world.engine, id, ctx, world.clock, world.timers, nullptr);
        model.reset(m);
        kind = QStringLiteral("group");
        if (state == QLatin1String("leave-dialog"))
            open = [m] { m->askLeave(); };
        // The hidden list's note and rows stand at the end of the page.
        if (state == QLatin1String("group-member-hidden"))
            scrollToEnd = true;
    } else if (state.startsWith(QLatin1String("safety"))) {
        if (state != QLatin1String("safety-unavailable"))
            world.safety.answer = numberOf(state == QLatin1String("safety-verified"),
                                           state == QLatin1String("safety-changed"));
        model = std::make_unique<SafetyNumberModel>(world.engine, world.safety,
                                                    QStringLiteral("dm"), std::nullopt, ctx);
        kind = QStringLiteral("safety");
    } else {
        auto* m = new NewGroupModel(world.engine, ctx, world.opener);
        model.reset(m);
        m->toggle(kCarol);
        m->toggle(kBob);
        kind = QStringLiteral("newGroup");
    }

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    installLocaleScope(engine, scope);
    QQuickWindow window;
    window.setTitle(QStringLiteral("Info gallery"));
    window.resize(1280, 720);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/varnok/info_gallery/Gallery.qml")));
    QObject* made = component.createWithInitialProperties(
        {{QStringLiteral("kind"), kind},
         {QStringLiteral("model"), QVariant::fromValue<QObject*>(model.get())}});
    auto* root = qobject_cast<QQuickItem*>(made);
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(1280, 720));
    if (scrollToEnd) {
        open = [root] {
            if (auto* list = root->findChild<QObject*>(QStringLiteral("group-info-list")))
                QMetaObject::invokeMethod(list, "positionViewAtEnd");
        };
    }
    if (open) {
        auto* once = new QObject(root);
        QObject::connect(&window, &QQuickWindow::frameSwapped, once, [once, open] {
            QTimer::singleShot(50, open);
            once->deleteLater();
        });
    }
    kit::announceFirstFrame(window);
    window.show();
    const int code = app.exec();
    delete root;
    return code;
}
