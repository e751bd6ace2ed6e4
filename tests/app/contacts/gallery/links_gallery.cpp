// Shows the search, archive, request, open-group, invite-link and own-QR screens over seeded
// fakes in a real 1280 x 720 window, for screenshots:
// links_gallery <state> [light|dark] [language]. Runs until the window is closed.

#include "../fake_groups_api.h"
#include "chat/chat_list_model.h"
#include "chat/chat_screen_engine.h"
#include "chat/search_model.h"
#include "chat/thread_list_models.h"
#include "contacts/group_link_models.h"
#include "contacts/my_qr_model.h"
#include "contacts/open_chat_with.h"
#include "contacts/open_groups.h"
#include "contacts/openness_models.h"
#include "contacts/public_groups_model.h"
#include "fake_chat_screen_engine.h"
#include "kit/first_frame.h"
#include "kit/gallery_app.h"
#include "l10n/l10n_qml.h"
#include "l10n/locale_scope.h"
#include "linking/qr_code_item.h"
#include "platform/clock.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <memory>

// Named, not anonymous: the galleries share compile batches.
namespace links_gallery {

// The fakes key their tables by these ids. The names and usernames the pages draw come from what
// World fills in below, where the own account gets no entry.
const QString kMe = QStringLiteral("me-account-id");
const QString kBob = QStringLiteral("bob-account-id");
const QString kCarol = QStringLiteral("carol-account-id");
const QString kDana = QStringLiteral("dana-account-id");
const QString kEve = QStringLiteral("eve-account-id");

// The search model wants somewhere to send a picked result. The gallery has no conversation screen
// to go to, so the call does nothing.
struct NoOpener final : ChatOpener {
    void showConversation(const QString&, bool) override {}
};

// Members are built in this order and destroyed in reverse: the engine is built on the clock and
// the api on the timers, so both must stay below what they use. The models refer to these objects
// too, which is why a World has to outlive the model made from it.
struct World {
    SystemClock clock;
    SystemTimers timers;
    FakeChatScreenEngine engine{kMe, clock};
    std::shared_ptr<FakeGroupsApi> api = std::make_shared<FakeGroupsApi>(timers);
    NoOpener opener;
    ChatListNavigator navigator;

    World() {
        engine.names = {{kBob, QStringLiteral("Bob Marsh")},
                        {kCarol, QStringLiteral("Carol")},
                        {kDana, QStringLiteral("Dana Bowen")},
                        {kEve, QStringLiteral("Eve")}};
        engine.usernames = {{kBob, QStringLiteral("bob_marsh")},
                            {kCarol, QStringLiteral("carol")},
                            {kDana, QStringLiteral("dana")},
                            {kEve, QStringLiteral("eve")}};
        // Messages are dated back from the moment of seeding, so the lists look equally old
        // whenever the gallery runs: 60 * 26 is 26 hours ago, 60 * 24 * 9 is nine days.
        const auto ago = [this](int minutes) {
            return clock.now() - std::chrono::minutes(minutes);
        };
        // The seeded texts are written around the query "bo", which the search state types: it
        // occurs in Bob's name, in "Bobsled", and inside "thick boots" in the longer message.
        engine.addThread(fakeDirect(QStringLiteral("bob"), kBob, kMe));
        engine.addText(QStringLiteral("bob"), kBob, QStringLiteral("Bobsled tickets are booked"),
                       ago(60 * 26));
        engine.addText(QStringLiteral("bob"), kMe,
                       QStringLiteral("Great, bring the thick boots. The forecast says minus "
                                      "twelve at the top, and the lift opens at eight."),
                       ago(90));
        ChatThread& club = engine.addThread(
            fakeGroup(QStringLiteral("club"), {{kMe, QStringLiteral("admin")},
                                               {kCarol, QStringLiteral("member")},
                                               {kDana, QStringLiteral("member")}}));
        // Title and openness are filled in through the returned reference before another thread is
        // added. The count of 3 in the openness agrees with the three members seeded above.
        club.title = QStringLiteral("Book club");
        club.conversation.openness =
            GroupPreview{QStringLiteral("club"),
                         true,
                         3,
                         QStringLiteral("Book club Malmö"),
                         QStringLiteral("One novel a month, read slowly and argued about."),
                         true};
        engine.addText(QStringLiteral("club"), kCarol,
                       QStringLiteral("Next book: the one about the boatbuilder"), ago(300));
        // Unlike the club, this group is given no title here, and its message adds another word
        // with "bo" in it, "bonfire".
        engine.addThread(fakeGroup(QStringLiteral("untitled"), {{kMe, QStringLiteral("admin")},
                                                                {kEve, QStringLiteral("member")}}));
        engine.addText(QStringLiteral("untitled"), kEve, QStringLiteral("bonfire on Friday?"),
                       ago(60 * 24 * 9));

        // Two archived threads follow, one direct and one group, so the archive page has both
        // kinds of row, 40 and 200 days old.
        ChatThread& old = engine.addThread(fakeDirect(QStringLiteral("old"), kEve, kMe));
        old.archived = true;
        engine.addText(QStringLiteral("old"), kEve, QStringLiteral("Thanks for the lift!"),
                       ago(60 * 24 * 40));
        ChatThread& gone =
            engine.addThread(fakeGroup(QStringLiteral("trip"), {{kMe, QStringLiteral("member")},
                                                                {kBob, QStringLiteral("admin")}}));
        gone.title = QStringLiteral("Lisbon 2025");
        gone.archived = true;
        engine.addText(QStringLiteral("trip"), kBob, QStringLiteral("Photos are in the album"),
                       ago(60 * 24 * 200));

        // The fourth argument, which the direct chats above leave out, is what makes these two
        // chats requests waiting for the own account.
        engine.addThread(fakeDirect(QStringLiteral("req-dana"), kDana, kMe, kMe));
        engine.addText(QStringLiteral("req-dana"), kDana,
                       QStringLiteral("Hi! We met at the climbing wall on Sunday."), ago(40));
        engine.addThread(fakeDirect(QStringLiteral("req-carol"), kCarol, kMe, kMe));
        engine.addText(QStringLiteral("req-carol"), kCarol, QStringLiteral("Is this the bike?"),
                       ago(60 * 5));

        // The order matters: the join sheet states take the first entry for the open form and the
        // second, whose last flag is true, for the approval form. The third has no description, so
        // the public search also shows a result without one. All three titles begin with "Bo", to
        // suit the query used there.
        api->found = {
            GroupPreview{QStringLiteral("g1"), true, 214, QStringLiteral("Board games Lund"),
                         QStringLiteral("Weekly game nights in the old library. Beginners "
                                        "welcome, we teach every game."),
                         false},
            GroupPreview{QStringLiteral("g2"), true, 38, QStringLiteral("Boat owners, west coast"),
                         QStringLiteral("Moorings, winter storage and spare parts."), true},
            GroupPreview{QStringLiteral("g3"), true, 7, QStringLiteral("Bonsai"), std::nullopt,
                         false}};
        // Two links cover both forms of the list: this one gets no expiry, while the second runs
        // out 20 hours after seeding. Links and join requests are stored under the conversation id
        // "club", so a model opened on another id would not find them.
        InviteLink always;
        always.token = QStringLiteral("Qw3rTy7uIo9pAs1dFg2hJk");
        always.url = QStringLiteral("https://web.varnok.invalid/g/") + always.token;
        always.uses = 12;
        InviteLink day;
        day.token = QStringLiteral("Zx8cVb5nM4lKj3hG2fD1sA");
        day.url = QStringLiteral("https://web.varnok.invalid/g/") + day.token;
        day.uses = 1;
        day.expiresAt = clock.now() + std::chrono::hours(20);
        api->links.insert(QStringLiteral("club"), {always, day});
        // The two who ask are not among the club's members, me, Carol and Dana, as befits people
        // still waiting to get in.
        api->requests.insert(QStringLiteral("club"), {kBob, kEve});
    }
};

// Stands in for the request that fetches the own account. The username is held by the returned
// callable and not by the coroutine frame, so if a co_await is ever added before its use, the
// callable must stay alive until the task ends.
MyQrModel::LoadMe meWith(std::optional<QString> username) {
    return [username]() -> QCoro::Task<Json> {
        Json j = Json::object();
        // A missing username is sent as an explicit null, so the key is present in both cases.
        j["username"] = username ? Json(username->toStdString()) : Json(nullptr);
        co_return j;
    };
}

// These are the names the argument reader accepts. The body below picks its branch partly by
// prefix, and its last branch takes whatever is left, so a new name starting with "search",
// "join-sheet" or "invite" lands in that group, and one matching nothing gets the QR page unless
// it has a branch of its own.
const QStringList& states() {
    static const QStringList all = {"search-results",
                                    "search-nothing",
                                    "archived",
                                    "requests",
                                    "join-sheet-open",
                                    "join-sheet-approval",
                                    "join-sheet-private",
                                    "public-groups",
                                    "open-group-settings",
                                    "invite-links",
                                    "invite-lifetimes",
                                    "join-requests",
                                    "my-qr",
                                    "my-qr-needs-username"};
    return all;
}

const kit::Gallery entry("links_gallery", [](QGuiApplication& app, const QStringList& arguments) {
    const std::optional<kit::GalleryArgs> args =
        kit::readGalleryArgs(arguments, "links_gallery", states());
    // Arguments that can't be read end the run with 2, before any data is seeded or a window
    // opened.
    if (!args)
        return 2;
    const QString& state = args->state;
    // The QML engine must know the type by the time the page that uses it is loaded, so it is
    // registered up front.
    qmlRegisterType<QrCodeItem>("Varnok", 1, 0, "QrCodeItem");
    LocaleScope scope(appDelegates());
    // The scope is prepared from the arguments first and the context taken from it afterwards; the
    // models below are all built with that context.
    kit::prepareGallery(*args, scope);
    const BuildContext ctx = contextOf(scope);

    // The order of these locals is their lifetime: the QML engine declared further down goes
    // first, then the model its page shows, then the World the model refers to.
    World world;
    std::unique_ptr<QObject> model;
    QString kind;
    QString popup; // a popup of the page opened once it shows
    const QString webBase = QStringLiteral("https://web.varnok.invalid");
    if (state.startsWith(QLatin1String("search"))) {
        // Models that need a call of their own type are held by a plain pointer first, because the
        // owning pointer only knows QObject. Ownership passes with the reset.
        auto* m = new SearchScreenModel(world.engine, ctx, world.clock, world.opener);
        // "zebra crossing" occurs in no seeded name, title or message, which gives the page
        // without results.
        m->setQuery(state == QLatin1String("search-nothing") ? QStringLiteral("zebra crossing")
                                                             : QStringLiteral("bo"));
        model.reset(m);
        kind = QStringLiteral("search");
    } else if (state == QLatin1String("archived")) {
        model = std::make_unique<ArchivedModel>(world.engine, ctx, world.clock, &world.navigator);
        kind = QStringLiteral("archived");
    } else if (state == QLatin1String("requests")) {
        model = std::make_unique<RequestsModel>(world.engine, ctx, world.clock, &world.navigator);
        kind = QStringLiteral("requests");
    } else if (state.startsWith(QLatin1String("join-sheet"))) {
        GroupPreview p = world.api->found.first();
        if (state == QLatin1String("join-sheet-approval"))
            p = world.api->found.at(1);
        std::optional<QString> token;
        if (state == QLatin1String("join-sheet-private")) {
            // The private form is reached by its token alone. The preview is stored under that
            // token, with neither title nor description, and its id "g9" is not among the public
            // results.
            token = QStringLiteral("Pr1vAtEl1nK0000000000a");
            world.api->previews.insert(*token, GroupPreview{QStringLiteral("g9"), false, 23,
                                                            std::nullopt, std::nullopt, false});
        }
        // The model gets either a token or a ready preview, never both. With a token the preview
        // still has to be fetched, hence the load below.
        auto* m = new JoinGroupSheetModel(world.api, &world.engine, ctx, {}, token,
                                          token ? std::nullopt : std::optional(p));
        if (token)
            QCoro::waitFor(m->load());
        model.reset(m);
        kind = QStringLiteral("join");
        popup = QStringLiteral("gallery-join-sheet");
    } else if (state == QLatin1String("public-groups")) {
        auto* m = new PublicGroupsModel(world.api, ctx);
        // Waiting here runs the event loop until the search has finished, so the results are in
        // the model before the page is created.
        QCoro::waitFor(m->searchNow(QStringLiteral("bo")));
        model.reset(m);
        kind = QStringLiteral("publicGroups");
    } else if (state == QLatin1String("open-group-settings")) {
        // Nothing is loaded for this state: World has already put the club's openness on its
        // thread.
        model = std::make_unique<OpenGroupSettingsModel>(world.api, world.engine,
                                                         QStringLiteral("club"), ctx);
        kind = QStringLiteral("openness");
    } else if (state.startsWith(QLatin1String("invite"))) {
        auto* m = new InviteLinksModel(world.api, QStringLiteral("club"), ctx);
        QCoro::waitFor(m->load());
        model.reset(m);
        kind = QStringLiteral("inviteLinks");
        // Both invite states share the model and the page; this one also opens the page's
        // lifetimes popup on top.
        if (state == QLatin1String("invite-lifetimes"))
            popup = QStringLiteral("invite-lifetimes");
    } else if (state == QLatin1String("join-requests")) {
        auto* m = new JoinRequestsModel(world.api, world.engine, QStringLiteral("club"), ctx);
        QCoro::waitFor(m->load());
        model.reset(m);
        kind = QStringLiteral("joinRequests");
    } else {
        // Both QR states end up here. Any name other than "my-qr" gets a null username, which
        // leads to the page asking for one.
        const bool named = state == QLatin1String("my-qr");
        auto* m = new MyQrModel(
            ctx, webBase,
            meWith(named ? std::optional(QStringLiteral("alice.berg")) : std::nullopt));
        QCoro::waitFor(m->load());
        model.reset(m);
        kind = QStringLiteral("myQr");
    }

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    installLocaleScope(engine, scope);
    // Stays empty when the state has no popup.
    std::function<void(QQuickItem*)> afterFirstFrame;
    if (!popup.isEmpty()) {
        // The name is copied into the callback because it runs later, once the window has drawn.
        // The popup is looked up by object name through the whole page, so the string must match
        // the QML exactly; if nothing is found, the page simply stays without it.
        afterFirstFrame = [popup](QQuickItem* root) {
            if (QObject* p = root->findChild<QObject*>(popup))
                QMetaObject::invokeMethod(p, "open");
        };
    }
    // The kind tells the page which screen to build around the model. The model is lent as a bare
    // pointer and stays owned by this function, which returns the window's exit code.
    return kit::runGalleryWindow(
        engine, QUrl(QStringLiteral("qrc:/varnok/links_gallery/LinksGallery.qml")),
        {{QStringLiteral("kind"), kind},
         {QStringLiteral("model"), QVariant::fromValue<QObject*>(model.get())}},
        QStringLiteral("Links gallery"), afterFirstFrame);
});

} // namespace links_gallery
