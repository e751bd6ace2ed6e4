/*
 * Builds the pages of the reels area from one set of parts and puts them on the app navigator. The
 * contexts made here, for reel pages, entry points, profile screens and notice targets, carry
 * callbacks that lead back to this object, so one page opens the next through the same wiring.
 * Those callbacks hold it through a QPointer and do nothing, or yield false, once it has gone.
 * Pages can outlive the wiring, so many hold the client through a capture on their destroyed
 * signal. Coroutines that wait for a page resume when the navigator reports it closed.
 */
#include "shell/reels_wiring.h"

#include "discover/activity/activity_screen.h"
#include "discover/activity/open_reels_target.h"
#include "discover/clip_editor.h"
#include "discover/comments/blocked_words_screen.h"
#include "discover/comments/community_rules_screen.h"
#include "discover/creator_settings_screen.h"
#include "discover/discover_api.h"
#include "discover/drafts_screen.h"
#include "discover/entry_points/entry_points.h"
#include "discover/new_reel.h"
#include "discover/reels_tab/discover_tab.h"
#include "discover/reels_tab/reels_tab.h"
#include "discover/studio.h"
#include "discover/ui/reel_sheets.h"
#include "discover/view_reports.h"
#include "discover/viewer/reels_screen.h"
#include "l10n/app_language.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/shell/shell_l10n.h"
#include "notices/reels_notices.h"
#include "platform/detach.h"
#include "profiles_public/live/live_list.h"
#include "profiles_public/live/live_room_screen.h"
#include "profiles_public/live/relay_live_room.h"
#include "profiles_public/owner_openers.h"
#include "profiles_public/wallet/gift_sheet.h"
#include "profiles_public/wallet/wallet_screen.h"
#include "settings/settings_wiring.h"
#include "shell/app_navigator.h"
#include "shell/snack_messenger.h"

#include <QCoro/QCoroTask>

namespace {

// A finished task holding false, so that a route which returns a task still has something to await
// when the wiring behind it has gone.
QCoro::Task<bool> noEntryPage() {
    co_return false;
}

// The reel page asks for no answer: the sheet's snacks tell how the gift went.
QCoro::Task<void> giveGift(QPointer<ReelSheetHost> sheets, ProfilesEnv env, GiftTarget target) {
    // The caller detaches this task, so the arguments come by value and live in the coroutine's
    // frame; references would dangle once the tap handler returned. The host is checked and used
    // before the first wait, and not touched after it.
    if (!sheets)
        co_return;
    auto giving = showGiftSheet(sheets.data(), std::move(env), *sheets, std::move(target));
    co_await std::move(giving);
}

} // namespace

// sheets_ is initialised from parts_, because parts has been moved from by then. This relies on
// parts_ being declared before sheets_ in the class; swapping the two members would read one that
// is not yet built.
ReelsWiring::ReelsWiring(Parts parts, QObject* parent)
    : QObject(parent)
    , parts_(std::move(parts))
    , sheets_(parts_.sheets ? parts_.sheets : std::make_shared<ReelSheetHost>()) {
    // The clip editor goes on to this slot's form; the newest wiring holds the opener.
    QPointer<ReelsWiring> self(this);
    // The destructor leaves this opener in place, so it can be called after the wiring has gone.
    // The QPointer is then null and the clip editor gets a plain false.
    ClipEditorScreen::newReelOpener() = [self](NewReelRequest request) {
        return self ? self->openNewReelFrom(std::move(request)) : noEntryPage();
    };
    // Gift sheets of screens that hold only a client (the live room) show over this window.
    giftSheetPlace().install(this, {sheets_.get(), profilesEnv()});
}

// The body runs before the members are destroyed, so the sheet host is still alive while the place
// that points at it is being cleared.
ReelsWiring::~ReelsWiring() {
    giftSheetPlace().clearIfHeldBy(this);
}

// The environment holds the client as a bare pointer and does not keep it alive. Code that waits
// on a page made from it must hold the shared pointer itself, as openEntryPage does for the live
// pages.
ProfilesEnv ReelsWiring::profilesEnv() const {
    ProfilesEnv env;
    env.discover = parts_.client.get();
    env.navigator = parts_.navigator;
    env.snack = parts_.say;
    env.webBase = parts_.webBase;
    // Without a messenger stickySnack stays unset, so its users have to test it before calling.
    if (parts_.snacks) {
        QPointer<SnackMessenger> snacks(parts_.snacks);
        env.stickySnack = [snacks](const QString& text, const QString& label,
                                   std::function<void()> run) {
            if (snacks)
                snacks->show(text, SnackMessenger::kUntilDismissed, {label, std::move(run)});
        };
    }
    // This method is const but watchReels is not, hence the cast; pageContext does the same for
    // its routes.
    QPointer<ReelsWiring> self(const_cast<ReelsWiring*>(this));
    env.openReels = [self](std::vector<SharedReelPtr> reels, int index) -> QCoro::Task<void> {
        if (self)
            co_await self->watchReels(std::move(reels), index, QStringLiteral("profile"));
    };
    return env;
}

// Asked for at each call and not stored, so a page made later gets the texts that inAppLanguage
// gives at that moment.
const DiscoverL10n& ReelsWiring::texts() const {
    return inAppLanguage(&lookupDiscoverL10n);
}

// The client, clock and timers are dereferenced without a check, so Parts must carry all three.
// The navigator and the messenger may be null.
ReelPageContext ReelsWiring::pageContext(const QString& source) const {
    ReelPageContext page(*parts_.client, texts(), *parts_.clock, *parts_.timers,
                         ViewReports::instance(), source);
    page.say = parts_.say;
    page.openProfile = parts_.openProfile;
    page.sheets = sheets_.get();
    // The gift goes to the reel's author, whose handle titles the sheet.
    QPointer<ReelSheetHost> sheets(sheets_.get());
    // The environment is built once with the page context and copied for each gift. The host is
    // held weakly, so a tap that comes after it has gone, or one with no reel, does nothing.
    page.openGift = [env = profilesEnv(), sheets](const SharedReelPtr& reel) {
        if (!sheets || !reel)
            return;
        GiftTarget target;
        target.reelId = reel->reel().id;
        // An author without a handle leaves the recipient unset, which differs from setting it to
        // an empty text.
        if (!reel->reel().author.handle.isEmpty())
            target.recipient = reel->reel().author.handle;
        detach(sheets, giveGift(sheets, env, std::move(target)), QStringLiteral("gift sheet"));
    };
    QPointer<ReelsWiring> self(const_cast<ReelsWiring*>(this));
    // An empty DiscoverMe is enough, since the saved reels branch of openEntryPage does not read
    // it. That branch yields false, and the answer is dropped here.
    page.openSaved = [self]() -> QCoro::Task<void> {
        if (self)
            co_await self->openEntryPage(QStringLiteral("savedReels"), DiscoverMe{});
    };
    // The screen is built from a reference to the client, so the route holds a shared pointer to
    // it and does not reach through the wiring for it.
    page.openRules = [self, client = parts_.client]() -> QCoro::Task<void> {
        if (self)
            co_await self->pushAndWait(QStringLiteral("communityRules"),
                                       new CommunityRulesScreen(*client, self->texts()));
    };
    return page;
}

// A default EntryContext has no screen, while this one names the wiring as its screen. Its open
// callback takes a page kind and comes back to openEntryPage, whose bool tells the entry point
// whether something was saved or published.
EntryContext ReelsWiring::entryContext() {
    EntryContext context;
    context.screen = this;
    context.sheets = sheets_.get();
    context.say = parts_.say;
    QPointer<ReelsWiring> self(this);
    context.open = [self](QString kind, DiscoverMe me) {
        return self ? self->openEntryPage(std::move(kind), std::move(me)) : noEntryPage();
    };
    return context;
}

void ReelsWiring::wireTab(ReelsTab& tab) {
    QPointer<ReelsWiring> self(this);
    ReelsTab::HeaderRoutes routes;
    // The header expects plain callbacks, so the task is detached. showEntryPage drops the bool
    // that openEntryPage yields.
    routes.live = [self] {
        if (self)
            detach(self, self->showEntryPage(QStringLiteral("liveList")),
                   QStringLiteral("lives on air"));
    };
    routes.search = [self] {
        if (self)
            self->openSearch();
    };
    routes.create = [self] {
        if (self)
            self->openCreate();
    };
    tab.setHeaderRoutes(std::move(routes));
}

void ReelsWiring::openSearch() {
    if (!parts_.navigator)
        return;
    QPointer<ReelsWiring> self(this);
    DiscoverTab::Routes routes;
    routes.openReels = [self](const std::vector<SharedReelPtr>& reels, int index) {
        if (self)
            self->openReels(reels, index, QStringLiteral("search"));
    };
    routes.openProfile = parts_.openProfile;
    // The routes own a share of the client, so dereferencing it stays valid when one of them runs
    // after the wiring has gone.
    std::shared_ptr<DiscoverApi> client = parts_.client;
    // Without the wiring the entry context names no screen, so nothing opens.
    routes.openStudio = [self, client](DiscoverMe me) {
        return ::openStudio(self ? self->entryContext() : EntryContext{}, *client, std::move(me));
    };
    // Taken as a pointer now, because the create route needs the texts even when there is no
    // wiring left to ask for them.
    const DiscoverL10n* words = &texts();
    routes.create = [self, client, words] {
        return ::openCreate(self ? self->entryContext() : EntryContext{}, *client, *words);
    };
    auto* tab = new DiscoverTab(pageContext(QStringLiteral("search")),
                                AppLanguage::instance().locale().language, std::move(routes));
    // The slot has an empty body and exists for its captures. With no context object the
    // connection lasts until the tab is destroyed, and QObject drops it after the tab's own
    // destructor has run, so what the tab refers to outlives it. The other pages below use the
    // same means.
    connect(tab, &QObject::destroyed, [client, sheets = sheets_] {});
    parts_.navigator->push(QStringLiteral("discoverSearch"), tab, true);
    tab->start();
}

void ReelsWiring::openReels(const std::vector<SharedReelPtr>& reels, int index,
                            const QString& source) {
    // An empty list opens nothing, so the viewer is never made without a reel. The index is passed
    // on as given and must fit the list.
    if (!parts_.navigator || reels.empty())
        return;
    auto* screen = new ReelsScreen(pageContext(source), reels, index, parts_.players);
    connect(screen, &QObject::destroyed, [keep = parts_.client, sheets = sheets_] {});
    parts_.navigator->push(QStringLiteral("reels"), screen, true);
}

void ReelsWiring::openCreate() {
    // The leading :: is needed: inside the class a bare openCreate finds this method and hides the
    // free function of the same name.
    detach(this, ::openCreate(entryContext(), *parts_.client, texts()),
           QStringLiteral("reels create"));
}

// Made on first use and then shared by each later caller, so a session that never edits or uploads
// a clip does not create the tools.
DeviceVideoTools& ReelsWiring::tools() {
    if (!tools_)
        tools_ = std::make_shared<DeviceVideoTools>();
    return *tools_;
}

QCoro::Task<bool> ReelsWiring::openNewReelFrom(NewReelRequest request) {
    NewReelInputs inputs;
    // What the request names wins, and this wiring's own parts fill the gaps. The clock, timers
    // and messenger always come from the wiring.
    inputs.client = request.client ? request.client : parts_.client.get();
    // Only the wiring's own client can be kept alive here. A request with no client, or with this
    // same one, sets keepClient; a request with another client leaves it empty, and the caller
    // must then keep that client until the form has closed.
    if (inputs.client == parts_.client.get())
        inputs.keepClient = parts_.client;
    inputs.tools = request.tools ? request.tools : &tools();
    inputs.video = std::move(request.video);
    inputs.draft = std::move(request.draft);
    inputs.store = std::move(request.store);
    inputs.navigator = request.navigator ? request.navigator : parts_.navigator;
    inputs.snacks = parts_.snacks;
    inputs.clock = parts_.clock;
    inputs.timers = parts_.timers;
    auto opening = openNewReelForm(std::move(inputs), texts());
    co_return co_await std::move(opening);
}

// Takes ownership of the model, so callers pass a freshly made one and must not delete it. After
// the wait nothing of the wiring is used, so it may be destroyed while the page is still open.
QCoro::Task<void> ReelsWiring::pushAndWait(QString kind, QObject* model) {
    QPointer<AppNavigator> navigator(parts_.navigator);
    if (!navigator) {
        // No navigator will take the model, so it is deleted here. That also fires its destroyed
        // signal and lets go of whatever the page kept alive.
        delete model;
        co_return;
    }
    navigator->push(kind, model, true);
    // Asked for after the push, since the model has to be on the navigator before its closing can
    // be awaited.
    auto closing = navigator->untilClosed(model);
    co_await std::move(closing);
}

QCoro::Task<void> ReelsWiring::watchReels(std::vector<std::shared_ptr<SharedReel>> reels, int index,
                                          QString source) {
    // Returns at once for an empty list, so a caller that reloads after the viewer closes goes
    // straight on to its reload.
    if (reels.empty())
        co_return;
    auto* viewer = new ReelsScreen(pageContext(source), std::move(reels), index, parts_.players);
    connect(viewer, &QObject::destroyed, [keep = parts_.client] {});
    auto watching = pushAndWait(QStringLiteral("reels"), viewer);
    co_await std::move(watching);
}

QCoro::Task<bool> ReelsWiring::openProfileForm(std::optional<PublicProfile> profile) {
    // Held weakly because both the finished handler and the wait below may run after the shell has
    // let the navigator go.
    QPointer<AppNavigator> navigator(parts_.navigator);
    if (!navigator)
        co_return false;
    ProfilesEnv owner;
    owner.discover = parts_.client.get();
    owner.navigator = parts_.navigator;
    owner.snack = parts_.say;
    auto* form = new PublicProfileForm(*parts_.client, std::move(profile), texts(),
                                       profilePhotoChanger(owner));
    // Read while the form lives: a back gesture takes it off with the changed flag.
    auto answer = std::make_shared<bool>(false);
    // The flag is shared between the handlers and this coroutine. Here it can only turn on: after
    // one changed picture a later signal that reports none leaves it true.
    connect(form, &PublicProfileForm::changed, form,
            [form, answer] { *answer = *answer || form->changedPicture(); });
    // The form does not close itself; popping it here is what ends the wait below. A form that
    // finishes without a result counts as false.
    connect(form, &PublicProfileForm::finished, form, [form, answer, navigator] {
        *answer = form->result().value_or(false);
        if (navigator)
            navigator->pop(form);
    });
    connect(form, &QObject::destroyed, [keep = parts_.client] {});
    navigator->push(QStringLiteral("publicProfileForm"), form, true);
    auto closing = navigator->untilClosed(form);
    co_await std::move(closing);
    // Read from the shared flag and not from the form, which may already be deleted once it has
    // closed.
    co_return bool(*answer);
}

// The studio can outlive this wiring, so its routes capture their own copies of the client, texts
// and snack function, and reach the wiring only through the QPointer. With no parent given, the
// caller must hand the studio to an owner, as openStudioPage does.
StudioScreen* ReelsWiring::makeStudio(PublicProfile profile, std::function<void()> noProfile,
                                      QObject* parent) {
    QPointer<ReelsWiring> self(this);
    std::shared_ptr<DiscoverApi> client = parts_.client;
    const DiscoverL10n* t = &texts();
    const auto say = parts_.say;
    StudioInputs in;
    in.client = client.get();
    in.profile = std::move(profile);
    in.navigator = parts_.navigator;
    in.say = say;
    in.clock = parts_.clock;
    in.noProfile = std::move(noProfile);
    in.sheets = sheets_.get();
    in.snacks = parts_.snacks;
    in.lifecycle = parts_.lifecycle;
    in.webBase = parts_.webBase;
    // Waits until the viewer has closed, so the studio can act on what changed meanwhile. The
    // source word is the one that profile pages use.
    in.openReels = [self](std::vector<SharedReelPtr> reels, int index) -> QCoro::Task<void> {
        if (self)
            co_await self->watchReels(std::move(reels), index, QStringLiteral("profile"));
    };
    in.open.accounts = parts_.showAccounts;
    in.open.rules = [self, client, t]() -> QCoro::Task<void> {
        if (self)
            co_await self->pushAndWait(QStringLiteral("communityRules"),
                                       new CommunityRulesScreen(*client, *t));
    };
    in.open.settings = [self, client, t, say]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        QPointer<ReelsWiring> wiring = self;
        // Blocked words open from inside the settings screen through a plain callback, so that
        // push is detached, while the settings page itself is awaited.
        auto* screen = new CreatorSettingsScreen(*client, *t, say, [wiring, client, t, say] {
            if (wiring)
                detach(wiring,
                       wiring->pushAndWait(QStringLiteral("blockedWords"),
                                           new BlockedWordsScreen(*client, *t, say)),
                       QStringLiteral("blocked words"));
        });
        co_await self->pushAndWait(QStringLiteral("creatorSettings"), screen);
    };
    in.open.drafts = [self, client, t,
                      say](std::shared_ptr<DraftStore> store) -> QCoro::Task<void> {
        if (!self)
            co_return;
        QPointer<ReelsWiring> wiring = self;
        // The callback keeps the store alive for as long as the drafts screen can open a draft
        // from it.
        auto* screen =
            new DraftsScreen(store, *t, AppLanguage::instance().locale().language, say,
                             [wiring, client, t, say, store](DraftPtr draft) -> QCoro::Task<void> {
                                 if (!wiring)
                                     co_return;
                                 // The editor gets the draft's clips and filters to start from,
                                 // and also the draft and its store, so that it knows which saved
                                 // draft it is working on.
                                 ClipEditorInputs editing;
                                 editing.client = client.get();
                                 editing.tools = &wiring->tools();
                                 editing.clips = draft->clips;
                                 editing.edits = draft->filters;
                                 editing.draft = draft;
                                 editing.store = store;
                                 editing.navigator = wiring->parts_.navigator;
                                 co_await openClipEditor(std::move(editing), *t, say);
                             });
        co_await self->pushAndWait(QStringLiteral("drafts"), screen);
    };
    in.open.requests = [self, client, t, say]() -> QCoro::Task<void> {
        if (self)
            co_await self->pushAndWait(QStringLiteral("followRequests"),
                                       new FollowRequestsScreen(*client, *t, say));
    };
    in.open.create = [self, client, t]() -> QCoro::Task<void> {
        if (self)
            co_await ::openCreate(self->entryContext(), *client, *t);
    };
    // False means that nothing was saved, which is also the answer when the wiring has gone.
    in.open.edit = [self](PublicProfile shown) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        co_return co_await self->openProfileForm(std::move(shown));
    };
    // The owner's tools come through studioProfileOpeners, which every studio runs.
    auto* studio = new StudioScreen(std::move(in), *t, parent);
    connect(studio, &QObject::destroyed, [client, keep = tools_, sheets = sheets_] {});
    return studio;
}

QCoro::Task<void> ReelsWiring::openStudioPage(PublicProfile profile) {
    // The studio is built before the navigator is checked; if there is none, pushAndWait deletes
    // it again.
    auto opening = pushAndWait(QStringLiteral("studio"), makeStudio(std::move(profile)));
    co_await std::move(opening);
}

QCoro::Task<bool> ReelsWiring::openEntryPage(QString kind, DiscoverMe me) {
    QPointer<AppNavigator> navigator(parts_.navigator);
    if (!navigator)
        co_return false;
    if (kind == QLatin1String("savedReels")) {
        QPointer<ReelsWiring> self(this);
        // A reel opened from the saved list goes on top of it and is awaited. Closing the viewer
        // leads back to the list, and the outer wait ends only when the list itself closes.
        auto* saved = new SavedReelsScreen(
            *parts_.client, texts(),
            [self](std::vector<SharedReelPtr> reels, int index) -> QCoro::Task<void> {
                if (!self || reels.empty())
                    co_return;
                auto* viewer = new ReelsScreen(self->pageContext(QStringLiteral("link")), reels,
                                               index, self->parts_.players);
                connect(viewer, &QObject::destroyed, [keep = self->parts_.client] {});
                co_await self->pushAndWait(QStringLiteral("reels"), viewer);
            });
        connect(saved, &QObject::destroyed, [keep = parts_.client] {});
        auto opening = pushAndWait(QStringLiteral("savedReels"), saved);
        co_await std::move(opening);
        co_return false;
    }
    // The profile may be absent; it is passed on as an optional for the form to deal with.
    if (kind == QLatin1String("publicProfileForm")) {
        auto opening = openProfileForm(me.profile);
        co_return co_await std::move(opening);
    }
    if (kind == QLatin1String("studio") && me.profile) {
        auto opening = openStudioPage(*me.profile);
        co_await std::move(opening);
        co_return false;
    }
    if (kind == QLatin1String("newReel")) {
        NewReelInputs inputs;
        inputs.client = parts_.client.get();
        inputs.keepClient = parts_.client;
        inputs.tools = &tools();
        inputs.navigator = navigator;
        inputs.snacks = parts_.snacks;
        inputs.clock = parts_.clock;
        inputs.timers = parts_.timers;
        // The tools go with the form, which may outlive this wiring.
        auto keepTools = tools_;
        auto opening = openNewReelForm(std::move(inputs), texts());
        const bool published = co_await std::move(opening);
        Q_UNUSED(keepTools);
        co_return published;
    }
    if (kind == QLatin1String("liveList") || kind == QLatin1String("goLive")) {
        // Both locals stay in the coroutine's frame until the page closes, so the bare client
        // pointer inside env remains valid even if the wiring goes first.
        const ProfilesEnv env = profilesEnv();
        const std::shared_ptr<DiscoverApi> keep = parts_.client;
        auto opening = kind == QLatin1String("liveList")
                           ? openLiveList(env, &newRoom, parts_.timers)
                           : openGoLive(env, &newRoom, parts_.timers);
        co_await std::move(opening);
        co_return false;
    }
    const DiscoverL10n& t = texts();
    const QString title = kind == QLatin1String("liveList")            ? t.liveNow()
                          : kind == QLatin1String("goLive")            ? t.goLive()
                          : kind == QLatin1String("reelCamera")        ? t.recordReel()
                          : kind == QLatin1String("publicProfileForm") ? t.createProfile()
                                                                       : t.myProfile();
    auto* page = new StandInPageModel(title, t.back());
    navigator->push(kind, page, true);
    auto closing = navigator->untilClosed(page);
    co_await closing;
    co_return false;
}

// Turns the bool task into a void one for detached callers, and passes an empty DiscoverMe, so it
// suits kinds that need no profile.
QCoro::Task<void> ReelsWiring::showEntryPage(QString kind) {
    auto opening = openEntryPage(std::move(kind), DiscoverMe{});
    co_await opening;
}

// Works from the stack as it is at the moment of the call. With two viewers stacked and the window
// shown, the lower one is suspended and the top one plays; with hidden true both are suspended.
// When another kind of page is on top, no viewer equals it, so all of them stop.
void ReelsWiring::suspendPages(bool hidden) {
    if (!parts_.navigator)
        return;
    const QObject* top = parts_.navigator->top();
    for (const AppNavigator::Page& page : parts_.navigator->pages())
        if (auto* screen = qobject_cast<ReelsScreen*>(page.model.data()))
            screen->setSuspended(hidden || screen != top);
}

// Each route here is a task that ends when its screen has closed, so openTarget can wait for
// whichever one the target leads to.
ReelsTargetScreens ReelsWiring::targetScreens(QObject* context) {
    QPointer<ReelsWiring> self(this);
    std::shared_ptr<DiscoverApi> client = parts_.client;
    ReelsTargetScreens s;
    s.context = context;
    s.texts = &texts();
    s.say = parts_.say;
    s.live = [self](QString liveId, QString hostHandle) -> QCoro::Task<void> {
        if (!self)
            co_return;
        // Only the id and the host's handle are known from a notice; the other fields of the
        // stream keep their defaults.
        LiveStream stream;
        stream.id = std::move(liveId);
        stream.host.handle = std::move(hostHandle);
        co_await openLiveViewer(self->profilesEnv(), std::move(stream), &newRoom,
                                self->parts_.timers);
    };
    s.reel = [self](SharedReelPtr reel) -> QCoro::Task<void> {
        // The viewer takes a list, so the single reel becomes a list of one, shown at index 0.
        std::vector<SharedReelPtr> one{std::move(reel)};
        if (self)
            co_await self->watchReels(std::move(one), 0, QStringLiteral("link"));
    };
    s.profile = [self](QString handle) -> QCoro::Task<void> {
        if (!self || !self->parts_.openProfile || !self->parts_.navigator)
            co_return;
        QPointer<AppNavigator> navigator(self->parts_.navigator);
        // openProfile is a plain callback with nothing to await, so the depth tells whether it
        // pushed a page. Going from 2 to 3 means the new top is the profile, and its closing is
        // awaited; staying at 2 means nothing opened, and the task ends at once.
        const int before = navigator->depth();
        self->parts_.openProfile(handle);
        if (navigator && navigator->depth() > before)
            co_await navigator->untilClosed(navigator->top());
    };
    s.requests = [self, client]() -> QCoro::Task<void> {
        if (self)
            co_await self->pushAndWait(
                QStringLiteral("followRequests"),
                new FollowRequestsScreen(*client, self->texts(), self->parts_.say));
    };
    s.studio = [self, client]() -> QCoro::Task<void> {
        if (self)
            co_await ::openStudio(self->entryContext(), *client);
    };
    s.wallet = [self]() -> QCoro::Task<void> {
        if (self)
            co_await openWallet(self->profilesEnv());
    };
    s.activity = [self](ReelsActivity* counter) -> QCoro::Task<void> {
        if (self)
            co_await self->pushAndWait(QStringLiteral("activity"), self->makeActivity(counter));
    };
    return s;
}

QCoro::Task<void> ReelsWiring::openTarget(ReelsTarget target, ReelsActivity* counter,
                                          QObject* context) {
    // This copy lives in the coroutine's frame and keeps the client alive through the wait, since
    // openReelsTarget is handed only a reference to it.
    std::shared_ptr<DiscoverApi> client = parts_.client;
    auto opening = openReelsTarget(targetScreens(context), *client, std::move(target), counter);
    co_await std::move(opening);
}

// The opener is set after construction because it names the screen itself as the context for what
// it opens. The counter and the screen are both held weakly, so a late call passes null for
// whichever has gone.
ActivityScreen* ReelsWiring::makeActivity(ReelsActivity* counter) {
    ActivityScreen::Inputs in;
    in.client = parts_.client.get();
    in.counter = counter;
    in.clock = parts_.clock;
    in.texts = &texts();
    in.shell = &inAppLanguage(&lookupShellL10n);
    in.chat = &inAppLanguage(&lookupChatL10n);
    auto* screen = new ActivityScreen(std::move(in));
    QPointer<ReelsWiring> self(this);
    QPointer<ReelsActivity> kept(counter);
    QPointer<ActivityScreen> shown(screen);
    screen->setOpener([self, kept, shown](ReelsTarget target) -> QCoro::Task<void> {
        if (self)
            co_await self->openTarget(std::move(target), kept.data(), shown.data());
    });
    connect(screen, &QObject::destroyed, [keep = parts_.client] {});
    return screen;
}
